#pragma once
// The addresses the HTTP client understands: [http://|https://]host[:port]/path,
// where host is a name, a dotted IPv4 address or a bracketed IPv6 address
// ("[::1]:8080"). The host part, port included, is sent unchanged in the
// Host line; the name is what is looked up and, over TLS, verified.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint16_t kHttpPort = 80;
inline constexpr uint16_t kHttpsPort = 443;

// True when `url` begins with "https://" (any letter case).
bool HasHttpsScheme(std::string_view url);
// `url` without a leading "http://" (any letter case); an "https://" stays.
std::string WithoutHttpScheme(std::string_view url);
// `url` without a leading "http://" or "https://" (any letter case).
// WithWebScheme: `address` itself when it has either, else "http://" before it.
std::string WithoutWebScheme(std::string_view url);
std::string WithWebScheme(std::string_view address);

// "name", "name:port", "[v6]", "[v6]:port" -> the name (without brackets)
// and the port (`defaultPort` when none is written). False for an empty
// name, a bad port (not 1 to 65535) or an unclosed bracket. A bare IPv6
// address ("::1") is a name without a port.
bool SplitHostPort(std::string_view host, uint16_t defaultPort, std::string& name, uint16_t& port);

// The host part of an address given with or without scheme: everything
// after the scheme up to the first "/", "?" or "#".
std::string HostPartOf(std::string_view url);

// The path and query of a request line as it may carry them: blanks,
// control bytes, "#", bytes above 127 and the other bytes a request target
// cannot hold are %-escaped; everything else stays, "%" included, since the
// caller escapes what it means to.
std::string EscapeRequestTarget(std::string_view path);
