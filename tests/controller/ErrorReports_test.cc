// The controller's reports to a scripted log page: queued errors replayed
// one after the other, the download report and the close report with its
// bounded wait.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "base/Settings.h"
#include "controller/CVantexorDlg.h"
#include "controller/Reporter.h"
#include "http/CHttpWork.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/uiloop.h"
#include "reporting/ErrorQueue.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

const std::string kRefused = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";

std::string BodyOf(const std::string& request) {
  size_t at = request.find("\r\n\r\n");
  return at == std::string::npos ? "" : request.substr(at + 4);
}

// A loopback address where nothing listens any more.
std::string UnreachableHost() {
  ScriptedHttpServer gone;
  gone.Stop();
  return gone.Host();
}

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    platform::registry::SetStorePath(m_dir / "registry.db");
    UseServer(m_server.Host());
  }
  void TearDown() override {
    m_dlg.reset();
    ::unsetenv("VANTEXOR_SERVER");
    platform::registry::SetStorePath("");
    SetSettingsPathForTests("");
  }
  void UseServer(const std::string& hostPort) { ::setenv("VANTEXOR_SERVER", hostPort.c_str(), 1); }
  // A fresh launcher run, as far as its start-up goes.
  CVantexorDlg& Start() {
    m_dlg.reset();
    m_dlg = std::make_unique<CVantexorDlg>(std::make_unique<platform::HeadlessWindow>());
    EXPECT_TRUE(m_dlg->OnInitDialog());
    return *m_dlg;
  }
  // Until `count` requests have come and no error report is in flight.
  bool Settle(size_t count) {
    return platform::RunUiLoopUntil(
        [&] {
          return m_server.RequestCount() >= count && m_dlg->Reports().ErrorReportInFlight() == 0;
        },
        10000);
  }
  static std::string ErrorType(const std::string& request) {
    std::string body = BodyOf(request);
    std::smatch match;
    std::regex_search(body, match, std::regex("&TYPE=E&ETYPE=([0-9]+)&EDESC=$"));
    return match.size() > 1 ? match[1].str() : body;
  }
  bool WaitForRequests(size_t count, uint32_t timeoutMs) {
    uint32_t begun = platform::TickCount();
    while (m_server.RequestCount() < count) {
      if (platform::TickCount() - begun >= timeoutMs) return false;
      platform::SleepMs(5);
    }
    return true;
  }
  uint32_t QueuedCount() {
    platform::registry::KeyHandle key = 0;
    if (platform::registry::OpenRegKey(platform::registry::kHkeyCurrentUser, kErrLogKey, &key) != 0)
      return 0;
    uint32_t values = 0;
    platform::registry::QueryRegKeyInfo(key, nullptr, &values);
    platform::registry::CloseRegKey(key);
    return values;
  }
  bool BothThreadsStopped() { return !m_dlg->Http1().IsAlive() && !m_dlg->Http2().IsAlive(); }

  TempDir m_dir;
  ScriptedHttpServer m_server;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(ReportsTest, ErrorsWhileUnreachableAreKeptAndReplayedInOrder) {
  UseServer(UnreachableHost());
  CVantexorDlg& first = Start();
  first.Reports().ReportError(101);  // sent at once, and fails
  first.Reports().ReportError(102);  // queued behind the one in flight
  first.Reports().ReportError(201);
  ASSERT_TRUE(Settle(0));
  EXPECT_EQ(QueuedCount(), 3u);
  first.OnClose();

  // The next run replays them oldest first, each after the previous one
  // was taken; a refused one stops the replay and stays at the front.
  UseServer(m_server.Host());
  m_server.AddResponse(HttpOk("OK"));
  m_server.AddResponse(kRefused);
  Start();
  ASSERT_TRUE(Settle(2));
  auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(ErrorType(requests[0]), "101");
  EXPECT_EQ(ErrorType(requests[1]), "102");
  EXPECT_EQ(requests[0].rfind("POST /vantexor/Log.aspx HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_EQ(QueuedCount(), 2u);

  m_server.AddResponse(HttpOk("OK"));
  m_server.AddResponse(HttpOk("OK"));
  Start();
  ASSERT_TRUE(Settle(4));
  requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(ErrorType(requests[2]), "102");
  EXPECT_EQ(ErrorType(requests[3]), "201");
  EXPECT_EQ(QueuedCount(), 0u);
  EXPECT_FALSE(WaitForRequests(5, 200));
}

TEST_F(ReportsTest, OverfullQueueSendsTheFiftyFirst) {
  for (uint32_t code = 1; code <= 250; ++code) ASSERT_TRUE(QueueError(code));
  m_server.AddResponse(kRefused);  // the first is refused: the rest waits
  Start();
  ASSERT_TRUE(Settle(1));
  EXPECT_EQ(ErrorType(m_server.Requests()[0]), "51");
  EXPECT_EQ(QueuedCount(), 200u);
}

TEST_F(ReportsTest, DownloadReportsCompletedAndStopped) {
  CVantexorDlg& dlg = Start();
  dlg.Shared().mid = "m7";
  dlg.Shared().sid = "s7";
  dlg.Shared().gid = "g7";
  m_server.AddResponse(HttpOk("OK"));
  m_server.AddResponse(HttpOk("OK"));
  dlg.Reports().ReportDownload(true, 0, 7340032, 12);
  dlg.Reports().ReportDownload(false, 1048576, 3145728, 4);
  ASSERT_TRUE(WaitForRequests(2, 10000));
  auto requests = m_server.Requests();
  const VersionNumbers& v = dlg.Version();
  std::string ver = std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) +
                    "," + std::to_string(v[3]);
  EXPECT_EQ(BodyOf(requests[0]),
            "MID=m7&SID=s7&GID=g7&VER=" + ver + "&TYPE=D&STYPE=C&BSIZE=0&ESIZE=7340032&ETIME=12");
  EXPECT_EQ(BodyOf(requests[1]), "MID=m7&SID=s7&GID=g7&VER=" + ver +
                                     "&TYPE=D&STYPE=S&BSIZE=1048576&ESIZE=3145728&ETIME=4");
}

TEST_F(ReportsTest, CloseWithoutMidSendsNothingAndStopsBothThreads) {
  CVantexorDlg& dlg = Start();
  dlg.OnClose();
  EXPECT_TRUE(dlg.HasEnded());
  EXPECT_TRUE(BothThreadsStopped());
  EXPECT_FALSE(WaitForRequests(1, 300));
}

TEST_F(ReportsTest, CloseReportCarriesRunTimeAndEnvironment) {
  m_server.AddResponse(HttpOk("OK"));
  CVantexorDlg& dlg = Start();
  dlg.Shared().mid = "m9";
  dlg.Shared().sid = "s9";
  // Started seven and a half seconds ago: ETIME counts whole seconds.
  dlg.Shared().startTime = platform::TickCount() - 7500;
  uint32_t begun = platform::TickCount();
  dlg.OnClose();
  uint32_t took = platform::TickCount() - begun;
  EXPECT_TRUE(BothThreadsStopped());
  ASSERT_EQ(m_server.Requests().size(), 1u);  // there before the close went on
  const std::string body = BodyOf(m_server.Requests()[0]);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      body, match,
      std::regex("MID=m9&SID=s9&GID=&VER=[0-9]+,[0-9]+,[0-9]+,[0-9]+&TYPE=A&ETIME=([0-9]+)"
                 "&USERENV=OS:[^\r\n]+\r\nOSLANG:[0-9]+\r\nCPU:[^\r\n]*\r\n"
                 "MEMORY:[0-9]+\r\nIEVER:[0-9.]*")))
      << body;
  int seconds = std::stoi(match[1].str());
  EXPECT_GE(seconds, 7);
  EXPECT_LT(seconds, 60);  // not milliseconds
  EXPECT_LT(took, 4000u);  // an answered report ends the wait
}

TEST_F(ReportsTest, SilentLogPageHoldsTheCloseForAtMostFourSeconds) {
  m_server.Add(ScriptedHttpServer::Script().Stall());
  CVantexorDlg& dlg = Start();
  dlg.Shared().mid = "m1";
  uint32_t begun = platform::TickCount();
  dlg.OnClose();
  uint32_t took = platform::TickCount() - begun;
  EXPECT_TRUE(BothThreadsStopped());
  EXPECT_EQ(m_server.RequestCount(), 1u);
  EXPECT_GE(took, 4000u);
  // The wait itself, then the two threads' stop pauses.
  EXPECT_LT(took, 6000u);
}

}  // namespace
