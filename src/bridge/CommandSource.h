#pragma once
// Who may give a command: the portal's documents only. A command counts
// only when the document shown at the top level and the document of the
// frame that navigated (or opened the window) are both at a portal host,
// so that a page of another site embedded in the launcher page cannot
// start programs or write settings.

#include <optional>
#include <string>
#include <string_view>

// The host to name in the trace when the command must be refused ("(none)"
// for a document without one), or nullopt when it may run. `source` is the navigating frame's
// document as the browser states it; "" (the frame withheld it) refuses.
std::optional<std::string> RefusedCommandHost(std::string_view topDocument, std::string_view source,
                                              std::string_view launcherUrl,
                                              std::string_view appServer);
