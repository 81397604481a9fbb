#pragma once
// Which documents may give commands: only those of the portal, whose host
// is the launcher page's or the application server's. Hosts compare
// without regard to case; ":80" is the same as no port.

#include <string>
#include <string_view>

// The host (with its port, if any) of `url`, which may come with or without
// a scheme; "" when it has none (about:blank, file:, data:).
std::string UrlHost(std::string_view url);

// True when the document at `documentUrl` belongs to the portal.
bool IsPortalDocument(std::string_view documentUrl, std::string_view launcherUrl,
                      std::string_view appServer);
