#include "controller/CVantexorDlg.h"

#include <gtest/gtest.h>

#include "base/Settings.h"
#include "controller/FatalMessages.h"
#include "platform/registry.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    // The stored download folder is read at initialisation.
    platform::registry::SetStorePath(m_dir / "registry.db");
    // Error reports go to a log page nobody serves.
    ScriptedHttpServer gone;
    gone.Stop();
    ::setenv("VANTEXOR_SERVER", gone.Host().c_str(), 1);
    m_dlg = NewHeadlessController(m_window);
  }
  void TearDown() override {
    m_dlg.reset();
    platform::registry::SetStorePath("");
    ::unsetenv("VANTEXOR_SERVER");
    SetSettingsPathForTests("");
  }
  void Pump(uint32_t ms = 50) {
    platform::RunUiLoopUntil([] { return false; }, ms);
  }

  TempDir m_dir;
  // Filled in by NewHeadless and not owned by the fixture; after m_dlg is reset it must not be
  // used.
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(ControllerTest, InitDialogStartsTheStartupAndTheWatchdog) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  EXPECT_EQ(m_dlg->State(), LauncherState::kStartPage);
  EXPECT_EQ(m_dlg->TimerId(), kTimerId);
  EXPECT_EQ(m_window->m_title, "Vantexor");
  EXPECT_TRUE(m_window->m_browser.m_silent);
  EXPECT_FALSE(m_dlg->ScriptErrorFlag());
  EXPECT_EQ(m_dlg->Version(), BuildVersionNumbers());
}

// The icon at 16, 32 and 48 pixels: a rounded emblem, so an opaque middle
// and see-through corners.
TEST_F(ControllerTest, InitDialogGivesTheWindowItsIcon) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  const std::vector<platform::Picture>& icon = m_window->m_icon;
  ASSERT_EQ(icon.size(), 3u);
  const int32_t sizes[] = {16, 32, 48};
  for (size_t i = 0; i < icon.size(); ++i) {
    const platform::Picture& picture = icon[i];
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(picture.width, sizes[i]);
    EXPECT_EQ(picture.height, sizes[i]);
    ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(sizes[i]) * sizes[i] * 4);
    // Pixels lie row by row with four bytes each, alpha last. In the 16 pixel icon the middle (8,
    // 8) is at (8 * 16 + 8) * 4 + 3 = 547.
    auto alpha = [&](int32_t x, int32_t y) { return picture.pixels[(y * sizes[i] + x) * 4 + 3]; };
    EXPECT_EQ(alpha(sizes[i] / 2, sizes[i] / 2), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(sizes[i] - 1, sizes[i] - 1), 0);
  }
}

TEST_F(ControllerTest, ShowScriptErrorTurnsSilentModeOff) {
  // The file must be there before OnInitDialog, which takes the setting over into the browser's
  // silent mode.
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\nSHOWSCRIPTERROR=1\n"));
  ASSERT_TRUE(m_dlg->OnInitDialog());
  EXPECT_FALSE(m_window->m_browser.m_silent);
  EXPECT_TRUE(m_dlg->ScriptErrorFlag());
}

// With "SHOWSCRIPTERROR" the page's author sees a script error in a message
// box: text, line and source. One box at a time; without the setting none.
TEST_F(ControllerTest, ScriptErrorsShowInAMessageBoxOnlyWithTheSetting) {
  for (bool show : {true, false}) {
    // The framework calls SetUp once per test, so the second round needs a new dialog by hand. The
    // first round replaces an unused one, and the framework's own TearDown removes the last.
    TearDown();
    SetUp();
    ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", show ? "[APP]\nSHOWSCRIPTERROR=1\n" : ""));
    ASSERT_TRUE(m_dlg->OnInitDialog());
    platform::IBrowserEvents* browser = m_window->m_browser.m_sink;
    ASSERT_NE(browser, nullptr);
    browser->OnScriptError("ReferenceError: Can't find variable: foo", "http://127.0.0.1/page.js",
                           42);
    // Raised before the loop runs, so the first box is still pending; this error is dropped and
    // not queued, which the count of one below shows.
    browser->OnScriptError("a second one while the first waits", "http://127.0.0.1/page.js", 43);
    Pump();
    if (!show) {
      EXPECT_TRUE(m_window->m_messages.empty());
      continue;
    }
    ASSERT_EQ(m_window->m_messages.size(), 1u);
    const std::string& box = m_window->m_messages[0];
    EXPECT_NE(box.find("ReferenceError: Can't find variable: foo"), std::string::npos) << box;
    EXPECT_NE(box.find("Line: 42"), std::string::npos) << box;
    EXPECT_NE(box.find("Source: http://127.0.0.1/page.js"), std::string::npos) << box;
    // Once it is closed, the next error has a box of its own.
    browser->OnScriptError("later", "http://127.0.0.1/other.js", 7);
    Pump();
    ASSERT_EQ(m_window->m_messages.size(), 2u);
    EXPECT_NE(m_window->m_messages[1].find("Line: 7"), std::string::npos);
  }
}

TEST_F(ControllerTest, EscapeClosesThroughOnCloseEnterDoesNothing) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  m_window->Show();
  m_window->m_sink->OnKeyEnter();
  // Gives a wrongly posted close the time to arrive before the check.
  Pump();
  EXPECT_FALSE(m_dlg->HasEnded());
  m_window->m_sink->OnKeyEscape();
  Pump();
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_FALSE(m_window->IsVisible());
  EXPECT_EQ(m_dlg->TimerId(), 0u);
}

TEST_F(ControllerTest, DoModalReturnsAfterClose) {
  m_dlg->PostClose();
  EXPECT_EQ(m_dlg->DoModal(), 2);
  EXPECT_TRUE(m_dlg->HasEnded());
}

TEST_F(ControllerTest, WatchdogWithoutDownloadShowsMessageAndCloses) {
  ASSERT_TRUE(m_dlg->OnInitDialog());
  m_dlg->OnTimer(99);  // another timer id: nothing
  EXPECT_TRUE(m_window->m_messages.empty());
  m_dlg->OnTimer(kTimerId);
  ASSERT_EQ(m_window->m_messages.size(), 1u);
  EXPECT_EQ(m_window->m_messages[0], FatalStartupMessage(BuildVersionNumbers()[3]));
  // The timer is already stopped when the message has been shown, so it cannot fire a second time
  // while the close is still on its way.
  EXPECT_EQ(m_dlg->TimerId(), 0u);
  Pump();
  EXPECT_TRUE(m_dlg->HasEnded());
}

TEST_F(ControllerTest, DragMovesTheWindowHotSpotsOnlyWhenReady) {
  m_dlg->Shared().config.close = {100, 0, 120, 20};
  m_dlg->Shared().config.minimize = {80, 0, 100, 20};
  m_window->Move(300, 200);
  m_window->Resize(367, 127);
  auto* sink = m_window->m_sink;

  // Before state 4 the minimise spot only ends the drag.
  m_dlg->Shared().state = LauncherState::kLoadingPage;
  sink->OnLButtonDown(85, 5);
  EXPECT_TRUE(m_window->m_captured);
  sink->OnLButtonUp(85, 5);
  EXPECT_FALSE(m_window->m_captured);
  Pump();
  EXPECT_FALSE(m_window->IsMinimized());

  // Hovering a hot spot shows the hand.
  sink->OnMouseMove(110, 10);
  EXPECT_EQ(m_window->m_handCursors, 1);

  // Ready: press on close, drag, release on close: moved and closed.
  m_dlg->Shared().state = LauncherState::kReady;
  sink->OnLButtonDown(105, 5);
  sink->OnMouseMove(125, 20);
  EXPECT_EQ(m_window->Frame().left, 320);
  EXPECT_EQ(m_window->Frame().top, 215);
  sink->OnLButtonUp(110, 10);
  Pump();
  EXPECT_TRUE(m_dlg->HasEnded());
}

TEST_F(ControllerTest, MinimiseSpotWhenReady) {
  m_dlg->Shared().config.minimize = {80, 0, 100, 20};
  m_dlg->Shared().state = LauncherState::kReady;
  m_window->m_sink->OnLButtonDown(85, 5);
  m_window->m_sink->OnLButtonUp(99, 19);
  Pump();
  EXPECT_TRUE(m_window->IsMinimized());
  // Right and bottom edges lie outside.
  m_window->Restore();
  m_window->m_sink->OnLButtonDown(85, 5);
  m_window->m_sink->OnLButtonUp(100, 5);
  Pump();
  EXPECT_FALSE(m_window->IsMinimized());
}

TEST(FatalMessages, FourthVersionNumberSelectsLanguage) {
  EXPECT_STREQ(FatalStartupMessage(3),
               "Im Moment gibt es Schwierigkeiten dich zu unserem Server zu verbinden,\r\n"
               "bitte versuche es spater noch einmal.");
  // 0 and 7 have no text of their own and fall back to that of 1, which is English.
  EXPECT_STREQ(FatalStartupMessage(0), FatalStartupMessage(1));
  EXPECT_STREQ(FatalStartupMessage(7), FatalStartupMessage(1));
  // rfind with position 0 can match at the start alone, so it tests how the text begins.
  EXPECT_EQ(std::string(FatalStartupMessage(1)).rfind("Sorry, we're", 0), 0u);
  EXPECT_EQ(std::string(FatalStartupMessage(6)).rfind("Siamo spiacenti", 0), 0u);
}

}  // namespace
