#include "base/Settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "base/Text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

std::mutex g_pathLock;
std::string g_settingsPath;
std::string g_systemFolder;  // SetSystemSettingsFolderForTests; empty when not set

std::string BesideExecutable() {
  std::string exe = platform::ExecutablePath();
  size_t slash = platform::paths::LastSeparator(exe);
  size_t dot = exe.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    return exe.substr(0, dot + 1) + "ini";
  }
  return exe + ".ini";
}

bool IsFile(const std::string& path) {
  return platform::PathExists(path) && !platform::IsDirectory(path);
}

// Called with g_pathLock held. Tests keep the machine's own settings out
// of the launchers they start with VANTEXOR_TEST_SETTINGS_FOLDER.
std::string SystemFolderLocked() {
  if (!g_systemFolder.empty()) return g_systemFolder;
  const char* forTests = std::getenv("VANTEXOR_TEST_SETTINGS_FOLDER");
  return forTests != nullptr && forTests[0] == '/' ? forTests : kSystemSettingsFolder;
}

// Called with g_pathLock held.
std::vector<std::string> SearchPathLocked() {
  return {BesideExecutable(), platform::UserConfigFolder() + "/vantexor/vantexor.ini",
          SystemFolderLocked() + "/vantexor.ini"};
}

// Looks the key up; false when the file, section or key is missing.
bool FindValue(const std::string& section, const std::string& key, std::string& value) {
  std::string whole;
  if (!platform::ReadWholeFile(GetSettingsPath(), whole)) return false;
  std::istringstream in(whole);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string text = TrimBlanks(line);
    if (text.empty() || text[0] == ';') continue;
    if (text.front() == '[') {
      size_t close = text.find(']');
      std::string name =
          TrimBlanks(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = EqualsNoCase(name, section);
      continue;
    }
    if (!inSection) continue;
    size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    if (EqualsNoCase(TrimBlanks(text.substr(0, equals)), key)) {
      value = TrimBlanks(text.substr(equals + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

std::string GetSettingsPath() {
  std::lock_guard<std::mutex> guard(g_pathLock);
  if (g_settingsPath.empty()) {
    std::vector<std::string> places = SearchPathLocked();
    g_settingsPath = places.front();
    for (const std::string& place : places) {
      if (IsFile(place)) {
        g_settingsPath = place;
        break;
      }
    }
  }
  return g_settingsPath;
}

std::vector<std::string> SettingsSearchPath() {
  std::lock_guard<std::mutex> guard(g_pathLock);
  return SearchPathLocked();
}

bool SettingsFileFound() {
  return IsFile(GetSettingsPath());
}

void SetSettingsPathForTests(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_pathLock);
  g_settingsPath = path;
}

void SetSystemSettingsFolderForTests(const std::string& folder) {
  std::lock_guard<std::mutex> guard(g_pathLock);
  g_systemFolder = folder;
  g_settingsPath.clear();
}

int ReadSettingsInt(const std::string& section, const std::string& key, int defaultValue) {
  std::string value;
  if (!FindValue(section, key, value)) return defaultValue;
  // Digits from the start, an optional minus sign before them; anything else
  // ends the number, and no digit at all reads 0.
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && value[i] == '-') {
    negative = true;
    ++i;
  }
  long long number = 0;
  bool any = false;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    any = true;
    number = number * 10 + (value[i] - '0');
    if (number > INT_MAX) number = INT_MAX;
  }
  if (!any) return 0;
  return static_cast<int>(negative ? -number : number);
}

std::string ReadSettingsString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) {
  std::string value;
  return FindValue(section, key, value) ? value : defaultValue;
}

std::string GetAppServer() {
  const char* env = std::getenv("VANTEXOR_SERVER");
  if (env != nullptr && *env != '\0') return env;
  std::string fromFile = ReadSettingsString("APP", "SERVER");
  return fromFile.empty() ? kDefaultAppServer : fromFile;
}

std::string AppServerOrigin() {
  const char* env = std::getenv("VANTEXOR_SERVER");
  if (env != nullptr && *env != '\0') return "VANTEXOR_SERVER";
  std::string path = GetSettingsPath();
  if (!ReadSettingsString("APP", "SERVER").empty()) return "SERVER in " + path;
  if (!SettingsFileFound()) {
    return "the built-in default (no VANTEXOR_SERVER, no settings file)";
  }
  return "the built-in default (no VANTEXOR_SERVER, no SERVER in " + path + ")";
}
