/*
 * Splits a line at its tabs into four fields; fields the line lacks come out empty, and text after
 * a fourth tab is dropped.
 */
#include "support/PageEventLine.h"

PageEvent PageEventFromLine(const std::string& line) {
  PageEvent e;
  std::string* fields[] = {&e.result, &e.id, &e.event, &e.data};
  size_t from = 0;
  for (std::string* field : fields) {
    size_t tab = line.find('\t', from);
    *field = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
    from = tab == std::string::npos ? line.size() : tab + 1;
  }
  return e;
}
