#pragma once
// A signed update must also be newer: the signature covers the file's
// bytes only, so an older signed build served again would otherwise be
// installed. The version is read from the downloaded file itself.

#include <optional>
#include <string>

#include "controller/Version.h"

// Nothing when the executable at `path` carries a version above
// `running`; else the reason, for the trace.
std::optional<std::string> UpdateVersionRefusal(const std::string& path,
                                                const VersionNumbers& running);

// "1.0.0.1".
std::string VersionText(const VersionNumbers& numbers);
