#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "support/ControllerTestAccess.h"
#include "support/HeadlessWindow.h"

namespace {

// Hands the controller a game information answer with `param`, `result`
// and `body`; gives the trace lines it wrote meanwhile.
std::vector<std::string> HandleAnswer(CVantexorDlg& dlg, uint16_t param, int32_t result,
                                      const std::string& body) {
  std::vector<std::string> traces;
  SetTraceSink([&traces](const std::string& line) {
    size_t begin = line.find("] ");
    traces.push_back(line.substr(begin + 2, line.size() - begin - 4));
  });
  CHttpWorkData item;
  item.SetKind(WorkKind::kGameInfo, param);
  item.m_nResult = result;
  item.m_response.assign(body.begin(), body.end());
  item.m_response.insert(item.m_response.end(), 4, 0);
  ControllerTestAccess::OnHttpXmlGameInfo(dlg, item, item.Param());
  SetTraceSink(nullptr);
  return traces;
}

TEST(GameInfoHandler, EachOutcomeTakesItsPath) {
  struct Case {
    int32_t result;
    std::string body;
    int lastTrace;  // -1: only the first line
  };
  const std::string files =
      "<files host=\"127.0.0.1:1/\" ip=\"127.0.0.1\"><f url=\"a\" md5=\"A\" length=\"3\" "
      "/></files>";
  const Case cases[] = {
      {-4, "", -1},                                                               // code 10
      {200, "<config result=\"1\" id=\"1\" session=\"1\" status=\"Yes\" />", 1},  // code 9
      {200, "<config result=\"0\" id=\"1\" session=\"1\" status=\"yes\" />",
       2},  // code 8, no "files"
      // The downloader starts.
      {200, "<config result=\"0\" id=\"1\" session=\"4\" status=\"Yes\">" + files + "</config>", 5},
      // Without "ip" the host is resolved (dotted text here, so no look-up).
      {200,
       "<config result=\"0\" id=\"1\" session=\"4\" status=\"Yes\"><files host=\"127.0.0.1\">"
       "<f url=\"/a\" md5=\"A\" length=\"3\" /></files></config>",
       5},
  };
  for (const Case& c : cases) {
    CVantexorDlg dlg(std::make_unique<platform::HeadlessWindow>());
    ControllerTestAccess::State(dlg) = LauncherState::kPreparingDownload;
    std::vector<std::string> traces = HandleAnswer(dlg, GameInfoParam(0, true), c.result, c.body);

    std::vector<std::string> expected{"CVantexorDlg::OnHttpXmlGameInfo"};
    for (int i = 1; i <= c.lastTrace; ++i) {
      if (i == 4 && c.lastTrace == 5) continue;  // 4 is the failed start
      expected.push_back("CVantexorDlg::OnHttpXmlGameInfo " + std::to_string(i));
    }
    EXPECT_EQ(traces, expected) << c.body;
  }
}

TEST(GameInfoHandler, AnswerOfAnEndedPreparationIsDropped) {
  const std::string body =
      "<config result=\"0\" id=\"1\" session=\"4\" status=\"Yes\"><files host=\"127.0.0.1:1/\" "
      "ip=\"127.0.0.1\"><f url=\"a\" md5=\"A\" length=\"3\" /></files></config>";
  struct Case {
    const char* what;
    LauncherState state;
    uint16_t request;  // the answer's; the launcher waits for request 0
    int32_t result;
  };
  const Case cases[] = {
      {"stopped, nothing prepared since", LauncherState::kReady, 0, 200},
      {"stopped, a failed answer", LauncherState::kReady, 0, -4},
      {"an earlier request while a later one is prepared", LauncherState::kPreparingDownload, 5,
       200},
      {"an earlier failed request while a later one is prepared", LauncherState::kPreparingDownload,
       5, -4},
  };
  for (const Case& c : cases) {
    platform::HeadlessWindow* shown = nullptr;
    std::unique_ptr<CVantexorDlg> owned = ControllerTestAccess::NewHeadless(shown);
    CVantexorDlg& dlg = *owned;
    ControllerTestAccess::ListenOnPage(dlg, shown->m_browser, "onEvent");
    ControllerTestAccess::State(dlg) = c.state;
    std::vector<std::string> traces =
        HandleAnswer(dlg, GameInfoParam(c.request, false), c.result, body);
    EXPECT_EQ(traces, (std::vector<std::string>{"CVantexorDlg::OnHttpXmlGameInfo",
                                                "CVantexorDlg::OnHttpXmlGameInfo stale"}))
        << c.what;
    EXPECT_EQ(dlg.State(), c.state) << c.what;
    EXPECT_TRUE(shown->m_browser.m_calls.empty()) << c.what;
    EXPECT_EQ(ControllerTestAccess::Downloader(dlg).GetWorkerCount(), 0u) << c.what;
  }
}

}  // namespace
