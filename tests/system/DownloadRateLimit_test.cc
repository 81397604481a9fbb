/*
 * Checks that the download limit is read from a registry DWORD in KiB per second and returned in
 * bytes per second, and that a missing or malformed value gives 0, meaning no limit.
 */
#include "system/DownloadRateLimit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "support/TempDir.h"

using namespace platform::registry;

namespace {

TEST(DownloadRateLimit, OnlyADwordOfKibPerSecondLimits) {
  TempDir dir;
  SetStorePath(dir / "registry.db");
  EXPECT_EQ(LoadDownloadRateLimit(), 0u);  // no key at all
  HKEY key = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\Vantexo\\Vantexor", &key), ERROR_SUCCESS);
  // The bytes are little-endian: 00 20 00 00 is 0x2000, or 8192 KiB, which gives 8388608 bytes.
  // The all-ones case is 4294967295 * 1024, which needs 64 bits. Explicit lengths keep the zero
  // bytes in the strings.
  struct Case {
    const char* what;
    uint32_t type;
    std::string bytes;
    uint64_t bytesPerSecond;
  } cases[] = {
      {"8 MiB/s", REG_DWORD, std::string("\x00\x20\x00\x00", 4), 8 * 1048576},
      {"1 KiB/s", REG_DWORD, std::string("\x01\x00\x00\x00", 4), 1024},
      {"zero", REG_DWORD, std::string(4, '\0'), 0},
      {"minus one, as the page's DATA=-1 writes it", REG_DWORD, std::string(4, '\xFF'),
       uint64_t{0xFFFFFFFF} * 1024},
      {"text", REG_SZ, std::string("2048\0", 5), 0},
      {"short", REG_DWORD, std::string("\x01\x00", 2), 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RegSetValue(key, kDownloadRateLimitValue, c.type,
                          reinterpret_cast<const uint8_t*>(c.bytes.data()),
                          static_cast<uint32_t>(c.bytes.size())),
              ERROR_SUCCESS)
        << c.what;
    EXPECT_EQ(LoadDownloadRateLimit(), c.bytesPerSecond) << c.what;
  }
  // The key still exists here, unlike in the first check, so this covers a missing value alone.
  ASSERT_EQ(RegDeleteValue(key, kDownloadRateLimitValue), ERROR_SUCCESS);
  EXPECT_EQ(LoadDownloadRateLimit(), 0u);
  RegCloseKey(key);
  SetStorePath("");
}

}  // namespace
