#pragma once
// Script text for calls into a page: texts become JavaScript string
// literals that read back exactly as given, whatever they hold.

#include <array>
#include <string>
#include <string_view>

namespace platform {

// A double-quoted literal in plain ASCII: quotes, backslashes, control and
// line-separator characters and everything above U+007E are escaped;
// invalid UTF-8 bytes become U+FFFD.
std::string JsStringLiteral(std::string_view text);

// An expression that calls the page's global function `name` (looked up as
// a property of window, so the name is never script) with the four texts,
// as a method of window, and yields true when there was such a function.
std::string ScriptCallText(std::string_view name, const std::array<std::string, 4>& args);

}  // namespace platform
