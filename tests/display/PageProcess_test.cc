// The page's process in a real WebKitGTK view: the HTTP status of the
// document shown, the end of the process (killed here by its id, as a crash
// would end it, or for growing past the page memory limit), and a new one
// for the next load.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/browser.h"
#include "platform/uiloop.h"
#include "platform/window.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessList.h"

namespace {

struct Recorder : platform::IBrowserEvents {
  void OnBeforeNavigate(const std::string&, const std::string&, bool&) override {}
  void OnDocumentComplete(const std::string& url, uintptr_t, bool, const std::string&) override {
    completes.push_back(url);
  }
  void OnPageProcessEnded(platform::PageProcessEnd reason) override { ends.push_back(reason); }
  std::vector<std::string> completes;
  std::vector<platform::PageProcessEnd> ends;
};

class PageProcessDisplay : public ::testing::Test {
 protected:
  // `memoryLimitMb` applies only when this process has made no view yet.
  bool Open(uint32_t memoryLimitMb) {
    bool limited = platform::SetBrowserMemoryLimit(memoryLimitMb);
    m_window = platform::CreateGtkWindow();
    if (!m_window) return false;
    m_window->Resize(400, 300);
    m_window->Browser().SetRect({0, 0, 400, 300});
    m_window->Browser().SetEventSink(&m_events);
    m_window->Show();
    return limited;
  }
  void TearDown() override {
    if (m_window) m_window->Browser().SetEventSink(nullptr);
  }
  platform::IBrowserView& View() { return m_window->Browser(); }
  bool Load(const std::string& url) {
    size_t before = m_events.completes.size();
    View().Navigate(url);
    return platform::RunUiLoopUntil([&] { return m_events.completes.size() > before; }, 20000) &&
           m_events.completes.back() == url;
  }

  LoopbackHttpServer m_server;
  std::unique_ptr<platform::IWindow> m_window;
  Recorder m_events;
};

TEST_F(PageProcessDisplay, StatusOfTheDocumentAndANewProcessAfterTheOldOneIsKilled) {
  if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
  Open(0);
  m_server.Serve("/page.html", "text/html", "<html><body>page</body></html>");
  ASSERT_TRUE(Load(m_server.Url("/page.html")));
  EXPECT_EQ(200, View().DocumentStatus());
  ASSERT_TRUE(Load(m_server.Url("/missing.html")));
  EXPECT_EQ(404, View().DocumentStatus());

  int pid = FindChildProcess(::getpid(), "WebKitWebProcess");
  ASSERT_NE(0, pid);
  ASSERT_EQ(0, ::kill(pid, SIGKILL));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !m_events.ends.empty(); }, 10000));
  EXPECT_EQ(std::vector<platform::PageProcessEnd>{platform::PageProcessEnd::kCrashed},
            m_events.ends);
  EXPECT_EQ(0u, View().CurrentDocument());
  EXPECT_FALSE(View().CallScriptFunction("f", {"", "", "", ""}));

  ASSERT_TRUE(Load(m_server.Url("/page.html")));
  EXPECT_EQ(200, View().DocumentStatus());
  EXPECT_NE(0u, View().CurrentDocument());
  int next = FindChildProcess(::getpid(), "WebKitWebProcess");
  EXPECT_NE(0, next);
  EXPECT_NE(pid, next);
}

// A page that takes memory without end is ended once it passes the limit,
// long before it takes the machine.
TEST_F(PageProcessDisplay, PageGrowingPastTheMemoryLimitIsEnded) {
  if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
  if (!Open(300)) GTEST_SKIP() << "a view was made before in this process: the limit is set";
  m_server.Serve("/grow.html", "text/html",
                 "<html><body><script>var kept = [];"
                 "function grow() { for (var i = 0; i < 8; ++i) {"
                 "  var a = new Float64Array(1 << 20); a.fill(Math.random()); kept.push(a); }"
                 "  setTimeout(grow, 20); }"
                 "grow();</script></body></html>");
  ASSERT_TRUE(Load(m_server.Url("/grow.html")));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !m_events.ends.empty(); }, 60000));
  EXPECT_EQ(std::vector<platform::PageProcessEnd>{platform::PageProcessEnd::kMemoryLimit},
            m_events.ends);
}

}  // namespace
