// The static portal of examples/static-portal end to end: built by its own
// script from a folder of games, served by the system's nginx on loopback
// with the configuration the script writes, and the real launcher against
// it. The test drives the example's launcher page through the page's test
// hooks (commands appended to remote.txt, events logged by nginx) and
// reads the reports from the log nginx writes.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "support/DemoPortal.h"
#include "support/LauncherProcess.h"
#include "support/LoopbackListen.h"
#include "support/PageEventLine.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* kNginx = "/usr/sbin/nginx";

// nginx writes a logged body with JSON escapes.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'u' && i + 4 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
  }
  return out;
}

// The bodies logged in `log`, in order (a line is "TIME ADDRESS BODY").
std::vector<std::string> LoggedBodies(const std::string& log) {
  std::vector<std::string> bodies;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second != std::string::npos) bodies.push_back(Unescape(line.substr(second + 1)));
  }
  return bodies;
}

int64_t Number(const std::string& data, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(data, m, std::regex("\\b" + name + ":(-?\\d+)"))) return -1;
  return std::stoll(m[1].str());
}

class StaticPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "no nginx at " << kNginx;
  }
  void TearDown() override {
    for (ChildProcess* child : {&m_nginx, &m_session}) {
      if (!child->Running()) continue;
      child->Signal(SIGTERM);
      if (!child->Wait(5000)) child->Signal(SIGKILL);
      child->Wait(2000);
    }
  }

  // Builds the portal from m_games and starts nginx and the example's
  // session server on free ports.
  void StartPortal() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      uint16_t port = 0, closed = 0;
      int fd = ListenLoopback(false, port);
      int other = ListenLoopback(false, closed);
      ::close(fd);
      ::close(other);
      m_server = "127.0.0.1:" + std::to_string(port);
      ChildProcess build;
      ASSERT_TRUE(
          build.Start({STATIC_PORTAL_DIR "/build-portal", m_games, m_out, "--listen", m_server,
                       "--session", "127.0.0.1:" + std::to_string(closed), "--signer",
                       VANTEXOR_SIGNER_TOOL, "--publisher", VANTEXOR_PUBLISH_TOOL, "--update-exe",
                       VANTEXOR_LAUNCHER, "--update-key", DEMO_PRIVATE_KEY, "--test-hooks"}));
      ASSERT_TRUE(build.Wait(60000));
      ASSERT_EQ(0, build.ExitCode()) << build.Err();
      ASSERT_TRUE(m_session.Start({STATIC_PORTAL_DIR "/session-server.py", "--listen",
                                   "127.0.0.1:" + std::to_string(closed)}));
      // Slow enough that a stop falls in the middle of the download.
      ASSERT_TRUE(WriteFileBytes(m_out + "/test-hooks-rate.conf", "limit_rate 256k;\n"));
      std::string global = "daemon off;";
      // Workers run as an unprivileged user unless told otherwise, and the
      // test's folders are private to their owner.
      if (::geteuid() == 0) global += " user root;";
      ASSERT_TRUE(m_nginx.Start({kNginx, "-p", m_out, "-c", m_out + "/nginx.conf", "-g", global}));
      for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
        // A port taken meanwhile ends either: another pair.
        if (!m_nginx.Running() || !m_session.Running()) break;
        m_session.Wait(20);  // reads what it printed
        if (HttpStatus("/vantexor/start.aspx") == 200 &&
            m_session.Out().find("listening") != std::string::npos)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      for (ChildProcess* child : {&m_nginx, &m_session}) {
        child->Signal(SIGKILL);
        child->Wait(2000);
      }
    }
    FAIL() << "the portal did not start: " << m_nginx.Err() << m_session.Err()
           << ReadFileBytes(m_out + "/logs/error.log");
  }

  int HttpStatus(const std::string& path) {
    return CurlRequest("http://" + m_server + path).status;
  }

  std::vector<PageEvent> Events() {
    std::vector<PageEvent> events;
    for (const std::string& body : LoggedBodies(m_out + "/logs/pageevents.log"))
      events.push_back(PageEventFromLine(body));
    return events;
  }

  // The `nth` event named `name` (1 based), once the page has received it.
  std::optional<PageEvent> WaitForEvent(const std::string& name, size_t nth, int timeoutMs) {
    for (auto end = Clock::now() + std::chrono::milliseconds(timeoutMs); Clock::now() < end;) {
      size_t seen = 0;
      for (const PageEvent& e : Events()) {
        if (e.event == name && ++seen == nth) return e;
      }
      if (m_launcher.Process().Wait(200)) break;
    }
    return std::nullopt;
  }

  bool WaitForReport(const std::string& text, int timeoutMs) {
    for (auto end = Clock::now() + std::chrono::milliseconds(timeoutMs); Clock::now() < end;) {
      for (const std::string& body : LoggedBodies(m_out + "/logs/reports.log")) {
        if (body.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // A command line for the page, as the page's buttons give it.
  void PageCommand(const std::string& line) {
    std::ofstream remote(m_out + "/www/vantexor/launcher/remote.txt", std::ios::app);
    remote << line << "\n";
  }

  TempDir m_dir;
  std::string m_games = m_dir / "games";
  std::string m_out = m_dir / "portal";
  std::string m_server;
  ChildProcess m_nginx;
  ChildProcess m_session;
  LauncherProcess m_launcher;
};

// A folder of games becomes a portal the launcher starts against, downloads
// from (stopped half-way and resumed), and reports to.
TEST_F(StaticPortal, LauncherStartsDownloadsResumesAndReports) {
  const std::string data = PatternBytes(6 << 20, 7);
  const std::string program = "#!/bin/sh\necho started\n";
  ASSERT_TRUE(std::filesystem::create_directories(m_games + "/1001"));
  ASSERT_TRUE(WriteFileBytes(m_games + "/1001/data.bin", data));
  ASSERT_TRUE(WriteFileBytes(m_games + "/1001/run.sh", program));
  ASSERT_EQ(0, ::chmod((m_games + "/1001/run.sh").c_str(), 0755));
  ASSERT_NO_FATAL_FAILURE(StartPortal());

  // The signed update: its signature passes the launcher's own check, and
  // the configuration announces it with the launcher's digest.
  const std::string update = m_out + "/www/vantexor/update/vantexor";
  ChildProcess verify, digest;
  ASSERT_TRUE(
      verify.Start({VANTEXOR_SIGNER_TOOL, "verify", DEMO_PUBLIC_KEY, update, update + ".sig"}) &&
      verify.Wait(10000));
  EXPECT_EQ(0, verify.ExitCode()) << verify.Err();
  ASSERT_TRUE(digest.Start({VANTEXOR_SIGNER_TOOL, "digest", update}) && digest.Wait(10000));
  EXPECT_NE(std::string::npos, ReadFileBytes(m_out + "/www/vantexor/config.xml")
                                   .find("md5=\"" + digest.Out().substr(0, 32) + "\""));
  EXPECT_EQ(404, HttpStatus("/vantexor/gameinfo.aspx?lang=en&GID=..%2F1001"));

  const std::string folder = m_dir / "downloads";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  ASSERT_TRUE(m_launcher.PresetDownloadFolder(folder));
  ASSERT_TRUE(m_launcher.Start(m_server));
  auto init = WaitForEvent("init", 1, 60000);
  ASSERT_TRUE(init) << m_launcher.Trace();

  // Started afresh, stopped after its first bytes.
  PageCommand("CMD=downloadStart&GID=1001&INIT=Y");
  auto started = WaitForEvent("downloadStarted", 1, 30000);
  ASSERT_TRUE(started) << m_launcher.Trace();
  ASSERT_EQ("0", started->result) << started->data;
  const int64_t total = static_cast<int64_t>(data.size() + program.size());
  EXPECT_EQ(total, Number(started->data, "totalSize"));
  for (size_t n = 1;; ++n) {
    auto progress = WaitForEvent("downloadProgress", n, 30000);
    ASSERT_TRUE(progress) << m_launcher.Trace();
    if (Number(progress->data, "currentSize") > 0) break;
  }
  PageCommand("CMD=downloadStop&GID=1001");
  auto stopped = WaitForEvent("downloadStopped", 1, 15000);
  ASSERT_TRUE(stopped) << m_launcher.Trace();
  EXPECT_EQ("0", stopped->result);
  const int64_t stoppedAt = Number(stopped->data, "currentSize");
  EXPECT_GT(stoppedAt, 0);
  EXPECT_LT(stoppedAt, total);
  EXPECT_TRUE(WaitForReport("&TYPE=D&STYPE=S&BSIZE=0&ESIZE=" + std::to_string(stoppedAt), 15000));

  // Resumed from what is on disk, then completed with the game's program.
  PageCommand("CMD=downloadStart&GID=1001&INIT=N");
  auto resumed = WaitForEvent("downloadStarted", 2, 30000);
  ASSERT_TRUE(resumed) << m_launcher.Trace();
  EXPECT_EQ("0", resumed->result);
  EXPECT_GT(Number(resumed->data, "currentSize"), 0);
  auto completed = WaitForEvent("downloadCompleted", 1, 60000);
  ASSERT_TRUE(completed) << m_launcher.Trace();
  EXPECT_EQ("0", completed->result);
  EXPECT_NE(std::string::npos, completed->data.find("executablePath:\"" + folder + "/run.sh\""))
      << completed->data;
  EXPECT_EQ(data, ReadFileBytes(folder + "/data.bin"));
  EXPECT_EQ(program, ReadFileBytes(folder + "/run.sh"));
  EXPECT_TRUE(WaitForReport("&TYPE=D&STYPE=C&BSIZE=", 15000));

  // The start page's cookies reached the reports and the session server:
  // the fixed member and a session of this start's own. The session server
  // accepted the links and heard the speed.
  std::string sid;
  for (const std::string& body : LoggedBodies(m_out + "/logs/reports.log")) {
    std::smatch m;
    if (std::regex_search(body, m, std::regex("^MID=guest&SID=([0-9a-f]{32})&GID=1001&")))
      sid = m[1].str();
    EXPECT_EQ(std::string::npos, body.find("&TYPE=E&")) << body;
  }
  EXPECT_FALSE(sid.empty());
  m_session.Wait(100);  // reads what it printed
  EXPECT_NE(std::string::npos,
            m_session.Out().find("MID=guest SID=" + sid + " GID=1001 host=127.0.0.1 given=0"))
      << m_session.Out();
  EXPECT_NE(std::string::npos, m_session.Out().find("speed 127.0.0.1 ")) << m_session.Out();

  PageCommand("CMD=appClose");
  ASSERT_TRUE(m_launcher.Process().Wait(20000)) << m_launcher.Trace();
  EXPECT_TRUE(WaitForReport("&TYPE=A&ETIME=", 5000));
}

}  // namespace
