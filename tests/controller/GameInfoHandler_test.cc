#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/DownloadSession.h"
#include "http/CHttpWorkData.h"
#include "platform/uiloop.h"
#include "support/FakeLauncherPage.h"
#include "support/HeadlessController.h"
#include "support/LoopbackListen.h"
#include "support/TempDir.h"

namespace {

// A controller in `state` for download "d7" of game "g1", with a page that
// listens and a download folder that exists.
class Preparation {
 public:
  explicit Preparation(LauncherState state = LauncherState::kPreparingDownload) {
    m_dlg = NewHeadlessController(m_window);
    ListenOnPage(*m_dlg, m_window->m_browser, "onEvent");
    m_dlg->Shared().state = state;
    m_dlg->Downloads().DownloadId() = "d7";
    m_dlg->Shared().gid = "g1";
    m_dlg->Shared().downloadFolder = m_folder.Path();
  }

  // Hands the controller a game information answer with `param`, `result`
  // and `body`; gives the trace lines it wrote meanwhile.
  std::vector<std::string> Answer(uint16_t param, int32_t result, const std::string& body) {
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
    m_dlg->Downloads().OnGameInfoAnswer(item);
    SetTraceSink(nullptr);
    return traces;
  }

  // The page events received, in order.
  std::vector<PageEvent> Events() const {
    std::vector<PageEvent> events;
    for (const auto& call : m_window->m_browser.m_calls)
      events.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
    return events;
  }

  CVantexorDlg& Dlg() { return *m_dlg; }
  CMultiFileDownloader& Downloader() { return m_dlg->Downloads().Downloader(); }

 private:
  TempDir m_folder;
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

// What the downloader was started with; workers 0: it was not.
struct Start {
  uint32_t workers = 0;
  uint32_t addressGiven = 0;
  std::string url;
};

TEST(GameInfoHandler, EachOutcomeReachesThePageAndTheDownloader) {
  struct Case {
    const char* what;
    int32_t result;
    std::string body;
    int lastTrace;        // -1: only the first line
    std::string refusal;  // the result of the page's downloadStarted when it does not start
    Start start;
  };
  // A host that takes connections and never answers: a started download
  // stays in progress until the case ends it (one refused at once could end
  // before the page's state is looked at).
  uint16_t port = 0;
  int silent = ListenLoopback(false, port);
  ASSERT_GE(silent, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string files = "<files host=\"" + host +
                            "\" ip=\"127.0.0.1\"><f url=\"/a\" md5=\"A\" length=\"3\" "
                            "/></files>";
  const Case cases[] = {
      {"the request failed", -4, "", -1, "10", {}},
      {"the document says no",
       200,
       "<config result=\"1\" id=\"1\" session=\"1\" status=\"Yes\" />",
       1,
       "9",
       {}},
      {"not available",
       200,
       "<config result=\"0\" id=\"1\" session=\"1\" status=\"yes\" />",
       2,
       "8",
       {}},
      {"the downloader starts",
       200,
       "<config result=\"0\" id=\"1\" session=\"4\" status=\"Yes\">" + files + "</config>",
       5,
       "",
       {4, 1, host + "/a"}},
      // Without "ip" the host is resolved (dotted text here, so no look-up).
      {"the downloader starts, the host resolved",
       200,
       "<config result=\"0\" id=\"1\" session=\"40\" status=\"Yes\"><files host=\"" + host +
           "\"><f url=\"/a\" md5=\"A\" length=\"3\" /></files></config>",
       5,
       "",
       {32, 0, host + "/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preparation preparation;
    std::vector<std::string> traces = preparation.Answer(GameInfoParam(0, true), c.result, c.body);

    std::vector<std::string> expected{"CVantexorDlg::OnHttpXmlGameInfo"};
    for (int i = 1; i <= c.lastTrace; ++i) {
      if (i == 4 && c.lastTrace == 5) continue;  // 4 is the failed start
      expected.push_back("CVantexorDlg::OnHttpXmlGameInfo " + std::to_string(i));
    }
    EXPECT_EQ(traces, expected);

    CMultiFileDownloader& downloader = preparation.Downloader();
    if (!c.refusal.empty()) {
      EXPECT_EQ(preparation.Events(),
                (std::vector<PageEvent>{{c.refusal, "d7", "downloadStarted", ""}}));
      EXPECT_EQ(preparation.Dlg().State(), LauncherState::kReady);
      EXPECT_EQ(downloader.GetWorkerCount(), 0u);
      continue;
    }
    EXPECT_EQ(downloader.GetWorkerCount(), c.start.workers);
    EXPECT_EQ(downloader.GetGameId(), 1u);
    EXPECT_EQ(downloader.GetServerAddress(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(downloader.IsAddressGiven(), c.start.addressGiven);
    EXPECT_EQ(downloader.GetTotalSize(), 3u);
    ASSERT_EQ(downloader.Files().size(), 1u);
    EXPECT_EQ(downloader.Files()[0]->m_strUrl, c.start.url);
    EXPECT_EQ(downloader.Files()[0]->m_strDigest, "A");
    EXPECT_EQ(downloader.Files()[0]->m_nSize, 3u);
    // Once the check pass is through, the page hears of the start.
    ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !preparation.Events().empty(); }, 10000));
    EXPECT_EQ(preparation.Events().at(0),
              (PageEvent{"0", "d7", "downloadStarted", "{gid:\"g1\",currentSize:0, totalSize:3}"}));
    EXPECT_EQ(preparation.Dlg().State(), LauncherState::kDownloading);
  }
  ::close(silent);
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
    Preparation preparation(c.state);
    std::vector<std::string> traces =
        preparation.Answer(GameInfoParam(c.request, false), c.result, body);
    EXPECT_EQ(traces, (std::vector<std::string>{"CVantexorDlg::OnHttpXmlGameInfo",
                                                "CVantexorDlg::OnHttpXmlGameInfo stale"}))
        << c.what;
    EXPECT_EQ(preparation.Dlg().State(), c.state) << c.what;
    EXPECT_TRUE(preparation.Events().empty()) << c.what;
    EXPECT_EQ(preparation.Downloader().GetWorkerCount(), 0u) << c.what;
  }
}

}  // namespace
