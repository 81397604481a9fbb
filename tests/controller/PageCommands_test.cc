// The app command dispatcher in the controller and the window commands,
// driven through the headless browser as the launcher page would.

#include <gtest/gtest.h>

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "support/FakeLauncherPage.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/TempDir.h"

namespace {

// Runs a controller over a headless window, with a fake page that issues commands and collects the
// answers. The page is built from both the controller and the window, so it is created last and
// destroyed first.
class PageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    m_dlg = NewHeadlessController(m_window);
    ASSERT_TRUE(m_dlg->OnInitDialog());
    m_page = std::make_unique<FakeLauncherPage>(*m_dlg, *m_window);
  }
  void TearDown() override {
    m_page.reset();
    m_dlg.reset();
    SetSettingsPathForTests("");
  }
  void Pump() {
    platform::RunUiLoopUntil([] { return false; }, 30);
  }

  TempDir m_dir;
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
  std::unique_ptr<FakeLauncherPage> m_page;
};

TEST_F(PageCommandsTest, GetVersionAnswersCancelsAndResetsTheCursor) {
  m_page->Load();
  m_dlg->Shared().version = {3, 14, 159, 2};
  EXPECT_TRUE(m_page->Command("CMD=getVersion&ID=7"));
  EXPECT_EQ(m_page->Events(),
            (std::vector<PageEvent>{{"0", "7", "getVersion", "{ver:\"3,14,159,2\"}"}}));
  EXPECT_EQ(m_window->m_handCursors, 0);  // posted, not yet handled
  Pump();
  EXPECT_EQ(m_window->m_handCursors, 1);

  // Not a command of the table: not answered, navigated.
  EXPECT_FALSE(m_page->Command("CMD=GetVersion&ID=8"));
  EXPECT_FALSE(m_page->Command("CMD=noSuchThing&ID=8"));
  // Still the one event from before. Names are matched by case, so GetVersion is as unknown as
  // noSuchThing, and an unknown command does not reset the cursor either.
  EXPECT_EQ(m_page->Events().size(), 1u);
  Pump();
  EXPECT_EQ(m_window->m_handCursors, 1);
}

TEST_F(PageCommandsTest, EventsBeforeThePageHasLoadedAreLost) {
  m_dlg->Shared().config.appCommandUrl = FakeLauncherPage::kCommandPage;
  m_dlg->Shared().config.launcherUrl = FakeLauncherPage::kUrl;
  // Navigates by hand in place of Load, so the address is right but no document has completed yet.
  m_window->m_browser.Navigate(std::string("http://") + FakeLauncherPage::kUrl);
  EXPECT_TRUE(m_page->Command("CMD=getVersion&ID=1"));  // handled, the answer has nowhere to go
  EXPECT_TRUE(m_window->m_browser.m_calls.empty());
  EXPECT_EQ(m_dlg->Page().GetErrorText(), "JSCall Error:\nCannot GetScript");
}

TEST_F(PageCommandsTest, PageWithoutHandlerFunctionFailsSilentlyLauncherGoesOn) {
  m_page->Load();
  m_window->m_browser.m_undefinedFunctions = {FakeLauncherPage::kHandler};
  EXPECT_TRUE(m_page->Command("CMD=getVersion&ID=1"));
  EXPECT_TRUE(m_page->Command("CMD=appFlash&ID=2"));
  EXPECT_EQ(m_window->m_flashes, 1);
  // appFlash sends no event, so this is still the error left by getVersion. The script was
  // reachable here and just the function was missing.
  EXPECT_EQ(m_dlg->Page().GetErrorText(), "JSCall Error:\nUnknown name.");
  EXPECT_TRUE(m_page->Command("CMD=appClose&ID=3"));
  Pump();
  EXPECT_TRUE(m_dlg->HasEnded());
}

TEST_F(PageCommandsTest, WindowCommands) {
  m_page->Load();
  m_window->Show();
  EXPECT_TRUE(m_page->Command("CMD=appMinimize&ID=1"));
  Pump();
  EXPECT_TRUE(m_window->IsMinimized());
  EXPECT_TRUE(m_page->Command("CMD=appActive&ID=2"));  // minimised: restored
  // Restoring is posted and needs the loop, while bringing a visible window to the front, below,
  // takes effect within the command itself.
  Pump();
  EXPECT_FALSE(m_window->IsMinimized());
  EXPECT_EQ(m_window->m_activations, 0);
  EXPECT_TRUE(m_page->Command("CMD=appActive&ID=3"));  // visible: to the front
  EXPECT_EQ(m_window->m_activations, 1);
  EXPECT_TRUE(m_page->Command("CMD=appFlash&ID=4"));
  EXPECT_EQ(m_window->m_flashes, 1);
  EXPECT_TRUE(m_page->Events().empty());  // none of them answers
  EXPECT_TRUE(m_page->Command("CMD=appClose&ID=5"));
  EXPECT_FALSE(m_dlg->HasEnded());
  Pump();
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_FALSE(m_window->IsVisible());
}

// The document that sends a command decides whether it runs, not the command's own address:
// other.host and h are both accepted from the right sender. A refused command is cancelled as
// well, so RaiseBeforeNavigate returns true either way, and the trace and the flash count tell the
// two apart. The server is set in mixed case but the documents use app.server, so case does not
// matter.
TEST_F(PageCommandsTest, CommandsOnlyFromThePortalsDocuments) {
  ::setenv("VANTEXOR_SERVER", "App.Server:8780", 1);
  std::vector<std::string> trace;
  SetTraceSink([&](const std::string& line) { trace.push_back(line); });
  m_page->Load();
  auto& browser = m_window->m_browser;
  const std::string command = "http://other.host/x/cmd.aspx?CMD=appClose&ID=1";

  auto refused = [&](const std::string& host) {
    if (trace.empty()) return false;
    std::string line = trace.back();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line.ends_with("CVantexorDlg::IFromExplorer2_OnBeforeNavigate2 refused from " + host);
  };

  // A foreign site shown at the top level: refused, and it goes nowhere.
  browser.RaiseDocumentComplete("http://foreign.example/page.html", true, "");
  EXPECT_TRUE(browser.RaiseBeforeNavigate(command, false));
  EXPECT_TRUE(refused("foreign.example"));
  browser.RaiseDocumentComplete("about:blank", true, "");
  EXPECT_TRUE(browser.RaiseBeforeNavigate(command, false));
  EXPECT_TRUE(refused("(none)"));

  // Inside the portal's page, a frame of another host (another port is
  // another host), one cut to its origin, and one that withholds its
  // address.
  m_page->Load();
  const std::string page = std::string("http://") + FakeLauncherPage::kUrl;
  struct Case {
    std::string source;
    const char* host;  // refused; nullptr: runs
  } frames[] = {
      {"http://foreign.example/ad.html", "foreign.example"},
      {"http://127.0.0.1:8781/vantexor/frame.html", "127.0.0.1:8781"},
      {"http://app.server.evil/", "app.server.evil"},
      {"", "(none)"},
      {"about:blank", "(none)"},
      {"http://127.0.0.1:8780/", nullptr},
      {page, nullptr},
  };
  for (const Case& c : frames) {
    // Otherwise a refusal left by the previous frame could pass for one of this frame.
    trace.clear();
    EXPECT_TRUE(
        browser.RaiseBeforeNavigate("http://h/cmd.aspx?CMD=appFlash&ID=1", false, c.source));
    if (c.host != nullptr) {
      EXPECT_TRUE(refused(c.host)) << c.source;
    } else {
      EXPECT_TRUE(trace.empty() || trace.back().find("refused") == std::string::npos) << c.source;
    }
  }
  // Of the seven frames, the last two ran appFlash and the other five were refused.
  EXPECT_EQ(m_window->m_flashes, 2);

  // The application server's documents and any frame of the portal's page.
  browser.RaiseDocumentComplete("http://app.server:8780/vantexor/start.aspx", true, "");
  // No source is given, so the top-level document completed just before speaks for the command.
  EXPECT_TRUE(browser.RaiseBeforeNavigate("http://h/cmd.aspx?CMD=appFlash&ID=1", false));
  EXPECT_EQ(m_window->m_flashes, 3);
  m_page->Load();
  // Now the top level is the portal's page and the frame is the application server's. appClose is
  // posted, so the loop must run before the end shows.
  EXPECT_TRUE(browser.RaiseBeforeNavigate(command, false, "http://app.server:8780/frame.html"));
  Pump();
  EXPECT_TRUE(m_dlg->HasEnded());
  // The sink refers to the local trace vector and TearDown does not remove it, so it must go
  // before the test returns.
  SetTraceSink(nullptr);
  ::unsetenv("VANTEXOR_SERVER");
}

}  // namespace
