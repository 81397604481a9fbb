/*
 * Feeds timed byte counts to a rate meter and checks the bytes per second it reports, with times
 * in milliseconds. Each table row gets a fresh meter, whose window Reset sets before the samples
 * go in; a second test checks what Reset leaves behind.
 */
#include "downloads/CRateMeter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct RateCase {
  const char* name;
  uint32_t window;
  std::vector<std::pair<uint32_t, uint64_t>> samples;
  int32_t rate;
};

TEST(CRateMeterTest, RateOverTheWindow) {
  // In the wrapping row 0x100 - 0xFFFFFF00 is 512 in 32-bit arithmetic, so 512 bytes in 512 ms
  // give 1000.
  const std::vector<RateCase> cases = {
      {"no sample", 30000, {}, 0},
      {"one sample", 30000, {{1000, 500}}, 0},
      {"same time", 30000, {{1000, 0}, {1000, 900}}, 0},
      {"plain average", 30000, {{0, 0}, {200, 100}, {400, 400}}, 1000},
      {"integer division", 30000, {{0, 0}, {3000, 1000}}, 333},
      // The oldest sample leaves once it is more than the window older.
      {"old samples drop", 1000, {{0, 0}, {500, 10000}, {1000, 10500}, {1600, 11100}}, 1000},
      {"exactly the window stays", 1000, {{0, 0}, {1000, 2000}}, 2000},
      // After a long gap only the newest sample is left.
      {"long gap", 1000, {{0, 0}, {5000, 5000}}, 0},
      {"clock wraps", 30000, {{0xFFFFFF00u, 0}, {0x00000100u, 512}}, 1000},
      {"count went back", 30000, {{0, 1000}, {200, 10}}, 0},
      {"64-bit counts", 30000, {{0, 5000000000ull}, {1000, 5001000000ull}}, 1000000},
      {"faster than 32 bits", 30000, {{0, 0}, {1, 1ull << 40}}, 2147483647},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRateMeter meter;
    meter.Reset(c.window);
    for (auto [time, bytes] : c.samples) meter.AddSample(time, bytes);
    EXPECT_EQ(meter.Rate(), c.rate);
  }
}

TEST(CRateMeterTest, ResetForgetsTheSamples) {
  CRateMeter meter;
  meter.Reset(30000);
  meter.AddSample(0, 0);
  meter.AddSample(1000, 1000);
  meter.Reset(30000);
  // Had the first samples survived, 5000 bytes over 2000 ms would give 2500.
  meter.AddSample(2000, 5000);
  EXPECT_EQ(meter.Rate(), 0);
}

}  // namespace
