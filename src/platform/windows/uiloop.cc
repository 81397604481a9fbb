#include "platform/uiloop.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <set>

namespace platform {

namespace {

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::function<void()> task;  // set: runs instead of the handler
};

// The window message that tells a target's window its queue has work.
constexpr UINT kWakeMessage = WM_APP + 1;
// A flood from worker threads must not starve timers and sockets: at most this
// many messages are handled per wake before the loop looks around again.
constexpr int kMessagesPerWake = 64;

const wchar_t kWindowClass[] = L"VantexorMessageTarget";

}  // namespace

struct MessageTarget::State {
  mutable std::mutex lock;
  std::deque<Message> queue;
  bool alive = true;
  bool wakePending = false;  // a wake message is on its way to the window
  MessageHandler handler;
  HWND window = nullptr;
  std::set<uint32_t> timers;  // UI thread only

  bool PopFront(Message& out) {
    std::lock_guard<std::mutex> guard(lock);
    if (!alive || queue.empty()) return false;
    out = std::move(queue.front());
    queue.pop_front();
    return true;
  }
};

namespace {

using StatePtr = std::shared_ptr<MessageTarget::State>;

void Wake(MessageTarget::State& state) {
  // Under the state's lock: one wake message at a time.
  if (state.wakePending || state.window == nullptr) return;
  state.wakePending = PostMessageW(state.window, kWakeMessage, 0, 0) != 0;
}

LRESULT CALLBACK TargetProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* slot = reinterpret_cast<StatePtr*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete slot;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (slot == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // Hold the state: a handler may destroy its own target.
  StatePtr state = *slot;
  if (message == kWakeMessage) {
    {
      std::lock_guard<std::mutex> guard(state->lock);
      state->wakePending = false;
    }
    Message next;
    for (int i = 0; i < kMessagesPerWake && state->PopFront(next); ++i) {
      if (next.task) {
        next.task();
      } else {
        state->handler(next.message, next.wParam, next.lParam);
      }
    }
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->alive && !state->queue.empty()) Wake(*state);
    return 0;
  }
  if (message == WM_TIMER) {
    {
      std::lock_guard<std::mutex> guard(state->lock);
      if (!state->alive) return 0;
    }
    state->handler(kWmTimer, wParam, 0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterTargetClass() {
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = TargetProcedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = kWindowClass;
    return RegisterClassExW(&type) != 0;
  }();
  return registered;
}

void DispatchOne(MSG& message) {
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

MessageTarget::MessageTarget(MessageHandler handler) : m_state(std::make_shared<State>()) {
  m_state->handler = std::move(handler);
  // A message-only window of the creating (user-interface) thread receives
  // the wakes and the timers.
  if (RegisterTargetClass()) {
    m_state->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  }
  if (m_state->window != nullptr) {
    SetWindowLongPtrW(m_state->window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new StatePtr(m_state)));
  }
}

MessageTarget::~MessageTarget() {
  // Dropped tasks are destroyed outside the lock: what they hold may post.
  std::deque<Message> dropped;
  HWND window;
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->alive = false;
    dropped.swap(m_state->queue);
    window = m_state->window;
    m_state->window = nullptr;
  }
  if (window != nullptr) {
    for (uint32_t id : m_state->timers) ::KillTimer(window, id);
    DestroyWindow(window);
  }
  m_state->timers.clear();
}

bool MessageTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  if (!m_state->alive) return false;
  m_state->queue.push_back({message, wParam, lParam, {}});
  Wake(*m_state);
  return true;
}

bool MessageTarget::PostTask(std::function<void()> task) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  if (!m_state->alive) return false;
  m_state->queue.push_back({0, 0, 0, std::move(task)});
  Wake(*m_state);
  return true;
}

uint32_t MessageTarget::SetTimer(uint32_t id, uint32_t periodMs) {
  if (id == 0 || m_state->window == nullptr) return 0;
  // Setting a running id again restarts it, as the system's timers do.
  if (::SetTimer(m_state->window, id, periodMs, nullptr) == 0) return 0;
  m_state->timers.insert(id);
  return id;
}

bool MessageTarget::KillTimer(uint32_t id) {
  if (m_state->timers.erase(id) == 0) return false;
  ::KillTimer(m_state->window, id);
  return true;
}

size_t MessageTarget::PendingCount() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->queue.size();
}

struct ModalLoop::Impl {
  bool running = false;
  DWORD thread = 0;
};

ModalLoop::ModalLoop() : m_impl(std::make_unique<Impl>()) {}

ModalLoop::~ModalLoop() = default;

void ModalLoop::Run() {
  m_impl->running = true;
  m_impl->thread = GetCurrentThreadId();
  MSG message;
  while (m_impl->running) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // A quit request belongs to the outermost loop: pass it on.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    DispatchOne(message);
  }
  m_impl->running = false;
}

void ModalLoop::Quit() {
  if (!m_impl->running) return;
  m_impl->running = false;
  // Wakes the loop's GetMessage so that it sees the flag.
  PostThreadMessageW(m_impl->thread, WM_NULL, 0, 0);
}

bool ModalLoop::IsRunning() const {
  return m_impl->running;
}

bool IterateUiLoop(bool mayBlock) {
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!mayBlock) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  }
  DispatchOne(message);
  return true;
}

bool RunUiLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return done();
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchOne(message);
      continue;
    }
    // Wake at least every 10 ms so the deadline is kept without busy waiting.
    DWORD wait = static_cast<DWORD>(deadline - now < 10 ? deadline - now : 10);
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

namespace {

std::function<void()>& SignalCallback() {
  static std::function<void()> callback;
  return callback;
}

// The console's control events arrive on a thread of their own; they are
// passed to the loop's thread as a message.
MessageTarget*& SignalTarget() {
  static MessageTarget* target = nullptr;
  return target;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (SignalTarget() != nullptr) SignalTarget()->Post(kWmUser);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void OnTerminationSignal(std::function<void()> onSignal) {
  SignalCallback() = std::move(onSignal);
  if (SignalTarget() == nullptr) {
    SignalTarget() = new MessageTarget([](uint32_t, uintptr_t, intptr_t) {
      if (SignalCallback()) SignalCallback()();
    });
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }
}

}  // namespace platform
