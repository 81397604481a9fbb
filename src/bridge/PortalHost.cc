#include "bridge/PortalHost.h"

#include "base/Text.h"

namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string UrlHost(std::string_view url) {
  size_t colon = url.find(':');
  size_t scheme = 0;
  while (scheme < url.size() && IsSchemeChar(url[scheme])) ++scheme;
  if (colon != std::string_view::npos && colon == scheme && colon > 0) {
    if (url.substr(colon, 3) == "://") {
      url.remove_prefix(colon + 3);
    } else {
      // "about:blank", "data:..." have no host; "host:8780/..." has one.
      std::string_view port = url.substr(colon + 1);
      port = port.substr(0, port.find_first_of("/?#\\"));
      if (!AllDigits(port)) return "";
    }
  }
  std::string_view authority = url.substr(0, url.find_first_of("/?#\\"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host = ToLowerAscii(authority);
  if (host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0) host.resize(host.size() - 3);
  return host;
}

bool IsPortalDocument(std::string_view documentUrl, std::string_view launcherUrl,
                      std::string_view appServer) {
  std::string host = UrlHost(documentUrl);
  if (host.empty()) return false;
  std::string launcherHost = UrlHost(launcherUrl);
  std::string serverHost = UrlHost(appServer);
  return (!launcherHost.empty() && host == launcherHost) ||
         (!serverHost.empty() && host == serverHost);
}
