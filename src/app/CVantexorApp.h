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
  // The process's exit status: 0, 1 when no window could be made (no
  // display), 3 when the start-up failed (the fatal message was shown);
  // InitInstance has told either on standard error.
  int ExitInstance();

  static constexpr const char* kInstanceLockName = "VANTEXO-LOADER";
  static constexpr int kStartupFailedExitCode = 3;
  // "PAGEMEMORYLIMIT": MiB the page's process may take before it is ended
  // and the page loaded again; 0 for no limit.
  static constexpr int kDefaultPageMemoryLimitMb = 2048;

 private:
  WindowFactory m_createWindow;
  CBMutex m_instanceLock;
  int m_nExitCode = 0;
};
