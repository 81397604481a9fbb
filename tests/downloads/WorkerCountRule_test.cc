// The rule that sets how many workers take ranges, fed sequences of
// throughput samples as a host of each kind gives them.

#include "downloads/WorkerCountRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Sample {
  uint64_t rate;  // bytes a second, any unit
  bool busy;
  uint32_t expected;     // the count after the sample
  uint32_t repeats = 1;  // the same sample this many times
};

struct Case {
  std::string name;
  uint32_t limit;
  std::vector<Sample> samples;
};

constexpr bool Q = false;  // a quiet machine
constexpr bool B = true;   // a busy one

TEST(WorkerCountRule, CountsFollowTheThroughputTheyBring) {
  const std::vector<Case> cases = {
      // 25 a connection: the first doubling nearly doubles the bytes, so
      // the next try takes four times as many and reaches the limit.
      {"each connection limited",
       32,
       {{100, Q, 4}, {100, Q, 8}, {200, Q, 8}, {200, Q, 32}, {800, Q, 32}, {800, Q, 32, 20}}},
      // More connections bring nothing: each try goes back, and the next
      // waits longer (8 samples, then 16).
      {"unlimited host",
       32,
       {{2000, Q, 4},
        {2000, Q, 8},
        {2000, Q, 8},
        {2100, Q, 4},
        {2000, Q, 4, 9},
        {2000, Q, 8},
        {2000, Q, 8},
        {2000, Q, 4},
        {2000, Q, 4, 17},
        {2000, Q, 8}}},
      // A quarter more is enough to keep a doubling, less is not.
      {"a modest gain is kept",
       32,
       {{1000, Q, 4}, {1000, Q, 8}, {1250, Q, 8}, {1250, Q, 16}, {1250, Q, 16}, {1500, Q, 8}}},
      {"a limit below the first count", 2, {{100, Q, 2}, {100, Q, 2, 20}}},
      {"one connection", 1, {{100, B, 1}, {100, Q, 1, 20}}},
      {"a limit between the doublings",
       6,
       {{100, Q, 4}, {100, Q, 6}, {150, Q, 6}, {150, Q, 6, 20}}},
      // Samples without a byte (a size probe, a retry's wait) decide nothing.
      {"samples without bytes",
       32,
       {{0, Q, 4}, {100, Q, 4}, {0, Q, 4, 5}, {100, Q, 8}, {0, Q, 8}, {200, Q, 8}, {200, Q, 32}}},
      // Busy: half the workers bringing nine tenths of the bytes are kept,
      // down to the first count; from there a doubling must bring half as
      // much again.
      {"busy machine, flat throughput",
       16,
       {{100, Q, 4},
        {100, Q, 8},
        {200, Q, 8},
        {200, Q, 16},
        {400, Q, 16},
        {400, Q, 16},
        {400, B, 16, 8},  // a count just reached is held first
        {400, B, 8},
        {400, B, 8},
        {380, B, 4},
        {380, B, 4},
        {370, B, 8},
        {370, B, 8},
        {400, B, 4}}},
      // Busy, but every connection counts: up while it helps, and halving
      // loses half, so it goes back.
      {"busy machine, limited connections",
       32,
       {{100, B, 4},
        {100, B, 8},
        {200, B, 8},
        {200, B, 32},
        {800, B, 32},
        {800, B, 32},
        {800, B, 32, 8},
        {800, B, 16},
        {800, B, 16},
        {400, B, 32},
        {800, B, 32, 9},
        {800, B, 16}}},
      {"busy raises the bar",
       32,
       {{100, B, 4},
        {100, B, 8},
        {140, B, 8},
        {140, B, 4},
        {100, Q, 4, 9},
        {100, Q, 8},
        {140, Q, 8},
        {140, Q, 16}}},
  };
  for (const Case& c : cases) {
    WorkerCountRule rule(c.limit);
    EXPECT_EQ(rule.Count(), std::min(c.limit, WorkerCountRule::kFirst)) << c.name;
    size_t index = 0;
    for (const Sample& s : c.samples) {
      for (uint32_t r = 0; r < s.repeats; ++r, ++index) {
        ASSERT_EQ(rule.OnSample(s.rate, s.busy), s.expected) << c.name << ", sample " << index;
        ASSERT_EQ(rule.Count(), s.expected) << c.name;
      }
    }
  }
}

}  // namespace
