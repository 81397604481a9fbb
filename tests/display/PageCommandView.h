#pragma once
// A controller on a real GTK window whose WebKitGTK view shows a page that
// gives commands and posts every page event it receives to the server, as
// "result|id|name|data": the page bridge as the launcher page uses it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/CVantexorDlg.h"
#include "platform/window.h"
#include "support/HeadlessController.h"
#include "support/LoopbackHttpServer.h"

// Every event the page receives goes to /got as "result|id|name|data", in
// the order received.
inline constexpr const char* kCommandPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>tools
<script>
var posted = Promise.resolve();
function OnVantexorEvent(a, b, c, d) {
  // One after the other, so that the server sees them in the page's order.
  var body = [a, b, c, d].join('|');
  posted = posted.then(function () { return fetch('/got', {method: 'POST', body: body}); });
}
function go(url) { location.href = url; }
</script></body></html>)";

class PageCommandView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(m_server.Listening());
    m_server.Serve("/vantexor/tools.html", "text/html; charset=utf-8", kCommandPage);
    std::unique_ptr<platform::IWindow> window = platform::CreateGtkWindow();
    ASSERT_TRUE(window);
    m_dlg = std::make_unique<CVantexorDlg>(std::move(window));
    m_dlg->Shared().config.appCommandUrl = "cmd.aspx";
    m_dlg->Shared().config.jsEventHandler = "OnVantexorEvent";
    m_dlg->Shared().config.launcherUrl = m_server.HostAndPath("/vantexor/tools.html");
    m_dlg->Shared().state = LauncherState::kReady;
    m_dlg->StartHttpWork();
    Explorer().SetSilent(true);
    Explorer().SetEventTarget(m_dlg.get());
    m_dlg->Window().Resize(400, 300);
    Explorer().MoveWindow({0, 0, 400, 300});
    m_dlg->Window().Show();
    std::string url = m_server.Url("/vantexor/tools.html");
    Explorer().Navigate(url);
    ASSERT_TRUE(platform::RunUiLoopUntil(
        [&] { return Explorer().GetReadyState() == 4 && Explorer().GetLocationURL() == url; },
        15000));
    ASSERT_TRUE(m_dlg->Page().AttachDocument(&Explorer(), Explorer().GetDocument()));
  }
  void TearDown() override { m_dlg.reset(); }

  CExplorer2& Explorer() { return m_dlg->View(); }

  // The game information of `gid` is served from its own path.
  void ServeGame(const std::string& gid, const std::string& document) {
    m_server.Serve("/gi/" + gid, "text/xml", document);
  }
  // Gives the command and waits for the answer named `event` with `id`.
  std::string Command(const std::string& query, const std::string& id, const std::string& event,
                      const std::string& gid = "") {
    if (!gid.empty()) {
      m_dlg->Shared().config.gameInfoUrl = m_server.HostAndPath("/gi/" + gid + "?v=1");
    }
    size_t before = Received().size();
    EXPECT_TRUE(Explorer().View().CallScriptFunction(
        "go", {"http://any.host/cmd.aspx?" + query + "&ID=" + id, "", "", ""}));
    std::string answer;
    platform::RunUiLoopUntil(
        [&] {
          std::vector<std::string> got = Received();
          for (size_t i = before; i < got.size(); ++i) {
            if (got[i].find("|" + id + "|" + event + "|") != std::string::npos) {
              answer = got[i];
              return true;
            }
          }
          return false;
        },
        15000);
    return answer;
  }
  std::vector<std::string> Received() {
    std::vector<std::string> bodies;
    for (const auto& request : m_server.RequestsTo("/got")) bodies.push_back(request.body);
    return bodies;
  }

  LoopbackHttpServer m_server;
  std::unique_ptr<CVantexorDlg> m_dlg;
};
