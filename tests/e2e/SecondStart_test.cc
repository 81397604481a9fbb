// A second start while the launcher runs: it ends at once, and the running
// launcher's minimised window comes back, on top. Under a display of the
// test's own with a minimal window manager, so that minimising is real.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/DemoPortal.h"
#include "support/LauncherProcess.h"
#include "support/ManagedDisplay.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(SecondStart, RaisesTheMinimisedFirstWindowAndEndsAtOnce) {
  ManagedDisplay display;
  ASSERT_TRUE(display.Start());
  const std::vector<std::string> env = {"DISPLAY=" + display.Name()};
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet"}));
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.Start(portal, env));
  ASSERT_TRUE(WaitForListing(portal, launcher, "/vantexor/pageevents.aspx", "0\t\tinit\t\n", 60000))
      << launcher.Trace();
  unsigned long window = 0;
  ASSERT_TRUE(WaitFor(
      [&] { return (window = FindWindowOfProcess(display.Name(), launcher.Process().Pid())) != 0; },
      10000));
  ASSERT_TRUE(WaitFor([&] { return WindowState(display.Name(), window).onTop; }, 10000));

  ASSERT_TRUE(RequestIconic(display.Name(), window));
  ASSERT_TRUE(WaitFor(
      [&] {
        XWindowState s = WindowState(display.Name(), window);
        return !s.viewable && s.wmState == 3;
      },
      10000));

  ChildProcess second;
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher.StartAgain(second, portal, env));
  ASSERT_TRUE(second.Wait(10000));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EXPECT_EQ(second.ExitCode(), 0);
  // Its trace (the test's settings turn it on) ends before any window.
  EXPECT_EQ(second.Err().find("OnInitDialog"), std::string::npos) << second.Err();
  std::printf("second start ended after %lld ms\n", static_cast<long long>(took.count()));

  EXPECT_TRUE(WaitFor(
      [&] {
        XWindowState s = WindowState(display.Name(), window);
        return s.viewable && s.wmState == 1 && s.onTop;
      },
      10000));
  EXPECT_TRUE(launcher.Process().Running());
  launcher.Process().Signal(SIGTERM);
  EXPECT_TRUE(launcher.Process().Wait(15000));
}

}  // namespace
