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
  if (head.size() > 12 && head[12] != ' ' && head[12] != '\r' && head[12] != '\n') return 0;
  return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

namespace {
// The value of the first line named `name`, or false.
bool FindLine(std::string_view head, std::string_view name, std::string_view& value) {
  size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    size_t start = line + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start)
      return false;  // the blank line ends the head
    std::string_view text = head.substr(start, end - start);
    size_t colon = text.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(text.substr(0, colon), name)) {
      value = text.substr(colon + 1);
      return true;
    }
    line = end;
  }
  return false;
}
}  // namespace

bool HasHeader(std::string_view head, std::string_view name) {
  std::string_view value;
  return FindLine(head, name, value);
}

std::string FindHeaderValue(std::string_view head, std::string_view name) {
  std::string_view value;
  if (!FindLine(head, name, value) || value.size() > kMaxValue) return "";
  return TrimBlanks(value);
}

std::vector<std::string> TransferCodings(std::string_view head) {
  std::vector<std::string> codings;
  size_t line = head.find("\r\n");
  while (line != std::string_view::npos) {
    size_t start = line + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    std::string_view text = head.substr(start, end - start);
    size_t colon = text.find(':');
    if (colon != std::string_view::npos &&
        EqualsNoCase(TrimBlanks(text.substr(0, colon)), "Transfer-Encoding")) {
      std::string_view list = text.substr(colon + 1);
      while (!list.empty()) {
        size_t comma = list.find(',');
        std::string coding = TrimBlanks(list.substr(0, comma));
        // Parameters (";q=...") do not change which coding it is.
        coding = TrimBlanks(std::string_view(coding).substr(0, coding.find(';')));
        for (char& c : coding) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (!coding.empty()) codings.push_back(coding);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
      }
    }
    line = end;
  }
  return codings;
}

std::string NormaliseLineEnds(std::string_view head) {
  std::string out;
  out.reserve(head.size() + 16);
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) out += '\r';
    out += head[i];
  }
  return out;
}

int32_t FindHeadEnd(std::string_view bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return static_cast<int32_t>(i + 2);
    if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
      return static_cast<int32_t>(i + 3);
  }
  return 0;
}
