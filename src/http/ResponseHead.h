#pragma once
// Reading a received response head: its status code and the value of one
// header line. Both are bounded by the head they are given and never fail
// on bad input; they only find nothing.

#include <cstdint>
#include <string>
#include <string_view>

// The three-digit code of a "HTTP/1.x NNN ..." status line; 0 for anything
// else.
int32_t ParseStatusCode(std::string_view head);
// The value of the first header line named `name` (letter case ignored),
// blanks around it removed; "" when there is none. Values longer than 256
// bytes are not taken.
std::string FindHeaderValue(std::string_view head, std::string_view name);
