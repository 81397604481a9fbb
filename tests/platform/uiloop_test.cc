/*
 * Drives message targets through the UI loop and checks what their handlers receive. Posting puts
 * an entry in a queue, and the handler or task runs later, when the test turns the loop by single
 * passes or until a condition holds or time runs out. The tests cover order across threads,
 * targets destroyed with entries still queued, the limit per pass, nested loops and timers.
 * Handlers change local variables of the test without locks, which works because they run on the
 * thread that turns the loop.
 */
#include "platform/uiloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::MessageTarget;

TEST(MessageTarget, MessagesFromManyThreadsKeepEachThreadsOrder) {
  std::vector<std::pair<uintptr_t, intptr_t>> received;
  MessageTarget target(
      [&](uint32_t, uintptr_t wParam, intptr_t lParam) { received.emplace_back(wParam, lParam); });
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&target, t] {
      for (int i = 0; i < kEach; ++i) target.Post(platform::kWmUser + 1, t, i);
    });
  }
  // The posting threads end before the loop is first turned, so all 8000 messages must wait in the
  // queue and Post must not need a running loop.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return received.size() == kThreads * kEach; }, 10000));
  // Holds the index expected next from each thread. Messages of different threads may mix freely;
  // a gap or swap within one thread fails.
  std::vector<intptr_t> next(kThreads, 0);
  for (auto [thread, index] : received) {
    ASSERT_EQ(index, next[thread]) << "thread " << thread;
    ++next[thread];
  }
}

TEST(MessageTarget, DestroyedTargetDropsQueuedMessages) {
  int handled = 0;
  auto target = std::make_unique<MessageTarget>([&](uint32_t, uintptr_t, intptr_t) { ++handled; });
  target->Post(1);
  target->Post(2);
  target.reset();
  // Turns the loop until a pass reports nothing done, which gives a leftover message its chance to
  // run and be counted.
  while (platform::IterateUiLoop(false)) {
  }
  EXPECT_EQ(handled, 0);
}

TEST(MessageTarget, HandlerMayDestroyItsOwnTarget) {
  std::unique_ptr<MessageTarget> target;
  int handled = 0;
  // The handler touches nothing of its target after the reset, since the target is gone by then.
  target = std::make_unique<MessageTarget>([&](uint32_t, uintptr_t, intptr_t) {
    ++handled;
    target.reset();  // the second message must be dropped, not run on a dead target
  });
  target->Post(1);
  target->Post(2);
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return target == nullptr; }, 2000));
  while (platform::IterateUiLoop(false)) {
  }
  EXPECT_EQ(handled, 1);
}

// Tasks and messages share one queue: posting order holds across both, a
// target that goes drops (and destroys) what is still queued, and a flood
// of tasks is handled at most 64 per pass so that the loop keeps turning.
TEST(MessageTarget, TasksShareTheQueueWithMessagesInPostingOrder) {
  std::vector<int> order;
  MessageTarget target(
      [&](uint32_t message, uintptr_t, intptr_t) { order.push_back(static_cast<int>(message)); });
  target.Post(1);
  target.PostTask([&] { order.push_back(2); });
  target.Post(3);
  // Joined at once, so the task from the other thread is surely queued after message 3.
  std::thread([&] { target.PostTask([&] { order.push_back(4); }); }).join();
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return order.size() == 4; }, 2000));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MessageTarget, DestroyedTargetDropsItsTasksUnrun) {
  int ran = 0;
  auto held = std::make_shared<int>(0);
  auto target = std::make_unique<MessageTarget>([](uint32_t, uintptr_t, intptr_t) {});
  target->PostTask([&ran, held] { ++ran; });
  // A task that destroys its own target: the one behind it is dropped.
  target->PostTask([&] {
    ++ran;
    target.reset();
  });
  target->PostTask([&ran, held] { ++ran; });
  // The local pointer and the copies in the first and third tasks. The second task captures by
  // reference and holds no copy.
  EXPECT_EQ(held.use_count(), 3);
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return target == nullptr; }, 2000));
  while (platform::IterateUiLoop(false)) {
  }
  // The first task and the one that destroys the target ran; the third was dropped.
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(held.use_count(), 1) << "a dropped task is destroyed with its target";
}

TEST(MessageTarget, ADispatchHandlesAtMost64Entries) {
  int ran = 0;
  MessageTarget target([&](uint32_t, uintptr_t, intptr_t) { ++ran; });
  for (int i = 0; i < 100; ++i) target.PostTask([&] { ++ran; });
  for (int i = 0; i < 50; ++i) target.Post(1);
  ASSERT_TRUE(platform::IterateUiLoop(false));
  EXPECT_EQ(ran, 64);
  // 100 tasks and 50 messages make 150 entries; the first pass takes 64 and leaves 86, so both
  // kinds count against one limit.
  EXPECT_EQ(target.PendingCount(), 86u);
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return ran == 150; }, 2000));
}

TEST(MessageTarget, MessagesFlowInsideANestedModalLoop) {
  // A handler that runs a modal loop (a message box) still receives the
  // messages posted meanwhile, in order.
  std::vector<int> order;
  platform::ModalLoop inner;
  MessageTarget* self = nullptr;
  MessageTarget target([&](uint32_t message, uintptr_t, intptr_t) {
    order.push_back(static_cast<int>(message));
    if (message == 1) {
      self->Post(2);
      self->Post(3);
      // Run does not return until message 3 calls Quit, so 2 and 3 are handled while the handler
      // for 1 is still active further up the stack.
      inner.Run();
    } else if (message == 3) {
      inner.Quit();
    }
  });
  // Set before the first post, because the handler reaches its target through this pointer.
  self = &target;
  target.Post(1);
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return order.size() == 3; }, 2000));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MessageTarget, TimerRepeatsWithItsIdUntilKilled) {
  std::vector<uintptr_t> ticks;
  MessageTarget* self = nullptr;
  MessageTarget target([&](uint32_t message, uintptr_t wParam, intptr_t) {
    ASSERT_EQ(message, platform::kWmTimer);
    ticks.push_back(wParam);
    // Stops the timer from inside its own tick, so a fourth tick must not follow.
    if (ticks.size() == 3) self->KillTimer(1);
  });
  self = &target;
  EXPECT_EQ(target.SetTimer(1, 5), 1u);
  // 0 is not a usable timer id; the returned 0 means no timer was set.
  EXPECT_EQ(target.SetTimer(0, 5), 0u);
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return ticks.size() >= 3; }, 2000));
  // The condition cannot come true, so the loop runs its full 50, several periods of 5, in which a
  // surviving timer would show itself.
  platform::RunUiLoopUntil([] { return false; }, 50);
  EXPECT_EQ(ticks, (std::vector<uintptr_t>{1, 1, 1}));
  EXPECT_FALSE(target.KillTimer(1));
}

TEST(MessageTarget, SettingARunningTimerAgainRestartsIt) {
  int ticks = 0;
  MessageTarget target([&](uint32_t, uintptr_t, intptr_t) { ++ticks; });
  // Far longer than the wait of 2000 below: a tick in that time can come only from the second
  // setting.
  target.SetTimer(1, 100000);
  target.SetTimer(1, 5);  // replaces the long period
  EXPECT_TRUE(platform::RunUiLoopUntil([&] { return ticks > 0; }, 2000));
  target.KillTimer(1);
}

}  // namespace
