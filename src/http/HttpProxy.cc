#include "http/HttpProxy.h"

#include <cstdlib>
#include <vector>

#include "base/Text.h"
#include "http/HttpUrl.h"
#include "platform/signature.h"

namespace {

// "%40" and the like in the user name and password of a proxy URL.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Unbracketed(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  return std::string(name);
}

}  // namespace

std::string ProxyEnvironment(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return TrimBlanks(value);
  }
  return "";
}

bool ParseProxyUrl(const std::string& text, HttpProxy& proxy) {
  std::string_view rest = text;
  size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) {
    if (!EqualsNoCase(rest.substr(0, scheme), "http")) return false;
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  proxy = {};
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userInfo = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    size_t colon = userInfo.find(':');
    std::string user = PercentDecoded(userInfo.substr(0, colon));
    std::string password =
        colon == std::string_view::npos ? "" : PercentDecoded(userInfo.substr(colon + 1));
    std::string pair = user + ":" + password;
    proxy.authorization =
        "Basic " + platform::EncodeBase64(std::vector<uint8_t>(pair.begin(), pair.end()));
  }
  return SplitHostPort(rest, kProxyDefaultPort, proxy.name, proxy.port);
}

bool NoProxyMatches(const std::string& list, const std::string& name, uint16_t port) {
  const std::string host = ToLowerAscii(name);
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    std::string entry = ToLowerAscii(TrimBlanks(list.substr(from, comma - from)));
    from = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // A port written after the name ("name:8080", "[::1]:8080") limits it.
    std::string entryName = entry;
    uint16_t entryPort = 0;
    size_t close = entry.find(']');
    size_t colon = entry.rfind(':');
    bool hasPort = colon != std::string::npos &&
                   (close != std::string::npos ? colon > close : entry.find(':') == colon);
    if (hasPort && !SplitHostPort(entry, 0, entryName, entryPort)) continue;
    entryName = Unbracketed(entryName);
    if (hasPort && entryPort != port) continue;
    if (!entryName.empty() && entryName.front() == '.') entryName.erase(0, 1);
    if (entryName.empty()) continue;
    if (host == entryName) return true;
    if (host.size() > entryName.size() &&
        host.compare(host.size() - entryName.size(), entryName.size(), entryName) == 0 &&
        host[host.size() - entryName.size() - 1] == '.')
      return true;
  }
  return false;
}

ProxyChoice FindProxy(bool secure, const std::string& name, uint16_t port, HttpProxy& proxy) {
  std::string setting = secure ? ProxyEnvironment("https_proxy", "HTTPS_PROXY")
                               : ProxyEnvironment("http_proxy", "HTTP_PROXY");
  if (setting.empty()) return ProxyChoice::kDirect;
  if (NoProxyMatches(ProxyEnvironment("no_proxy", "NO_PROXY"), name, port))
    return ProxyChoice::kDirect;
  return ParseProxyUrl(setting, proxy) ? ProxyChoice::kProxy : ProxyChoice::kUnusable;
}

bool ProxyResolves(const std::string& host) {
  bool secure = HasHttpsScheme(host);
  std::string name;
  uint16_t port = 0;
  if (!SplitHostPort(HostPartOf(host), secure ? kHttpsPort : kHttpPort, name, port)) return false;
  HttpProxy proxy;
  return FindProxy(secure, name, port, proxy) != ProxyChoice::kDirect;
}
