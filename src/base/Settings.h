#pragma once
// The launcher's settings file, read only, never written. Sections and keys
// are found without regard to letter case. The file is the first of these
// that exists; only that one is read:
//   1. beside the executable: its path with the extension replaced by "ini",
//      or with ".ini" appended when its name has none (vantexor reads
//      vantexor.ini), for portable installs and tests;
//   2. $XDG_CONFIG_HOME/vantexor/vantexor.ini (else ~/.config/...), the
//      user's own;
//   3. /etc/vantexor/vantexor.ini, where the package keeps the portal
//      operator's settings.
// With none of them every key has its default.

#include <string>
#include <vector>

// Full path of the settings file read, chosen once; the path beside the
// executable when none of the three exists.
std::string GetSettingsPath();
// The three places in the order they are tried.
std::vector<std::string> SettingsSearchPath();
// Whether GetSettingsPath names a file that exists.
bool SettingsFileFound();
// For tests and tools: use another file (an empty text restores the search).
void SetSettingsPathForTests(const std::string& path);
// For tests: the folder that stands for /etc/vantexor (empty: the one the
// environment variable VANTEXOR_TEST_SETTINGS_FOLDER names, else
// /etc/vantexor). The choice is made again at the next read.
void SetSystemSettingsFolderForTests(const std::string& folder);
inline constexpr const char* kSystemSettingsFolder = "/etc/vantexor";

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
// Where GetAppServer's value comes from, in words: "VANTEXOR_SERVER",
// "SERVER in PATH", or "the built-in default (...)" saying what was looked at.
std::string AppServerOrigin();
