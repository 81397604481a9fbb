/*
 * Checks that the download limit is read from the registry as a four-byte REG_DWORD of KiB per
 * second and returned in bytes per second, with 0 for a missing key, a missing value, another type
 * or a wrong length.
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
  KeyHandle key = 0;
  ASSERT_EQ(CreateRegKey(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Vantexor", &key), kErrorSuccess);
  // The bytes are little-endian: 00 20 00 00 is 0x2000, 8192 KiB, or 8388608 bytes. The all-ones
  // value gives 4398046510080, which needs the 64-bit result.
  struct Case {
    const char* what;
    uint32_t type;
    std::string bytes;
    uint64_t bytesPerSecond;
  } cases[] = {
      {"8 MiB/s", kRegDword, std::string("\x00\x20\x00\x00", 4), 8 * 1048576},
      {"1 KiB/s", kRegDword, std::string("\x01\x00\x00\x00", 4), 1024},
      {"zero", kRegDword, std::string(4, '\0'), 0},
      {"minus one, as the page's DATA=-1 writes it", kRegDword, std::string(4, '\xFF'),
       uint64_t{0xFFFFFFFF} * 1024},
      {"text", kRegSz, std::string("2048\0", 5), 0},
      {"short", kRegDword, std::string("\x01\x00", 2), 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetRegValue(key, kDownloadRateLimitValue, c.type,
                          reinterpret_cast<const uint8_t*>(c.bytes.data()),
                          static_cast<uint32_t>(c.bytes.size())),
              kErrorSuccess)
        << c.what;
    EXPECT_EQ(LoadDownloadRateLimit(), c.bytesPerSecond) << c.what;
  }
  ASSERT_EQ(DeleteRegValue(key, kDownloadRateLimitValue), kErrorSuccess);
  EXPECT_EQ(LoadDownloadRateLimit(), 0u);
  CloseRegKey(key);
  SetStorePath("");
}

}  // namespace
