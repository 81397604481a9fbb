#pragma once
// The one web context every browser view of the process shares. It is
// made on first use with the page memory limit (SetBrowserMemoryLimit),
// which WebKit takes only when a context is made; the network settings
// are applied to its data manager. User-interface thread only.

#include <webkit2/webkit2.h>

namespace platform::linux_detail {

WebKitWebContext* LauncherWebContext();

}  // namespace platform::linux_detail
