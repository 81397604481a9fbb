#include "http/RetryAfter.h"

#include <array>

#include "base/Text.h"

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text piece by piece; every read fails once anything is off.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}
  bool Number(int digitsMin, int digitsMax, int64_t& value) {
    int n = 0;
    value = 0;
    while (m_pos < m_text.size() && n < digitsMax && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
      value = value * 10 + (m_text[m_pos++] - '0');
      ++n;
    }
    return n >= digitsMin;
  }
  bool Literal(std::string_view what) {
    if (m_text.substr(m_pos, what.size()) != what) return false;
    m_pos += what.size();
    return true;
  }
  bool Blanks() {  // one or more
    size_t start = m_pos;
    while (m_pos < m_text.size() && m_text[m_pos] == ' ') ++m_pos;
    return m_pos > start;
  }
  bool Month(int& month) {
    for (size_t i = 0; i < kMonths.size(); ++i) {
      if (m_text.substr(m_pos, 3) == kMonths[i]) {
        m_pos += 3;
        month = static_cast<int>(i) + 1;
        return true;
      }
    }
    return false;
  }
  bool SkipWord() {  // the day's name, which adds nothing
    size_t start = m_pos;
    while (m_pos < m_text.size() && ((m_text[m_pos] >= 'A' && m_text[m_pos] <= 'Z') ||
                                     (m_text[m_pos] >= 'a' && m_text[m_pos] <= 'z'))) {
      ++m_pos;
    }
    return m_pos - start >= 3;
  }
  bool Time(int64_t& h, int64_t& m, int64_t& s) {
    return Number(2, 2, h) && Literal(":") && Number(2, 2, m) && Literal(":") && Number(2, 2, s);
  }
  bool AtEnd() const { return m_pos == m_text.size(); }

 private:
  std::string_view m_text;
  size_t m_pos = 0;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool Assemble(int64_t year, int month, int64_t day, int64_t h, int64_t m, int64_t s,
              int64_t& unixSeconds) {
  if (day < 1 || day > 31 || h > 23 || m > 59 || s > 60 || year < 1970 || year > 9999) return false;
  unixSeconds = DaysFromCivil(year, month, day) * 86400 + h * 3600 + m * 60 + s;
  return true;
}

}  // namespace

bool ParseHttpDate(std::string_view text, int64_t& unixSeconds) {
  int month = 0;
  int64_t day = 0, year = 0, h = 0, m = 0, s = 0;
  {
    Reader r(text);  // Sun, 06 Nov 1994 08:49:37 GMT
    if (r.SkipWord() && r.Literal(", ") && r.Number(2, 2, day) && r.Literal(" ") &&
        r.Month(month) && r.Literal(" ") && r.Number(4, 4, year) && r.Literal(" ") &&
        r.Time(h, m, s) && r.Literal(" GMT") && r.AtEnd()) {
      return Assemble(year, month, day, h, m, s, unixSeconds);
    }
  }
  {
    Reader r(text);  // Sunday, 06-Nov-94 08:49:37 GMT
    if (r.SkipWord() && r.Literal(", ") && r.Number(2, 2, day) && r.Literal("-") &&
        r.Month(month) && r.Literal("-") && r.Number(2, 2, year) && r.Literal(" ") &&
        r.Time(h, m, s) && r.Literal(" GMT") && r.AtEnd()) {
      // Two-digit years more than 50 years ahead belong to the past century.
      year += year < 70 ? 2000 : 1900;
      return Assemble(year, month, day, h, m, s, unixSeconds);
    }
  }
  {
    Reader r(text);  // Sun Nov  6 08:49:37 1994
    if (r.SkipWord() && r.Literal(" ") && r.Month(month) && r.Blanks() && r.Number(1, 2, day) &&
        r.Literal(" ") && r.Time(h, m, s) && r.Literal(" ") && r.Number(4, 4, year) && r.AtEnd()) {
      return Assemble(year, month, day, h, m, s, unixSeconds);
    }
  }
  return false;
}

bool ParseRetryAfter(std::string_view value, int64_t nowUnixSeconds, int64_t& seconds) {
  std::string text = TrimBlanks(value);
  if (text.empty()) return false;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    // Anything beyond a day is as good as a day; callers cap far lower.
    seconds = 0;
    for (char c : text) {
      seconds = seconds * 10 + (c - '0');
      if (seconds > 86400) seconds = 86400;
    }
    return true;
  }
  int64_t at = 0;
  if (!ParseHttpDate(text, at)) return false;
  seconds = at > nowUnixSeconds ? at - nowUnixSeconds : 0;
  return true;
}
