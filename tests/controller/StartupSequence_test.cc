// The start-up sequence on a real GLib loop with the headless window and
// browser: the start page's cookie, the retry rule, the launcher page match,
// the shaped window and the watchdog.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/FatalMessages.h"
#include "controller/StartupBitmap.h"
#include "controller/StartupSequence.h"
#include "platform/files.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/PngFixture.h"
#include "support/TempDir.h"

namespace {

// A 24-bit BMP of width x height: magenta left of column `cut`, grey after.
std::string SkinFile(int32_t width, int32_t height, int32_t cut) {
  std::string f = "BM";
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  put(54 + stride * height, 4), put(0, 4), put(54, 4), put(40, 4), put(width, 4), put(height, 4);
  put(1, 2), put(24, 2), put(0, 4), put(stride * height, 4), put(0, 4), put(0, 4), put(0, 4),
      put(0, 4);
  for (int32_t y = 0; y < height; ++y) {
    std::string row;
    for (int32_t x = 0; x < width; ++x)
      row += x < cut ? std::string("\xFF\x00\xFF", 3) : std::string("\x80\x80\x80", 3);
    row.resize(stride, '\0');
    f += row;
  }
  return f;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTEXOR_SERVER", "127.0.0.1:9", 1);  // nothing listens: requests fail
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    SetTraceSink([this](const std::string& line) { m_trace += line; });
    m_dlg = NewHeadlessController(m_window);
    m_dlg->Shared().config.jsEventHandler = "vantexorEvent";
    m_window->m_browser.SetHasDocument(true);
  }
  void TearDown() override {
    m_dlg.reset();
    SetTraceSink(nullptr);
    SetSettingsPathForTests("");
    unsetenv("VANTEXOR_SERVER");
  }
  void Pump(uint32_t ms = 50) {
    platform::RunUiLoopUntil([] { return false; }, ms);
  }
  void Complete(const std::string& url, const std::string& cookie, bool topLevel = true) {
    m_window->m_browser.RaiseDocumentComplete(url, topLevel, cookie);
    Pump();
  }
  bool Traced(const std::string& text) const { return m_trace.find(text) != std::string::npos; }
  size_t Navigations() const { return m_window->m_browser.m_navigations.size(); }
  // A retry navigates once its pause (1 s, 3 s for the launcher page) has
  // passed on its timer, after the pauses of retries before it.
  bool AwaitNavigations(size_t count) {
    return platform::RunUiLoopUntil([&] { return Navigations() >= count; }, 8000);
  }
  bool GotInit() const {
    for (const auto& call : m_window->m_browser.m_calls) {
      if (call.function == "vantexorEvent" &&
          call.args == std::array<std::string, 4>{"0", "", "init", ""})
        return true;
    }
    return false;
  }
  // State 3 with the launcher page's address configured.
  void ConfigurationRead() {
    ASSERT_TRUE(m_dlg->OnInitDialog());
    m_dlg->Shared().state = LauncherState::kLoadingPage;
    m_dlg->Shared().config.launcherUrl = "127.0.0.1:9/vantexor/launcher/index.html";
    m_dlg->Shared().config.browser = {20, 76, 780, 500};
  }

  TempDir m_dir;
  std::string m_trace;
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

const char kStartUrl[] = "http://127.0.0.1:9/vantexor/start.aspx";

TEST_F(StartupTest, InitDialogShowsTheBuiltInPictureAndAsksForTheStartPage) {
  m_window->Move(10, 20);
  ASSERT_TRUE(m_dlg->OnInitDialog());
  EXPECT_EQ((platform::Rect{10, 20, 377, 147}), m_window->Frame());  // sized, not moved
  EXPECT_EQ(367, m_window->m_picture.width);
  ASSERT_FALSE(m_window->m_shape.empty());
  EXPECT_GT(m_window->m_shape.front().left, 0);  // rounded corner cut out
  Pump();
  ASSERT_EQ(1u, Navigations());
  EXPECT_EQ(kStartUrl, m_window->m_browser.m_navigations[0]);
  EXPECT_TRUE(
      Traced(std::string("m_ctrlWeb.Navigate(") + kStartUrl + ", NULL, NULL, NULL, NULL);"));
}

TEST_F(StartupTest, StartPageCookieGivesMidAndSidAndTheTraceMasksSid) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  Pump();
  Complete(kStartUrl, "a=1; mid=x", /*topLevel=*/false);  // a frame: nothing
  EXPECT_EQ(LauncherState::kStartPage, m_dlg->State());
  Complete("HTTP://127.0.0.1:9/vantexor/START.ASPX", "SID=S3CRET77; MID=1000001");
  EXPECT_EQ(LauncherState::kConfiguration, m_dlg->State());
  EXPECT_EQ("1000001", m_dlg->Shared().mid);
  EXPECT_EQ("S3CRET77", m_dlg->Shared().sid);
  EXPECT_TRUE(Traced("cookie\r\n"));
  EXPECT_TRUE(Traced("SID=S3******; MID=1000001\r\n"));
  EXPECT_FALSE(Traced("S3CRET77"));
  EXPECT_TRUE(Traced("RequestHttp(127.0.0.1:9/vantexor/config.aspx?cd="));
}

// The start page fails twice (empty cookie, then a lower-case mid), then
// gives both values; the configuration, whose server does not answer, still
// has three tries of its own before its third failure ends the launcher.
TEST_F(StartupTest, EachStageHasThreeTriesAndTheThirdFailureIsFatal) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  Pump();
  Complete(kStartUrl, "");
  ASSERT_TRUE(AwaitNavigations(2));
  Complete(kStartUrl, "mid=1; SID=2");
  ASSERT_TRUE(AwaitNavigations(3));
  Complete(kStartUrl, "MID=1; SID=2");
  EXPECT_EQ(LauncherState::kConfiguration, m_dlg->State());

  platform::RunUiLoopUntil([this] { return m_dlg->HasEnded(); }, 15000);
  EXPECT_TRUE(m_dlg->HasEnded());
  size_t requests = 0;
  for (size_t at = m_trace.find("RequestHttp(127.0.0.1:9/vantexor/config.aspx?cd=");
       at != std::string::npos;
       at = m_trace.find("RequestHttp(127.0.0.1:9/vantexor/config.aspx?cd=", at + 1)) {
    ++requests;
  }
  EXPECT_EQ(3u, requests);
  ASSERT_EQ(1u, m_window->m_messages.size());
  EXPECT_EQ(FatalStartupMessage(m_dlg->Version()[3]), m_window->m_messages[0]);
  EXPECT_TRUE(Traced("CVantexorDlg::ReportError(201)"));
  EXPECT_EQ(0u, m_dlg->TimerId());
}

// The retry's pause leaves the loop running: what is posted meanwhile is
// handled, and the start page is asked for again only once the pause is over.
TEST_F(StartupTest, RetryPauseLeavesTheLoopRunning) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  Pump();
  ASSERT_EQ(1u, Navigations());
  Complete(kStartUrl, "");
  bool handled = false;
  m_dlg->PostTask([&handled] { handled = true; });
  Pump(300);
  EXPECT_TRUE(handled);
  EXPECT_EQ(1u, Navigations());
  ASSERT_TRUE(AwaitNavigations(2));
}

TEST_F(StartupTest, StartPageFailingThreeTimesReportsItsCode) {
  struct Case {
    const char* cookie;
    const char* code;
  } cases[] = {{"", "101"}, {"mid=1; SID=2", "102"}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    m_trace.clear();
    ASSERT_TRUE(m_dlg->OnInitDialog());
    Pump();
    for (size_t i = 0; i < 3; ++i) {
      Complete(kStartUrl, c.cookie);
      if (i < 2) {
        ASSERT_TRUE(AwaitNavigations(i + 2)) << c.cookie;
      }
    }
    EXPECT_EQ(3u, Navigations()) << c.cookie;
    ASSERT_EQ(1u, m_window->m_messages.size()) << c.cookie;
    EXPECT_TRUE(Traced(std::string("CVantexorDlg::ReportError(") + c.code + ")")) << c.cookie;
    EXPECT_TRUE(m_dlg->HasEnded());
  }
}

TEST_F(StartupTest, ImageFirstThenLauncherPageShapesAndCentresTheWindow) {
  ConfigurationRead();
  ASSERT_TRUE(WriteFileBytes(m_dir / "rgn1", SkinFile(40, 20, 10)));
  m_dlg->Startup().BackgroundFile() = m_dir / "rgn1";
  m_dlg->Startup().ImageReady() = 1;

  // Another page of the portal, and the page over https, are not it.
  Complete("http://127.0.0.1:9/vantexor/other.html", "MID=1");
  Complete("https://127.0.0.1:9/vantexor/launcher/index.html", "MID=1");
  EXPECT_EQ(LauncherState::kLoadingPage, m_dlg->State());

  Complete("HTTP://127.0.0.1:9/VANTEXOR/launcher/index.html", "MID=1; SID=2");
  EXPECT_EQ(LauncherState::kReady, m_dlg->State());
  EXPECT_TRUE(GotInit());
  EXPECT_EQ((platform::Rect{940, 530, 980, 550}), m_window->Frame());  // 1920 x 1080 work area
  EXPECT_EQ(20u, m_window->m_shape.size());                            // one run per row
  EXPECT_EQ((platform::Rect{10, 0, 40, 1}), m_window->m_shape[0]);
  EXPECT_EQ((platform::Rect{20, 76, 780, 500}), m_window->m_browser.m_rect);
  EXPECT_EQ(0u, m_dlg->TimerId());
  EXPECT_TRUE(ReadFileBytes(m_dir / "rgn1").empty());  // deleted

  // The page loads itself again during a download: the progress timer goes
  // on, and the page is the one scripts are called on.
  m_dlg->Shared().state = LauncherState::kDownloading;
  m_dlg->SetTimer(kTimerId, 200);
  ASSERT_NE(0u, m_dlg->TimerId());
  Complete("http://127.0.0.1:9/vantexor/launcher/index.html", "MID=1; SID=2");
  EXPECT_NE(0u, m_dlg->TimerId());
  EXPECT_EQ(LauncherState::kDownloading, m_dlg->State());
}

// The launcher page's server redirects it within the portal (another path,
// or https): it is the launcher page all the same, also when it loads
// itself again. Sent to another host it can never be: the stage fails.
TEST_F(StartupTest, RedirectedLauncherPage) {
  const char kAsked[] = "http://127.0.0.1:9/vantexor/launcher/index.html";
  for (const char* landed :
       {"http://127.0.0.1:9/vantexor/launcher/", "https://127.0.0.1:9/vantexor/launcher/index.html",
        "http://127.0.0.1:9/portal/app.html?x=1"}) {
    TearDown();
    SetUp();
    ConfigurationRead();
    ASSERT_TRUE(WriteFileBytes(m_dir / "rgn1", SkinFile(40, 20, 10)));
    m_dlg->Startup().BackgroundFile() = m_dir / "rgn1";
    m_dlg->Startup().ImageReady() = 1;
    m_window->m_browser.RaiseDocumentComplete(landed, true, "MID=1; SID=2", kAsked);
    Pump();
    EXPECT_EQ(LauncherState::kReady, m_dlg->State()) << landed;
    EXPECT_TRUE(GotInit()) << landed;
    // Loaded again from where it landed, the page is attached again.
    m_window->m_browser.m_calls.clear();
    m_window->m_browser.RaiseDocumentComplete(landed, true, "MID=1; SID=2");
    Pump();
    // (a call reaches only the document attached, and only while it is shown)
    m_dlg->SendPageEvent("0", "", "probe", "");
    EXPECT_FALSE(m_window->m_browser.m_calls.empty()) << landed;
  }

  TearDown();
  SetUp();
  ConfigurationRead();
  Pump();  // the start page step
  size_t before = Navigations();
  m_window->m_browser.RaiseDocumentComplete("http://elsewhere.test/login.html", true, "A=1",
                                            kAsked);
  Pump(3500);  // the retry's pauses
  EXPECT_EQ(0u, m_dlg->Startup().PageReady());
  EXPECT_TRUE(Traced("launcher page redirected away")) << m_trace;
  ASSERT_EQ(before + 1, Navigations());
  EXPECT_EQ(kAsked, m_window->m_browser.m_navigations.back());
}

TEST_F(StartupTest, LauncherPageFirstWaitsForTheImage) {
  ConfigurationRead();
  Complete("http://127.0.0.1:9/vantexor/launcher/index.html", "MID=1");
  EXPECT_EQ(1u, m_dlg->Startup().PageReady());
  EXPECT_EQ(LauncherState::kLoadingPage, m_dlg->State());
  EXPECT_FALSE(GotInit());
  EXPECT_NE(0u, m_dlg->TimerId());
}

TEST_F(StartupTest, LauncherPageWithoutCookieIsTriedAgain) {
  ConfigurationRead();
  Pump();  // the start page step
  size_t before = Navigations();
  Complete("http://127.0.0.1:9/vantexor/launcher/index.html", "");
  Pump(3500);  // 1 s and 2 s of pauses
  ASSERT_EQ(before + 1, Navigations());
  EXPECT_EQ("http://127.0.0.1:9/vantexor/launcher/index.html",
            m_window->m_browser.m_navigations.back());
  EXPECT_TRUE(m_window->m_messages.empty());

  // A "://" in the query is no scheme: the address still gets one.
  m_dlg->Shared().config.launcherUrl = "127.0.0.1:9/vantexor/launcher/index.html?ret=http://x";
  Complete("http://127.0.0.1:9/vantexor/launcher/index.html?ret=http://x", "");
  Pump(3500);
  ASSERT_EQ(before + 2, Navigations());
  EXPECT_EQ("http://127.0.0.1:9/vantexor/launcher/index.html?ret=http://x",
            m_window->m_browser.m_navigations.back());
}

// An https portal keeps its scheme all the way: the start page, the
// configuration request, the launcher page and its completion.
TEST_F(StartupTest, HttpsAddressesKeepTheirScheme) {
  setenv("VANTEXOR_SERVER", "https://127.0.0.1:9", 1);
  ASSERT_TRUE(m_dlg->OnInitDialog());
  Pump();
  ASSERT_EQ(1u, Navigations());
  EXPECT_EQ("https://127.0.0.1:9/vantexor/start.aspx", m_window->m_browser.m_navigations[0]);
  Complete("https://127.0.0.1:9/vantexor/start.aspx", "MID=1; SID=2");
  EXPECT_TRUE(Traced("RequestHttp(https://127.0.0.1:9/vantexor/config.aspx?cd="));

  m_dlg->Shared().state = LauncherState::kLoadingPage;
  m_dlg->Shared().config.launcherUrl = "https://127.0.0.1:9/vantexor/launcher/index.html";
  size_t before = Navigations();
  Complete("https://127.0.0.1:9/vantexor/launcher/index.html", "");
  ASSERT_TRUE(AwaitNavigations(before + 1));
  EXPECT_EQ("https://127.0.0.1:9/vantexor/launcher/index.html",
            m_window->m_browser.m_navigations.back());
}

TEST_F(StartupTest, SkinSetupPlacesWidePicturesAtNegativeOffsetsAndRefusesBadImages) {
  ConfigurationRead();
  ASSERT_TRUE(WriteFileBytes(m_dir / "wide", SkinFile(2000, 10, 0)));
  EXPECT_TRUE(m_dlg->Startup().SkinSetup(m_dir / "wide"));
  EXPECT_EQ(-40, m_window->Frame().left);
  EXPECT_EQ(535, m_window->Frame().top);

  // Not a picture, and a picture too large to decode.
  for (const std::string& bad : {std::string("no picture"), BlackPng(16385, 1)}) {
    TearDown();
    SetUp();
    ConfigurationRead();
    std::vector<platform::Rect> startupShape = m_window->m_shape;
    ASSERT_TRUE(WriteFileBytes(m_dir / "bad", bad));
    EXPECT_FALSE(m_dlg->Startup().SkinSetup(m_dir / "bad"));
    EXPECT_EQ(LauncherState::kLoadingPage, m_dlg->State());
    EXPECT_FALSE(GotInit());
    EXPECT_EQ(startupShape, m_window->m_shape);
    EXPECT_NE(0u, m_dlg->TimerId());  // the start-up has not finished: the watchdog goes on
    EXPECT_EQ(bad, ReadFileBytes(m_dir / "bad"));
  }
}

// The image arrives whole but cannot be decoded: three tries, then the
// image stage's message and report, whichever of image and page came first.
TEST_F(StartupTest, ImageThatCannotBeDecodedIsTriedThriceThenFatal) {
  ConfigurationRead();
  m_dlg->Shared().config.bgUrl =
      "127.0.0.1:9/vantexor/images/skin.png";  // refused: every fetch fails
  ASSERT_TRUE(WriteFileBytes(m_dir / "rgnA", "not a picture"));
  m_dlg->Startup().BackgroundFile() = m_dir / "rgnA";
  m_dlg->Startup().ImageReady() = 1;
  // The page completes after an image that went bad: a failed image.
  Complete("http://127.0.0.1:9/vantexor/launcher/index.html", "MID=1; SID=2");
  EXPECT_EQ(0u, m_dlg->Startup().ImageReady());
  EXPECT_FALSE(platform::PathExists(m_dir / "rgnA"));
  EXPECT_NE(0u, m_dlg->TimerId());
  EXPECT_FALSE(GotInit());
  // The next two fetches fail at the server; the third failure is fatal.
  platform::RunUiLoopUntil([this] { return m_dlg->HasEnded(); }, 20000);
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_EQ(1u, m_window->m_messages.size());
  EXPECT_TRUE(Traced("CVantexorDlg::ReportError(301)")) << m_trace;
  EXPECT_FALSE(GotInit());
}

// A launcher page that answers an HTTP error, or does not load, fails a try
// of its stage although its cookie is there; any other answer is the page.
TEST_F(StartupTest, LauncherPageAnsweringAnErrorIsAFailedTry) {
  const char kPage[] = "http://127.0.0.1:9/vantexor/launcher/index.html";
  struct Case {
    int status;
    bool failed;
  } cases[] = {{404, true},  {500, true}, {503, true}, {platform::kDocumentLoadFailed, true},
               {200, false}, {0, false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ConfigurationRead();
    std::vector<intptr_t> steps;
    m_dlg->Startup().onStepPosted = [&steps](intptr_t code) { steps.push_back(code); };
    m_window->m_browser.m_status = c.status;
    m_window->m_browser.RaiseDocumentComplete(kPage, true, "MID=1; SID=2");
    EXPECT_EQ(c.failed ? std::vector<intptr_t>{401} : std::vector<intptr_t>{}, steps) << c.status;
    EXPECT_EQ(c.failed ? 0u : 1u, m_dlg->Startup().PageReady()) << c.status;
  }

  // Three such answers: the stage's message and report.
  TearDown();
  SetUp();
  ConfigurationRead();
  Pump();  // the start page step
  m_window->m_browser.m_status = 404;
  for (int i = 0; i < 3 && !m_dlg->HasEnded(); ++i) {
    size_t before = Navigations();
    m_window->m_browser.RaiseDocumentComplete(kPage, true, "MID=1; SID=2");
    platform::RunUiLoopUntil([&] { return m_dlg->HasEnded() || Navigations() > before; }, 5000);
  }
  platform::RunUiLoopUntil([this] { return m_dlg->HasEnded(); }, 1000);
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_EQ(3u, Navigations());  // the start page, then the launcher page twice again
  EXPECT_EQ(1u, m_window->m_messages.size());
  EXPECT_TRUE(Traced("launcher page answered 404")) << m_trace;
  EXPECT_TRUE(Traced("CVantexorDlg::ReportError(401)")) << m_trace;
  EXPECT_EQ(401u, m_dlg->FatalErrorCode());
}

// The page's process ends while the launcher is ready and downloading: the
// page is asked for again at once and, back, starts with "init" while the
// download's timer goes on; the third end within a minute is fatal, ends
// more than a minute ago do not count.
TEST_F(StartupTest, PageProcessEndLoadsThePageAgainAndTheThirdInAMinuteIsFatal) {
  const char kPage[] = "http://127.0.0.1:9/vantexor/launcher/index.html";
  ConfigurationRead();
  ASSERT_TRUE(WriteFileBytes(m_dir / "rgn1", SkinFile(40, 20, 10)));
  m_dlg->Startup().BackgroundFile() = m_dir / "rgn1";
  m_dlg->Startup().ImageReady() = 1;
  Complete(kPage, "MID=1; SID=2");
  ASSERT_EQ(LauncherState::kReady, m_dlg->State());
  m_dlg->Shared().state = LauncherState::kDownloading;
  m_dlg->SetTimer(kTimerId, 600000);  // (no download behind it to tick for)

  auto endAndReload = [&](int status) {
    m_window->m_browser.m_calls.clear();
    size_t before = Navigations();
    m_window->m_browser.RaisePageProcessEnded(platform::PageProcessEnd::kCrashed);
    ASSERT_EQ(before + 1, Navigations()) << m_trace;  // at once, no pause
    EXPECT_EQ(kPage, m_window->m_browser.m_navigations.back());
    m_window->m_browser.m_status = status;
    Complete(kPage, "MID=1; SID=2");
  };
  ASSERT_NO_FATAL_FAILURE(endAndReload(200));
  EXPECT_TRUE(GotInit());
  EXPECT_NE(0u, m_dlg->TimerId());
  EXPECT_EQ(LauncherState::kDownloading, m_dlg->State());

  // The page answers 500 when asked again: a try of the page stage, which
  // asks for it once more after its pause.
  ASSERT_NO_FATAL_FAILURE(endAndReload(500));
  EXPECT_FALSE(GotInit());
  platform::RunUiLoopUntil([this] { return Navigations() >= 4; }, 5000);
  ASSERT_EQ(4u, Navigations());
  m_window->m_browser.m_status = 200;
  Complete(kPage, "MID=1; SID=2");
  EXPECT_TRUE(GotInit());

  // Two ends long ago, then two more: still loaded again.
  for (uint32_t& at : m_dlg->Startup().PageProcessEnds()) at -= 61000;
  ASSERT_NO_FATAL_FAILURE(endAndReload(200));
  ASSERT_NO_FATAL_FAILURE(endAndReload(200));
  EXPECT_TRUE(m_window->m_messages.empty());
  size_t before = Navigations();
  m_window->m_browser.RaisePageProcessEnded(platform::PageProcessEnd::kMemoryLimit);
  EXPECT_EQ(before, Navigations());
  EXPECT_EQ(1u, m_window->m_messages.size());
  EXPECT_TRUE(Traced("CVantexorDlg::ReportError(401)")) << m_trace;
  EXPECT_TRUE(Traced("3 times within a minute")) << m_trace;
  platform::RunUiLoopUntil([this] { return m_dlg->HasEnded(); }, 2000);
  EXPECT_TRUE(m_dlg->HasEnded());
}

// During the start-up the end of the page's process is a failed try of the
// stage whose page was showing.
TEST_F(StartupTest, PageProcessEndDuringTheStartUpFailsATryOfItsStage) {
  struct Case {
    LauncherState state;
    std::vector<intptr_t> steps;
  } cases[] = {{LauncherState::kStartPage, {101}},
               {LauncherState::kConfiguration, {}},
               {LauncherState::kLoadingPage, {401}}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ConfigurationRead();
    m_dlg->Shared().state = c.state;
    std::vector<intptr_t> steps;
    m_dlg->Startup().onStepPosted = [&steps](intptr_t code) { steps.push_back(code); };
    m_window->m_browser.RaisePageProcessEnded(platform::PageProcessEnd::kCrashed);
    EXPECT_EQ(c.steps, steps) << static_cast<int>(c.state);
  }
}

TEST_F(StartupTest, ShortenedWatchdogEndsAStartupThatNeverCompletes) {
  setenv("VANTEXOR_TEST_WATCHDOG_MS", "200", 1);
  ASSERT_TRUE(m_dlg->OnInitDialog());
  unsetenv("VANTEXOR_TEST_WATCHDOG_MS");
  platform::RunUiLoopUntil([this] { return m_dlg->HasEnded(); }, 3000);
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_EQ(1u, m_window->m_messages.size());
  EXPECT_TRUE(Traced("CVantexorDlg::ReportError(501)"));
}

}  // namespace
