#pragma once
// The Windows language identifier of a locale name ("fr_FR.UTF-8",
// "sr_RS@latin", "de-AT"): 1033 for English (United States), 1036 for
// French (France) and so on. A known language in an unlisted country gets
// the language's main identifier; an unknown language 0. The C and POSIX
// locales (and none at all) speak English (United States), 1033, as the
// system's messages then do.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

uint16_t LanguageIdFromLocale(const std::string& locale);

struct LanguageEntry {
  std::string_view language;  // ISO 639 code, lower case
  std::string_view country;   // ISO 3166 code, upper case; "" for the language alone
  std::string_view modifier;  // the locale's "@" part, "" for none
  uint16_t id;
};

// Every locale the mapping knows, the first entry of each language being
// its main identifier.
std::span<const LanguageEntry> LanguageTable();
