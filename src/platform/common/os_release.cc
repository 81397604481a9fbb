// The os-release text format, read alike wherever such a file is met.

#include <sstream>
#include <string>

#include "platform/sysinfo.h"

namespace platform {

namespace {

// One os-release value with its shell-style quoting undone.
std::string Unquote(const std::string& raw) {
  std::string value;
  char quote = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    bool escapes = i + 1 < raw.size() && c == '\\' &&
                   (quote == 0 ||
                    (quote == '"' && std::string("\"\\$`").find(raw[i + 1]) != std::string::npos));
    if (escapes) {
      value += raw[++i];
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else {
      value += c;
    }
  }
  return value;
}

}  // namespace

std::string PrettyNameFromOsRelease(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string name = "Linux";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, 12, "PRETTY_NAME=") == 0) name = Unquote(line.substr(start + 12));
  }
  return name;
}

}  // namespace platform
