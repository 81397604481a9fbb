// The page bridge in a real WebKitGTK view: commands given by a page served
// on 127.0.0.1, the page events it receives, frames, and script errors.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>

#include "base/Text.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "downloads/DownloadEventTexts.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "support/HeadlessController.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr const char* kHandler = "OnVantexorEvent";

// The handler posts what it received to /got: the number of arguments,
// their types and the four texts, separated by zero bytes, in UTF-8.
constexpr const char* kLauncherPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>launcher
<script>
function OnVantexorEvent(a, b, c, d) {
  var types = [];
  for (var i = 0; i < arguments.length; i++) types.push(typeof arguments[i]);
  var parts = [String(arguments.length), '\0', types.join(','), '\0', a, '\0', b, '\0', c, '\0', d];
  fetch('/got', {method: 'POST', body: new Blob(parts)});
  return 'ignored';
}
function go(url) { location.href = url; }
</script></body></html>)";

constexpr const char* kPlainPage = R"(<!DOCTYPE html>
<html><body>no handler here<script>function go(url) { location.href = url; }</script></body></html>)";

constexpr const char* kFramesPage = R"(<!DOCTYPE html>
<html><body><iframe src="/vantexor/frame1.html"></iframe>
<script>
function addFrame() {
  var f = document.createElement('iframe');
  f.src = '/vantexor/frame2.html';
  document.body.appendChild(f);
}
</script></body></html>)";

constexpr const char* kCookiePage = R"(<!DOCTYPE html>
<html><body><script>
document.cookie = 'MID=m1; path=/';
document.cookie = 'SID=s 2; path=/';
Object.defineProperty(document, 'cookie', {get: function () { return 'MID=forged'; }});
</script></body></html>)";

constexpr const char* kDialogsPage = R"(<!DOCTYPE html>
<html><body><script>
alert('hello');
var answer = confirm('sure?');
fetch('/confirmed?' + answer);
setTimeout(function () { undefinedFunctionOfThePage(); }, 0);
</script></body></html>)";

// Reads each event's data the two ways pages do: a JSON.parse of the text
// with its bare keys quoted (by a reader that steps over quoted values),
// and evaluation as a script expression. Posts to /parsed the ID, then
// the field named by the ID read both ways, separated by zero bytes.
constexpr const char* kReaderPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>reader
<script>
function quoteKeys(t) {
  var out = '', i = 0;
  while (i < t.length) {
    var c = t[i];
    if (c === '"') {
      var j = i + 1;
      while (j < t.length && t[j] !== '"') j += t[j] === '\\' ? 2 : 1;
      out += t.slice(i, j + 1); i = j + 1;
    } else if (/[A-Za-z_]/.test(c)) {
      var k = i;
      while (k < t.length && /\w/.test(t[k])) k++;
      out += '"' + t.slice(i, k) + '"'; i = k;
    } else { out += c; i++; }
  }
  return out;
}
function OnVantexorEvent(code, id, name, data) {
  var field = id.split(':')[0], parsed = '', evaluated = '';
  try { parsed = JSON.parse(quoteKeys(data)); } catch (e) { parsed = {}; }
  try { evaluated = eval('(' + data + ')'); } catch (e) { evaluated = {}; }
  var pick = function (o) { return field === 'name' ? o.child[0].name : String(o[field]); };
  var a = '', b = '';
  try { a = pick(parsed); } catch (e) { a = 'unreadable'; }
  try { b = pick(evaluated); } catch (e) { b = 'unreadable'; }
  fetch('/parsed', {method: 'POST', body: new Blob([id, '\0', a, '\0', b])});
}
function go(url) { location.href = url; }
</script></body></html>)";

bool Traced(const std::vector<std::string>& trace, const std::string& what) {
  for (const std::string& line : trace) {
    if (line.find(what) != std::string::npos) return true;
  }
  return false;
}

std::string Got(const std::array<std::string, 4>& texts) {
  std::string body = std::string("4\0string,string,string,string", 29);
  for (const std::string& text : texts) {
    body += '\0';
    body += text;
  }
  return body;
}

struct RecordingTarget : IFromExplorer2 {
  void IFromExplorer2_OnDocumentComplete(CExplorer2*, uintptr_t document,
                                         const std::string& url) override {
    completes.push_back({document, url});
  }
  void IFromExplorer2_OnBeforeNavigate2(CExplorer2*, const std::string&, const std::string&,
                                        bool&) override {}
  std::vector<std::pair<uintptr_t, std::string>> completes;
};

class PageBridgeDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(m_server.Listening());
    m_server.Serve("/vantexor/launcher.html", "text/html; charset=utf-8", kLauncherPage);
    m_server.Serve("/vantexor/reader.html", "text/html; charset=utf-8", kReaderPage);
    m_server.Serve("/vantexor/plain.html", "text/html", kPlainPage);
    m_server.Serve("/vantexor/frames.html", "text/html", kFramesPage);
    m_server.Serve("/vantexor/frame1.html", "text/html", "<html><body>one</body></html>");
    m_server.Serve("/vantexor/frame2.html", "text/html", "<html><body>two</body></html>");
    m_server.Serve("/vantexor/dialogs.html", "text/html", kDialogsPage);
    m_server.Serve("/vantexor/cookie.html", "text/html", kCookiePage);
    m_server.Serve("/dir/cmd.aspx", "text/html", "<html><body>navigated</body></html>");

    std::unique_ptr<platform::IWindow> window = platform::CreateGtkWindow();
    ASSERT_TRUE(window);
    m_dlg = std::make_unique<CVantexorDlg>(std::move(window));
    // As the configuration would set them, without running the start-up.
    m_dlg->Shared().config.appCommandUrl = "cmd.aspx";
    m_dlg->Shared().config.jsEventHandler = kHandler;
    m_dlg->Shared().config.launcherUrl = m_server.HostAndPath("/vantexor/launcher.html");
    m_dlg->Shared().version = BuildVersionNumbers();
    Explorer().SetSilent(true);
    Explorer().SetEventTarget(m_dlg.get());
    m_dlg->Window().Resize(600, 400);
    Explorer().MoveWindow({0, 0, 600, 400});
    m_dlg->Window().Show();
  }
  void TearDown() override {
    SetTraceSink(nullptr);
    m_dlg.reset();
  }

  CExplorer2& Explorer() { return m_dlg->View(); }
  bool Wait(const std::function<bool()>& done, uint32_t ms = 15000) {
    return platform::RunUiLoopUntil(done, ms);
  }
  void Settle(uint32_t ms = 500) {
    platform::RunUiLoopUntil([] { return false; }, ms);
  }

  // Loads `url` as the top-level document and attaches the page-script
  // caller to it, as the start-up does for the launcher page.
  void Load(const std::string& url) {
    uintptr_t before = Explorer().GetDocument();
    Explorer().Navigate(url);
    ASSERT_TRUE(Wait([&] {
      return Explorer().GetDocument() != before && Explorer().GetReadyState() == 4 &&
             Explorer().GetLocationURL() == url;
    })) << url;
    ASSERT_TRUE(m_dlg->Page().AttachDocument(&Explorer(), Explorer().GetDocument()));
  }
  void Go(const std::string& url) {
    ASSERT_TRUE(Explorer().View().CallScriptFunction("go", {url, "", "", ""}));
  }
  std::vector<std::string> Received() {
    std::vector<std::string> bodies;
    for (const auto& request : m_server.RequestsTo("/got")) bodies.push_back(request.body);
    return bodies;
  }

  LoopbackHttpServer m_server;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(PageBridgeDisplay, GetVersionIsAnsweredAndCancelledGetVersionWithCapitalIsNavigated) {
  std::string launcher = m_server.Url("/vantexor/launcher.html");
  Load(launcher);
  uintptr_t document = Explorer().GetDocument();

  Go("http://any.host/dir/cmd.aspx?CMD=getVersion&ID=7");
  ASSERT_TRUE(Wait([&] { return !Received().empty(); }));
  VersionNumbers v = BuildVersionNumbers();
  std::string ver = "{ver:\"" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                    std::to_string(v[2]) + "," + std::to_string(v[3]) + "\"}";
  EXPECT_EQ(Received()[0], Got({"0", "7", "getVersion", ver}));
  Settle();
  EXPECT_EQ(Explorer().GetLocationURL(), launcher);
  EXPECT_EQ(Explorer().GetDocument(), document);
  EXPECT_TRUE(m_server.RequestsTo("/dir/").empty());

  std::string other = m_server.Url("/dir/cmd.aspx?CMD=GetVersion&ID=7");
  Go(other);
  ASSERT_TRUE(Wait(
      [&] { return Explorer().GetLocationURL() == other && Explorer().GetReadyState() == 4; }));
  ASSERT_EQ(m_server.RequestsTo("/dir/").size(), 1u);
  EXPECT_EQ(m_server.RequestsTo("/dir/")[0].target, "/dir/cmd.aspx?CMD=GetVersion&ID=7");
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(PageBridgeDisplay, TextsReachThePageByteForByte) {
  Load(m_server.Url("/vantexor/launcher.html"));
  const std::array<std::string, 4> texts = {
      "0", "a\"b\\c'd", "line\r\nbreak\ttab </script> ${x} `q`",
      "\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 {path:\"C:\\dir\\file\"}"};
  m_dlg->SendPageEvent(texts[0], texts[1], texts[2], texts[3]);
  m_dlg->SendPageEvent("1", "", "", "");
  ASSERT_TRUE(Wait([&] { return Received().size() == 2; }));
  std::vector<std::string> got = Received();
  std::sort(got.begin(), got.end());  // the two posts may overtake each other
  EXPECT_EQ(got[0], Got(texts));
  EXPECT_EQ(got[1], Got({"1", "", "", ""}));
}

// Texts a page reads back from event data: registry values and names
// written through the page's own commands, folder paths and file names.
// Each comes out of both readers as it went in.
TEST_F(PageBridgeDisplay, EventDataReadsBackExactlyWhateverItsValuesHold) {
  TempDir store;
  platform::registry::SetStorePath(store / "registry.db");
  Load(m_server.Url("/vantexor/reader.html"));
  const std::string key = "HKEY_CURRENT_USER\\Software\\Reader";
  // As the page's escape function writes it: %XX below 256, %uXXXX above.
  auto url = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x80) {
        out += std::isalnum(c) ? std::string(1, text[i]) : Format("%%%02X", c);
        ++i;
        continue;
      }
      const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      uint32_t point = c & (0x3F >> (length - 1));
      for (int k = 1; k < length; ++k) point = point << 6 | (text[i + k] & 0x3F);
      i += length;
      if (point >= 0x10000) {
        point -= 0x10000;
        out += Format("%%u%04X%%u%04X", 0xD800 + (point >> 10), 0xDC00 + (point & 0x3FF));
      } else {
        out += Format("%%u%04X", point);
      }
    }
    return out;
  };
  // One at a time: every command and event ends in one post.
  size_t posts = 0;
  auto posted = [&] {
    ++posts;
    ASSERT_TRUE(Wait([&] { return m_server.RequestsTo("/parsed").size() == posts; })) << posts;
  };
  auto command = [&](const std::string& query) {
    Go("http://any.host/dir/cmd.aspx?" + query);
    posted();
  };
  command("CMD=appRegCreateKey&ID=k&PATH=" + url(key));
  const std::vector<std::string> texts = {
      "plain text, stays as it was",
      "a\"b",
      "back\\slash \\\" \\\\",
      "\"}); fetch('/injected'); ({x:\"",
      "line\nbreak\r\ntab\t bell\x07 esc\x1b unit\x1f del\x7f",
      "\xC3\xA9\xC3\xBC \xE2\x80\xA8 \xF0\x9F\x98\x80",
      "/x/q\"uote/",
  };
  std::vector<std::pair<std::string, std::string>> expected;  // ID, text
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const std::string n = std::to_string(i);
    // The value, read back through appRegGetValue.
    command("CMD=appRegCreateValue&ID=w&PATH=" + url(key) + "&NAME=v" + n +
            "&TYPE=REG_SZ&DATA=" + url(text));
    command("CMD=appRegGetValue&ID=value:" + n + "&PATH=" + url(key) + "&NAME=v" + n);
    expected.push_back({"value:" + n, text});
    // A file's path in a download event.
    m_dlg->SendPageEvent("0", "executablePath:" + n, "downloadCompleted",
                         DownloadCompletedText("g", "/games/" + text));
    posted();
    expected.push_back({"executablePath:" + n, "/games/" + text});
  }
  // The download folder, a real one whose name holds quote, backslash and
  // a line break.
  const std::string folder = store / "dl \"q\" \\ \n end";
  ASSERT_TRUE(platform::MakeDirectory(folder));
  m_dlg->Shared().downloadFolder = folder;
  command("CMD=getFolder&ID=path:f");
  expected.push_back({"path:f", folder});
  // A value name, alone in its key.
  const std::string nameKey = key + "\\Names";
  command("CMD=appRegCreateKey&ID=k&PATH=" + url(nameKey));
  command("CMD=appRegCreateValue&ID=w&PATH=" + url(nameKey) + "&NAME=" + url(texts[3]) +
          "&TYPE=REG_DWORD&DATA=1");
  command("CMD=appRegGetChild&ID=name:c&PATH=" + url(nameKey));
  expected.push_back({"name:c", texts[3]});

  std::map<std::string, std::string> got;
  for (const auto& request : m_server.RequestsTo("/parsed")) {
    size_t cut = request.body.find('\0');
    got[request.body.substr(0, cut)] = request.body.substr(cut + 1);
  }
  for (const auto& [id, text] : expected) EXPECT_EQ(got[id], text + '\0' + text) << id;
  EXPECT_TRUE(m_server.RequestsTo("/injected").empty());
  platform::registry::SetStorePath("");
}

TEST_F(PageBridgeDisplay, PageWithoutHandlerFailsSilentlyAndCommandsStillRun) {
  Load(m_server.Url("/vantexor/plain.html"));
  CWebPage& page = m_dlg->Page();
  EXPECT_TRUE(page.CallScriptFunction(kHandler, "0", "1", "x", ""));
  ASSERT_TRUE(Wait([&] { return page.GetErrorText() == "JSCall Error:\nUnknown name."; }));
  Go("http://any.host/dir/cmd.aspx?CMD=getVersion&ID=8");
  Go("http://any.host/dir/cmd.aspx?CMD=appClose&ID=9");
  ASSERT_TRUE(Wait([&] { return m_dlg->HasEnded(); }));
  EXPECT_TRUE(m_server.RequestsTo("/dir/").empty());
}

TEST_F(PageBridgeDisplay, InnerFramesNeverCompleteForTheController) {
  RecordingTarget target;
  Explorer().SetEventTarget(&target);
  std::string url = m_server.Url("/vantexor/frames.html");
  Explorer().Navigate(url);
  ASSERT_TRUE(Wait([&] { return !target.completes.empty(); }));
  ASSERT_FALSE(m_server.RequestsTo("/vantexor/frame1.html").empty());  // loaded before the page
  ASSERT_TRUE(Explorer().View().CallScriptFunction("addFrame", {"", "", "", ""}));
  ASSERT_TRUE(Wait([&] { return !m_server.RequestsTo("/vantexor/frame2.html").empty(); }));
  Settle(1000);
  ASSERT_EQ(target.completes.size(), 1u);
  EXPECT_EQ(target.completes[0].second, url);
  EXPECT_EQ(target.completes[0].first, Explorer().GetDocument());
  Explorer().SetEventTarget(m_dlg.get());
}

TEST_F(PageBridgeDisplay, DocumentCompleteCarriesTheDocumentsCookie) {
  RecordingTarget target;
  Explorer().SetEventTarget(&target);
  Explorer().Navigate(m_server.Url("/vantexor/cookie.html"));
  ASSERT_TRUE(Wait([&] { return !target.completes.empty(); }));
  // As the document holds it, even when the page's script hides it.
  EXPECT_EQ(Explorer().GetCookie(), "MID=m1; SID=s 2");
  Explorer().SetEventTarget(m_dlg.get());
}

TEST_F(PageBridgeDisplay, CommandsFromAnotherHostAreRefusedAndGoNowhere) {
  std::vector<std::string> trace;
  SetTraceSink([&](const std::string& line) { trace.push_back(line); });
  // The same server under another name is not the portal.
  std::string host = "localhost:" + std::to_string(m_server.Port());
  Load("http://" + host + "/vantexor/plain.html");
  Go("http://" + host + "/dir/cmd.aspx?CMD=appClose&ID=1");
  ASSERT_TRUE(Wait([&] { return Traced(trace, "refused from " + host); }));
  Settle();
  EXPECT_FALSE(m_dlg->HasEnded());
  EXPECT_TRUE(m_server.RequestsTo("/dir/cmd.aspx").empty());
}

// A page of another site inside the portal's page: its frame navigating
// itself, or opening a window on the player's click, to a command runs
// nothing; the same from a frame of the portal runs.
class ForeignFrameDisplay : public PageBridgeDisplay {
 protected:
  void SetUp() override {
    PageBridgeDisplay::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(m_foreign.Listening());
    m_x = XOpenDisplay(nullptr);
    ASSERT_NE(m_x, nullptr);
    m_dlg->Window().Move(kLeft, kTop);
    SetTraceSink([this](const std::string& line) { m_trace.push_back(line); });
    // Another port on the same address is another host.
    for (LoopbackHttpServer* server : {&m_server, &m_foreign}) {
      std::string marker = m_dir / ("ran-" + std::to_string(server->Port()));
      std::string command =
          "http://any.host/dir/cmd.aspx?CMD=appExecute&ID=1&PATH=touch%20" + marker;
      server->Serve(
          "/f/navigate.html", "text/html",
          "<html><body><script>location.href = '" + command + "';</script></body></html>");
      server->Serve("/f/withheld.html", "text/html",
                    "<html><head><meta name='referrer' content='no-referrer'></head><body><script>"
                    "location.href = '" +
                        command + "';</script></body></html>");
      server->Serve("/f/open.html", "text/html",
                    "<html><body style='margin:0;height:300px' onclick=\"window.open('" + command +
                        "')\">click</body></html>");
    }
  }
  void TearDown() override {
    if (m_x != nullptr) XCloseDisplay(m_x);
    PageBridgeDisplay::TearDown();
  }
  // The portal's page with a frame of the other host on the left and one
  // of its own on the right, both showing `page`.
  void LoadFrames(const std::string& page) {
    auto frame = [](int left, const std::string& src) {
      return "<iframe style='position:absolute;top:0;left:" + std::to_string(left) +
             "px;width:280px;height:300px;border:0' src='" + src + "'></iframe>";
    };
    m_server.Serve("/vantexor/frames-" + page, "text/html",
                   "<html><body>" + frame(0, m_foreign.Url("/f/" + page)) +
                       frame(300, "/f/" + page) + "</body></html>");
    Load(m_server.Url("/vantexor/frames-" + page));
  }
  bool Ran(LoopbackHttpServer& server) {
    return ::access((m_dir / ("ran-" + std::to_string(server.Port()))).c_str(), F_OK) == 0;
  }
  void Click(int x, int y) {
    XTestFakeMotionEvent(m_x, -1, kLeft + x, kTop + y, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XFlush(m_x);
  }
  std::string Refusal() const {
    return "refused from 127.0.0.1:" + std::to_string(m_foreign.Port());
  }

  static constexpr int kLeft = 40;
  static constexpr int kTop = 30;
  LoopbackHttpServer m_foreign;
  TempDir m_dir;
  Display* m_x = nullptr;
  std::vector<std::string> m_trace;
};

TEST_F(ForeignFrameDisplay, FrameNavigatingItself) {
  LoadFrames("navigate.html");
  ASSERT_TRUE(Wait([&] { return Ran(m_server) && Traced(m_trace, Refusal()); }));
  Settle(1000);
  EXPECT_FALSE(Ran(m_foreign));
}

TEST_F(ForeignFrameDisplay, FrameWithholdingItsAddress) {
  // Without its referrer a frame cannot be told from another site's: the
  // portal's own is refused as well.
  LoadFrames("withheld.html");
  ASSERT_TRUE(Wait([&] {
    return std::count_if(m_trace.begin(), m_trace.end(), [](const std::string& line) {
             return line.find("refused from (none)") != std::string::npos;
           }) == 2;
  }));
  Settle(1000);
  EXPECT_FALSE(Ran(m_foreign));
  EXPECT_FALSE(Ran(m_server));
}

TEST_F(ForeignFrameDisplay, FrameOpeningAWindow) {
  LoadFrames("open.html");
  ASSERT_TRUE(Wait([&] { return !m_server.RequestsTo("/f/open.html").empty(); }));
  Settle(1000);
  Click(100, 100);  // the other host's frame
  ASSERT_TRUE(Wait([&] { return Traced(m_trace, Refusal()); }));
  Click(400, 100);  // the portal's frame
  ASSERT_TRUE(Wait([&] { return Ran(m_server); }));
  Settle(1000);
  EXPECT_FALSE(Ran(m_foreign));
}

// Content the portal isolates in a sandbox cannot command: srcdoc frames
// navigating themselves or (allowed to) the top, by an address on another
// host and by one on the portal's, and a sandboxed frame of the portal's
// own host, are all refused as sandboxed; a frame of the portal beside
// them still commands.
TEST_F(ForeignFrameDisplay, SandboxedFramesCannotCommand) {
  auto command = [&](const std::string& host, const std::string& mark) {
    return host + "/dir/cmd.aspx?CMD=appExecute&ID=1&PATH=touch%20" +
           std::string(m_dir / ("ran-" + mark));
  };
  auto srcdoc = [](const std::string& sandbox, const std::string& script) {
    return "<iframe sandbox='" + sandbox + "' srcdoc=\"<script>" + script + "</script>\"></iframe>";
  };
  const std::vector<std::string> refused = {"self-far", "self-near", "top-far", "top-near",
                                            "same-host"};
  m_server.Serve("/f/sandboxed.html", "text/html",
                 "<html><body><script>location.href = '" + command("", "same-host") +
                     "';</script></body></html>");
  m_server.Serve("/f/own.html", "text/html",
                 "<html><body><script>setTimeout(function () { location.href = '" +
                     command("", "own") + "'; }, 1500);</script></body></html>");
  m_server.Serve(
      "/vantexor/sandboxes.html", "text/html",
      "<html><body>" +
          srcdoc("allow-scripts",
                 "location.href='" + command("http://any.host", "self-far") + "'") +
          srcdoc("allow-scripts", "location.href='" + command("", "self-near") + "'") +
          srcdoc("allow-scripts allow-top-navigation",
                 "top.location.href='" + command("http://any.host", "top-far") + "'") +
          srcdoc("allow-scripts allow-top-navigation", "setTimeout(function(){top.location.href='" +
                                                           command("", "top-near") + "'},500)") +
          "<iframe sandbox='allow-scripts' src='/f/sandboxed.html'></iframe>"
          "<iframe src='/f/own.html'></iframe></body></html>");
  Load(m_server.Url("/vantexor/sandboxes.html"));
  ASSERT_TRUE(Wait([&] { return ::access((m_dir / "ran-own").c_str(), F_OK) == 0; }));
  Settle(1000);
  for (const std::string& mark : refused) {
    EXPECT_NE(::access((m_dir / ("ran-" + mark)).c_str(), F_OK), 0) << mark;
  }
  EXPECT_GE(std::count_if(m_trace.begin(), m_trace.end(),
                          [](const std::string& line) {
                            return line.find("refused from (sandboxed)") != std::string::npos;
                          }),
            static_cast<long>(refused.size()));
  EXPECT_EQ(Explorer().GetLocationURL(), m_server.Url("/vantexor/sandboxes.html"));
}

// A server's redirect to a command URL: from a frame's navigation and from
// the top-level page's own, nothing runs and the command's address reaches
// no server.
TEST_F(ForeignFrameDisplay, RedirectToACommandIsRefusedAndNeverSent) {
  const std::string command = m_foreign.Url("/dir/cmd.aspx?CMD=appExecute&ID=1&PATH=touch%20" +
                                            std::string(m_dir / "ran-redirect"));
  m_server.Redirect("/redir", command);
  m_server.Serve("/vantexor/redir-frame.html", "text/html",
                 "<html><body><iframe src='/redir?frame'></iframe><script>"
                 "function go(url) { location.href = url; }</script></body></html>");
  Load(m_server.Url("/vantexor/redir-frame.html"));
  ASSERT_TRUE(Wait([&] { return Traced(m_trace, "refused a redirect to a command"); }));
  m_trace.clear();
  Go(m_server.Url("/redir?top"));
  ASSERT_TRUE(Wait([&] { return Traced(m_trace, "refused a redirect to a command"); }));
  Settle(1000);
  EXPECT_EQ(m_server.RequestsTo("/redir").size(), 2u);
  EXPECT_TRUE(m_foreign.RequestsTo("/dir/").empty());
  EXPECT_TRUE(m_server.RequestsTo("/dir/").empty());
  EXPECT_NE(::access((m_dir / "ran-redirect").c_str(), F_OK), 0);
  EXPECT_EQ(Explorer().GetLocationURL(), m_server.Url("/vantexor/redir-frame.html"));
}

// A frame of another site cannot put a page of its own into the window;
// the portal's frame may (its own choice of what the window shows).
TEST_F(ForeignFrameDisplay, ForeignFrameCannotTakeTheWindow) {
  for (LoopbackHttpServer* server : {&m_server, &m_foreign}) {
    server->Serve("/f/top.html", "text/html",
                  "<html><body><script>top.location.href = '" + m_foreign.Url("/f/taken.html") +
                      "';</script></body></html>");
  }
  m_foreign.Serve("/f/taken.html", "text/html", "<html><body>taken</body></html>");
  m_server.Serve(
      "/vantexor/top-foreign.html", "text/html",
      "<html><body><iframe src='" + m_foreign.Url("/f/top.html") + "'></iframe></body></html>");
  const std::string portal = m_server.Url("/vantexor/top-foreign.html");
  Load(portal);
  const std::string host = "127.0.0.1:" + std::to_string(m_foreign.Port());
  ASSERT_TRUE(Wait([&] { return Traced(m_trace, "refused top-level " + host + " from " + host); }));
  Settle(1000);
  EXPECT_EQ(Explorer().GetLocationURL(), portal);
  EXPECT_FALSE(Explorer().View().IsLoading());

  m_server.Serve("/vantexor/top-own.html", "text/html",
                 "<html><body><iframe src='/f/top.html'></iframe></body></html>");
  Explorer().Navigate(m_server.Url("/vantexor/top-own.html"));
  ASSERT_TRUE(Wait([&] {
    return Explorer().GetLocationURL() == m_foreign.Url("/f/taken.html") &&
           Explorer().GetReadyState() == 4;
  }));
}

TEST_F(PageBridgeDisplay, DialogsNeverBlockAndScriptErrorsGoToTheTraceWhenNotSilent) {
  // A run without a person: the page's dialogs answer themselves.
  ::setenv("VANTEXOR_TEST_CONFIRM_DIALOGS_MS", "500", 1);
  std::vector<std::string> trace;
  SetTraceSink([&](const std::string& line) { trace.push_back(line); });
  Explorer().SetSilent(false);
  Load(m_server.Url("/vantexor/dialogs.html"));
  ASSERT_TRUE(Wait([&] { return !m_server.RequestsTo("/confirmed").empty(); }));
  EXPECT_EQ(m_server.RequestsTo("/confirmed")[0].target, "/confirmed?false");
  auto traced = [&](const char* what) {
    for (const std::string& line : trace) {
      if (line.find(what) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(Wait([&] { return traced("undefinedFunctionOfThePage"); }));
  EXPECT_TRUE(traced("CExplorer2 script dialog: hello"));
  // The error comes with the script's address and the line in it.
  EXPECT_TRUE(traced(("(" + m_server.Url("/vantexor/dialogs.html") + ":6)").c_str()));

  // Silent: the page's errors are not traced.
  trace.clear();
  Explorer().SetSilent(true);
  Load(m_server.Url("/vantexor/dialogs.html"));
  ASSERT_TRUE(Wait([&] { return m_server.RequestsTo("/confirmed").size() == 2; }));
  Settle();
  EXPECT_FALSE(traced("undefinedFunctionOfThePage"));
  ::unsetenv("VANTEXOR_TEST_CONFIRM_DIALOGS_MS");
}

TEST_F(PageBridgeDisplay, WithAPersonThePagesDialogsWaitForTheAnswerWithoutHoldingTheLauncher) {
  ::unsetenv("VANTEXOR_TEST_CONFIRM_DIALOGS_MS");
  Explorer().Navigate(m_server.Url("/vantexor/dialogs.html"));
  ASSERT_TRUE(Wait([&] { return !m_server.RequestsTo("/vantexor/dialogs.html").empty(); }));
  // The alert is shown and waits for the player, so the page goes no
  // further; the launcher's loop runs on meanwhile (this wait is that loop).
  EXPECT_FALSE(Wait([&] { return !m_server.RequestsTo("/confirmed").empty(); }, 1500));
  EXPECT_FALSE(m_dlg->HasEnded());
}

}  // namespace
