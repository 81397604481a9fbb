#pragma once
// A page event as the demo page and the static portal's test hooks pass it
// on to their servers: result, ID, event name and data on one line,
// separated by tabs.

#include <string>

struct PageEvent {
  std::string result, id, event, data;
};

PageEvent PageEventFromLine(const std::string& line);
