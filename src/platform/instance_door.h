#pragma once
// The running launcher's door for a later start of the same user: a Unix
// socket beside the single-instance lock file (same folder, ".sock" for
// ".lock"), readable and writable by the user only. A second start knocks
// and ends; the holder of the lock hears the knock on the UI thread.

#include <functional>
#include <string>

namespace platform {

class InstanceDoor {
 public:
  InstanceDoor() = default;
  ~InstanceDoor();
  InstanceDoor(const InstanceDoor&) = delete;
  InstanceDoor& operator=(const InstanceDoor&) = delete;

  // The holder of the lock `lockName` (see NamedLock) opens the door; a
  // socket left by a launcher that died is replaced. False when it cannot
  // be opened: the launcher runs on, only not reachable.
  bool Open(const std::string& lockName, std::function<void()> onKnock);
  void Close();

  // A second start: knocks at the door of the lock's holder without
  // waiting for anything. False when nobody listens.
  static bool Knock(const std::string& lockName);

  static std::string PathFor(const std::string& lockName);

 private:
  int m_fd = -1;
  unsigned m_source = 0;
  std::string m_path;
  std::function<void()> m_onKnock;
};

}  // namespace platform
