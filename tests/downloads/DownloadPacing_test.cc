// The pieces that pace a download's workers: the back-off policy, the gate
// that lets one failing worker try for the others, and the token bucket.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "downloads/CRateLimiter.h"
#include "downloads/CRetryBackoff.h"
#include "downloads/CRetryGate.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::function<bool()> kNever = [] { return false; };

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(CRetryBackoff, FullJitterWindowsGrowToTheCapAndBytesResetThem) {
  std::vector<uint32_t> limits;
  CRetryBackoff backoff([&](uint32_t limit) {
    limits.push_back(limit);
    return limit;  // the longest wait the window allows
  });
  std::vector<uint32_t> waits;
  for (int i = 0; i < 11; ++i) waits.push_back(backoff.OnFailure(503, "", 0));
  std::vector<uint32_t> expected = {200,   400,   800,   1600,  3200, 6400,
                                    12800, 25600, 30000, 30000, 30000};
  EXPECT_EQ(limits, expected);
  EXPECT_EQ(waits, expected);
  backoff.OnBytes();
  EXPECT_EQ(backoff.OnFailure(0, "", 0), 200u);  // a dropped connection costs as little as ever
  EXPECT_EQ(CRetryBackoff::WindowMs(1000), 30000u);

  CRetryBackoff real;  // the default source stays inside the window
  for (int i = 1; i <= 12; ++i) EXPECT_LE(real.OnFailure(0, "", 0), CRetryBackoff::WindowMs(i));
}

TEST(CRetryBackoff, RetryAfterOfABusyServerAndRefusals) {
  CRetryBackoff backoff([](uint32_t) { return 7u; });
  EXPECT_EQ(backoff.OnFailure(503, "2", 0), 2000u);
  EXPECT_EQ(backoff.OnFailure(429, "Thu, 01 Jan 1970 00:01:40 GMT", 40), 60000u);
  EXPECT_EQ(backoff.OnFailure(503, "86400", 0), 300000u);  // at most five minutes
  EXPECT_EQ(backoff.OnFailure(503, "0", 0), 7u);           // no wait asked: the back-off's own
  EXPECT_EQ(backoff.OnFailure(503, "later", 0), 7u);
  EXPECT_EQ(backoff.OnFailure(500, "2", 0), 7u);  // only 503 and 429 ask for a wait
  EXPECT_FALSE(backoff.Refused());

  for (int32_t status : {404, 410, 401, 403, 416}) {
    CRetryBackoff refused([](uint32_t) { return 0u; });
    refused.OnFailure(status, "", 0);
    refused.OnFailure(503, "", 0);
    refused.OnFailure(status, "", 0);
    EXPECT_FALSE(refused.Refused()) << status;
    refused.OnFailure(status, "", 0);
    EXPECT_TRUE(refused.Refused()) << status;
    refused.OnBytes();
    EXPECT_FALSE(refused.Refused()) << status;
  }
}

TEST(CRetryGate, OneWorkerTriesWhileNoByteArrivesAndTheFirstByteWakesAll) {
  CRetryGate gate;
  gate.Open();
  uint64_t mark = gate.Progress();
  ASSERT_TRUE(gate.WaitToRetry(0, 0, mark, kNever));  // nobody tries yet: worker 0 does
  EXPECT_EQ(gate.Trier(), 0);
  std::atomic<int> released{0};
  std::vector<std::thread> others;
  for (int w = 1; w <= 3; ++w) {
    others.emplace_back([&, w] {
      if (gate.WaitToRetry(w, 0, mark, kNever)) ++released;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(released.load(), 0);                      // they wait for the trier
  ASSERT_TRUE(gate.WaitToRetry(0, 0, mark, kNever));  // the trier itself goes on
  gate.OnBytes(0);
  for (auto& t : others) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(gate.Trier(), CRetryGate::kNobody);

  // A worker whose failure came after somebody's byte is not held.
  ASSERT_TRUE(gate.WaitToRetry(1, 0, gate.Progress(), kNever));
  EXPECT_EQ(gate.Trier(), 1);
  mark = gate.Progress();
  gate.OnBytes(2);
  EXPECT_TRUE(gate.WaitToRetry(3, 0, mark, kNever));
  EXPECT_EQ(gate.Trier(), 1);

  // A trier that leaves hands over; closing ends every wait.
  mark = gate.Progress();
  std::thread waiter([&] { EXPECT_TRUE(gate.WaitToRetry(2, 0, mark, kNever)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.Leave(1);
  waiter.join();
  EXPECT_EQ(gate.Trier(), 2);
  std::thread closed([&] { EXPECT_FALSE(gate.WaitToRetry(3, 60000, gate.Progress(), kNever)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = Clock::now();
  gate.Close();
  closed.join();
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_FALSE(gate.WaitToRetry(0, 0, gate.Progress(), kNever));

  // A worker asked to stop leaves its wait, the gate staying open.
  gate.Open();
  std::atomic<bool> stop{false};
  std::thread stopped(
      [&] { EXPECT_FALSE(gate.WaitToRetry(4, 60000, 0, [&] { return stop.load(); })); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop.store(true);
  gate.Wake();
  stopped.join();
}

TEST(CRateLimiter, SharedEvenlyNeverFasterAndReleasedByALiftedLimit) {
  CRateLimiter limiter;
  const uint64_t rate = 4 * 1048576;
  limiter.SetRate(rate);
  limiter.Open();
  const uint32_t piece = 65536;
  const int workers = 4;
  std::atomic<bool> stop{false};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      while (!stop.load()) limiter.Take(static_cast<uint32_t>(w), piece);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  uint64_t total = 0, least = UINT64_MAX, most = 0;
  for (int w = 0; w < workers; ++w) {
    uint64_t taken = limiter.Taken(static_cast<uint32_t>(w));
    total += taken;
    least = std::min(least, taken);
    most = std::max(most, taken);
  }
  double seconds = SecondsSince(start);
  // The bucket starts empty: never more than the rate allows (one piece
  // each may be on its way), and served in turn, so the shares are even.
  EXPECT_LE(total, static_cast<uint64_t>(rate * seconds) + workers * piece);
  EXPECT_GE(total, rate / 2);
  EXPECT_LE(most - least, 4 * piece);
  // Lifting the limit releases the waiters at once.
  limiter.SetRate(0);
  limiter.ClearCounters();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  uint64_t unlimited = 0;
  for (int w = 0; w < workers; ++w) unlimited += limiter.Taken(static_cast<uint32_t>(w));
  EXPECT_GT(unlimited, 4 * rate);  // far beyond what the limit would have let through
  // A closed limiter lets everything through as well.
  limiter.SetRate(1024);
  limiter.Close();
  stop.store(true);
  for (auto& t : threads) t.join();
}

}  // namespace
