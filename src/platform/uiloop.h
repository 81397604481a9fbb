#pragma once
// The user-interface loop: the process's GLib main loop on the default
// context. Message targets take posted messages from any thread and hand
// them to their handler on the loop's thread, one at a time, in posting
// order; a destroyed target drops what is still queued for it. A posted
// task (a closure) takes its place in the same queue and runs instead of
// the handler. Window timers
// and the modal loop of a dialog run on the same loop.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmUser = 0x0400;

using MessageHandler = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

class MessageTarget {
 public:
  explicit MessageTarget(MessageHandler handler);
  ~MessageTarget();
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  // Any thread. False once the target is being destroyed.
  bool Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Any thread: `task` runs on the loop's thread in the queue's order; it is
  // destroyed unrun if the target goes first. False once being destroyed.
  bool PostTask(std::function<void()> task);
  // UI thread. kWmTimer with `id` as wParam arrives every `periodMs` until
  // KillTimer; setting a running id again restarts it. Returns the id, or 0
  // for id 0.
  uint32_t SetTimer(uint32_t id, uint32_t periodMs);
  bool KillTimer(uint32_t id);
  // Number of messages waiting (for tests and diagnostics).
  size_t PendingCount() const;

  struct State;  // shared with the loop's sources, which may outlive the target

 private:
  std::shared_ptr<State> m_state;
};

// A loop run until Quit: the modal loop of a dialog. Loops may nest.
class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;
  void Run();
  void Quit();
  bool IsRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Runs one pass over what is ready without blocking; true when something
// was dispatched. For tests that drive the loop by hand.
bool IterateUiLoop(bool mayBlock = false);
// Iterates until `done` holds or `timeoutMs` has passed; returns `done()`.
bool RunUiLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// SIGINT and SIGTERM call `onSignal` on the loop's thread.
void OnTerminationSignal(std::function<void()> onSignal);

}  // namespace platform
