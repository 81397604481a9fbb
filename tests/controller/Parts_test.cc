// The controller's parts on their own, each given recording faces in place
// of the window, the page and the HTTP threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "base/Settings.h"
#include "bridge/CCommandTable.h"
#include "controller/DownloadSession.h"
#include "controller/ExtractionSession.h"
#include "controller/Reporter.h"
#include "http/CHttpWorkData.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "reporting/ErrorQueue.h"
#include "support/FakeLauncherPage.h"
#include "support/HeadlessWindow.h"
#include "support/TempDir.h"

namespace {

struct SentRequest {
  WorkKind kind;
  uint16_t param;
  std::string url;
  std::string body;
  uint32_t limitMs;
};

class RecordingFaces final : public PageEvents, public Requests, public LauncherLoop {
 public:
  virtual ~RecordingFaces() = default;
  void SendPageEvent(const std::string& result, const std::string& id, const std::string& event,
                     const std::string& data) override {
    events.push_back({result, id, event, data});
  }
  void RequestHttp(WorkKind kind, uint16_t param, const std::string& url, const std::string* body,
                   const std::string*, uint32_t limitMs) override {
    requests.push_back({kind, param, url, body != nullptr ? *body : "", limitMs});
    requested.store(true);
  }
  void CancelKind(WorkKind kind) override { cancelled.push_back(kind); }
  bool PostTask(std::function<void()> task) override {
    tasks.push_back(std::move(task));
    return true;
  }
  void SetTimer(uint32_t id, uint32_t periodMs) override { timers[id] = periodMs; }
  void KillTimer(uint32_t id) override { timers.erase(id); }
  void PostClose() override { ++closes; }

  void RunTasks() {
    while (!tasks.empty()) {
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }

  std::vector<PageEvent> events;
  std::vector<SentRequest> requests;
  std::vector<WorkKind> cancelled;
  std::deque<std::function<void()>> tasks;
  std::map<uint32_t, uint32_t> timers;
  int closes = 0;
  std::atomic<bool> requested{false};  // for a thread that waits for a request
};

// A command as the page gives it; parameters not named are empty.
bool RunCommand(const CCommandTable& commands, const std::string& cmd, const std::string& id,
                const std::map<std::string, std::string>& params = {}) {
  return commands.Dispatch(cmd, id, [&params](const std::string& name) {
    auto found = params.find(name);
    return std::optional<std::string>(found != params.end() ? found->second : "");
  });
}

class PartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    platform::registry::SetStorePath(m_dir / "registry.db");
    ::setenv("VANTEXOR_SERVER", "127.0.0.1:9", 1);
    m_status.mid = "m1";
    m_status.sid = "s1";
  }
  void TearDown() override {
    ::unsetenv("VANTEXOR_SERVER");
    platform::registry::SetStorePath("");
    SetSettingsPathForTests("");
  }

  TempDir m_dir;
  RecordingFaces m_faces;
  LauncherStatus m_status;
};

// One error report in flight: the rest wait in the queue, a failed answer
// keeps its error at the front, a delivered one sends the next.
TEST_F(PartsTest, ReporterKeepsOneErrorReportInFlight) {
  Reporter reporter(m_faces, m_status);
  reporter.ReportError(101);
  reporter.ReportError(102);
  ASSERT_EQ(m_faces.requests.size(), 1u);
  EXPECT_EQ(m_faces.requests[0].kind, WorkKind::kErrorReport);
  EXPECT_NE(m_faces.requests[0].body.find("101"), std::string::npos);
  EXPECT_EQ(m_faces.requests[0].limitMs, 0u);

  reporter.OnErrorReportAnswered(false);
  EXPECT_FALSE(reporter.ErrorReportInFlight());
  EXPECT_EQ(GetQueuedError(), 101u);
  // After a failed start-up its server gets only a short wait.
  m_status.startupFailed = true;
  reporter.ReportError(0);
  ASSERT_EQ(m_faces.requests.size(), 2u);
  EXPECT_EQ(m_faces.requests[1].limitMs, LauncherStatus::kFailedServerReportLimitMs);
  reporter.OnErrorReportAnswered(true);
  ASSERT_EQ(m_faces.requests.size(), 3u);
  EXPECT_NE(m_faces.requests[2].body.find("102"), std::string::npos);
  reporter.OnErrorReportAnswered(true);
  EXPECT_EQ(GetQueuedError(), 0u);
  EXPECT_EQ(m_faces.requests.size(), 3u);
}

// The close waits on the report's signal, not out its whole limit; without
// a session identity nothing is sent or waited for.
TEST_F(PartsTest, CloseReportWaitEndsWhenTheReportHasGone) {
  Reporter reporter(m_faces, m_status);
  std::thread sender([&] {
    while (!m_faces.requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reporter.CloseReportSent();
  });
  auto started = std::chrono::steady_clock::now();
  reporter.SendCloseReport();
  auto waited = std::chrono::steady_clock::now() - started;
  sender.join();
  ASSERT_EQ(m_faces.requests.size(), 1u);
  EXPECT_EQ(m_faces.requests[0].kind, WorkKind::kCloseReport);
  EXPECT_TRUE(reporter.CloseReportDone());
  EXPECT_LT(waited, std::chrono::milliseconds(Reporter::kCloseReportWaitMs));

  m_status.mid.clear();
  reporter.SendCloseReport();
  EXPECT_EQ(m_faces.requests.size(), 1u);
}

// A download's preparation: refused unless ready, then one game information
// request numbered for its answer; a stop during it cancels what is on the
// way and answers nothing.
TEST_F(PartsTest, DownloadSessionPreparesThroughItsFaces) {
  platform::HeadlessWindow window;
  Reporter reporter(m_faces, m_status);
  DownloadSession downloads(window, m_faces, m_faces, reporter, m_faces, m_status);
  CCommandTable commands;
  downloads.RegisterCommands(commands);
  m_status.config.gameInfoUrl = "127.0.0.1:9/gi.aspx?v=1";
  m_status.downloadFolder = m_dir.Path();

  m_status.state = LauncherState::kLoadingPage;
  ASSERT_TRUE(RunCommand(commands, "downloadStart", "a", {{"GID", "7"}}));
  EXPECT_EQ(m_faces.events, (std::vector<PageEvent>{{"1", "a", "downloadStarted", ""}}));
  EXPECT_TRUE(m_faces.requests.empty());

  m_status.state = LauncherState::kReady;
  bool busy = true;
  downloads.SetFolderJobBusy([&busy] { return busy; });
  m_faces.events.clear();
  ASSERT_TRUE(RunCommand(commands, "downloadStart", "b", {{"GID", "7"}}));
  EXPECT_EQ(m_faces.events, (std::vector<PageEvent>{{"1", "b", "downloadStarted", ""}}));

  busy = false;
  m_faces.events.clear();
  ASSERT_TRUE(RunCommand(commands, "downloadStart", "c", {{"GID", "7 &x"}, {"INIT", "Y"}}));
  EXPECT_TRUE(m_faces.events.empty());
  EXPECT_EQ(m_status.state, LauncherState::kPreparingDownload);
  EXPECT_EQ(m_status.gid, "7 &x");
  ASSERT_EQ(m_faces.requests.size(), 1u);
  EXPECT_EQ(m_faces.requests[0].kind, WorkKind::kGameInfo);
  EXPECT_EQ(m_faces.requests[0].url, "127.0.0.1:9/gi.aspx?v=1&GID=7%20%26x");
  EXPECT_EQ(m_faces.requests[0].param, GameInfoParam(1, true));

  ASSERT_TRUE(RunCommand(commands, "downloadStop", "d", {{"GID", "7"}}));
  EXPECT_EQ(m_status.state, LauncherState::kReady);
  EXPECT_EQ(m_faces.cancelled, (std::vector<WorkKind>{WorkKind::kGameInfo, WorkKind::kHostLookup}));
  EXPECT_TRUE(m_faces.events.empty());
  // Its late answer starts nothing.
  CHttpWorkData late;
  late.SetKind(WorkKind::kGameInfo, m_faces.requests[0].param);
  late.m_nResult = -1;
  downloads.OnGameInfoAnswer(late);
  EXPECT_TRUE(m_faces.events.empty());
  EXPECT_EQ(m_status.state, LauncherState::kReady);
}

// The extraction's worker only posts; the page hears of it when the loop
// runs the posted closure, with the state the worker saw.
TEST_F(PartsTest, ExtractionNewsReachesThePageThroughPostedTasks) {
  ExtractionSession extraction(m_faces, m_faces);
  CCommandTable commands;
  extraction.RegisterCommands(commands);
  ASSERT_TRUE(RunCommand(commands, "appExtractFile", "x", {{"FILE", ""}}));
  EXPECT_EQ(m_faces.events, (std::vector<PageEvent>{{"2", "x", "appExtractFileStarted", ""}}));

  m_faces.events.clear();
  const std::string missing = m_dir / "missing.zip";
  ASSERT_TRUE(
      RunCommand(commands, "appExtractFile", "y", {{"FILE", missing}, {"PATH", m_dir.Path()}}));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !extraction.IsAlive(); }, 10000));
  EXPECT_TRUE(m_faces.events.empty()) << "nothing before the loop runs the posted news";
  EXPECT_FALSE(m_faces.tasks.empty());
  m_faces.RunTasks();
  ASSERT_FALSE(m_faces.events.empty());
  EXPECT_EQ(m_faces.events.back().id, "y");
  EXPECT_EQ(m_faces.events.back().result, "1");
}

}  // namespace
