#pragma once
// The process around the launcher: the command line, the trace console, the
// single-instance lock "VANTEXO-LOADER", then the controller run as a modal
// dialog, and the clean-up after it. InitInstance always returns false: the
// process ends once the controller's window has closed.

#include <memory>
#include <string>

#include "base/CBWaitableObject.h"
#include "platform/window.h"

class CVantexorApp {
 public:
  using WindowFactory = std::unique_ptr<platform::IWindow> (*)();

  explicit CVantexorApp(WindowFactory createWindow) : m_createWindow(createWindow) {}

  bool InitInstance(const std::string& commandLine);
  int ExitInstance();

  static constexpr const char* kInstanceLockName = "VANTEXO-LOADER";

 private:
  WindowFactory m_createWindow;
  CBMutex m_instanceLock;
};
