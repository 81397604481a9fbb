#pragma once
// Reading a received response head: its status code and the value of one
// header line. Both are bounded by the head they are given and never fail
// on bad input; they only find nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The heads given to these have CR LF line ends (NormaliseLineEnds).

// The three-digit code of a "HTTP/1.x NNN ..." status line; 0 for anything
// else.
int32_t ParseStatusCode(std::string_view head);
// The value of the first header line named `name` (letter case ignored),
// blanks around it removed; "" when there is none. Values longer than 256
// bytes are not taken.
std::string FindHeaderValue(std::string_view head, std::string_view name);
// Whether the head has a line named `name` (letter case ignored).
bool HasHeader(std::string_view head, std::string_view name);
// The codings of every Transfer-Encoding line, in order, lower case,
// without parameters.
std::vector<std::string> TransferCodings(std::string_view head);

// A head whose lines end in a bare LF, as HTTP allows a client to accept,
// with CR LF line ends.
std::string NormaliseLineEnds(std::string_view head);
// Where a received head ends (just past its blank line, which may be LF LF
// as well as CR LF CR LF), looking from `from`; 0 when it has not ended.
int32_t FindHeadEnd(std::string_view bytes, size_t from);
