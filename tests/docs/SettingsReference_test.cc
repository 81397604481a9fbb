// The settings of docs/settings.md against what the code reads: the keys of
// the settings file, the environment variables and the registry values.

#include "DocTables.h"

using namespace doctables;

namespace {

constexpr const char* kSettings = "settings.md";

std::set<std::string> FirstColumnWords(const std::string& table) {
  std::set<std::string> words;
  for (const auto& row : Table(kSettings, table)) {
    for (const std::string& word : Backticked(row.at(0))) words.insert(word);
  }
  return words;
}

}  // namespace

TEST(SettingsReference, EverySettingsFileKeyTheCodeReadsIsDocumented) {
  // A row names its key in the first cell and its section in the second.
  std::set<std::string> documented;
  for (const auto& row : Table(kSettings, "settings-file")) {
    std::vector<std::string> key = Backticked(row.at(0));
    std::vector<std::string> section = Backticked(row.size() > 1 ? row[1] : "");
    if (key.size() == 1 && section.size() == 1) documented.insert(section[0] + "/" + key[0]);
  }
  const auto read = ScanSources(R"re(ReadSettings(?:Int|String)\(\s*"(\w+"\s*,\s*"\w+)")re");
  ASSERT_FALSE(read.empty());
  std::set<std::string> inCode;
  for (const Found& use : read) {
    static const std::regex kPair(R"re((\w+)"\s*,\s*"(\w+))re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(use.value, m, kPair));
    const std::string name = m[1].str() + "/" + m[2].str();
    inCode.insert(name);
    EXPECT_TRUE(documented.count(name)) << "settings key [" << m[1] << "] " << m[2] << " (read in "
                                        << use.file << ") has no row in docs/" << kSettings;
  }
  for (const std::string& name : documented) {
    EXPECT_TRUE(inCode.count(name))
        << "docs/" << kSettings << " documents " << name << ", which no code reads";
  }
}

TEST(SettingsReference, EveryEnvironmentVariableTheCodeReadsIsDocumented) {
  const std::set<std::string> documented = FirstColumnWords("environment");
  std::vector<Found> read = ScanSources(R"re(getenv\(\s*"(\w+)"\s*\))re");
  for (int group : {1, 2}) {
    for (const Found& pair :
         ScanSources(R"re(ProxyEnvironment\(\s*"(\w+)"\s*,\s*"(\w+)"\s*\))re", group))
      read.push_back(pair);
  }
  ExpectDocumented(read, documented, "environment variable", kSettings);
}

TEST(SettingsReference, EveryRegistryValueOfTheLauncherIsDocumented) {
  const std::set<std::string> documented = FirstColumnWords("registry-values");
  ExpectDocumented(ScanSources(R"re(\bk\w+Value\s*=\s*"(\w+)")re"), documented, "registry value",
                   kSettings);
  EXPECT_TRUE(documented.count("ErrLog")) << "the error queue's key";
}
