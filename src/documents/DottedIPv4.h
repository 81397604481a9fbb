#pragma once
// Dotted IPv4 text ("a.b.c.d", four decimal parts of 0 to 255, nothing
// else) as an address in network byte order.

#include <cstdint>

// 0 when the text is not exactly dotted IPv4 (or is 0.0.0.0).
uint32_t ParseDottedIPv4(const char* text);
