/*
 * Tests the top-level document first and then the source, and names the first one outside the
 * portal.
 */
#include "bridge/CommandSource.h"

#include "bridge/PortalHost.h"

std::optional<std::string> RefusedCommandHost(std::string_view topDocument, std::string_view source,
                                              std::string_view launcherUrl,
                                              std::string_view appServer) {
  for (std::string_view document : {topDocument, source}) {
    if (!IsPortalDocument(document, launcherUrl, appServer)) {
      // An empty address has no origin to match and no host, so it is refused as "(none)".
      std::string host = UrlHost(document);
      return host.empty() ? std::string("(none)") : host;
    }
  }
  return std::nullopt;
}
