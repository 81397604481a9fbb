/*
 * Builds a shell command of three words, quoting the program and the path.
 */
#include "system/RelaunchCommand.h"

// The word it's becomes 'it'\''s', and an empty word becomes ''.
std::string QuoteShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";  // close, an escaped quote, reopen
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string RelaunchCommand(const std::string& program, const std::string& option,
                            const std::string& path) {
  // The option is inserted unquoted, so it must be a plain word.
  return QuoteShellWord(program) + " " + option + " " + QuoteShellWord(path);
}
