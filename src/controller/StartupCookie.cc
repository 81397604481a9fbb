#include "controller/StartupCookie.h"

StartupCookie SplitStartupCookie(const std::string& cookie) {
  StartupCookie out;
  size_t pos = 0;
  while (pos <= cookie.size()) {
    size_t end = cookie.find(';', pos);
    if (end == std::string::npos) end = cookie.size();
    size_t begin = cookie.find_first_not_of(" \t\r\n", pos);
    if (begin != std::string::npos && begin < end) {
      size_t eq = cookie.find('=', begin);
      if (eq != std::string::npos && eq < end) {
        std::string name = cookie.substr(begin, eq - begin);
        std::string value = cookie.substr(eq + 1, end - eq - 1);
        if (name == "MID") {
          out.mid = value;
          out.hasMid = true;
        } else if (name == "SID") {
          out.sid = value;
          out.hasSid = true;
        }
      }
    }
    pos = end + 1;
  }
  return out;
}
