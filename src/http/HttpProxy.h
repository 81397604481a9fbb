#pragma once
// The HTTP proxy the environment names for a request, the way command-line
// tools read it: http_proxy for http, https_proxy for https (the lower-case
// name first, then the upper-case one), no_proxy (or NO_PROXY) for the
// hosts reached directly. Only http proxies exist here: plain requests go
// to them in absolute form, https requests through a CONNECT tunnel.
// Credentials in the proxy URL ("http://user:password@host:port") become a
// Basic Proxy-Authorization line. Read afresh for every connection.

#include <cstdint>
#include <string>

inline constexpr uint16_t kProxyDefaultPort = 1080;

struct HttpProxy {
  std::string name;  // host name or address literal, no brackets
  uint16_t port = 0;
  std::string authorization;  // "Basic ..." or ""
};

enum class ProxyChoice {
  kDirect,    // no proxy set, or no_proxy names the host
  kProxy,     // go through `proxy`
  kUnusable,  // a proxy is set but its URL cannot be used
};

ProxyChoice FindProxy(bool secure, const std::string& name, uint16_t port, HttpProxy& proxy);
// True when requests to `host` (a host part as a URL begins, scheme and
// port as written) go to a proxy, which looks the name up itself.
bool ProxyResolves(const std::string& host);

// The pieces, for tests and the browser's settings.
bool ParseProxyUrl(const std::string& text, HttpProxy& proxy);
// True when the comma-separated `list` names `name` ("*" names every
// host; "example.org" and ".example.org" name it and its subdomains;
// "name:port" only that port).
bool NoProxyMatches(const std::string& list, const std::string& name, uint16_t port);
// The value of the first of the two variables that is set and not empty.
std::string ProxyEnvironment(const char* lower, const char* upper);
