#include "bridge/CommandSource.h"

#include "bridge/PortalHost.h"
#include "platform/browser.h"

std::optional<std::string> RefusedCommandHost(std::string_view topDocument, std::string_view source,
                                              std::string_view launcherUrl,
                                              std::string_view appServer) {
  // A frame of the page that may be sandboxed is refused as such, whatever
  // address it sends.
  if (source == platform::kSandboxedSource) return std::string(platform::kSandboxedSource);
  for (std::string_view document : {topDocument, source}) {
    if (!IsPortalDocument(document, launcherUrl, appServer)) {
      std::string host = UrlHost(document);
      return host.empty() ? std::string("(none)") : host;
    }
  }
  return std::nullopt;
}
