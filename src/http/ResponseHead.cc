#include "http/ResponseHead.h"

#include "base/Text.h"

namespace {
constexpr size_t kMaxValue = 256;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

int32_t ParseStatusCode(std::string_view head) {
  // "HTTP/1." digit, blank, three digits, then a blank or the line's end.
  if (head.size() < 12 || head.substr(0, 7) != "HTTP/1." || !IsDigit(head[7]) || head[8] != ' ')
    return 0;
  if (!IsDigit(head[9]) || !IsDigit(head[10]) || !IsDigit(head[11])) return 0;
  if (head.size() > 12 && head[12] != ' ' && head[12] != '\r') return 0;
  return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

std::string FindHeaderValue(std::string_view head, std::string_view name) {
  size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    size_t start = line + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) return "";  // the blank line ends the head
    std::string_view text = head.substr(start, end - start);
    size_t colon = text.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(text.substr(0, colon), name)) {
      std::string_view value = text.substr(colon + 1);
      if (value.size() > kMaxValue) return "";
      return TrimBlanks(value);
    }
    line = end;
  }
  return "";
}
