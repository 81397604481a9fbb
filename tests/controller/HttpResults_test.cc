/*
 * Follows HTTP requests from RequestHttp back to the UI loop, against a scripted server. Documents
 * and reports run on separate threads, and a finished item waits in its thread's done list until a
 * task posted to the UI loop drains that list. The tests therefore wait in stages: until the
 * server has seen the request, until the task is pending, and then they pump the loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/Reporter.h"
#include "http/CHttpWork.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

class HttpResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    m_dlg = std::make_unique<CVantexorDlg>(std::make_unique<platform::HeadlessWindow>());
    ASSERT_TRUE(m_dlg->OnInitDialog());
  }
  void TearDown() override {
    // The sink writes to a vector local to the test body, which is gone by now, so it is removed
    // before the controller shuts down.
    SetTraceSink(nullptr);
    m_dlg.reset();
    SetSettingsPathForTests("");
  }
  // Polls for up to about 5 s (1000 rounds of 5 ms), then demands the exact number, so a surplus
  // request fails too. A failed ASSERT leaves only this helper; the test body goes on.
  void WaitForRequests(size_t count) {
    for (int i = 0; i < 1000 && m_server.RequestCount() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(m_server.RequestCount(), count);
  }
  void Pump(uint32_t ms = 100) {
    platform::RunUiLoopUntil([] { return false; }, ms);
  }

  TempDir m_dir;
  ScriptedHttpServer m_server;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(HttpResultsTest, RequestTraceMasksTheSessionIdentifier) {
  std::vector<std::string> trace;
  SetTraceSink([&](const std::string& line) { trace.push_back(line); });
  const std::string body = "MID=7&SID=abcdef&GID=3&TYPE=D";
  m_server.AddResponse(HttpOk(""));
  m_dlg->RequestHttp(WorkKind::kDownloadReport, 0, m_server.Url("/vantexor/Log.aspx"), &body);
  WaitForRequests(1);
  ASSERT_GE(trace.size(), 2u);
  EXPECT_NE(trace[0].find("] RequestHttp(" + m_server.Url("/vantexor/Log.aspx") + ")\r\n"),
            std::string::npos);
  EXPECT_NE(trace[1].find("] \tMID=7&SID=" + MaskSecret("abcdef") + "&GID=3&TYPE=D\r\n"),
            std::string::npos);
  // The server still gets the real body.
  EXPECT_NE(m_server.Requests()[0].find("\r\n\r\n" + body), std::string::npos);
}

TEST_F(HttpResultsTest, ReportsGoToTheSecondThreadAndCloseReportOnlySetsTheFlag) {
  const std::string body = "TYPE=A";
  m_server.AddResponse(HttpOk("ok"));
  m_server.AddResponse(HttpOk("ok"));
  Pump();  // the first start-up step posted by OnInitDialog
  m_dlg->RequestHttp(WorkKind::kCloseReport, 1, m_server.Url("/log"), &body);
  for (int i = 0; i < 1000 && !m_dlg->Reports().CloseReportDone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(m_dlg->Reports().CloseReportDone());
  // The start-up step was pumped away above, so zero shows that the finished close report posted
  // nothing; its item stays in the done list.
  EXPECT_EQ(m_dlg->PendingTasks(), 0u);

  m_dlg->RequestHttp(WorkKind::kDownloadReport, 0, m_server.Url("/log"), &body);
  WaitForRequests(2);
  for (int i = 0; i < 1000 && m_dlg->PendingTasks() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(m_dlg->PendingTasks(), 1u);
  Pump();
  // The one 114 message drained the whole list, the close report with it.
  EXPECT_FALSE(m_dlg->Http2().PopDone());
  EXPECT_FALSE(m_dlg->Http1().PopDone());
}

TEST_F(HttpResultsTest, DocumentsGoToTheFirstThreadAndOneMessageDrainsAll) {
  for (int i = 0; i < 3; ++i) m_server.AddResponse(HttpOk("<x/>"));
  for (WorkKind kind : {WorkKind::kConfig, WorkKind::kGameInfo, WorkKind::kConfig})
    m_dlg->RequestHttp(kind, 1, m_server.Url("/doc"), nullptr);
  // The server may have seen a request whose answer is not back yet, hence the second wait, on the
  // posted tasks.
  WaitForRequests(3);
  // The first start-up step and three 111 messages.
  for (int i = 0; i < 1000 && m_dlg->PendingTasks() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(m_dlg->PendingTasks(), 4u);
  // The first posted hand-over handles all three; the other two find nothing.
  Pump();
  EXPECT_FALSE(m_dlg->Http1().PopDone());
  EXPECT_EQ(m_dlg->PendingTasks(), 0u);
  EXPECT_FALSE(m_dlg->Http2().PopDone());
}

TEST_F(HttpResultsTest, ReportsPassAStalledDocumentAndCloseStopsBothThreads) {
  m_server.Add(ScriptedHttpServer::Script().Stall());
  m_server.AddResponse(HttpOk("ok"));
  m_dlg->RequestHttp(WorkKind::kUpdate, 0, m_server.Url("/update"), nullptr);
  // The update has to reach the server first, so that it takes the stalling script and the report
  // gets the answer.
  WaitForRequests(1);
  const std::string body = "TYPE=E";
  m_dlg->RequestHttp(WorkKind::kErrorReport, 0, m_server.Url("/log"), &body);
  // On one shared thread the report would sit behind the stalled update and never reach the server
  // in time.
  WaitForRequests(2);
  m_dlg->OnClose();
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_FALSE(m_dlg->Http1().IsAlive());
  EXPECT_FALSE(m_dlg->Http2().IsAlive());
  EXPECT_FALSE(m_dlg->Http1().PopDone());
}

}  // namespace
