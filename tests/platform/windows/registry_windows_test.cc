// The registry service on Windows: it is the system's own registry, read
// here behind the service's back, and it gives the launcher's answers where
// the system's own would differ.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"

using namespace platform::registry;

namespace {

// A key per process: the tests run in parallel, each in a process of its own.
std::string TestKey() {
  return "Software\\Vantexo\\RegistryServiceTest" + std::to_string(GetCurrentProcessId());
}
std::wstring WideTestKey() {
  std::string key = TestKey();
  return std::wstring(key.begin(), key.end());
}

class WindowsRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteTree();
    ASSERT_EQ(CreateRegKey(kHkeyCurrentUser, TestKey(), &m_key), kErrorSuccess);
  }
  void TearDown() override {
    CloseRegKey(m_key);
    DeleteTree();
  }
  static void DeleteTree() { RegDeleteTreeW(HKEY_CURRENT_USER, WideTestKey().c_str()); }

  KeyHandle m_key = 0;
};

TEST_F(WindowsRegistry, TextIsUtf8AboveAndUtf16InTheSystemsRegistry) {
  const std::string text = "h\xC3\xA9llo \xE2\x82\xAC";  // "héllo €" with its zero
  ASSERT_EQ(SetRegValue(m_key, "Greeting", kRegSz, reinterpret_cast<const uint8_t*>(text.c_str()),
                        static_cast<uint32_t>(text.size() + 1)),
            kErrorSuccess);
  wchar_t stored[32] = {};
  DWORD size = sizeof stored;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, WideTestKey().c_str(), L"Greeting", RRF_RT_REG_SZ,
                         nullptr, stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), L"h\u00e9llo \u20ac");

  uint32_t type = 0, length = 0;
  ASSERT_EQ(QueryRegValue(m_key, "greeting", &type, nullptr, &length), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(length, text.size() + 1);  // UTF-8 bytes, not UTF-16 ones
  std::string back(length, '\0');
  uint32_t small = 3;
  EXPECT_EQ(
      QueryRegValue(m_key, "Greeting", &type, reinterpret_cast<uint8_t*>(back.data()), &small),
      kErrorMoreData);
  ASSERT_EQ(
      QueryRegValue(m_key, "Greeting", &type, reinterpret_cast<uint8_t*>(back.data()), &length),
      kErrorSuccess);
  EXPECT_EQ(back, std::string(text.c_str(), text.size() + 1));
}

TEST_F(WindowsRegistry, AnswersAreTheLaunchersWhereTheSystemsDiffer) {
  KeyHandle child = 0;
  ASSERT_EQ(CreateRegKey(m_key, "Child\\Grandchild", &child), kErrorSuccess);
  CloseRegKey(child);
  // The system answers 5 for a key with subkeys; the launcher's store 1020.
  EXPECT_EQ(DeleteRegKey(m_key, "Child"), kErrorKeyHasChildren);
  EXPECT_EQ(DeleteRegKey(kHkeyCurrentUser, ""), kErrorAccessDenied);
  EXPECT_EQ(OpenRegKey(m_key, "Child\\\\Grandchild", &child), kErrorBadPathname);
  EXPECT_EQ(OpenRegKey(m_key, "Missing", &child), kErrorFileNotFound);
  EXPECT_EQ(DeleteRegKey(m_key, "Child\\Grandchild\\"), kErrorSuccess);
  EXPECT_EQ(DeleteRegKey(m_key, "Child"), kErrorSuccess);
  uint32_t keys = 9, values = 9;
  ASSERT_EQ(QueryRegKeyInfo(m_key, &keys, &values), kErrorSuccess);
  EXPECT_EQ(keys, 0u);
  EXPECT_EQ(values, 0u);
}

TEST_F(WindowsRegistry, DwordAndBinaryValuesEnumerate) {
  const uint8_t dword[4] = {42, 0, 0, 0};
  const uint8_t binary[3] = {1, 0, 255};
  ASSERT_EQ(SetRegValue(m_key, "B", kRegBinary, binary, 3), kErrorSuccess);
  ASSERT_EQ(SetRegValue(m_key, "A", kRegDword, dword, 4), kErrorSuccess);
  std::string names;
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  for (uint32_t i = 0; EnumRegValue(m_key, i, &name, &type, &data) == kErrorSuccess; ++i) {
    names += name;
    EXPECT_EQ(data.size(), type == kRegDword ? 4u : 3u);
  }
  // The order of values is the system's: wine sorts them by name, Windows
  // keeps the order of writing (README "Windows", wine differences).
  EXPECT_TRUE(names == "AB" || names == "BA") << names;
  EXPECT_EQ(EnumRegValue(m_key, 2, &name, &type, &data), kErrorNoMoreItems);
}

}  // namespace
