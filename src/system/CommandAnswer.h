#pragma once
// What a system command answers the page: the result code and the data text
// of its page event. The controller adds the ID and the event name.

#include <string>

struct CommandAnswer {
  std::string result;
  std::string data;

  bool operator==(const CommandAnswer&) const = default;
};
