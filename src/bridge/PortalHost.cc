/*
 * Reduces addresses to lower-case host or origin strings, so that belonging to the portal becomes
 * a string comparison. Authority cuts out host and port, UrlOrigin adds the scheme and drops its
 * default port, and IsPortalDocument compares the result with the launcher's and the application
 * server's origins.
 */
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

// The length of the scheme before "://", 0 when there is none.
size_t SchemeLength(std::string_view url) {
  size_t scheme = 0;
  while (scheme < url.size() && IsSchemeChar(url[scheme])) ++scheme;
  return scheme > 0 && url.substr(scheme, 3) == "://" ? scheme : 0;
}

bool EndsWith(const std::string& text, std::string_view end) {
  // The text must be longer than the ending, so a bare ":80" is not cut down to nothing.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Host and port, lower case, without credentials; "" without a host.
std::string Authority(std::string_view url) {
  size_t colon = url.find(':');
  size_t scheme = 0;
  while (scheme < url.size() && IsSchemeChar(url[scheme])) ++scheme;
  if (colon != std::string_view::npos && colon == scheme && colon > 0) {
    if (url.substr(colon, 3) == "://") {
      url.remove_prefix(colon + 3);
    } else {
      // "about:blank", "data:..." have no host; "host:8780/..." has one.
      std::string_view port = url.substr(colon + 1);
      // For "host:8780/a" this leaves "8780", so the address is kept whole. For "about:blank" it
      // leaves "blank", which is no port.
      port = port.substr(0, port.find_first_of("/?#\\"));
      if (!AllDigits(port)) return "";
    }
  }
  std::string_view authority = url.substr(0, url.find_first_of("/?#\\"));
  size_t at = authority.rfind('@');
  // The authority was cut at the first delimiter before this search, so an "@" in the path or
  // query cannot shift the host.
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return ToLowerAscii(authority);
}

}  // namespace

std::string UrlHost(std::string_view url) {
  std::string host = Authority(url);
  if (EndsWith(host, ":80")) host.resize(host.size() - 3);
  return host;
}

std::string UrlOrigin(std::string_view url) {
  std::string host = Authority(url);
  if (host.empty()) return "";
  size_t schemeLength = SchemeLength(url);
  std::string scheme = schemeLength > 0 ? ToLowerAscii(url.substr(0, schemeLength)) : "http";
  std::string_view defaultPort = scheme == "https" ? ":443" : (scheme == "http" ? ":80" : "");
  if (!defaultPort.empty() && EndsWith(host, defaultPort))
    host.resize(host.size() - defaultPort.size());
  return scheme + "://" + host;
}

namespace {

// The same origin, or an http one's host and port reached over https (a
// page its server moved to TLS); never the other way round.
bool SameOrUpgradedOrigin(const std::string& document, const std::string& reference) {
  // Two empty origins would compare equal, so without this test a document without a host would
  // match an application server that is not set.
  if (document.empty() || reference.empty()) return false;
  if (document == reference) return true;
  constexpr std::string_view kHttps = "https://", kHttp = "http://";
  return document.compare(0, kHttps.size(), kHttps) == 0 &&
         reference.compare(0, kHttp.size(), kHttp) == 0 &&
         document.compare(kHttps.size(), std::string::npos, reference, kHttp.size()) == 0;
}

}  // namespace

bool IsPortalDocument(std::string_view documentUrl, std::string_view launcherUrl,
                      std::string_view appServer) {
  std::string origin = UrlOrigin(documentUrl);
  return SameOrUpgradedOrigin(origin, UrlOrigin(launcherUrl)) ||
         SameOrUpgradedOrigin(origin, UrlOrigin(appServer));
}
