#include "downloads/CFolderChanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Workers queue changes and carry out the queue as they would after each
// range: every change is carried out exactly once, by at most two threads
// at a time, and none is left once every worker has run the queue after
// its last change.
TEST(CFolderChanges, EveryChangeRunsOnceAndAtMostTwoAtATime) {
  CFolderChanges changes;
  constexpr int kWorkers = 8;
  constexpr int kChangesEach = 200;
  std::atomic<int> done{0}, running{0}, most{0};
  std::vector<std::atomic<int>> times(kWorkers * kChangesEach);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kChangesEach; ++i) {
        const int id = w * kChangesEach + i;
        changes.Add([&, id] {
          int now = running.fetch_add(1) + 1;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(20));
          times[id].fetch_add(1);
          running.fetch_sub(1);
          done.fetch_add(1);
        });
        changes.Run();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(done.load(), kWorkers * kChangesEach);
  for (const auto& count : times) ASSERT_EQ(count.load(), 1);
  EXPECT_LE(most.load(), static_cast<int>(CFolderChanges::kMostAtOnce));
  EXPECT_GE(most.load(), 1);
}

}  // namespace
