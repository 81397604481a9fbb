#pragma once
// MID and SID from the start page's script-visible cookie text: pairs
// separated by ";", leading blanks, tabs and line breaks skipped, the name up
// to the first "=", the value taken unchanged up to the next ";". Names are
// matched exactly ("mid" is not MID); a later pair of the same name wins.

#include <string>

struct StartupCookie {
  bool hasMid = false;
  bool hasSid = false;
  std::string mid;
  std::string sid;
};

StartupCookie SplitStartupCookie(const std::string& cookie);

// The cookie text for the trace: the value of every pair named exactly SID
// masked (the session identifier is a secret), everything else unchanged.
std::string MaskCookieSecrets(const std::string& cookie);
