// Every Windows test process sees a HKEY_CURRENT_USER of its own: a fresh
// key below the real one, removed when the tests end. CTest runs each test
// in a process of its own, many at once, so that tests of the registry,
// the error queue and the settings neither see nor disturb one another
// (on Linux the store's database file of each test does the same).

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class RegistrySandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    m_path = L"Software\\Vantexor tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &m_key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, m_key), ERROR_SUCCESS);
  }
  void TearDown() override {
    if (m_key == nullptr) return;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
  }

 private:
  std::wstring m_path;
  HKEY m_key = nullptr;
};

const auto* const g_sandbox = ::testing::AddGlobalTestEnvironment(new RegistrySandbox);

}  // namespace
