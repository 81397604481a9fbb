/*
 * Walks the cookie text with one shared pair splitter that reports values as offsets into the
 * original. Splitting copies the values out; masking needs the offsets to rebuild the text around
 * them.
 */
#include "controller/StartupCookie.h"

#include "base/Trace.h"

namespace {

// Calls `pair` (name, value offset, value length) for each pair with "=".
template <typename Pair>
void ForEachPair(const std::string& cookie, Pair pair) {
  size_t pos = 0;
  while (pos <= cookie.size()) {
    size_t end = cookie.find(';', pos);
    if (end == std::string::npos) end = cookie.size();
    size_t begin = cookie.find_first_not_of(" \t\r\n", pos);
    // In an empty or blank piece the search runs on to the ";" or beyond, so begin must lie before
    // end.
    if (begin != std::string::npos && begin < end) {
      size_t eq = cookie.find('=', begin);
      // In "a;SID=1" the first "=" found from "a" belongs to the next pair, so "a" is skipped.
      if (eq != std::string::npos && eq < end)
        pair(cookie.substr(begin, eq - begin), eq + 1, end - eq - 1);
    }
    pos = end + 1;
  }
}

}  // namespace

StartupCookie SplitStartupCookie(const std::string& cookie) {
  StartupCookie out;
  ForEachPair(cookie, [&](const std::string& name, size_t at, size_t length) {
    if (name == "MID") {
      out.mid = cookie.substr(at, length);
      out.hasMid = true;
    } else if (name == "SID") {
      out.sid = cookie.substr(at, length);
      out.hasSid = true;
    }
  });
  return out;
}

std::string MaskCookieSecrets(const std::string& cookie) {
  std::string shown;
  size_t copied = 0;
  ForEachPair(cookie, [&](const std::string& name, size_t at, size_t length) {
    if (name != "SID") return;
    // For "MID=1;SID=ab;X=2" this appends "MID=1;SID=" and the masked value; copied then stands at
    // the ";" before X.
    shown += cookie.substr(copied, at - copied) + MaskSecret(cookie.substr(at, length));
    copied = at + length;
  });
  return shown + cookie.substr(copied);
}
