#pragma once
// The Retry-After header of a busy server: a number of seconds, or an HTTP
// date in any of its three forms (the preferred "Sun, 06 Nov 1994 08:49:37
// GMT", the old "Sunday, 06-Nov-94 08:49:37 GMT" and the "Sun Nov  6
// 08:49:37 1994" of C's asctime).

#include <cstdint>
#include <string_view>

// The wait the value asks for, in seconds from `nowUnixSeconds` (a date in
// the past asks for 0). False when the value is none of the forms.
bool ParseRetryAfter(std::string_view value, int64_t nowUnixSeconds, int64_t& seconds);
// Seconds since 1970 of a date in one of the three forms, always in GMT.
bool ParseHttpDate(std::string_view text, int64_t& unixSeconds);
