#pragma once
// The faces the controller's parts talk through, so that a part needs
// neither the controller nor the engine behind it: page events out, HTTP
// work out, and the window's thread (posted closures, timers, the close).

#include <cstdint>
#include <functional>
#include <string>

enum class WorkKind : uint16_t;  // http/CHttpWorkData.h

// One call of the page's event handler with the four texts; failures are
// silent. User-interface thread.
class PageEvents {
 public:
  virtual void SendPageEvent(const std::string& result, const std::string& id,
                             const std::string& event, const std::string& data) = 0;

 protected:
  ~PageEvents() = default;
};

// The two HTTP work threads: documents and downloads on the first, the
// reports (214 to 216) on the second. Every request goes with an empty
// cookie. User-interface thread.
class Requests {
 public:
  // `body` and `path` may be null; `limitMs` not 0 replaces the kind's
  // overall limit (RequestLimitMs).
  virtual void RequestHttp(WorkKind kind, uint16_t param, const std::string& url,
                           const std::string* body = nullptr, const std::string* path = nullptr,
                           uint32_t limitMs = 0) = 0;
  // Work of `kind` waiting or under way on the first thread is dropped.
  virtual void CancelKind(WorkKind kind) = 0;

 protected:
  ~Requests() = default;
};

// The window's thread as the parts use it.
class LauncherLoop {
 public:
  // Any thread: `task` runs on the user-interface thread, after what was
  // posted before it; dropped, never run, once the controller is gone.
  virtual bool PostTask(std::function<void()> task) = 0;
  // User-interface thread. The controller routes a timer's ticks by id.
  virtual void SetTimer(uint32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // Any thread: the window closes through the loop, as its close box does.
  virtual void PostClose() = 0;

 protected:
  ~LauncherLoop() = default;
};

// What the start-up needs of the controller beyond the shared faces.
class StartupHost {
 public:
  // The start-up has failed for good: reported, told, closed.
  virtual void FatalStartupError(uint32_t code) = 0;
  // The start-up has finished: timer 1 stops being its watchdog.
  virtual void EndWatchdog() = 0;

 protected:
  ~StartupHost() = default;
};
