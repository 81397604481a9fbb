/*
 * Starts Xvfb, learns the display number from its output and runs a small window manager on a
 * thread with its own X connection. The free functions open a connection per call and act as
 * ordinary clients; what RequestIconic sends arrives in the ClientMessage branch of Run. The
 * manager adds no frames, so top-level windows stay direct children of the root, which
 * FindWindowOfProcess and WindowState rely on.
 */
#include "support/ManagedDisplay.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr long kIconic = 3;  // IconicState
constexpr long kNormal = 1;  // NormalState

void SetWmState(Display* x, Window window, long state) {
  Atom wmState = XInternAtom(x, "WM_STATE", False);
  // Xlib takes properties of format 32 as an array of long, even where long has 64 bits. The
  // second element, 0, stands for no icon window.
  long data[2] = {state, 0};
  XChangeProperty(x, window, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data), 2);
}

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;  // a window gone between its request and our answer
}

}  // namespace

ManagedDisplay::~ManagedDisplay() {
  // The thread must end before m_server is destroyed, as it holds a connection to that display.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

bool ManagedDisplay::Start() {
  // With -displayfd 1 the server chooses a free display number itself and writes it to its
  // standard output.
  if (!m_server.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                       "-nolisten", "tcp"})) {
    return false;
  }
  // The newline marks the number as complete. The loop allows 200 waits of 50 ms, about 10
  // seconds, and gives up at once if the server ends.
  for (int i = 0; i < 200 && m_server.Out().find('\n') == std::string::npos; ++i) {
    if (m_server.Wait(50)) return false;
  }
  std::string number = m_server.Out().substr(0, m_server.Out().find('\n'));
  if (number.empty()) return false;
  m_name = ":" + number;
  m_thread = std::thread([this] { Run(); });
  // Up to about 2 seconds for Run to take over the window manager's role.
  for (int i = 0; i < 200 && !m_ready; ++i) ::usleep(10000);
  return m_ready;
}

void ManagedDisplay::Run() {
  Display* x = XOpenDisplay(m_name.c_str());
  if (x == nullptr) return;
  // The handler applies to the whole process, so it also covers the connections of the functions
  // below; Xlib's default one would exit on an error.
  XSetErrorHandler(IgnoreErrors);
  Window root = DefaultRootWindow(x);
  // Redirection makes the server pass map and configure requests to this client instead of
  // carrying them out, so nothing appears unless the loop below acts.
  XSelectInput(x, root, SubstructureRedirectMask | SubstructureNotifyMask);
  // The selection must have reached the server before m_ready lets Start return, or an early
  // window could be mapped past the manager.
  XSync(x, False);
  Atom changeState = XInternAtom(x, "WM_CHANGE_STATE", False);
  m_ready = true;
  pollfd fd{ConnectionNumber(x), POLLIN, 0};
  while (!m_stop) {
    // XPending also sees events already read into Xlib's queue, which a poll of the socket alone
    // would miss. The 50 ms limit bounds how long a stop goes unnoticed.
    if (XPending(x) == 0) {
      ::poll(&fd, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(x, &event);
    switch (event.type) {
      case MapRequest:
        // Serves a first appearance and a return from the iconic state alike.
        XMapRaised(x, event.xmaprequest.window);
        SetWmState(x, event.xmaprequest.window, kNormal);
        break;
      case ConfigureRequest: {
        const XConfigureRequestEvent& r = event.xconfigurerequest;
        // All values are passed on, but value_mask decides which ones count, so a plain raise
        // changes only the stacking.
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(x, r.window, static_cast<unsigned int>(r.value_mask), &changes);
        break;
      }
      case ClientMessage:
        if (event.xclient.message_type == changeState && event.xclient.data.l[0] == kIconic) {
          XUnmapWindow(x, event.xclient.window);
          SetWmState(x, event.xclient.window, kIconic);
        }
        break;
      default:
        break;
    }
    XFlush(x);
  }
  XCloseDisplay(x);
}

unsigned long FindWindowOfProcess(const std::string& display, int pid) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return 0;
  Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) == Success &&
          data != nullptr) {
        // A format 32 item comes back as a long, whatever its size on the wire.
        if (items == 1 && *reinterpret_cast<long*>(data) == pid) {
          XWindowAttributes a;
          // GTK makes hidden helper windows too; the launcher's is the big one.
          if (XGetWindowAttributes(x, children[i], &a) != 0 && a.width > 100) found = children[i];
        }
        XFree(data);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(x);
  return found;
}

XWindowState WindowState(const std::string& display, unsigned long window) {
  XWindowState state;
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return state;
  XWindowAttributes a;
  // A window that is gone or has no WM_STATE leaves the defaults in place: not viewable and -1.
  if (XGetWindowAttributes(x, window, &a) != 0) state.viewable = a.map_state == IsViewable;
  Atom wmState = XInternAtom(x, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, wmState, 0, 2, False, wmState, &type, &format, &items, &after,
                         &data) == Success &&
      data != nullptr) {
    if (items >= 1) state.wmState = static_cast<int>(*reinterpret_cast<long*>(data));
    XFree(data);
  }
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count) != 0) {
    Window top = 0;
    for (unsigned int i = 0; i < count; ++i) {  // bottom to top
      XWindowAttributes c;
      if (XGetWindowAttributes(x, children[i], &c) != 0 && c.map_state == IsViewable &&
          c.width > 1) {
        // Later children lie higher, so the last match is the topmost one. Windows one pixel wide
        // are passed over and cannot hide the real top window.
        top = children[i];
      }
    }
    state.onTop = top == window;
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(x);
  return state;
}

bool RequestIconic(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_CHANGE_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = kIconic;
  // Sent to the root with these masks, the event reaches the client that selected them there,
  // which is the manager. Success means only that it was sent; WindowState shows whether the
  // window was minimised.
  Status sent = XSendEvent(x, DefaultRootWindow(x), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x);
  XCloseDisplay(x);
  return sent != 0;
}
