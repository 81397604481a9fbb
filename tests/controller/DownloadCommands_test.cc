/*
 * Exercises a launcher's download path end to end over loopback: page commands go in, and what
 * comes back is judged by the events sent to the page, the files on disk, the trace lines and the
 * packets a session server receives. A fixture keeps the expected files in m_info and turns them
 * into the game information document a portal serves, so a test must alter m_info before it starts
 * the download. Waiting helpers run the UI loop on the test's own thread while workers fetch in
 * the background. Recorded events and trace lines pile up through a test, so one that starts a
 * second download clears the recorded browser calls first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/DownloadSession.h"
#include "documents/CGameInfo.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/FileDigest.h"
#include "http/CBSocket.h"
#include "http/CHttpWork.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "session/SessionMessages.h"
#include "support/FakeLauncherPage.h"
#include "support/HeadlessController.h"
#include "support/NginxServer.h"
#include "support/RangeServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/SessionTestServer.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/TestProxy.h"

namespace {

constexpr uint64_t kMiB = 1048576;

// The members stand in the order of the arguments of a call to the page, which Events() relies on.
// Results stay text, so a test compares with "10000" and not with a number.
struct Event {
  std::string result, id, name, data;
};

std::string DigestOf(const std::string& path) {
  std::string digest;
  uint64_t size = 0;
  FileDigest(path, digest, size);
  return digest;
}

// A real launcher controller on a headless window with the launcher page
// loaded, a portal serving the game information, a Range-capable game
// server and a session server, all on loopback. Downloads start as the
// page starts them: a downloadStart command, then the game information.
class DownloadTest : public ::testing::Test {
 protected:
  // The settings path, the registry store, the report address and the trace sink are set before
  // the controller is made, so that whatever it reads or traces while being built already goes to
  // the test's own places.
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    platform::registry::SetStorePath(m_dir / "registry.db");
    // Reports go to a log page nobody serves.
    ::setenv("VANTEXOR_SERVER",
             ("127.0.0.1:" + std::to_string(SessionTestServer::ClosedPort())).c_str(), 1);
    // Workers trace too: the lines are kept under a lock of the test's own.
    SetTraceSink([this](const std::string& line) {
      std::lock_guard<std::mutex> guard(m_traceLock);
      m_trace.push_back(line);
    });
    // Fills in m_window as well, which the page needs on the next line and through which Events()
    // reads the recorded calls.
    m_dlg = NewHeadlessController(m_window);
    m_page = std::make_unique<FakeLauncherPage>(*m_dlg, *m_window);
    m_page->Load();
    // State, member and session are put in directly, so no login has to run before a download can
    // start. The first test finds "member-7" and "session-9" again in the packet that opens the
    // session link.
    m_dlg->Shared().state = LauncherState::kReady;
    m_dlg->Shared().mid = "member-7";
    m_dlg->Shared().sid = "session-9";
    m_dlg->Shared().config.sessionServer = "127.0.0.1";
    m_dlg->Shared().config.sessionPort = m_session.Port();
    // m_folder and the launcher's downloadFolder have to name the same directory: the helpers look
    // for files in m_folder, while the launcher writes to its own setting. A test that moves one
    // moves both.
    m_folder = m_dir / "games";
    ASSERT_TRUE(platform::MakeDirectory(m_folder));
    m_dlg->Shared().downloadFolder = m_folder;
  }
  // The page refers to the controller, so it goes first. The trace sink holds this fixture's
  // address and may still be called while the controller closes, so it is taken away after the
  // controller is gone but before m_trace is destroyed.
  void TearDown() override {
    m_page.reset();
    m_dlg.reset();
    SetTraceSink(nullptr);
    ::unsetenv("VANTEXOR_SERVER");
    platform::registry::SetStorePath("");
    SetSettingsPathForTests("");
  }

  // One game file served by the game server.
  void AddGameFile(const std::string& name, uint64_t size, bool execute = false) {
    // The pattern's seed is the size plus the length of the name: 200000 and "game.bin" give
    // 200008. Two files with equal size and equally long names therefore hold the same bytes.
    std::string content = PatternBytes(size, static_cast<uint32_t>(size + name.size()));
    m_server.AddFile("/g/" + name, content);
    // FileDigest works on a path, so the content passes through a scratch file outside the games
    // folder. Each call overwrites it, which is why the digest is taken before the next file is
    // added.
    WriteFileBytes(m_dir / "digest.tmp", content);
    auto file = std::make_unique<CGameFile>();
    file->m_strUrl = m_server.Host() + "/g/" + name;
    file->m_strDigest = DigestOf(m_dir / "digest.tmp");
    file->m_nSize = size;
    file->m_bExecute = execute ? 1 : 0;
    m_info.m_files.push_back(std::move(file));
    m_info.m_nTotalSize += size;
    m_contents.push_back({name, content});
  }
  // The game information document that lists m_info's files, all on one
  // host, with the address given.
  std::string GameInfoDocument(uint32_t workers) const {
    const std::string& first = m_info.m_files.at(0)->m_strUrl;
    const std::string host = first.substr(0, first.find('/'));
    std::string files;
    for (const auto& file : m_info.m_files) {
      EXPECT_EQ(file->m_strUrl.rfind(host + "/", 0), 0u) << "one host serves every file";
      files += "<f url=\"" + file->m_strUrl.substr(host.size()) + "\" md5=\"" + file->m_strDigest +
               "\" length=\"" + std::to_string(file->m_nSize) + "\"" +
               (file->m_bExecute != 0 ? " execute=\"true\"" : "") + "/>";
    }
    // The id 42 is the number by which the session server test tells this game from another one.
    // The session attribute carries the number of workers asked for.
    return "<config result=\"0\" id=\"42\" session=\"" + std::to_string(workers) +
           "\" status=\"Y\"><files host=\"" + host + "\" ip=\"127.0.0.1\">" + files +
           "</files></config>";
  }
  // The portal serves the game information of m_info for `gid` and the
  // launcher is pointed at it, its HTTP work threads running; gives the
  // document.
  std::string ServeGameInfo(const std::string& gid, uint32_t workers = 2) {
    std::string info = GameInfoDocument(workers);
    m_portal.AddFile("/info.aspx?v=1&GID=" + gid, info);
    m_dlg->Shared().config.gameInfoUrl = m_portal.Host() + "/info.aspx?v=1";
    if (!m_httpStarted) m_dlg->StartHttpWork();
    m_httpStarted = true;
    return info;
  }
  // As StartDownload, with m_info's files on `host` (instead of the game
  // server's address) and no "ip".
  void StartWithFilesHost(const std::string& host) {
    std::string document = GameInfoDocument(2);
    // This must match the text GameInfoDocument writes, character for character. If the attributes
    // there change, the ASSERT below stops the helper. It leaves the helper and not the test, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    std::string given = "host=\"" + m_server.Host() + "\" ip=\"127.0.0.1\"";
    size_t at = document.find(given);
    ASSERT_NE(at, std::string::npos);
    document.replace(at, given.size(), "host=\"" + host + "\"");
    m_portal.AddFile("/info.aspx?v=1&GID=game-1", document);
    m_dlg->Shared().config.gameInfoUrl = m_portal.Host() + "/info.aspx?v=1";
    m_dlg->StartHttpWork();
    m_httpStarted = true;
    ASSERT_TRUE(Dispatch("downloadStart", "d1", {{"GID", "game-1"}, {"INIT", "N"}}));
  }
  // The page starts the download of game-1: the command, then the game
  // information the launcher asks the portal for.
  void StartDownload(const std::string& id = "d1", bool fresh = false, uint32_t workers = 2) {
    ServeGameInfo("game-1", workers);
    ASSERT_TRUE(Dispatch("downloadStart", id, {{"GID", "game-1"}, {"INIT", fresh ? "Y" : "N"}}));
    ASSERT_EQ(m_dlg->State(), LauncherState::kPreparingDownload);
  }

  // Rebuilt from the recorded browser calls each time, so clearing m_calls also empties what this
  // gives. Each recorded call is taken to have at least four arguments.
  std::vector<Event> Events() const {
    std::vector<Event> events;
    for (const auto& call : m_window->m_browser.m_calls) {
      events.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
    }
    return events;
  }
  // Keeps the order in which the events came, so back() is the latest of that name and at(0) the
  // first since the calls were last cleared.
  std::vector<Event> Named(const std::string& name) const {
    std::vector<Event> events;
    for (const Event& e : Events()) {
      if (e.name == name) events.push_back(e);
    }
    return events;
  }
  // An event recorded earlier satisfies the wait at once. Before waiting for the same name a
  // second time, a test has to clear m_calls, or it would go on with the old event.
  bool WaitFor(const std::string& name, uint32_t ms = 30000) {
    return platform::RunUiLoopUntil([&] { return !Named(name).empty(); }, ms);
  }
  // Until a progress event counts bytes.
  bool WaitForBytes() {
    return platform::RunUiLoopUntil(
        [&] {
          std::vector<Event> p = Named("downloadProgress");
          return !p.empty() && p.back().data.find("currentSize:0,") == std::string::npos;
        },
        30000);
  }
  // The page navigates to the command URL; true when a handler ran. The
  // values go in as written, escaped as the page would escape them.
  bool Dispatch(const std::string& cmd, const std::string& id,
                const std::vector<std::pair<std::string, std::string>>& params = {}) {
    std::string query = "CMD=" + cmd + "&ID=" + id;
    // Gives for example "CMD=downloadStart&ID=d1&GID=game-1&INIT=N". Nothing is escaped here, so a
    // caller that wants an ampersand inside a value writes %26.
    for (const auto& [name, value] : params) query += "&" + name + "=" + value;
    return m_page->Command(query);
  }
  // Answers the session link's introduction with `status`.
  void AcceptLink(uint32_t status) {
    ASSERT_TRUE(platform::RunUiLoopUntil([&] { return m_session.ReceivedSize() >= 284; }, 5000));
    ASSERT_TRUE(m_session.Send(SessionTestServer::MakePacket(session::SCA_DCM_CONNECT, {status})));
  }
  // Both texts must stand in the same trace line, in either order. An empty `also` is found in any
  // line, so leaving it out drops that condition.
  bool Traced(const std::string& text, const std::string& also = "") const {
    std::lock_guard<std::mutex> guard(m_traceLock);
    for (const std::string& line : m_trace) {
      if (line.find(text) != std::string::npos && line.find(also) != std::string::npos) return true;
    }
    return false;
  }
  // An error report of `code`; empty: of any code.
  bool ErrorReported(const std::string& code) const {
    return Traced("CVantexorDlg::ReportError(" + code + (code.empty() ? "" : ")"));
  }
  // The download report, by its body on the way out.
  bool DownloadReported(const std::string& stype) const { return Traced("&STYPE=" + stype + "&"); }
  bool AnyDownloadReport() const { return DownloadReported("C") || DownloadReported("S"); }
  // An unfinished file counts with the bytes Inspect says are done, not with the length of the
  // file, and a finished one with its full size. With one file of 100 bytes finished and 30 bytes
  // done of another, the sum is 130.
  uint64_t BytesOnDisk() const {
    uint64_t total = 0;
    for (const auto& [name, content] : m_contents) {
      uint64_t size = 0, done = 0;
      std::string tag;
      if (CSplitDownloadInfo::Inspect(m_folder + "/" + name + ".vantexo", size, done, tag))
        total += done;
      if (platform::PathExists(m_folder + "/" + name)) total += content.size();
    }
    return total;
  }
  // The exact text of the started and stopped events, including the blank after the comma.
  // Progress events go on with ", speed:" where this closes the bracket, so they cannot be
  // compared with it as a whole.
  std::string Sizes(uint64_t current, uint64_t total) const {
    return "{gid:\"game-1\",currentSize:" + std::to_string(current) +
           ", totalSize:" + std::to_string(total) + "}";
  }

  TempDir m_dir;
  RangeServer m_portal;
  RangeServer m_server;
  SessionTestServer m_session;
  // The launcher does not get this object; it sees the document made from it. Changes made after
  // StartDownload therefore have no effect on the running download.
  CGameInfo m_info;
  // Name and bytes of each file from AddGameFile, in the order added, kept to compare with what
  // lands on disk.
  std::vector<std::pair<std::string, std::string>> m_contents;
  std::string m_folder;
  mutable std::mutex m_traceLock;
  std::vector<std::string> m_trace;
  // Set by NewHeadlessController and not deleted by the fixture.
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
  std::unique_ptr<FakeLauncherPage> m_page;
  bool m_httpStarted = false;
};

// Two files, 3145828 and 200000 bytes, give a total of 3345828. The slowed server keeps the
// download alive long enough for the link to be accepted and for several progress events to be
// seen.
TEST_F(DownloadTest, DownloadRunsToCompletionWithProgressAndTheSessionLink) {
  AddGameFile("data.pak", 3 * kMiB + 100);
  AddGameFile("game.bin", 200000, true);
  m_server.SetPieceDelayUs(10000);  // a second or two, so that the timer ticks
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStarted", 10000));
  EXPECT_EQ(m_dlg->State(), LauncherState::kDownloading);
  std::vector<Event> started = Named("downloadStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].result, "0");
  EXPECT_EQ(started[0].id, "d1");
  EXPECT_EQ(started[0].data, Sizes(0, m_info.m_nTotalSize));

  AcceptLink(0);
  ASSERT_TRUE(WaitFor("downloadCompleted", 60000));
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
  EXPECT_EQ(m_dlg->TimerId(), 0u);

  std::vector<Event> events = Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.back().result, "0");
  // The path given is that of the file marked as executable, although it was added second.
  EXPECT_EQ(events.back().data, "{gid:\"game-1\",executablePath:\"" + m_folder + "/game.bin\"}");
  std::vector<Event> progress = Named("downloadProgress");
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(events[events.size() - 2].name, "downloadProgress");  // the last one, then completion
  // The first ten characters are {gid:"game, so this ties the event to the game. Its byte count is
  // checked after the loop, where `last` must equal the total.
  EXPECT_EQ(events[events.size() - 2].data.find(
                Sizes(m_info.m_nTotalSize, m_info.m_nTotalSize).substr(0, 10)),
            0u);
  EXPECT_NE(progress.front().data.find("speed:0}"), std::string::npos);  // one sample only
  bool sawSpeed = false;
  uint64_t last = 0;
  for (const Event& e : progress) {
    EXPECT_EQ(e.id, "d1");
    size_t at = e.data.find("currentSize:");
    // "currentSize:" is 12 characters long, so the number begins at + 12, and stoull stops at the
    // comma behind it.
    uint64_t current = std::stoull(e.data.substr(at + 12));
    EXPECT_GE(current, last);  // never goes back
    last = current;
    if (e.data.find("speed:0}") == std::string::npos) sawSpeed = true;
  }
  EXPECT_TRUE(sawSpeed);
  EXPECT_EQ(last, m_info.m_nTotalSize);

  for (const auto& [name, content] : m_contents) {
    EXPECT_EQ(ReadFileBytes(m_folder + "/" + name), content) << name;
    EXPECT_FALSE(platform::PathExists(m_folder + "/" + name + ".vantexo"));
    EXPECT_FALSE(platform::PathExists(m_folder + "/" + name + ".vantexo2"));
  }
  EXPECT_TRUE(DownloadReported("C"));

  // The session server was told who downloads what from where, and got the
  // first speed report as soon as it accepted the link.
  std::vector<SessionTestServer::Packet> packets = m_session.Packets();
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0].id, session::CSR_DCM_CONNECT);
  // The length is given explicitly because a string built from the literal alone would end at the
  // zero byte. With it the comparison also proves that the text in the packet is terminated.
  EXPECT_EQ(packets[0].bytes.substr(4, 9), std::string("member-7\0", 9));
  EXPECT_EQ(packets[0].bytes.substr(136, 10), std::string("session-9\0", 10));
  EXPECT_EQ(packets[0].bytes.substr(268, 8), std::string("game-1\0\0", 8));
  EXPECT_EQ(packets[0].bytes.substr(276, 5), std::string("\x7F\x00\x00\x01\x01", 5));
  EXPECT_EQ(packets[1].id, session::CSR_DCM_DOWNLOAD_STATE);
  // Begins at 2 because packet 1, the first speed report, follows the acceptance of the link and
  // has no earlier report to keep its distance from. If the download ends before a second report,
  // the loop has nothing to compare.
  for (size_t i = 2; i < packets.size(); ++i) {
    EXPECT_GE(m_session.PacketTimes()[i] - m_session.PacketTimes()[i - 1], 9900u);
  }
  // Ending the download closed the link without an error report.
  EXPECT_FALSE(ErrorReported(""));
}

// The file is in place before the start and INIT is N, so there is nothing left to fetch: the game
// server must not see a single request. The events are read as soon as the first one ends the
// wait, which is how the test sees that all three come together.
TEST_F(DownloadTest, GameCompleteOnDiskIsReportedInOneGo) {
  AddGameFile("game.bin", 500000, true);
  WriteFileBytes(m_folder + "/game.bin", m_contents[0].second);
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStarted", 10000));
  // Started, one progress and completion come in the same message.
  std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 3u);
  std::string total = std::to_string(m_info.m_nTotalSize);
  EXPECT_EQ(events[0].name, "downloadStarted");
  EXPECT_EQ(events[0].data, Sizes(m_info.m_nTotalSize, m_info.m_nTotalSize));
  EXPECT_EQ(events[1].name, "downloadProgress");
  EXPECT_EQ(events[1].data,
            "{gid:\"game-1\",currentSize:" + total + ", totalSize:" + total + ", speed:0}");
  EXPECT_EQ(events[2].name, "downloadCompleted");
  EXPECT_EQ(m_server.Requests(), 0u);
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
}

// Follows one file through a stop and a resume. The figure read from disk after the stop must turn
// up three times: in the stopped event, in the user file list and as the starting size of the
// second run.
TEST_F(DownloadTest, StopResumeAndTheUserFileList) {
  AddGameFile("game.bin", 4 * kMiB, true);
  m_server.SetPieceDelayUs(5000);
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStarted", 10000));
  // While it runs: another start answers 1, the list answers 1, the status Y.
  ASSERT_TRUE(Dispatch("downloadStart", "d2", {{"GID", "other"}, {"INIT", "N"}}));
  EXPECT_EQ(Named("downloadStarted").back().result, "1");
  EXPECT_EQ(Named("downloadStarted").back().id, "d2");
  ASSERT_TRUE(Dispatch("getUserFile", "u1"));
  EXPECT_EQ(Named("getUserFile").back().result, "1");
  ASSERT_TRUE(Dispatch("getStatus", "s1"));
  EXPECT_EQ(Named("getStatus").back().data, "{inProgress:\"Y\"}");

  ASSERT_TRUE(WaitForBytes());
  ASSERT_TRUE(Dispatch("downloadStop", "x", {{"GID", "game-1"}}));
  // Read without running the UI loop again, so the stop, its last progress event and its answer
  // must all have happened inside the command. The answer carries x, the id of the stop command,
  // and not d1.
  std::vector<Event> events = Events();
  ASSERT_EQ(events.back().name, "downloadStopped");
  EXPECT_EQ(events.back().result, "0");
  EXPECT_EQ(events.back().id, "x");
  EXPECT_EQ(events[events.size() - 2].name, "downloadProgress");
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
  EXPECT_TRUE(DownloadReported("S"));
  uint64_t onDisk = BytesOnDisk();
  ASSERT_GT(onDisk, 0u);
  ASSERT_LT(onDisk, m_info.m_nTotalSize);
  // The stopped workers' last runs are counted: the event says what is on disk.
  EXPECT_EQ(events.back().data, Sizes(onDisk, m_info.m_nTotalSize));

  // The partial file is listed.
  ASSERT_TRUE(Dispatch("getUserFile", "u2"));
  Event list = Named("getUserFile").back();
  EXPECT_EQ(list.result, "0");
  EXPECT_EQ(list.data, "{files:[\r\n{path:\"" + m_folder +
                           "/game.bin.vantexo\", currentSize:" + std::to_string(onDisk) +
                           ", totalSize:" + std::to_string(m_info.m_nTotalSize) + ", md5:\"" +
                           m_info.m_files[0]->m_strDigest + "\"}\r\n]}");

  // Started again, it resumes from what is on disk and completes.
  m_server.SetPieceDelayUs(0);
  // Without this the waits and the at(0) below would find the events of the first run.
  m_window->m_browser.m_calls.clear();
  StartDownload("d3");
  ASSERT_TRUE(WaitFor("downloadCompleted", 60000));
  EXPECT_EQ(Named("downloadStarted").at(0).data, Sizes(onDisk, m_info.m_nTotalSize));
  EXPECT_EQ(ReadFileBytes(m_folder + "/game.bin"), m_contents[0].second);
}

// A stop needs both a status of 0 and a game number other than the running one, which is 42 from
// the document. So (0, 42) and (3, 7) must change nothing, and (0, 7) must end the download.
TEST_F(DownloadTest, SessionServerStopsTheDownloadOnlyForAnotherGame) {
  AddGameFile("game.bin", 4 * kMiB, true);
  m_server.SetPieceDelayUs(10000);
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStarted", 10000));
  AcceptLink(0);
  auto answer = [&](uint32_t status, uint32_t game) {
    ASSERT_TRUE(m_session.Send(
        SessionTestServer::MakePacket(session::SCA_DCM_DOWNLOAD_STATE, {status, game})));
  };
  answer(0, 42);                                                        // its own game: nothing
  answer(3, 7);                                                         // not a stop
  ASSERT_TRUE(m_session.Send(SessionTestServer::MakePacket(99, {1})));  // unknown: traced
  // Gives the launcher up to three seconds to take in the packets before the test checks that they
  // changed nothing. Checking at once would pass even if one of them were about to stop the
  // download.
  platform::RunUiLoopUntil([&] { return Traced("OnPacketReceive 3"); }, 3000);
  EXPECT_EQ(m_dlg->State(), LauncherState::kDownloading);
  EXPECT_TRUE(Named("downloadStopped").empty());

  answer(0, 7);
  ASSERT_TRUE(WaitFor("downloadStopped", 5000));
  Event stopped = Named("downloadStopped").back();
  // A stop ordered by the session server is told apart from the player's by result 10000. It
  // answers under d1, the id of the start command, and names the game without any sizes.
  EXPECT_EQ(stopped.result, "10000");
  EXPECT_EQ(stopped.id, "d1");
  EXPECT_EQ(stopped.data, "{gid:\"game-1\"}");
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
  EXPECT_FALSE(AnyDownloadReport());
  EXPECT_FALSE(ErrorReported(""));
}

// The link is a side channel: status 5 leads to error 602 and leaves the socket in its opening
// state, yet the files keep coming. The one packet the server may have at the end is the
// introduction.
TEST_F(DownloadTest, RefusedLinkIsReportedAndTheDownloadGoesOn) {
  AddGameFile("game.bin", 2 * kMiB, true);
  m_server.SetPieceDelayUs(2000);
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStarted", 10000));
  AcceptLink(5);
  ASSERT_TRUE(
      platform::RunUiLoopUntil([&] { return Traced("IFromUserSocket_OnClose() 1"); }, 5000));
  EXPECT_TRUE(ErrorReported("602"));
  EXPECT_EQ(m_dlg->Downloads().UserSocket().GetState(), CUserSocket::kOpeningSent);
  ASSERT_TRUE(WaitFor("downloadCompleted", 60000));
  EXPECT_EQ(m_session.Packets().size(), 1u);  // no speed reports on a refused link
}

TEST_F(DownloadTest, PageStartsADownloadThroughTheGameInformation) {
  AddGameFile("game.bin", 300000, true);
  ServeGameInfo("game-1");
  ASSERT_TRUE(Dispatch("downloadStart", "p1", {{"GID", "game-1"}, {"INIT", "N"}}));
  EXPECT_EQ(m_dlg->State(), LauncherState::kPreparingDownload);
  ASSERT_TRUE(WaitFor("downloadCompleted", 30000));
  EXPECT_EQ(Named("downloadStarted").at(0).data, Sizes(0, 300000));
  EXPECT_EQ(Named("downloadCompleted").at(0).id, "p1");
  EXPECT_EQ(ReadFileBytes(m_folder + "/game.bin"), m_contents[0].second);

  // A game information request that fails answers 10.
  m_window->m_browser.m_calls.clear();
  // Nobody listens on this port, so the request fails. The calls were cleared just before, so
  // at(0) below is the answer to p2 and not the one p1 got.
  m_dlg->Shared().config.gameInfoUrl =
      "127.0.0.1:" + std::to_string(SessionTestServer::ClosedPort()) + "/info.aspx?v=1";
  ASSERT_TRUE(Dispatch("downloadStart", "p2", {{"GID", "game-1"}, {"INIT", "N"}}));
  ASSERT_TRUE(WaitFor("downloadStarted", 30000));
  Event answer = Named("downloadStarted").at(0);
  EXPECT_EQ(answer.result, "10");
  EXPECT_EQ(answer.id, "p2");
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
}

// Two requests for the same game are stopped before their answers are handled, then a third asks
// for another game. The stopped ones must stay silent, so in the end the page has seen exactly one
// event, the answer to p3.
TEST_F(DownloadTest, StopDuringThePreparationLeavesNoHiddenDownload) {
  AddGameFile("game.bin", 300000, true);
  std::string info = ServeGameInfo("game-1");
  m_portal.AddFile("/info.aspx?v=1&GID=gone",
                   "<config result=\"0\" id=\"7\" session=\"2\" status=\"N\"/>");

  // Stopped before its answer came: the request is cancelled, and an
  // answer that came all the same starts nothing.
  ASSERT_TRUE(Dispatch("downloadStart", "p1", {{"GID", "game-1"}, {"INIT", "N"}}));
  ASSERT_TRUE(Dispatch("downloadStop", "s1", {{"GID", "game-1"}}));
  // The condition is never true, so this simply runs the UI loop for half a second and gives a
  // late answer the chance to be handled.
  platform::RunUiLoopUntil([] { return false; }, 500);
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
  EXPECT_EQ(m_dlg->Downloads().Downloader().GetWorkerCount(), 0u);
  EXPECT_TRUE(Events().empty());
  // A bound and not an equality, because the cancelled request may or may not have reached the
  // portal. More than one document's worth would mean a second request.
  EXPECT_LE(m_portal.BodyBytesSent(), info.size());
  EXPECT_EQ(m_server.BodyBytesSent(), 0u);  // no game byte was fetched

  // Started, stopped, and another game asked for: the first game's answer
  // is not taken for the second one, whose own answer is "not available".
  ASSERT_TRUE(Dispatch("downloadStart", "p2", {{"GID", "game-1"}, {"INIT", "N"}}));
  ASSERT_TRUE(Dispatch("downloadStop", "s2", {{"GID", "game-1"}}));
  ASSERT_TRUE(Dispatch("downloadStart", "p3", {{"GID", "gone"}, {"INIT", "N"}}));
  ASSERT_TRUE(WaitFor("downloadStarted", 10000));
  platform::RunUiLoopUntil([] { return false; }, 300);
  std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].result, "8");
  EXPECT_EQ(events[0].id, "p3");
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
  EXPECT_FALSE(platform::PathExists(m_folder + "/game.bin"));
}

TEST_F(DownloadTest, TricklingGameInformationIsCancelledByAStop) {
  AddGameFile("game.bin", 300000, true);
  // A status line, then one header byte a second for ten minutes.
  ScriptedHttpServer portal;
  std::string trickle = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(600, 'a');
  std::vector<size_t> cuts;
  // The status line with its line break is 17 bytes, so the cuts start behind it. The text is 17 +
  // 8 + 600 = 625 bytes, which makes 608 cuts a second apart, a little over ten minutes.
  for (size_t at = 17; at < trickle.size(); ++at) cuts.push_back(at);
  portal.Add(ScriptedHttpServer::Script().SendSplit(trickle, cuts, 1000));
  // Meant for the second request, the one p2 makes after the stop.
  portal.AddResponse(HttpOk(GameInfoDocument(2)));
  m_dlg->Shared().config.gameInfoUrl = portal.Host() + "/info.aspx?v=1";
  m_dlg->StartHttpWork();
  m_httpStarted = true;
  ASSERT_TRUE(Dispatch("downloadStart", "p1", {{"GID", "game-1"}, {"INIT", "N"}}));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return portal.RequestCount() == 1; }, 5000));
  platform::RunUiLoopUntil([] { return false; }, 1500);  // a few bytes of the head trickle in
  using Clock = std::chrono::steady_clock;
  auto stop = Clock::now();
  ASSERT_TRUE(Dispatch("downloadStop", "s1", {{"GID", "game-1"}}));
  ASSERT_TRUE(Dispatch("getStatus", "g1"));
  // The time covers the stop and a status query after it. A stop that waited for the answer to end
  // would take minutes, so one second separates the two clearly.
  double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
  RecordProperty("stop_ms", std::to_string(stopMs));
  EXPECT_LT(stopMs, 1000);
  ASSERT_EQ(Named("getStatus").size(), 1u);
  EXPECT_EQ(Named("getStatus")[0].data, "{inProgress:\"N\"}");
  // The next download's request does not wait behind the trickle.
  ASSERT_TRUE(Dispatch("downloadStart", "p2", {{"GID", "game-1"}, {"INIT", "N"}}));
  ASSERT_TRUE(WaitFor("downloadCompleted", 20000));
  EXPECT_EQ(Named("downloadStarted").at(0).id, "p2");
  EXPECT_EQ(Named("downloadStarted").at(0).result, "0");
  EXPECT_EQ(ReadFileBytes(m_folder + "/game.bin"), m_contents[0].second);
}

TEST_F(DownloadTest, FilesHostThatOnlyTheProxyKnowsIsFetchedThroughIt) {
  TestProxy proxy;
  ::setenv("http_proxy", proxy.Url().c_str(), 1);
  AddGameFile("game.bin", 2 * kMiB, true);
  // Names under .test are reserved and do not resolve in public DNS. As the document also lacks
  // the ip attribute here, the download can succeed just by leaving the name to the proxy.
  const std::string host = "files.proxy.test:" + std::to_string(m_server.Port());
  ASSERT_NO_FATAL_FAILURE(StartWithFilesHost(host));
  // Kept in a variable so that http_proxy is removed from the process before the ASSERT below can
  // leave the test.
  bool completed = WaitFor("downloadCompleted", 30000);
  ::unsetenv("http_proxy");
  ASSERT_TRUE(completed) << (Named("downloadStarted").empty() ? ""
                                                              : Named("downloadStarted")[0].result);
  EXPECT_EQ(ReadFileBytes(m_folder + "/game.bin"), m_contents[0].second);
  EXPECT_TRUE(Traced("is looked up by the proxy"));
  bool viaProxy = false;
  for (const std::string& head : proxy.Heads())
    viaProxy = viaProxy || head.rfind("GET http://" + host + "/g/game.bin ", 0) == 0;
  EXPECT_TRUE(viaProxy);
}

TEST_F(DownloadTest, SlowHostLookUpLeavesTheWindowFree) {
  AddGameFile("game.bin", 300000, true);
  // Atomic because the resolver may run on another thread than the test, which reads the count at
  // the end. One look-up must do for the whole download, although two workers use the host.
  std::atomic<int> lookups{0};
  m_dlg->Http1().SetHostResolver([&](const std::string& name) {
    ++lookups;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // a slow name server
    return name == "files.slow.test" ? ResolveHost("127.0.0.1") : 0u;
  });
  ASSERT_NO_FATAL_FAILURE(StartWithFilesHost("files.slow.test:" + std::to_string(m_server.Port())));
  // A tick every 20 ms, each answering a getVersion: the longest gap
  // between two is how long the window's thread was held.
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  double longestMs = 0;
  int answered = 0;
  platform::MessageTarget ticks([&](uint32_t message, uintptr_t, intptr_t) {
    if (message != platform::kWmTimer) return;
    Clock::time_point now = Clock::now();
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    // The answer to getVersion is recorded during the command, so comparing the count before and
    // after tells whether this very tick was answered.
    size_t before = Named("getVersion").size();
    Dispatch("getVersion", "v");
    answered += Named("getVersion").size() > before ? 1 : 0;
  });
  ticks.SetTimer(1, 20);
  ASSERT_TRUE(WaitFor("downloadCompleted", 30000));
  ticks.KillTimer(1);
  RecordProperty("longest_gap_ms", std::to_string(longestMs));
  EXPECT_EQ(lookups.load(), 1);
  // Two seconds at one tick per 20 ms would give about 100 answers, so 50 leaves half of them to a
  // slow machine.
  EXPECT_GT(answered, 50);  // the look-up's 2 s
  // Held, it would have been the whole 2 s; the bound leaves room for a
  // loaded machine, the property above is the measurement.
  EXPECT_LT(longestMs, 500);
}

// After OnClose no worker and no timer may be left, and the number of events must stand still
// while the loop runs on. The bytes fetched so far remain on disk in the partial file.
TEST_F(DownloadTest, ClosingTheLauncherStopsTheDownloadAndKeepsItsProgress) {
  AddGameFile("game.bin", 4 * kMiB, true);
  m_server.SetPieceDelayUs(10000);
  StartDownload();
  ASSERT_TRUE(WaitForBytes());
  m_dlg->OnClose();
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_EQ(m_dlg->Downloads().Downloader().GetWorkerCount(), 0u);
  EXPECT_EQ(m_dlg->TimerId(), 0u);
  EXPECT_GT(BytesOnDisk(), 0u);
  size_t events = Events().size();
  platform::RunUiLoopUntil([] { return false; }, 400);  // no more ticks
  EXPECT_EQ(Events().size(), events);
}

TEST_F(DownloadTest, FailedDownloadTellsThePageItsCause) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* data;
  } cases[] = {
      {"wrong digest", [this] { m_info.m_files[0]->m_strDigest = std::string(32, '0'); },
       "stopErr: 2"},
      {"a folder where the file goes",
       [this] { ASSERT_TRUE(platform::MakeDirectory(m_folder + "/game.bin")); }, "stopErr: 3"},
      {"ranges answered with other bytes",
       [this] { m_server.SetLie(RangeServer::Lie::kOtherBlock); }, "stopErr: 1"},
  };
  AddGameFile("game.bin", 2 * kMiB + 600000, true);
  // The first case overwrites the digest, so the right one is kept here and put back before each
  // case.
  const std::string digest = m_info.m_files[0]->m_strDigest;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_window->m_browser.m_calls.clear();
    m_info.m_files[0]->m_strDigest = digest;
    m_server.SetLie(RangeServer::Lie::kNone);
    // Has to come after the two resets and before StartDownload, which builds the document from
    // m_info. Each case starts fresh, as the one before may have left a partial file.
    c.arrange();
    StartDownload("d1", true);
    ASSERT_TRUE(WaitFor("downloadStopped", 60000));
    Event stopped = Named("downloadStopped").back();
    EXPECT_EQ(stopped.result, "2");
    EXPECT_EQ(stopped.data, c.data);
    EXPECT_TRUE(Named("downloadCompleted").empty());
    EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
    EXPECT_TRUE(DownloadReported("S"));
    // Clears the way for the next case. In the second case this path is a directory, which is why
    // remove_all is used.
    std::filesystem::remove_all(m_folder + "/game.bin");
  }
}

// The sizes are chosen to fail in two ways on an 8 MiB disk. With a filler of 4 MiB at most 4 MiB
// are free for a file of 6 MiB, so the download must not start. With the filler added later, 6 + 4
// = 10 MiB do not fit and a write fails on the way.
TEST_F(DownloadTest, FullDiskStopsWithTheWriteCauseAndResumesOnceThereIsRoom) {
  SmallDisk disk(8 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a small file system";
  m_dlg->Shared().downloadFolder = disk.Path();
  m_folder = disk.Path();
  AddGameFile("game.bin", 6 * kMiB, true);

  // Larger than the free space: it does not start, and the page is told.
  ASSERT_TRUE(WriteFileBytes(disk / "filler", std::string(4 * kMiB, 'f')));
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStopped", 30000));
  EXPECT_EQ(Named("downloadStopped").back().data, "stopErr: 5");
  // Neither a fetch nor a probe may have gone out, so the space must be checked before the game
  // server is contacted.
  EXPECT_EQ(m_server.Requests() + m_server.HeadRequests(), 0u);
  EXPECT_TRUE(Traced("not enough free space: ", "more needed"));

  // Room at the start, filled by someone else on the way.
  std::filesystem::remove(disk / "filler");
  m_window->m_browser.m_calls.clear();
  m_server.SetPieceDelayUs(20000);
  StartDownload();
  ASSERT_TRUE(WaitForBytes());
  WriteFileBytes(disk / "filler", std::string(4 * kMiB, 'f'));  // runs out of room part-way
  // The slow pace was needed just to place the filler in time. At full speed the rest soon fills
  // the disk.
  m_server.SetPieceDelayUs(0);
  ASSERT_TRUE(WaitFor("downloadStopped", 30000));
  Event stopped = Named("downloadStopped").back();
  EXPECT_EQ(stopped.result, "2");
  EXPECT_EQ(stopped.data, "stopErr: 4");
  uint64_t onDisk = BytesOnDisk();
  EXPECT_GT(onDisk, 0u);

  // Space freed, started again: it resumes from what was recorded.
  std::filesystem::remove(disk / "filler");
  m_window->m_browser.m_calls.clear();
  StartDownload("d2");
  ASSERT_TRUE(WaitFor("downloadCompleted", 60000));
  EXPECT_EQ(Named("downloadStarted").at(0).data, Sizes(onDisk, m_info.m_nTotalSize));
  EXPECT_EQ(ReadFileBytes(disk / "game.bin"), m_contents[0].second);
}

TEST_F(DownloadTest, RefusedFileStopsWithItsCause) {
  AddGameFile("game.bin", 600000, true);
  // GameInfoDocument reads this address, so the launcher asks for a name the server was not given,
  // while size and digest stay those of game.bin.
  m_info.m_files[0]->m_strUrl = m_server.Host() + "/g/gone.bin";  // 404
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStopped", 30000));
  Event stopped = Named("downloadStopped").back();
  EXPECT_EQ(stopped.result, "2");
  EXPECT_EQ(stopped.data, "stopErr: 6");
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
}

// The probe is answered normally, so the download gets started, and the connections after it
// receive nothing. With a stall time of 1 in the settings file, the download must give up by
// itself with cause 7.
TEST_F(DownloadTest, HostThatNeverAnswersStopsAfterTheStallTime) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\r\nSTALLTIMEOUT=1\r\n"));
  ScriptedHttpServer silent;
  silent.AddResponse("HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n");  // the probe
  // Four silent answers are more than the two workers of the document need at first, which leaves
  // some for connections opened again.
  for (int i = 0; i < 4; ++i) silent.Add(ScriptedHttpServer::Script().Stall());
  AddGameFile("game.bin", 600000, true);
  m_info.m_files[0]->m_strUrl = silent.Host() + "/g/game.bin";
  StartDownload();
  ASSERT_TRUE(WaitFor("downloadStopped", 30000));
  EXPECT_EQ(Named("downloadStopped").back().data, "stopErr: 7");
  // The page went on getting its progress meanwhile.
  EXPECT_GE(Named("downloadProgress").size(), 3u);
  EXPECT_EQ(m_dlg->Downloads().Downloader().GetWorkerCount(), 0u);
}

TEST_F(DownloadTest, SpeedFallsToZeroSoonAfterTheHostGoesSilent) {
  // 600 KB over a second, then nothing: the page must see a stall at once,
  // not an average that fades over half a minute.
  AddGameFile("game.bin", 3 * kMiB, true);
  const std::string& content = m_contents[0].second;
  ScriptedHttpServer host;
  host.AddResponse("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) +
                   "\r\n\r\n");
  // The head promises the whole file, 3145728 bytes, but 600000 follow. The connection thus stays
  // open and waiting, which is a stall and not a broken transfer.
  std::string answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" +
                       std::to_string(content.size() - 1) + "/" + std::to_string(content.size()) +
                       "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" +
                       content.substr(0, 600000);
  std::vector<size_t> cuts;
  // Subtracting 600000 from the size gives the length of the head. The cuts lie 60000 bytes apart
  // behind it, nine in all, so ten pieces go out 100 ms apart, the first with the head in front.
  for (size_t at = answer.size() - 600000 + 60000; at < answer.size(); at += 60000)
    cuts.push_back(at);
  host.Add(ScriptedHttpServer::Script().SendSplit(answer, cuts, 100).Stall());
  m_info.m_files[0]->m_strUrl = host.Host() + "/g/game.bin";
  // One worker, because the host has a single answer with content to give.
  StartDownload("d1", false, 1);
  using Clock = std::chrono::steady_clock;
  // Lives outside the condition so that each progress event is looked at once, soon after it came.
  // The clock read there then stands for the event's arrival.
  size_t seen = 0;
  std::string lastSize;
  Clock::time_point lastGrowth{};
  int32_t fastest = 0;
  double zeroAfter = -1;
  ASSERT_TRUE(platform::RunUiLoopUntil(
      [&] {
        std::vector<Event> progress = Named("downloadProgress");
        for (; seen < progress.size(); ++seen) {
          const std::string& data = progress[seen].data;
          std::string size = data.substr(0, data.find(", totalSize"));
          int32_t speed = std::atoi(data.substr(data.find("speed:") + 6).c_str());
          if (size != lastSize) {
            lastSize = size;
            // A speed of 0 counts only after a higher one has been seen. The first progress events
            // report 0 as well, and would otherwise end the wait before any data flowed.
            lastGrowth = Clock::now();
          } else if (speed == 0 && fastest > 0) {
            zeroAfter = std::chrono::duration<double>(Clock::now() - lastGrowth).count();
            return true;
          }
          fastest = std::max(fastest, speed);
        }
        return false;
      },
      20000));
  EXPECT_GT(fastest, 100000);
  RecordProperty("seconds_to_zero", std::to_string(zeroAfter));
  EXPECT_LE(zeroAfter, 3.0);
  // The scripted host is a local object and is gone before TearDown closes the controller, so the
  // download is ended here first.
  ASSERT_TRUE(Dispatch("downloadStop", "x", {{"GID", "game-1"}}));
}

// The player's limit, as the page sets it with the registry commands.
void SetRateLimit(uint32_t kibPerSecond) {
  using namespace platform::registry;
  KeyHandle key = 0;
  ASSERT_EQ(CreateRegKey(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Vantexor", &key), kErrorSuccess);
  uint8_t data[4] = {static_cast<uint8_t>(kibPerSecond), static_cast<uint8_t>(kibPerSecond >> 8),
                     static_cast<uint8_t>(kibPerSecond >> 16),
                     static_cast<uint8_t>(kibPerSecond >> 24)};
  EXPECT_EQ(SetRegValue(key, "DownloadRateLimit", kRegDword, data, 4), kErrorSuccess);
  CloseRegKey(key);
}

// The file is served by nginx instead of the fixture's server, so m_info is filled by hand and
// m_contents stays empty. The same file is fetched twice, once under the limit throughout and once
// with the limit lifted on the way.
TEST_F(DownloadTest, RateLimitFromTheRegistryHoldsAndLiftsWhileRunning) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www;
  ASSERT_TRUE(platform::MakeDirectory(www / "g"));
  std::string content = PatternBytes(64 * kMiB, 21);
  ASSERT_TRUE(WriteFileBytes(www / "g/big.bin", content));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  auto file = std::make_unique<CGameFile>();
  file->m_strUrl = nginx.Host() + "/g/big.bin";
  file->m_strDigest = DigestOf(www / "g/big.bin");
  file->m_nSize = content.size();
  file->m_bExecute = 1;
  m_info.m_files.push_back(std::move(file));
  m_info.m_nTotalSize = content.size();
  using Clock = std::chrono::steady_clock;

  // 8 MiB/s: 64 MiB take 8 s, whatever the 8 connections could do.
  SetRateLimit(8192);
  StartDownload("d1", true, 8);
  ASSERT_TRUE(WaitFor("downloadStarted", 30000));
  // The clock starts with the started event, which leaves the preparation out of the measured
  // time. The bounds below come to 7.2 and 8.8 seconds.
  auto start = Clock::now();
  ASSERT_TRUE(WaitFor("downloadCompleted", 120000));
  double limited = std::chrono::duration<double>(Clock::now() - start).count();
  RecordProperty("seconds_at_8MiB", std::to_string(limited));
  EXPECT_GE(limited, 8 * 0.9);
  EXPECT_LE(limited, 8 * 1.1);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would try to print both 64 MiB strings on a
  // mismatch.
  EXPECT_TRUE(ReadFileBytes(m_folder + "/big.bin") == content);

  // Lifted two seconds in: the rest comes at full speed, within about a
  // second of the change (the limit would have needed six more seconds).
  m_window->m_browser.m_calls.clear();
  // Fresh again: big.bin lies complete in the folder, and without INIT=Y there might be nothing
  // left to time.
  StartDownload("d2", true, 8);
  ASSERT_TRUE(WaitFor("downloadStarted", 30000));
  start = Clock::now();
  platform::RunUiLoopUntil([] { return false; }, 2000);
  SetRateLimit(0);
  ASSERT_TRUE(WaitFor("downloadCompleted", 120000));
  double lifted = std::chrono::duration<double>(Clock::now() - start).count();
  RecordProperty("seconds_lifted_after_2s", std::to_string(lifted));
  // Two seconds at 8 MiB/s bring about 16 MiB. The other 48 MiB would take six more seconds under
  // the limit, eight in all, so staying below six shows that the change took effect during the
  // download.
  EXPECT_LT(lifted, 6.0);
  EXPECT_TRUE(ReadFileBytes(m_folder + "/big.bin") == content);
}

TEST_F(DownloadTest, SlowLinkShowsBytesLongBeforeARunFills) {
  AddGameFile("game.bin", 2 * kMiB, true);
  m_server.SetPieceSize(2048);
  m_server.SetPieceDelayUs(100000);  // 20 KB/s per connection
  auto start = std::chrono::steady_clock::now();
  StartDownload();
  ASSERT_TRUE(WaitForBytes());
  auto first = std::chrono::steady_clock::now() - start;
  std::printf(
      "first progress with bytes after %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first).count()));
  // Shown long before a 256 KiB run could fill (about 13 s at this rate).
  EXPECT_LT(m_server.BodyBytesSent(), 65536u);
  ASSERT_TRUE(Dispatch("downloadStop", "x", {{"GID", "game-1"}}));
}

TEST_F(DownloadTest, CommandsOutsideADownload) {
  // Stop with nothing running.
  ASSERT_TRUE(Dispatch("downloadStop", "s", {{"GID", "g"}}));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].result, "1");
  EXPECT_EQ(Events()[0].name, "downloadStopped");
  EXPECT_EQ(Events()[0].data, "");

  // Start: the request goes out and the launcher prepares; a stop then ends
  // it silently.
  ASSERT_TRUE(Dispatch("downloadStart", "d", {{"GID", "a%26b"}, {"INIT", "Yes"}}));
  EXPECT_EQ(m_dlg->State(), LauncherState::kPreparingDownload);
  ASSERT_TRUE(Dispatch("getStatus", "s1"));
  EXPECT_EQ(Named("getStatus").back().data, "{inProgress:\"Y\"}");
  EXPECT_TRUE(Traced("GID=a%26b"));
  // The count is taken after the status answer, so the comparison below shows that stopping a
  // preparation sends no event, unlike the stop with nothing running above.
  size_t before = Events().size();
  ASSERT_TRUE(Dispatch("downloadStop", "s2", {{"GID", "a%26b"}}));
  EXPECT_EQ(Events().size(), before);
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
  ASSERT_TRUE(Dispatch("getStatus", "s3"));
  EXPECT_EQ(Named("getStatus").back().data, "{inProgress:\"N\"}");

  // No folder and the chooser cancelled.
  m_dlg->Shared().downloadFolder = "";
  ASSERT_TRUE(Dispatch("downloadStart", "d2", {{"GID", "g"}, {"INIT", "N"}}));
  EXPECT_EQ(Named("downloadStarted").back().result, "2");
  EXPECT_EQ(m_dlg->State(), LauncherState::kReady);
}

TEST_F(DownloadTest, UserFileListOfEmptyMissingAndDamagedFolders) {
  ASSERT_TRUE(Dispatch("getUserFile", "1"));
  EXPECT_EQ(Named("getUserFile").back().result, "3");
  WriteFileBytes(m_folder + "/broken.bin.vantexo", "not a partial download");
  WriteFileBytes(m_folder + "/other.txt", "x");
  ASSERT_TRUE(Dispatch("getUserFile", "2"));
  EXPECT_EQ(Named("getUserFile").back().result, "0");
  EXPECT_EQ(Named("getUserFile").back().data, "{files:[\r\n]}");
  EXPECT_FALSE(platform::PathExists(m_folder + "/broken.bin.vantexo"));
  EXPECT_TRUE(platform::PathExists(m_folder + "/other.txt"));
  m_dlg->Shared().downloadFolder = m_dir / "nowhere";
  ASSERT_TRUE(Dispatch("getUserFile", "3"));
  EXPECT_EQ(Named("getUserFile").back().result, "2");
}

}  // namespace
