#include "http/HttpUrl.h"

#include "base/Text.h"

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

bool ParsePort(std::string_view digits, uint16_t& port) {
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool HasHttpsScheme(std::string_view url) {
  return StartsWithNoCase(url, kHttps);
}

std::string WithoutHttpScheme(std::string_view url) {
  if (StartsWithNoCase(url, kHttp)) url.remove_prefix(kHttp.size());
  return std::string(url);
}

std::string WithoutWebScheme(std::string_view url) {
  if (HasHttpsScheme(url)) return std::string(url.substr(kHttps.size()));
  return WithoutHttpScheme(url);
}

std::string WithWebScheme(std::string_view address) {
  if (StartsWithNoCase(address, kHttp) || StartsWithNoCase(address, kHttps))
    return std::string(address);
  return std::string(kHttp) + std::string(address);
}

bool SplitHostPort(std::string_view host, uint16_t defaultPort, std::string& name, uint16_t& port) {
  std::string_view rest;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = std::string(host.substr(1, close - 1));
    rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else if (host.find(':') != host.rfind(':')) {
    name = std::string(host);  // a bare IPv6 address: no port can follow
  } else {
    size_t colon = host.rfind(':');
    name = std::string(host.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  }
  if (name.empty()) return false;
  if (rest.empty()) {
    port = defaultPort;
    return true;
  }
  return ParsePort(rest.substr(1), port);
}

std::string HostPartOf(std::string_view url) {
  std::string bare = WithoutWebScheme(url);
  return bare.substr(0, bare.find_first_of("/?#"));
}

std::string EscapeRequestTarget(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = byte > 0x20 && byte < 0x7F &&
                 std::string_view("#\"<>\\^`{|}").find(c) == std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}
