#pragma once
// The command lines of a self-update hand-over: a program followed by one
// option and one path. Both paths are quoted for CCreateProcess, which splits
// by POSIX shell rules, so the started program receives the option and the
// whole path, blanks and quotes included, as its two arguments.

#include <string>

// `word` as one single-quoted shell word ('it'\''s' for it's).
std::string QuoteShellWord(const std::string& word);

// "'program' option 'path'".
std::string RelaunchCommand(const std::string& program, const std::string& option,
                            const std::string& path);
