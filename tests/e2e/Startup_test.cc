// The launcher's start-up end to end: the real binary against the demo
// portal on the test display. What the page received comes from the demo
// page's echo at the portal; reports and requests from the portal's lists;
// the rest from the launcher's trace.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "controller/SkinBitmap.h"
#include "support/DemoPortal.h"
#include "support/LauncherProcess.h"
#include "support/LoopbackListen.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"

namespace {

std::string Attribute(const std::string& xml, const std::string& element, const std::string& name) {
  std::smatch m;
  std::regex re("type=\"" + element + "\"[^>]* " + name + "=\"([^\"]*)\"");
  return std::regex_search(xml, m, re) ? m[1].str() : "";
}

TEST(Startup, ReachesReadyAndTheWindowTakesTheBackgroundImagesShape) {
  std::string error;
  Screenshot desktop;
  ASSERT_TRUE(CaptureScreen(desktop, error)) << error;

  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet"}));
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.Start(portal));
  ASSERT_TRUE(WaitForListing(portal, launcher, "/vantexor/pageevents.aspx", "0\t\tinit\t\n", 60000))
      << launcher.Trace();
  // The page's first commands are answered too.
  EXPECT_TRUE(WaitForListing(portal, launcher, "/vantexor/pageevents.aspx", "\tgetVersion\t{ver:\"",
                             10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // painting settles
  Screenshot screen;
  ASSERT_TRUE(CaptureScreen(screen, error)) << error;
  SaveScreenshotBmp(screen, "/tmp/vantexor-e2e-ready.bmp");

  std::string config = CurlRequest(portal.Url("/vantexor/config.aspx?cd=1,0,0,1")).body;
  SkinBitmap skinBitmap;
  ASSERT_TRUE(
      LoadSkinBitmapFromBmp(CurlRequest(portal.Url("/vantexor/images/skin.bmp")).body, skinBitmap));
  platform::Picture skin = PictureFromSkinBitmap(skinBitmap);
  uint32_t key = std::stoul(Attribute(config, "bg", "transparentColor"), nullptr, 16);
  int32_t bx = std::stoi(Attribute(config, "browser", "x")),
          by = std::stoi(Attribute(config, "browser", "y"));
  int32_t bcx = std::stoi(Attribute(config, "browser", "cx")),
          bcy = std::stoi(Attribute(config, "browser", "cy"));

  // Centred on the work area, which under Xvfb without a panel is the screen.
  int32_t left = (screen.width - skin.width) / 2, top = (screen.height - skin.height) / 2;
  int cut = 0, cutWrong = 0, shown = 0, shownWrong = 0, page = 0, pageDesktop = 0;
  std::string firstWrong;
  for (int32_t y = 0; y < skin.height; y += 3) {
    for (int32_t x = 0; x < skin.width; x += 3) {
      const uint8_t* p = &skin.pixels[(static_cast<size_t>(y) * skin.width + x) * 4];
      uint32_t rgb = (p[2] << 16) | (p[1] << 8) | p[0];
      uint32_t seen = screen.At(left + x, top + y);
      bool inPage = x >= bx && x < bx + bcx && y >= by && y < by + bcy;
      if (rgb == key) {
        ++cut;
        if (seen != desktop.At(left + x, top + y)) ++cutWrong;
      } else if (inPage) {
        ++page;
        if (seen == desktop.At(left + x, top + y) && seen != 0xFFFFFF) ++pageDesktop;
      } else {
        ++shown;
        if (seen != rgb) {
          if (shownWrong++ == 0) firstWrong = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  EXPECT_GT(cut, 100);
  EXPECT_EQ(0, cutWrong) << "pixels of the transparent colour must show the desktop";
  EXPECT_GT(shown, 1000);
  EXPECT_EQ(0, shownWrong) << "first differing skin pixel at " << firstWrong;
  EXPECT_GT(page, 1000);
  // The page fills its rectangle: a pixel of its text may happen to have the
  // desktop's colour, a missing page shows the desktop everywhere.
  EXPECT_LE(pageDesktop, page / 100) << "the page fills its rectangle";
  // The page itself: the header's background colour at its top left.
  EXPECT_EQ(0xDFE6F5u, screen.At(left + bx + 3, top + by + 2));

  launcher.Process().Signal(SIGTERM);
  EXPECT_TRUE(launcher.Process().Wait(20000));
}

// Each stage fails twice and succeeds at its third try.
TEST(Startup, EachStageFailingTwiceStillReachesReady) {
  const std::vector<std::vector<std::string>> plans = {
      {"--fail=start:2", "--fail=config:2", "--fail=bg:2", "--fail=page:2"},
      {"--fail=start-nosid:2", "--fail=config-bad:2", "--fail=bg-garbage:2", "--fail=page-500:2"},
  };
  for (const auto& plan : plans) {
    DemoPortal portal;
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), plan.begin(), plan.end());
    ASSERT_TRUE(portal.Start(args));
    LauncherProcess launcher;
    ASSERT_TRUE(launcher.Start(portal));
    EXPECT_TRUE(
        WaitForListing(portal, launcher, "/vantexor/pageevents.aspx", "0\t\tinit\t\n", 90000))
        << plan[0] << "\n"
        << launcher.Trace();
    std::string requests = CurlRequest(portal.Url("/vantexor/requests.aspx")).body;
    EXPECT_EQ(3, Count(requests, "GET /vantexor/start.aspx ")) << plan[0];
    EXPECT_EQ(3, Count(requests, "GET /vantexor/config.aspx ")) << plan[0];
    EXPECT_EQ(0, Count(CurlRequest(portal.Url("/vantexor/Log.aspx")).body, "TYPE=E")) << plan[0];
    launcher.Process().Signal(SIGTERM);
    EXPECT_TRUE(launcher.Process().Wait(20000));
  }
}

// The third failure of a stage shows the message, reports the stage's code
// and closes the launcher once the message is confirmed.
TEST(Startup, ThirdFailureOfAStageShowsTheMessageReportsAndCloses) {
  struct Case {
    const char* plan;
    const char* code;
  } cases[] = {
      {"--fail=start:3", "101"},
      {"--fail=start-nosid:3", "102"},
      {"--fail=config:3", "201"},
      {"--fail=config-bad:3", "202"},
      {"--fail=bg:3", "301"},
      {"--fail=page:3", "401"},
      // A launcher page that answers an HTTP error with the cookie in place.
      {"--fail=page-404:3", "401"},
      {"--fail=page-500:3", "401"},
      // An image that arrives but is no picture fails the same stage.
      {"--fail=bg-garbage:3", "301"},
  };
  for (const Case& c : cases) {
    DemoPortal portal;
    ASSERT_TRUE(portal.Start({"--quiet", c.plan}));
    LauncherProcess launcher;
    ASSERT_TRUE(launcher.Start(portal));
    ASSERT_TRUE(launcher.Process().Wait(90000)) << c.plan << "\n" << launcher.Trace();
    const std::string& trace = launcher.Trace();
    EXPECT_NE(std::string::npos, trace.find("message box: Sorry, we're experiencing difficulties"))
        << c.plan;
    EXPECT_TRUE(std::regex_search(trace, std::regex(std::string("ReportError[ (]") + c.code)))
        << c.plan;
    // The error report reached the log page.
    std::string reports = CurlRequest(portal.Url("/vantexor/Log.aspx")).body;
    EXPECT_NE(std::string::npos, reports.find(std::string("&TYPE=E&ETYPE=") + c.code + "&"))
        << c.plan << reports;
    EXPECT_EQ(std::string::npos,
              CurlRequest(portal.Url("/vantexor/pageevents.aspx")).body.find("\tinit\t"));
    // The failed start-up is the process's exit status too, and it names the
    // portal it tried.
    EXPECT_EQ(3, launcher.Process().ExitCode()) << c.plan;
    EXPECT_NE(std::string::npos,
              trace.find("vantexor: the start-up failed (error " + std::string(c.code) +
                         ") with the portal at " + portal.Server() + ", from VANTEXOR_SERVER\n"))
        << c.plan;
  }
}

TEST(Startup, WatchdogEndsAStartPageThatNeverAnswers) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--hang-start"}));
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.Start(portal, {"VANTEXOR_TEST_WATCHDOG_MS=4000"}));
  ASSERT_TRUE(launcher.Process().Wait(60000)) << launcher.Trace();
  EXPECT_TRUE(std::regex_search(launcher.Trace(), std::regex("ReportError[ (]501")))
      << launcher.Trace();
  EXPECT_NE(std::string::npos,
            launcher.Trace().find("message box: Sorry, we're experiencing difficulties"));
  EXPECT_NE(std::string::npos,
            CurlRequest(portal.Url("/vantexor/Log.aspx")).body.find("&TYPE=E&ETYPE=501&"));
}

// An application server that takes every connection and never answers: the
// watchdog ends the start-up, and the report of that failure waits only a
// few seconds for the server that has just failed before the launcher ends.
TEST(Startup, SilentServerEndsWithinTheWatchdogAndAFewSeconds) {
  uint16_t port = 0;
  int listener = ListenLoopback(false, port);
  ASSERT_GE(listener, 0);
  std::atomic<bool> stop{false};
  std::vector<int> held;
  std::thread silent([&] {
    while (!stop) {
      pollfd poll{listener, POLLIN, 0};
      if (::poll(&poll, 1, 50) == 1) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) held.push_back(fd);
      }
    }
  });
  LauncherProcess launcher;
  constexpr int kWatchdogMs = 4000;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher.Start("127.0.0.1:" + std::to_string(port),
                             {"VANTEXOR_TEST_WATCHDOG_MS=" + std::to_string(kWatchdogMs)}));
  ASSERT_TRUE(launcher.Process().Wait(60000)) << launcher.Trace();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  stop = true;
  silent.join();
  for (int fd : held) ::close(fd);
  ::close(listener);
  EXPECT_TRUE(std::regex_search(launcher.Trace(), std::regex("ReportError[ (]501")))
      << launcher.Trace();
  // The watchdog, the message's half second, and the report's own limit.
  EXPECT_LT(took, kWatchdogMs + 10000) << launcher.Trace();
}

// A launcher page that its server redirects within the portal completes
// the start-up.
TEST(Startup, RedirectedLauncherPageReachesReady) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--page-redirect"}));
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.Start(portal));
  EXPECT_TRUE(WaitForListing(portal, launcher, "/vantexor/pageevents.aspx", "0\t\tinit\t\n", 60000))
      << launcher.Trace();
  EXPECT_TRUE(WaitForListing(portal, launcher, "/vantexor/pageevents.aspx", "\tgetVersion\t{ver:\"",
                             10000));
  std::string requests = CurlRequest(portal.Url("/vantexor/requests.aspx")).body;
  EXPECT_GE(Count(requests, "GET /vantexor/launcher/open 302"), 1) << requests;
  launcher.Process().Signal(SIGTERM);
  EXPECT_TRUE(launcher.Process().Wait(20000));
}

// A launcher page that cannot load (nothing listens at its address, or it
// is an https address nobody answers) fails its stage: the message and the
// report 401 come after its three tries, long before the watchdog.
TEST(Startup, LauncherPageThatCannotLoadFailsItsStage) {
  // (Port 1 is one the browser refuses to use; port 4 refuses the connection.)
  for (const char* page : {"http://127.0.0.1:1/vantexor/launcher/index.html",
                           "http://127.0.0.1:4/vantexor/launcher/index.html",
                           "https://127.0.0.1:1/vantexor/launcher/index.html"}) {
    DemoPortal portal;
    ASSERT_TRUE(portal.Start({"--quiet", std::string("--page-url=") + page}));
    LauncherProcess launcher;
    ASSERT_TRUE(launcher.Start(portal));
    ASSERT_TRUE(launcher.Process().Wait(60000)) << page << "\n" << launcher.Trace();
    const std::string& trace = launcher.Trace();
    EXPECT_NE(std::string::npos, trace.find("message box: Sorry, we're experiencing difficulties"))
        << page;
    EXPECT_TRUE(std::regex_search(trace, std::regex("ReportError[ (]401"))) << page << trace;
    if (std::string(page).find(":4/") != std::string::npos) {
      EXPECT_EQ(3, Count(trace, "launcher page did not load")) << trace;
    }
    EXPECT_NE(std::string::npos,
              CurlRequest(portal.Url("/vantexor/Log.aspx")).body.find("&TYPE=E&ETYPE=401&"))
        << page;
  }
}

}  // namespace
