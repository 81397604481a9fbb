#pragma once
// The settings file beside the executable: the executable's path with its
// extension replaced by "ini", or with ".ini" appended when its name has
// none (vantexor reads vantexor.ini). Read only, never written. Sections
// and keys are found without regard to letter case.

#include <string>

// Full path of the settings file, computed once.
std::string GetSettingsPath();
// For tests and tools: use another file (an empty text restores the default).
void SetSettingsPathForTests(const std::string& path);

// The integer of a key, read like the platform's private-profile integers: a
// missing file, section or key, or a value that does not begin with digits,
// reads as `defaultValue` (0 for the launcher's keys) or 0.
int ReadSettingsInt(const std::string& section, const std::string& key, int defaultValue = 0);
// The text of a key, surrounding blanks removed; `defaultValue` when absent.
std::string ReadSettingsString(const std::string& section, const std::string& key,
                               const std::string& defaultValue = "");

// The host name (optionally with ":port") of the portal's application server:
// $VANTEXOR_SERVER, else key "SERVER" of section "APP", else the built-in
// default.
std::string GetAppServer();
inline constexpr const char* kDefaultAppServer = "127.0.0.1:8780";
