#pragma once
// The message shown when the start-up fails for good, in the language the
// fourth version number selects (1 English, 2 French, 3 German, 4 Polish,
// 5 Turkish, 6 Italian; any other number English).

#include <cstdint>

const char* FatalStartupMessage(uint16_t fourthVersionNumber);
