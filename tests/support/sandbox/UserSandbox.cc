// Every test program runs as a user of its own: HOME, the XDG folders and
// the runtime folder point into a folder made for the process, and the
// system's settings folder is one that does not exist. Without it the tests
// would read the machine's /etc/vantexor/vantexor.ini when the package is
// installed, and write the registry store and WebKit's data of whoever runs
// them (whose queued error reports the next test's start-up would send).
// Linked into each test program, not into the support library, so that no
// program goes without it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class UserSandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantexor-user-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_root = pattern;
    for (const char* name : {"home", "config", "data", "cache"})
      std::filesystem::create_directory(m_root / name);
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
    // For the programs the tests start as well.
    ::setenv("VANTEXOR_TEST_SETTINGS_FOLDER", (m_root / "etc").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::filesystem::path m_root;
};

[[maybe_unused]] ::testing::Environment* const kSandbox =
    ::testing::AddGlobalTestEnvironment(new UserSandbox);

}  // namespace
