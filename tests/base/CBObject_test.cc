/*
 * Exercises the reference count of CBObject and the scoped lock over CBCriticalSection, on one
 * thread and then with several at once. The count starts at 0, so an owner has to call AddRef
 * before its Release. Counted only notes its final release, which lets the tests keep it on the
 * stack.
 */
#include "base/CBObject.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/CBCriticalSection.h"
#include "base/Trace.h"

namespace {

struct Counted : CBObject {
  int finalReleases = 0;
  void OnFinalRelease() override { ++finalReleases; }
};

TEST(CBObject, ReleaseToZeroCallsFinalReleaseOnce) {
  Counted object;
  EXPECT_EQ(object.AddRef(), 1);
  EXPECT_EQ(object.AddRef(), 2);
  EXPECT_EQ(object.Release(), 1);
  EXPECT_EQ(object.Release(), 0);
  EXPECT_EQ(object.finalReleases, 1);
}

TEST(CBObject, ReleaseBelowOneTracesAndStillDecrements) {
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  Counted object;
  // The trace shows the count before the step, 0, while the result is -1; a count that goes past
  // zero gives no final release.
  EXPECT_EQ(object.Release(), -1);
  // The sink refers to the local vector, so it has to be gone before that vector is.
  SetTraceSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[E] CBObject::Release() [0]\r\n"), std::string::npos);
  EXPECT_EQ(object.finalReleases, 0);
}

TEST(CBObject, CountIsAtomicAcrossThreads) {
  CBObject object;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) object.AddRef();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(object.RefCount(), 80000);
}

TEST(CBScopedLock, NestedGuardsOnOneLockDoNotBlock) {
  CBCriticalSection lock;
  {
    CBScopedLock outer(lock);
    CBScopedLock inner(lock);
    CBScopedLock none(nullptr);
  }
  // Released as often as taken: another thread can now take it.
  std::thread other([&] { CBScopedLock guard(lock); });
  other.join();
}

TEST(CBScopedLock, ExcludesOtherThreads) {
  CBCriticalSection lock;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CBScopedLock guard(lock);
        // A plain integer: the guard alone keeps the 4 times 20000 increments from being lost.
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
