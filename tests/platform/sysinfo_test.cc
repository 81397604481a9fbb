/*
 * Checks the system facts: the distribution's name, the machine's own data and the user's locale.
 * The name parser gets fixed texts, while live values are tested only for plausibility because
 * they differ between machines. The locale test changes the process environment and restores it at
 * the end.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <regex>

using namespace platform;

namespace {

TEST(PrettyNameFromOsRelease, QuotingUndone) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\ as is'\n", "Single quoted \\ as is"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5 \\\\ \\n\"\r\n", "Say \"hi\" $5 \\ \\n"},
      {"PRETTY_NAME=Bare\\ word\n", "Bare word"},
      {"# PRETTY_NAME=\"commented\"\nID=x\n", "Linux"},
      {"", "Linux"},
      {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Last wins\"\n", "Last wins"},
      {"PRETTY_NAME=\"unterminated\n", "unterminated"},
  };
  // Within double quotes the backslash goes before a quote, a dollar sign or another backslash but
  // stays before n; single quotes keep it. A missing or commented-out name gives "Linux".
  for (const Case& c : cases) EXPECT_EQ(PrettyNameFromOsRelease(c.text), c.name) << c.text;
}

TEST(SystemInformation, ThisMachine) {
  EXPECT_FALSE(KernelRelease().empty());
  EXPECT_FALSE(OsPrettyName().empty());
  EXPECT_GT(TotalPhysicalMemory(), 16u * 1024 * 1024);
  EXPECT_TRUE(std::regex_match(BrowserEngineVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
      << BrowserEngineVersion();
  platform::OsVersionRecord record;
  EXPECT_FALSE(GetOsVersionRecord(record));
}

TEST(UserLocaleName, AllThenMessagesThenLang) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"LC_ALL", "", false}, {"LC_MESSAGES", "", false}, {"LANG", "", false}};
  for (Saved& s : saved) {
    // The value is copied because later setenv calls may invalidate the pointer from getenv. The
    // flag tells a variable set to nothing from one not set.
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;
  }
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_MESSAGES", "", 1);  // set but empty: skipped
  ::unsetenv("LC_ALL");
  EXPECT_EQ(UserLocaleName(), "de_DE.UTF-8");
  ::setenv("LC_MESSAGES", "fr_FR", 1);
  EXPECT_EQ(UserLocaleName(), "fr_FR");
  ::setenv("LC_ALL", "pl_PL", 1);
  EXPECT_EQ(UserLocaleName(), "pl_PL");
  for (const Saved& s : saved) {
    if (s.set)
      ::setenv(s.name, s.value.c_str(), 1);
    else
      ::unsetenv(s.name);
  }
}

}  // namespace
