#pragma once
// An X display of the test's own (a new Xvfb) with a minimal window manager
// on it, so that a window can be minimised and restored as on a desktop:
// the manager maps what asks to be mapped, honours configure requests
// (raising included), and minimises a window that asks for the iconic state
// (WM_CHANGE_STATE) by unmapping it and setting its WM_STATE to Iconic. It
// advertises no extended hints, so clients fall back to the plain ICCCM
// ways. Nothing else shares the display.

#include <atomic>
#include <string>
#include <thread>

#include "support/Process.h"

class ManagedDisplay {
 public:
  ManagedDisplay() = default;
  ~ManagedDisplay();
  ManagedDisplay(const ManagedDisplay&) = delete;
  ManagedDisplay& operator=(const ManagedDisplay&) = delete;

  bool Start();
  // ":N", for DISPLAY.
  const std::string& Name() const { return m_name; }

 private:
  void Run();

  ChildProcess m_server;
  std::string m_name;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ready{false};
  std::thread m_thread;
};

// A window's state as the window system tells it.
struct XWindowState {
  bool viewable = false;
  int wmState = -1;    // WM_STATE: 1 normal, 3 iconic, -1 none
  bool onTop = false;  // the highest viewable top-level window
};
// The top-level window of `display` whose _NET_WM_PID is `pid` (0: none).
unsigned long FindWindowOfProcess(const std::string& display, int pid);
XWindowState WindowState(const std::string& display, unsigned long window);
// Asks the window manager to minimise `window`, as a panel's button does.
bool RequestIconic(const std::string& display, unsigned long window);
