#include "controller/StartupCookie.h"

#include "base/Text.h"
#include "base/Trace.h"

namespace {

// What the start page's cookie text separates its pairs with, and skips
// before a name.
constexpr char kPairSeparator = ';';
constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

StartupCookie SplitStartupCookie(const std::string& cookie) {
  StartupCookie out;
  ForEachNamedValue(cookie, kPairSeparator, kBlanks,
                    [&](std::string_view name, size_t at, size_t length) {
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
  return MaskNamedValues(cookie, kPairSeparator, kBlanks, "SID");
}
