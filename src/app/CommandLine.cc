/*
 * Joins the arguments into one text and picks the start mode from its prefix, so a path the shell
 * split at single blanks is whole again.
 */
#include "app/CommandLine.h"

std::string JoinArguments(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

CommandLine ParseCommandLine(const std::string& text) {
  // Starts as kInvalid, which "-v1 " without a path also keeps.
  CommandLine result;
  if (text.empty()) {
    result.mode = CommandLine::Mode::kNormal;
  } else if (text.size() > 4 && text.compare(0, 4, "-v1 ") == 0) {
    result.mode = CommandLine::Mode::kReplace;
    result.path = text.substr(4);
  } else if (text.size() > 4 && text.compare(0, 4, "-v2 ") == 0) {
    result.mode = CommandLine::Mode::kCleanUp;
    result.path = text.substr(4);
  }
  return result;
}
