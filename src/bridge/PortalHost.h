#pragma once
// Which documents may give commands: only those of the portal, whose
// origin (scheme, host and port) is the launcher page's or the application
// server's. An address without a scheme is an http one; hosts compare
// without regard to case; the scheme's own port (":80", ":443") is the
// same as no port. An https portal never takes commands from http pages;
// an http portal's host over https (its pages moved to TLS) is its own.

#include <string>
#include <string_view>

// The host (with its port, if any) of `url`, which may come with or without
// a scheme; "" when it has none (about:blank, file:, data:).
std::string UrlHost(std::string_view url);

// "scheme://host[:port]" of `url` as compared above; "" without a host.
std::string UrlOrigin(std::string_view url);

// True when the document at `documentUrl` belongs to the portal.
bool IsPortalDocument(std::string_view documentUrl, std::string_view launcherUrl,
                      std::string_view appServer);
