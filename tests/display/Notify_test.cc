// appNotify given by a page in a real WebKitGTK view, against a private
// session bus with a recording notification service: what the service
// receives, the click that brings the window forward, and the answers when
// there is no bus or no service.

#include <gtest/gtest.h>

#include <cstdlib>

#include "display/PageCommandView.h"
#include "support/Process.h"
#include "support/TempDir.h"

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xlib.h>

namespace {

// Away from where the other tests' windows go (the corner, the centre), as
// they share the display when tests run side by side.
constexpr int kLeft = 1180;
constexpr int kTop = 680;

// A private session bus; the environment names it while the object lives.
class PrivateSessionBus {
 public:
  bool Start() {
    if (!m_daemon.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"})) {
      return false;
    }
    for (int i = 0; i < 100 && m_daemon.Out().find('\n') == std::string::npos; ++i) {
      if (m_daemon.Wait(50)) return false;
    }
    m_address = m_daemon.Out().substr(0, m_daemon.Out().find('\n'));
    return !m_address.empty();
  }
  const std::string& Address() const { return m_address; }

 private:
  ChildProcess m_daemon;
  std::string m_address;
};

class NotifyDisplay : public PageCommandView {
 protected:
  void SetUp() override {
    PageCommandView::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // No bus but the test's: none of the machine's, none in a runtime folder.
    ::setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_x = XOpenDisplay(nullptr);
    ASSERT_NE(m_x, nullptr);
    m_dlg->Window().Move(kLeft, kTop);
  }
  void TearDown() override {
    PageCommandView::TearDown();
    if (m_x != nullptr) XCloseDisplay(m_x);
  }
  bool StartService() {
    if (!m_bus.Start()) return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
    if (!m_service.Start({"/usr/bin/python3", NOTIFICATION_SERVICE, m_runtime / "shown"})) {
      return false;
    }
    for (int i = 0; i < 200 && m_service.Out().find("ready") == std::string::npos; ++i) {
      if (m_service.Wait(50)) return false;
    }
    return m_service.Out().find("ready") != std::string::npos;
  }
  // The top-level window of the display at (x, y), in stacking order.
  Window TopWindowAt(int x, int y) {
    Window root = DefaultRootWindow(m_x), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(m_x, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(m_x, children[i], &a) == 0 || a.map_state != IsViewable) continue;
      if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  TempDir m_runtime;
  PrivateSessionBus m_bus;
  ChildProcess m_service;
  Display* m_x = nullptr;
};

TEST_F(NotifyDisplay, TitleAndTextReachTheServiceAndItsClickBringsTheWindowForward) {
  ASSERT_TRUE(StartService());
  Window launcher = 0;  // once the move has reached the server
  ASSERT_TRUE(platform::RunUiLoopUntil(
      [&] { return (launcher = TopWindowAt(kLeft + 10, kTop + 10)) != 0; }, 5000));

  EXPECT_EQ(Command("CMD=appNotify&TITLE=Ready%20to%20play&TEXT=Star%20Miners%20%26%20%3Cfriends%3E"
                    "%20%u00e9",
                    "n1", "appNotify"),
            "0|n1|appNotify|");
  std::string shown = ReadFileBytes(m_runtime / "shown");
  EXPECT_NE(shown.find("\"summary\": \"Ready to play\""), std::string::npos) << shown;
  // Plain text: the service's markup cannot make anything of the page's.
  EXPECT_NE(shown.find("\"body\": \"Star Miners &amp; &lt;friends&gt; \xC3\xA9\""),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\"actions\": [\"default\", \"Open\"]"), std::string::npos) << shown;

  // Another window covers the launcher. A click on a notification that is
  // not the launcher's changes nothing; the click on its own brings the
  // launcher back on top.
  Window cover = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), kLeft - 20, kTop - 20, 200, 200,
                                     0, 0, 0xFF0000);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  XChangeWindowAttributes(m_x, cover, CWOverrideRedirect, &attributes);
  XMapRaised(m_x, cover);
  XSync(m_x, False);
  ASSERT_TRUE(
      platform::RunUiLoopUntil([&] { return TopWindowAt(kLeft + 10, kTop + 10) == cover; }, 5000));
  for (const char* id : {"uint32:77", "uint32:1"}) {
    ChildProcess click;
    ASSERT_TRUE(
        click.Start({"/usr/bin/dbus-send", "--session", "--dest=org.freedesktop.Notifications",
                     "--type=method_call", "/org/freedesktop/Notifications",
                     "org.vantexor.TestNotifications.Click", id}));
    ASSERT_TRUE(click.Wait(5000));
    ASSERT_EQ(click.ExitCode(), 0) << click.Err();
    if (std::string(id) == "uint32:77") {
      platform::RunUiLoopUntil([] { return false; }, 700);
      EXPECT_EQ(TopWindowAt(kLeft + 10, kTop + 10), cover);
    }
  }
  EXPECT_TRUE(platform::RunUiLoopUntil(
      [&] { return TopWindowAt(kLeft + 10, kTop + 10) == launcher; }, 5000));
  XDestroyWindow(m_x, cover);
}

TEST_F(NotifyDisplay, WithoutBusOrServiceTheAnswerIsAFailureAndNothingElse) {
  EXPECT_EQ(Command("CMD=appNotify&TITLE=t&TEXT=x", "n1", "appNotify"), "1|n1|appNotify|");
  // A bus without a notification service.
  ASSERT_TRUE(m_bus.Start());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str(), 1);
  // The launcher keeps no failed connection: the next command finds the bus.
  EXPECT_EQ(Command("CMD=appNotify&TITLE=t&TEXT=x", "n2", "appNotify"), "2|n2|appNotify|");
  EXPECT_EQ(Received().size(), 2u);
}

}  // namespace
