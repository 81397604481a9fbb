#pragma once
// The Windows language identifier of a locale name ("fr_FR.UTF-8",
// "sr_RS@latin", "de-AT"): 1033 for English (United States), 1036 for
// French (France) and so on. A known language in an unlisted country gets
// the language's main identifier; an unknown language, "C" and "POSIX" 0.

#include <cstdint>
#include <string>

uint16_t LanguageIdFromLocale(const std::string& locale);
