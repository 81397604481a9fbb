#pragma once
// Desktop notifications through the desktop's notification service on the
// user's session bus. Only the session bus the environment names is used
// (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus): none is started.
// UI thread.

#include <functional>
#include <memory>
#include <string>

namespace platform {

class DesktopNotifier {
 public:
  enum class Result {
    kShown,      // the service took the notification
    kNoBus,      // no session bus to reach
    kNoService,  // the bus has no notification service, or it refused
  };
  // `detail`: the service's id for the notification, or what failed.
  using Answer = std::function<void(Result, const std::string& detail)>;

  // `appId` names the application (its desktop entry and icon) to the
  // service; `onClick` runs when the player clicks one of this notifier's
  // notifications.
  DesktopNotifier(std::string appId, std::function<void()> onClick);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows `title` and `text` (plain text: the service's markup is escaped),
  // under the application's name and icon. `answer` comes later on the UI
  // thread, or at once for kNoBus; never after the notifier is gone.
  void Show(const std::string& title, const std::string& text, Answer answer);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace platform
