#pragma once
// Numbers in server documents, read as a plain conversion reads them:
// leading white space, an optional sign, then the leading digits; anything
// else gives 0. Values beyond the type's range saturate at its limits.

#include <cstdint>

int32_t PlainDecimal(const char* text);
int64_t PlainDecimal64(const char* text);
// Hexadecimal digits, with an optional "0x"; a minus sign negates (as an
// unsigned number).
uint32_t PlainHex(const char* text);
