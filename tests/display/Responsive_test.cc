// The window's thread never waits on the network or a worker: with the
// session server's name taking 5 s to look up, and with an extraction
// worker held up opening its archive while the page asks for another, the
// launcher page still gets its getVersion answer at once. The real GTK
// window and WebKitGTK view; the page measures each round trip itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "controller/CVantexorDlg.h"
#include "controller/DownloadSession.h"
#include "controller/ExtractionSession.h"
#include "http/CHttpWork.h"
#include "platform/slow_resolver.h"
#include "platform/window.h"
#include "support/FileLease.h"
#include "support/HeadlessController.h"
#include "support/LoopbackHttpServer.h"
#include "support/SessionTestServer.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace {

// ping(n) gives getVersion with ID n and posts the milliseconds from the
// navigation to the answer as /rtt?n=MS; run(q) gives the command in query q.
constexpr const char* kLauncherPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>launcher
<script>
var sent = {};
function OnVantexorEvent(result, id, event, data) {
  if (event == 'getVersion' && id in sent) {
    fetch('/rtt?' + id + '=' + (performance.now() - sent[id]).toFixed(1), {method: 'POST'});
  } else {
    fetch('/event?' + encodeURIComponent(result + ' ' + id + ' ' + event), {method: 'POST'});
  }
}
function ping(id) { sent[id] = performance.now(); location.href = 'cmd.aspx?CMD=getVersion&ID=' + id; }
function run(query) { location.href = 'cmd.aspx?' + query; }
</script></body></html>)";

class ResponsiveDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(m_server.Listening());
    m_server.Serve("/vantexor/launcher.html", "text/html; charset=utf-8", kLauncherPage);
    m_dlg = std::make_unique<CVantexorDlg>(platform::CreateGtkWindow());
    m_dlg->Shared().config.appCommandUrl = "cmd.aspx";
    m_dlg->Shared().config.jsEventHandler = "OnVantexorEvent";
    m_dlg->Shared().config.launcherUrl = m_server.HostAndPath("/vantexor/launcher.html");
    m_dlg->Shared().state = LauncherState::kReady;
    Explorer().SetSilent(true);
    Explorer().SetEventTarget(m_dlg.get());
    m_dlg->Window().Resize(600, 400);
    Explorer().MoveWindow({0, 0, 600, 400});
    m_dlg->Window().Show();
    std::string url = m_server.Url("/vantexor/launcher.html");
    Explorer().Navigate(url);
    ASSERT_TRUE(Wait(
        [&] { return Explorer().GetReadyState() == 4 && Explorer().GetLocationURL() == url; }));
    ASSERT_TRUE(m_dlg->Page().AttachDocument(&Explorer(), Explorer().GetDocument()));
  }
  void TearDown() override {
    m_dlg.reset();
    platform::SetNameResolver(nullptr);
  }

  CExplorer2& Explorer() { return m_dlg->View(); }
  bool Wait(const std::function<bool()>& done, uint32_t ms = 15000) {
    return platform::RunUiLoopUntil(done, ms);
  }
  void Call(const std::string& function, const std::string& argument) {
    ASSERT_TRUE(Explorer().View().CallScriptFunction(function, {argument, "", "", ""}));
  }
  // One getVersion round trip as the page measured it, in milliseconds;
  // -1 when no answer came within 10 s.
  double RoundTrip(const std::string& id) {
    Call("ping", id);
    std::string prefix = "/rtt?" + id + "=";
    if (!Wait([&] { return !m_server.RequestsTo(prefix).empty(); }, 10000)) return -1;
    return std::atof(m_server.RequestsTo(prefix)[0].target.c_str() + prefix.size());
  }
  bool PageHeard(const std::string& event) {
    for (const auto& request : m_server.RequestsTo("/event?")) {
      if (request.target.find(event) != std::string::npos) return true;
    }
    return false;
  }
  static std::string QueryText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  TempDir m_dir;
  LoopbackHttpServer m_server;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(ResponsiveDisplay, PageIsAnsweredDuringASlowNameLookUpAndASlowArchiveOpen) {
  // The warm-up round trip: what an idle launcher takes.
  double idle = RoundTrip("1");
  ASSERT_GE(idle, 0);

  // The session link to a server whose name takes 5 s to look up.
  platform::SlowNameResolver resolver(5000, "127.0.0.1");
  platform::SetNameResolver(&resolver);
  SessionTestServer session;
  CUserSocket& link = m_dlg->Downloads().UserSocket();
  link.Connect(&m_dlg->Downloads(), "session.test", session.Port());
  double duringLookUp = RoundTrip("2");
  EXPECT_EQ(resolver.Started(), 1);
  EXPECT_EQ(session.Connections(), 0) << "the look-up was still under way";
  link.Close();

  // An extraction whose archive the system holds up in its open, and a new
  // request for another archive meanwhile.
  std::string slow = m_dir / "slow.zip";
  std::string next = m_dir / "next.zip";
  ASSERT_TRUE(WriteFileBytes(slow, BuildZip({ZipFile("slow.txt", "s")})));
  ASSERT_TRUE(WriteFileBytes(next, BuildZip({ZipFile("next.txt", "n")})));
  std::string dest = m_dir / "dest";
  FileLease lease(slow);
  ASSERT_TRUE(lease.Held());
  CExtrZip& job = m_dlg->Extraction().Job();
  Call("run", "CMD=appExtractFile&ID=old&FILE=" + QueryText(slow) + "&PATH=" + QueryText(dest));
  ASSERT_TRUE(Wait([&] { return lease.SomeoneWaits(); }));
  Call("run", "CMD=appExtractFile&ID=new&FILE=" + QueryText(next) + "&PATH=" + QueryText(dest));
  ASSERT_TRUE(Wait([&] { return m_dlg->Extraction().ExtractId() == "new"; }));
  double duringOpen = RoundTrip("3");
  EXPECT_TRUE(job.IsAlive()) << "the old worker was still in its open";
  lease.Release();
  ASSERT_TRUE(Wait([&] { return PageHeard("0%20new%20appExtractFileCompleted"); }));
  EXPECT_EQ(ReadFileBytes(dest + "/next.txt"), "n");

  std::cout << "getVersion round trip: idle " << idle << " ms, during the 5 s name look-up "
            << duringLookUp << " ms, during the held archive open " << duringOpen << " ms\n";
  RecordProperty("idle_ms", std::to_string(idle));
  RecordProperty("during_lookup_ms", std::to_string(duringLookUp));
  RecordProperty("during_open_ms", std::to_string(duringOpen));
  // Blocked, each would have taken the whole 5 s (or the lease's 45 s). The
  // bound leaves room for a loaded machine; the figures above are the
  // measurement.
  EXPECT_GE(duringLookUp, 0);
  EXPECT_GE(duringOpen, 0);
  EXPECT_LT(duringLookUp, 1000);
  EXPECT_LT(duringOpen, 1000);
}

TEST_F(ResponsiveDisplay, PageIsAnsweredWhileTheDownloadHostIsLookedUp) {
  double idle = RoundTrip("1");
  ASSERT_GE(idle, 0);
  // The game information names its host without "ip", and each try of
  // its look-up takes a second: a name server that is slow, then fails.
  std::atomic<bool> lookingUp{false};
  std::atomic<int> tries{0};
  m_dlg->Http1().SetHostResolver([&](const std::string&) {
    lookingUp = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ++tries;
    return 0u;
  });
  m_server.Serve(
      "/gi.aspx", "text/xml",
      "<config result=\"0\" id=\"1\" session=\"1\" status=\"Y\"><files "
      "host=\"files.slow.test\"><f url=\"/a\" md5=\"A\" length=\"3\"/></files></config>");
  m_dlg->Shared().config.gameInfoUrl = m_server.HostAndPath("/gi.aspx") + "?v=1";
  m_dlg->Shared().downloadFolder = m_dir.Path();
  m_dlg->StartHttpWork();
  Call("run", "CMD=downloadStart&ID=dl&GID=g&INIT=N");
  ASSERT_TRUE(Wait([&] { return lookingUp.load(); }));
  double during = RoundTrip("2");
  EXPECT_EQ(tries.load(), 0) << "the first try was still under way";
  // Not found after three tries: the document's host cannot be used.
  ASSERT_TRUE(Wait([&] { return PageHeard("9%20dl%20downloadStarted"); }));
  EXPECT_EQ(tries.load(), 3);
  std::cout << "getVersion round trip: idle " << idle << " ms, during the host's look-up " << during
            << " ms\n";
  RecordProperty("during_host_lookup_ms", std::to_string(during));
  EXPECT_GE(during, 0);
  EXPECT_LT(during, 100);
}

}  // namespace
