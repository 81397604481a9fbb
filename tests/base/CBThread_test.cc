/*
 * Pins down the life cycle of a worker thread, in which the running flag and the living thread are
 * two separate things. Start sets the flag, and Stop on a living thread clears it and waits no
 * longer than its timeout. A Run that returns by itself leaves the flag set, so only IsAlive tells
 * whether the thread has ended. The last tests cover CTBThread, which calls a method of an owner
 * object in place of an overridden Run.
 */
#include "base/CBThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs until asked to stop, counting its passes.
class SpinThread : public CBThread {
 public:
  // The join belongs in the derived destructor: in the base destructor the counter would already
  // be destroyed and Run no longer this class's override.
  ~SpinThread() override { StopAndJoin(); }
  std::atomic<int> passes{0};

 protected:
  void Run() override {
    while (IsRunning()) {
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// Returns on its own at once.
class OneShotThread : public CBThread {
 public:
  ~OneShotThread() override { StopAndJoin(); }
  std::atomic<int> runs{0};

 protected:
  void Run() override { ++runs; }
};

// Polls for about two seconds at least, then asks once more, so a condition met during the last
// sleep still counts.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

TEST(CBThread, StopBeforeStartReturnsTrueAtOnce) {
  SpinThread thread;
  EXPECT_TRUE(thread.Stop(0));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadId(), 0u);
}

TEST(CBThread, StartWhileAliveReturnsFalseAndChangesNothing) {
  SpinThread thread;
  ASSERT_TRUE(thread.Start());
  uint32_t id = thread.ThreadId();
  EXPECT_FALSE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadId(), id);
  EXPECT_TRUE(thread.Stop(0xFFFFFFFFu));
}

TEST(CBThread, StopWithTimeoutZeroOnBusyWorkerReturnsFalseAndClearsFlag) {
  // A worker that ignores the flag for a while.
  class Stubborn : public CBThread {
   public:
    ~Stubborn() override { StopAndJoin(); }
    std::atomic<bool> release{false};

   protected:
    void Run() override {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Stop(0));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.IsAlive());
  // Run watches this flag and not IsRunning, so without this line the next Stop would wait for a
  // loop that does not end.
  thread.release = true;
  EXPECT_TRUE(thread.Stop(0xFFFFFFFFu));
  EXPECT_FALSE(thread.IsAlive());
}

TEST(CBThread, RunEndedByItselfKeepsFlagAndCanStartAgain) {
  OneShotThread thread;
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsAlive(); }));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Stop(0));
  EXPECT_TRUE(thread.IsRunning());  // Stop found no thread: the flag stays
  ASSERT_TRUE(thread.Start());
  // The count goes on over both starts, so 2 proves that the second Start really ran Run again.
  ASSERT_TRUE(WaitUntil([&] { return thread.runs == 2; }));
}

TEST(CBThread, StopWakesCooperativeWorker) {
  SpinThread thread;
  ASSERT_TRUE(thread.Start());
  // Waits for a first pass, so that Stop meets a worker inside its loop and not one that has yet
  // to begin.
  ASSERT_TRUE(WaitUntil([&] { return thread.passes > 0; }));
  EXPECT_TRUE(thread.Stop(5000));
  EXPECT_FALSE(thread.IsAlive());
  EXPECT_FALSE(thread.IsRunning());
}

TEST(CBThread, DestructorStopsRunningWorker) {
  auto thread = std::make_unique<SpinThread>();
  ASSERT_TRUE(thread->Start());
  thread.reset();  // must return: the destructor clears the flag and waits
  SUCCEED();
}

struct Owner {
  std::atomic<int> calls{0};
  CTBThread<Owner>* seen = nullptr;
  void Work(CTBThread<Owner>* thread) {
    // The pointer is not atomic: the test reads it only after the thread is no longer alive.
    seen = thread;
    ++calls;
  }
};

TEST(CTBThread, CallsOwnerWithItsThreadObject) {
  Owner owner;
  CTBThread<Owner> thread;
  ASSERT_TRUE(thread.Start(&owner, &Owner::Work));
  ASSERT_TRUE(WaitUntil([&] { return !thread.IsAlive(); }));
  EXPECT_EQ(owner.calls, 1);
  EXPECT_EQ(owner.seen, &thread);
}

TEST(CTBThread, WithoutOwnerOrCallbackEndsAtOnce) {
  Owner owner;
  CTBThread<Owner> noOwner;
  // Start still reports success without an owner; the thread runs, finds nothing to call and ends.
  ASSERT_TRUE(noOwner.Start(nullptr, &Owner::Work));
  CTBThread<Owner> noCallback;
  ASSERT_TRUE(noCallback.Start(&owner, nullptr));
  EXPECT_TRUE(WaitUntil([&] { return !noOwner.IsAlive() && !noCallback.IsAlive(); }));
  EXPECT_EQ(owner.calls, 0);
}

TEST(CTBThread, StartWhileAliveKeepsFirstOwner) {
  struct Blocking {
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    void Work(CTBThread<Blocking>*) {
      ++calls;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } first, second;
  CTBThread<Blocking> thread;
  ASSERT_TRUE(thread.Start(&first, &Blocking::Work));
  EXPECT_FALSE(thread.Start(&second, &Blocking::Work));
  first.release = true;
  EXPECT_TRUE(thread.Stop(0xFFFFFFFFu));
  EXPECT_EQ(second.calls, 0);
}

}  // namespace
