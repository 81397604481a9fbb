#pragma once
// The app command dispatcher: recognises a command URL by its page name,
// takes CMD and ID from its query and runs the command's handler from the
// table. Plain code, called on the user-interface thread.

#include <string>

#include "bridge/CCommandTable.h"

// True when `url` (with or without "http://") names the command page.
bool IsCommandUrl(const std::string& url, const std::string& commandPage);

// True when a handler ran (the navigation is then to be cancelled). A URL
// that is not a command of `commandPage`, lacks CMD or ID, names a command
// without a handler or misses one of its parameters runs nothing.
bool DispatchCommandUrl(const std::string& url, const std::string& commandPage,
                        const CCommandTable& table);
