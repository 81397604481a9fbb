/*
 * Drives a message queue, timers, modal loops and termination signals from GLib's default main
 * context. Post and PostTask append to a locked queue and wake the context; a custom GSource then
 * finds the work and runs it on the thread iterating the loop. Timers bypass the queue and call
 * the handler directly. Queue state is shared between the target and its source, while timers hold
 * it weakly, so a handler can destroy its own target.
 */
#include "platform/uiloop.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::function<void()> task;  // set: runs instead of the handler
};

// Posted messages are dispatched at the default priority, ahead of idle work,
// like the platform's posted messages ahead of its paint and timer messages.
constexpr int kMessagePriority = G_PRIORITY_DEFAULT;
// A flood from worker threads must not starve timers and sockets: at most this
// many messages are handled per dispatch before the loop looks around again.
constexpr int kMessagesPerDispatch = 64;

}  // namespace

// The lock guards the queue and the alive flag. Handler and source are set in the constructor
// before the source is attached, and are read without it.
struct MessageTarget::State {
  mutable std::mutex lock;
  std::deque<Message> queue;
  bool alive = true;
  MessageHandler handler;
  GSource* source = nullptr;
  std::map<uint32_t, guint> timers;  // UI thread only

  // Moves the message out and releases the lock before the caller runs it, so a handler can post
  // again without deadlock.
  bool PopFront(Message& out) {
    std::lock_guard<std::mutex> guard(lock);
    if (!alive || queue.empty()) return false;
    out = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  bool HasWork() const {
    std::lock_guard<std::mutex> guard(lock);
    return alive && !queue.empty();
  }
};

namespace {

// GLib allocates this as raw memory and runs no constructors, so the shared_ptr is held through a
// pointer. The base must stay first, because GSource pointers are cast to this type.
struct QueueSource {
  GSource base;
  std::shared_ptr<MessageTarget::State>* state;
};

gboolean QueuePrepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return (*reinterpret_cast<QueueSource*>(source)->state)->HasWork();
}

// Asks again after the poll, since a message may have arrived during it.
gboolean QueueCheck(GSource* source) {
  return (*reinterpret_cast<QueueSource*>(source)->state)->HasWork();
}

gboolean QueueDispatch(GSource* source, GSourceFunc, gpointer) {
  // Hold the state: a handler may destroy its own target.
  std::shared_ptr<MessageTarget::State> state = *reinterpret_cast<QueueSource*>(source)->state;
  Message message;
  // With 150 messages waiting, three dispatches handle 64, 64 and 22. If a handler destroys the
  // target, the next PopFront returns false and ends the loop.
  for (int i = 0; i < kMessagesPerDispatch && state->PopFront(message); ++i) {
    if (message.task) {
      message.task();
    } else {
      state->handler(message.message, message.wParam, message.lParam);
    }
  }
  return G_SOURCE_CONTINUE;
}

// GLib calls this when the last reference to the source goes, which releases the source's share of
// the state.
void QueueFinalize(GSource* source) {
  delete reinterpret_cast<QueueSource*>(source)->state;
}

GSourceFuncs g_queueFuncs = {QueuePrepare,  QueueCheck, QueueDispatch,
                             QueueFinalize, nullptr,    nullptr};

struct TimerData {
  std::weak_ptr<MessageTarget::State> state;
  uint32_t id;
};

gboolean TimerFired(gpointer data) {
  auto* timer = static_cast<TimerData*>(data);
  std::shared_ptr<MessageTarget::State> state = timer->state.lock();
  if (!state) return G_SOURCE_REMOVE;
  {
    // The lock covers only the check; the handler must run without it, because it may post.
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->alive) return G_SOURCE_REMOVE;
  }
  state->handler(kWmTimer, timer->id, 0);
  // Keeps the timer periodic. A timer killed by its own handler stays removed in spite of this
  // value.
  return G_SOURCE_CONTINUE;
}

void TimerFree(gpointer data) {
  delete static_cast<TimerData*>(data);
}

}  // namespace

MessageTarget::MessageTarget(MessageHandler handler) : m_state(std::make_shared<State>()) {
  m_state->handler = std::move(handler);
  GSource* source = g_source_new(&g_queueFuncs, sizeof(QueueSource));
  // This heap copy is the source's own share in the state, apart from the target's.
  reinterpret_cast<QueueSource*>(source)->state = new std::shared_ptr<State>(m_state);
  g_source_set_priority(source, kMessagePriority);
  // Modal loops (message boxes) run inside handlers; posted messages must keep
  // flowing there, as they do in the platform's own modal loops.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_name(source, "vantexor-messages");
  // The reference from g_source_new is kept here in addition to the one the context takes, and the
  // destructor gives it back.
  m_state->source = source;
  g_source_attach(source, nullptr);
}

MessageTarget::~MessageTarget() {
  // Dropped tasks are destroyed outside the lock: what they hold may post.
  std::deque<Message> dropped;
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // From here on posting returns false, and a dispatch still on the stack stops at its next
    // PopFront.
    m_state->alive = false;
    dropped.swap(m_state->queue);
  }
  for (auto& [id, sourceId] : m_state->timers) g_source_remove(sourceId);
  m_state->timers.clear();
  g_source_destroy(m_state->source);
  g_source_unref(m_state->source);
}

bool MessageTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->alive) return false;
    m_state->queue.push_back({message, wParam, lParam, {}});
  }
  // Waking comes after the unlock, so the loop thread does not run straight into a held lock.
  // Without it, a loop asleep in poll would not notice the message.
  g_main_context_wakeup(g_source_get_context(m_state->source));
  return true;
}

bool MessageTarget::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->alive) return false;
    m_state->queue.push_back({0, 0, 0, std::move(task)});
  }
  g_main_context_wakeup(g_source_get_context(m_state->source));
  return true;
}

uint32_t MessageTarget::SetTimer(uint32_t id, uint32_t periodMs) {
  if (id == 0) return 0;
  // Setting an existing id restarts it; otherwise the old timeout would go on firing with its
  // source id lost from the map.
  KillTimer(id);
  auto* data = new TimerData{m_state, id};
  // GLib owns the data from here and frees it through TimerFree when the timeout is removed.
  guint sourceId = g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, TimerFired, data, TimerFree);
  m_state->timers[id] = sourceId;
  return id;
}

bool MessageTarget::KillTimer(uint32_t id) {
  auto it = m_state->timers.find(id);
  if (it == m_state->timers.end()) return false;
  g_source_remove(it->second);
  m_state->timers.erase(it);
  return true;
}

// A message being handled is no longer counted, as it leaves the queue before it runs.
size_t MessageTarget::PendingCount() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->queue.size();
}

struct ModalLoop::Impl {
  GMainLoop* loop = nullptr;
};

ModalLoop::ModalLoop() : m_impl(std::make_unique<Impl>()) {
  // The null context is the default one, so a modal loop serves the same messages and timers as
  // the outer loop.
  m_impl->loop = g_main_loop_new(nullptr, FALSE);
}

ModalLoop::~ModalLoop() {
  g_main_loop_unref(m_impl->loop);
}

// Blocks until Quit is called from a handler or another thread. A Quit that comes before Run has
// no effect, because Run marks the loop as running when it starts.
void ModalLoop::Run() {
  g_main_loop_run(m_impl->loop);
}

void ModalLoop::Quit() {
  g_main_loop_quit(m_impl->loop);
}

bool ModalLoop::IsRunning() const {
  return g_main_loop_is_running(m_impl->loop);
}

bool IterateUiLoop(bool mayBlock) {
  // True means that something was dispatched; without blocking, only work that is already due is
  // handled.
  return g_main_context_iteration(nullptr, mayBlock) != FALSE;
}

bool RunUiLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  // GLib's monotonic time is in microseconds, so 250 ms adds 250000.
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  while (!done()) {
    // The last call catches a condition that came true after the loop's test. With a time-out of 0
    // the context is not iterated.
    if (g_get_monotonic_time() >= deadline) return done();
    // Wake at least every 10 ms so the deadline is kept without busy waiting.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    // Other work may have ended the iteration before the tick fired, so it is removed here;
    // otherwise ticks would pile up.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

namespace {

std::function<void()>& SignalCallback() {
  static std::function<void()> callback;
  return callback;
}

// GLib calls this from the main loop rather than inside the signal handler, so the callback may
// lock and allocate.
gboolean OnSignal(gpointer) {
  if (SignalCallback()) SignalCallback()();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// A later call replaces the callback, but the sources are added once, or one signal would run it
// twice. An empty callback leaves the signals caught and without effect.
void OnTerminationSignal(std::function<void()> onSignal) {
  static bool installed = false;
  SignalCallback() = std::move(onSignal);
  if (!installed) {
    g_unix_signal_add(SIGINT, OnSignal, nullptr);
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    installed = true;
  }
}

}  // namespace platform
