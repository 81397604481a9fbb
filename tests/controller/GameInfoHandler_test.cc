#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "platform/headless_window.h"
#include "support/ControllerTestAccess.h"

namespace {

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
    std::vector<std::string> traces;
    SetTraceSink([&traces](const std::string& line) {
      size_t begin = line.find("] ");
      traces.push_back(line.substr(begin + 2, line.size() - begin - 4));
    });
    CVantexorDlg dlg(std::make_unique<platform::HeadlessWindow>());
    CHttpWorkData item;
    item.m_dwKindParam = kWorkGameInfo | (1u << 16);
    item.m_nResult = c.result;
    item.m_response.assign(c.body.begin(), c.body.end());
    item.m_response.insert(item.m_response.end(), 4, 0);
    ControllerTestAccess::OnHttpXmlGameInfo(dlg, item, item.Param());
    SetTraceSink(nullptr);

    std::vector<std::string> expected{"CVantexorDlg::OnHttpXmlGameInfo"};
    for (int i = 1; i <= c.lastTrace; ++i) {
      if (i == 4 && c.lastTrace == 5) continue;  // 4 is the failed start
      expected.push_back("CVantexorDlg::OnHttpXmlGameInfo " + std::to_string(i));
    }
    EXPECT_EQ(traces, expected) << c.body;
  }
}

}  // namespace
