#pragma once
// The launcher's command line: the program's arguments joined with single
// blanks. Empty starts normally; "-v1 " or "-v2 " followed by a path (blanks
// included, up to the end) selects a step of a self-update; anything else
// ends the process at once.

#include <string>

struct CommandLine {
  enum class Mode { kNormal, kReplace, kCleanUp, kInvalid };
  Mode mode = Mode::kInvalid;
  std::string path;  // for kReplace ("-v1") and kCleanUp ("-v2")
};

std::string JoinArguments(int argc, char** argv);
CommandLine ParseCommandLine(const std::string& text);
