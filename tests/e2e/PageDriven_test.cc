// Downloads, extraction and reports end to end: the real binary against the
// demo portal on the test display, driven through the demo page by commands
// queued at the portal (its --remote-page). What the page received comes
// from the page's echo at the portal, what the session server and the log
// page received from the portal's lists, the files from the download folder.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "support/DemoPortal.h"
#include "support/LauncherProcess.h"
#include "support/PageEventLine.h"
#include "support/ProcessList.h"
#include "support/TempDir.h"
#include "support/TestProxy.h"
#include "support/UserFolders.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<PageEvent> PageEvents(DemoPortal& portal) {
  std::vector<PageEvent> events;
  std::string list = CurlRequest(portal.Url("/vantexor/pageevents.aspx")).body;
  for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos;
       start = end + 1) {
    events.push_back(PageEventFromLine(list.substr(start, end - start)));
  }
  return events;
}

std::vector<PageEvent> Named(const std::vector<PageEvent>& events, const std::string& name) {
  std::vector<PageEvent> out;
  for (const PageEvent& e : events) {
    if (e.event == name) out.push_back(e);
  }
  return out;
}

// A field of an event's data: name:"text" or name:number.
std::string Field(const std::string& data, const std::string& name) {
  std::smatch m;
  if (std::regex_search(data, m, std::regex("\\b" + name + ":\"([^\"]*)\""))) return m[1].str();
  if (std::regex_search(data, m, std::regex("\\b" + name + ":(-?\\d+)"))) return m[1].str();
  return "";
}

int64_t Number(const std::string& data, const std::string& name) {
  std::string text = Field(data, name);
  return text.empty() ? -1 : std::stoll(text);
}

bool PageCommand(DemoPortal& portal, const std::string& query) {
  return CurlRequest(portal.Url("/vantexor/pagecommands.aspx"), {"--data-binary", query}).status ==
         200;
}

// Waits until the page has received `nth` events named `name` (1 based) and
// returns the last of them; `tick` runs at every poll.
std::optional<PageEvent> WaitForEvent(DemoPortal& portal, LauncherProcess& launcher,
                                      const std::string& name, size_t nth, int timeoutMs,
                                      const std::function<void()>& tick = {}) {
  for (auto end = Clock::now() + std::chrono::milliseconds(timeoutMs); Clock::now() < end;) {
    std::vector<PageEvent> named = Named(PageEvents(portal), name);
    if (named.size() >= nth) return named[nth - 1];
    if (tick) tick();
    if (launcher.Process().Wait(200)) break;
  }
  return std::nullopt;
}

// The game's files as the portal announces them: URL path and length.
std::vector<std::pair<std::string, int64_t>> GameFiles(DemoPortal& portal, const std::string& gid) {
  std::string xml = CurlRequest(portal.Url("/vantexor/gameinfo.aspx?lang=en&GID=" + gid)).body;
  std::vector<std::pair<std::string, int64_t>> files;
  std::regex re("<file url=\"([^\"]*)\"[^>]* length=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator();
       ++it) {
    files.emplace_back((*it)[1].str(), std::stoll((*it)[2].str()));
  }
  return files;
}

// The files below `folder`, relative names, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      names.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class PageDriven : public ::testing::Test {
 protected:
  // Starts the portal with `args` and the launcher with its download folder
  // preset, and waits until the page is ready.
  void StartBoth(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.end(), {"--quiet", "--remote-page", "--sid=" + m_sid});
    ASSERT_TRUE(m_portal.Start(args));
    ASSERT_TRUE(std::filesystem::create_directories(m_folder));
    ASSERT_TRUE(m_launcher.PresetDownloadFolder(m_folder));
    ASSERT_TRUE(m_launcher.Start(m_portal, env));
    ASSERT_TRUE(
        WaitForListing(m_portal, m_launcher, "/vantexor/pageevents.aspx", "0\t\tinit\t\n", 60000))
        << m_launcher.Trace();
  }
  void CloseLauncher() {
    ASSERT_TRUE(PageCommand(m_portal, "CMD=appClose"));
    ASSERT_TRUE(m_launcher.Process().Wait(20000)) << m_launcher.Trace();
  }

  const std::string m_sid = "5e55104d0e4e11d2";
  DemoPortal m_portal;
  LauncherProcess m_launcher;
  std::string m_folder = m_launcher / "games";
};

// One game download stopped after its first progress, resumed, completed:
// the page events, the files, the session server's view and the reports.
TEST_F(PageDriven, StoppedDownloadResumesCompletesAndIsReported) {
  // Slow enough that the resumed download outlasts two session reports,
  // with its small files fetched several at once.
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--rate-limit=50000"}));
  const auto files = GameFiles(m_portal, "1002");
  ASSERT_EQ(7u, files.size());
  int64_t total = 0;
  for (const auto& file : files) total += file.second;

  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1002&INIT=Y"));
  for (size_t n = 1;; ++n) {
    auto progress = WaitForEvent(m_portal, m_launcher, "downloadProgress", n, 30000);
    ASSERT_TRUE(progress) << m_launcher.Trace();
    if (Number(progress->data, "currentSize") > 0) break;
  }
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStop&GID=1002"));
  auto stopped = WaitForEvent(m_portal, m_launcher, "downloadStopped", 1, 10000);
  ASSERT_TRUE(stopped) << m_launcher.Trace();
  EXPECT_EQ("0", stopped->result);
  EXPECT_EQ("1002", Field(stopped->data, "gid"));
  const int64_t stoppedAt = Number(stopped->data, "currentSize");
  EXPECT_GT(stoppedAt, 0);
  EXPECT_LT(stoppedAt, total);
  EXPECT_EQ(total, Number(stopped->data, "totalSize"));

  // What is on disk: the partial file is listed with its own folder.
  ASSERT_TRUE(PageCommand(m_portal, "CMD=getUserFile"));
  auto userFiles = WaitForEvent(m_portal, m_launcher, "getUserFile", 1, 10000);
  ASSERT_TRUE(userFiles);
  EXPECT_EQ("0", userFiles->result) << userFiles->data;
  EXPECT_NE(std::string::npos, userFiles->data.find("{path:\"" + m_folder + "/"))
      << userFiles->data;
  // On disk: the finished files whole, the partial ones as far as they got
  // (bytes that were on their way when the stop came included).
  int64_t onDiskBytes = 0;
  std::string listing;
  for (const std::string& name : FilesBelow(m_folder)) {
    listing +=
        name + " " + std::to_string(std::filesystem::file_size(m_folder + "/" + name)) + "\n";
    if (!name.ends_with(".vantexo")) {  // finished, under its final name or not yet
      onDiskBytes += static_cast<int64_t>(std::filesystem::file_size(m_folder + "/" + name));
    }
  }
  std::regex partial("currentSize:(\\d+)");
  for (auto it = std::sregex_iterator(userFiles->data.begin(), userFiles->data.end(), partial);
       it != std::sregex_iterator(); ++it) {
    onDiskBytes += std::stoll((*it)[1].str());
  }
  EXPECT_GE(onDiskBytes, stoppedAt) << listing << userFiles->data;

  // Resumed: it starts from what the stop left, then reports about every
  // 200 ms until it completes; the session server sees its reports.
  const size_t progressBefore = Named(PageEvents(m_portal), "downloadProgress").size();
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1002&INIT=N"));
  auto started = WaitForEvent(m_portal, m_launcher, "downloadStarted", 2, 30000);
  ASSERT_TRUE(started) << m_launcher.Trace();
  const auto resumedAt = Clock::now();
  std::vector<Clock::time_point> speedSeen;
  auto watchSession = [&] {
    std::string session = CurlRequest(m_portal.Url("/vantexor/session.aspx")).body;
    size_t lastConnect = session.rfind("connect ");
    int speeds =
        lastConnect == std::string::npos ? 0 : Count(session.substr(lastConnect), "\nspeed ");
    while (static_cast<int>(speedSeen.size()) < speeds) speedSeen.push_back(Clock::now());
  };
  auto completed = WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 90000, watchSession);
  ASSERT_TRUE(completed) << m_launcher.Trace();
  const auto ran = Clock::now() - resumedAt;
  EXPECT_EQ("0", started->result);
  EXPECT_EQ("1002", Field(started->data, "gid"));
  EXPECT_EQ(onDiskBytes, Number(started->data, "currentSize")) << listing << userFiles->data;
  EXPECT_EQ(total, Number(started->data, "totalSize"));

  std::vector<PageEvent> progress = Named(PageEvents(m_portal), "downloadProgress");
  progress.erase(progress.begin(), progress.begin() + static_cast<std::ptrdiff_t>(progressBefore));
  int64_t last = onDiskBytes, fastest = 0;
  for (const PageEvent& e : progress) {
    EXPECT_EQ("0", e.result);
    EXPECT_EQ(total, Number(e.data, "totalSize"));
    EXPECT_GE(Number(e.data, "currentSize"), last) << e.data;
    last = Number(e.data, "currentSize");
    EXPECT_GE(Number(e.data, "speed"), 0) << e.data;
    fastest = std::max(fastest, Number(e.data, "speed"));
  }
  EXPECT_EQ(total, last);
  EXPECT_GT(fastest, 0);
  // One progress event a timer tick of 200 ms, give or take the loop's load.
  const double ticks = std::chrono::duration<double, std::milli>(ran).count() / 200;
  EXPECT_GT(static_cast<double>(progress.size()), ticks * 0.5) << progress.size() << " events";
  EXPECT_LT(static_cast<double>(progress.size()), ticks * 1.5 + 5) << progress.size() << " events";

  EXPECT_EQ("0", completed->result);
  EXPECT_EQ("1002", Field(completed->data, "gid"));
  const std::string exe = Field(completed->data, "executablePath");
  EXPECT_EQ(0u, exe.rfind(m_folder + "/", 0)) << exe;
  EXPECT_TRUE(exe.ends_with("/play.sh")) << exe;

  // Every file in the folder, byte for byte what the portal serves (asked
  // of a portal without a rate limit: they serve the same bytes), and no
  // download state left behind.
  DemoPortal reference;
  ASSERT_TRUE(reference.Start({"--quiet"}));
  std::vector<std::string> onDisk = FilesBelow(m_folder);
  EXPECT_EQ(files.size(), onDisk.size()) << ::testing::PrintToString(onDisk);
  for (const auto& [url, length] : files) {
    // Each file lands in the download folder under its URL's last name.
    std::string name = url.substr(url.rfind('/') + 1);
    std::string path = m_folder + "/" + name;
    ASSERT_TRUE(std::filesystem::exists(path))
        << name << " in " << ::testing::PrintToString(onDisk);
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(static_cast<size_t>(length), bytes.size()) << name;
    EXPECT_TRUE(bytes == CurlRequest(reference.Url(url)).body) << name;
  }
  EXPECT_EQ(std::string::npos, ::testing::PrintToString(onDisk).find(".vantexo"));

  std::string session = CurlRequest(m_portal.Url("/vantexor/session.aspx")).body;
  const std::string connect =
      "connect MID=1000001 SIDLEN=" + std::to_string(m_sid.size()) + " GID=1002 ADDR=127.0.0.1 ";
  EXPECT_LE(1, Count(session, connect)) << session;
  EXPECT_EQ(0, Count(session, "\nstop")) << session;
  ASSERT_GE(speedSeen.size(), 2u) << "the resumed download was too short for two reports\n"
                                  << session;
  EXPECT_GE(speedSeen[1] - speedSeen[0], std::chrono::milliseconds(9000)) << session;

  // The two download reports, then the close report.
  CloseLauncher();
  std::string reports = CurlRequest(m_portal.Url("/vantexor/Log.aspx")).body;
  const std::string head = "MID=1000001&SID=" + m_sid + "&GID=1002&VER=";
  std::smatch m;
  EXPECT_TRUE(std::regex_search(reports, std::regex(head + "[0-9,]+&TYPE=D&STYPE=S&BSIZE=0&ESIZE=" +
                                                    std::to_string(stoppedAt) + "&ETIME=\\d+\n")))
      << reports;
  ASSERT_TRUE(std::regex_search(
      reports, m,
      std::regex(head + "[0-9,]+&TYPE=D&STYPE=C&BSIZE=" + std::to_string(onDiskBytes) +
                 "&ESIZE=" + std::to_string(total) + "&ETIME=(\\d+)\n")))
      << reports;
  const int64_t ranSeconds = std::chrono::duration_cast<std::chrono::seconds>(ran).count();
  EXPECT_LE(std::abs(std::stoll(m[1].str()) - ranSeconds), 2) << reports;
  ASSERT_TRUE(std::regex_search(reports, m,
                                std::regex("MID=1000001&SID=" + m_sid +
                                           "&GID=[^&]*&VER=[0-9,]+"
                                           "&TYPE=A&ETIME=(\\d+)&USERENV=OS:[^%\n]+%0D%0A"
                                           "OSLANG:\\d+%0D%0ACPU:[^%\n]*%0D%0AMEMORY:[1-9]\\d*"
                                           "%0D%0AIEVER:\\d+\\.\\d+\\.\\d+\n")))
      << reports;
  EXPECT_GE(std::stoll(m[1].str()), ranSeconds) << "ETIME counts from the start-up";
}

// A downloaded archive unpacked through the page: started with the total,
// progress, completed, and the entries in the destination.
TEST_F(PageDriven, DownloadedArchiveIsExtracted) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({}));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1003&INIT=Y"));
  auto completed = WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 30000);
  ASSERT_TRUE(completed) << m_launcher.Trace();
  std::vector<std::string> onDisk = FilesBelow(m_folder);
  ASSERT_EQ(1u, onDisk.size()) << ::testing::PrintToString(onDisk);
  const std::string archive = m_folder + "/" + onDisk[0];
  EXPECT_TRUE(archive.ends_with("archive-quest.zip")) << archive;

  const std::string destination = m_launcher / "unpacked";
  ASSERT_TRUE(PageCommand(m_portal, "CMD=appExtractFile&FILE=" + archive + "&PATH=" + destination));
  auto done = WaitForEvent(m_portal, m_launcher, "appExtractFileCompleted", 1, 30000);
  ASSERT_TRUE(done) << m_launcher.Trace();
  EXPECT_EQ("0", done->result);
  EXPECT_EQ("", done->data);

  std::vector<PageEvent> events = PageEvents(m_portal);
  std::vector<PageEvent> started = Named(events, "appExtractFileStarted");
  std::vector<PageEvent> progress = Named(events, "appExtractFileProgress");
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ("0", started[0].result);
  EXPECT_EQ(done->id, started[0].id);
  std::smatch m;
  // The sizes are read when the launcher handles the job's message, so a
  // quick job may be further on than 0 already.
  ASSERT_TRUE(
      std::regex_match(started[0].data, m, std::regex("currentSize:(\\d+), totalSize:(\\d+)")))
      << started[0].data;
  const int64_t total = std::stoll(m[2].str());
  EXPECT_LE(std::stoll(m[1].str()), total);
  EXPECT_FALSE(progress.empty());
  for (const PageEvent& e : progress) {
    EXPECT_EQ(done->id, e.id);
    EXPECT_TRUE(std::regex_match(e.data, m, std::regex("currentSize:(\\d+), totalSize:(\\d+)")))
        << e.data;
    EXPECT_LE(std::stoll(m[1].str()), total);
    EXPECT_EQ(total, std::stoll(m[2].str()));
  }
  EXPECT_EQ(0u, Named(events, "appExtractFileStopped").size());

  int64_t written = 0;
  for (const std::string& name : FilesBelow(destination)) {
    written += static_cast<int64_t>(std::filesystem::file_size(destination + "/" + name));
  }
  EXPECT_EQ(total, written);
  EXPECT_EQ("Demo archive of the Vantexor portal.\n", ReadFileBytes(destination + "/readme.txt"));
  EXPECT_EQ(300000u, ReadFileBytes(destination + "/data/level1.map").size());
  struct stat script {};
  ASSERT_EQ(0, ::stat((destination + "/bin/start.sh").c_str(), &script));
  EXPECT_EQ(0755u, script.st_mode & 0777);
}

// A portal that sends every body in chunks (HEAD then tells no length), or
// ends every body by closing the connection: the start-up's documents, the
// page and the picture, the game information and the files all come
// through, and a game with a file of no bytes and names with blanks and
// "#" installs.
class PageDrivenFraming : public PageDriven, public ::testing::WithParamInterface<const char*> {};

TEST_P(PageDrivenFraming, PortalStartsAndGameWithOddFilesInstalls) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({std::string("--body-framing=") + GetParam()}));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1005&INIT=N"));
  auto completed = WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 60000);
  ASSERT_TRUE(completed) << m_launcher.Trace();
  EXPECT_EQ(FilesBelow(m_folder),
            (std::vector<std::string>{"a b#c.dat", "empty.cfg", "run me.sh"}));
  EXPECT_EQ(std::filesystem::file_size(m_folder + "/a b#c.dat"), 1500000u);
  EXPECT_EQ(std::filesystem::file_size(m_folder + "/empty.cfg"), 0u);
  EXPECT_NE(completed->data.find("run me.sh"), std::string::npos) << completed->data;
  CloseLauncher();
}

INSTANTIATE_TEST_SUITE_P(Bodies, PageDrivenFraming, ::testing::Values("chunked", "close"));

// The session server telling the launcher to stop: the page learns it with
// its own result, and the log server gets no download report.
TEST_F(PageDriven, DownloadStoppedByTheSessionServerSendsNoDownloadReport) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--rate-limit=150000", "--session-stop-after=1"}));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1002&INIT=Y"));
  auto stopped = WaitForEvent(m_portal, m_launcher, "downloadStopped", 1, 30000);
  ASSERT_TRUE(stopped) << m_launcher.Trace();
  EXPECT_EQ("10000", stopped->result);
  EXPECT_EQ("{gid:\"1002\"}", stopped->data);
  EXPECT_EQ(0u, Named(PageEvents(m_portal), "downloadCompleted").size());
  EXPECT_LE(1, Count(CurlRequest(m_portal.Url("/vantexor/session.aspx")).body, "\nstop\n"));

  // Reports go out one after the other: once the close report is in, a
  // download report would have been too.
  CloseLauncher();
  std::string reports = CurlRequest(m_portal.Url("/vantexor/Log.aspx")).body;
  EXPECT_EQ(1, Count(reports, "&TYPE=A&")) << reports;
  EXPECT_EQ(0, Count(reports, "&TYPE=D&")) << reports;
}

// The player's game survives downloads that do not finish, stopped from the
// page or killed with the launcher, and the downloaded program runs.
TEST_F(PageDriven, InstalledGameSurvivesAStopAndAKillAndTheNewProgramRuns) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--rate-limit=400000", "--large-size=25165824"}));
  // An older version of Big World is installed.
  const std::string program = m_folder + "/bigworld.sh", data = m_folder + "/bigworld.pak";
  const std::string oldProgram = "#!/bin/sh\necho old > \"$0.ran\"\n";
  const std::string oldData = PatternBytes(3 * 1048576, 99);
  ASSERT_TRUE(WriteFileBytes(program, oldProgram));
  ASSERT_EQ(0, ::chmod(program.c_str(), 0755));
  ASSERT_TRUE(WriteFileBytes(data, oldData));
  auto expectInstalled = [&](const char* when) {
    EXPECT_TRUE(ReadFileBytes(program) == oldProgram) << when;
    EXPECT_TRUE(ReadFileBytes(data) == oldData) << when;
    // The small program may be finished before the large file: its new
    // copy then waits under the finished name, but the installed one never
    // moves there.
    EXPECT_TRUE(!std::filesystem::exists(program + ".vantexo2") ||
                ReadFileBytes(program + ".vantexo2") != oldProgram)
        << when;
  };
  auto waitHalfWay = [&](LauncherProcess& launcher) {
    for (size_t n = Named(PageEvents(m_portal), "downloadProgress").size() + 1;; ++n) {
      auto progress = WaitForEvent(m_portal, launcher, "downloadProgress", n, 60000);
      ASSERT_TRUE(progress) << launcher.Trace();
      if (Number(progress->data, "currentSize") > 6 * 1048576) return;
    }
  };
  auto runs = [&](LauncherProcess& launcher, size_t nth, const std::string& marker) {
    std::filesystem::remove(program + ".ran");
    ASSERT_TRUE(PageCommand(m_portal, "CMD=appExecute&PATH=" + program));
    auto answer = WaitForEvent(m_portal, launcher, "appExecute", nth, 10000);
    ASSERT_TRUE(answer) << launcher.Trace();
    EXPECT_EQ("0", answer->result) << launcher.Trace();
    for (auto end = Clock::now() + std::chrono::seconds(20);
         ReadFileBytes(program + ".ran").find(marker) == std::string::npos && Clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(std::string::npos, ReadFileBytes(program + ".ran").find(marker)) << launcher.Trace();
  };

  // A fresh start stopped half-way: the installed files never moved.
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=Y"));
  ASSERT_NO_FATAL_FAILURE(waitHalfWay(m_launcher));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStop&GID=1001"));
  auto stopped = WaitForEvent(m_portal, m_launcher, "downloadStopped", 1, 20000);
  ASSERT_TRUE(stopped) << m_launcher.Trace();
  EXPECT_EQ("0", stopped->result);
  expectInstalled("after a stop");
  ASSERT_NO_FATAL_FAILURE(runs(m_launcher, 1, "old"));

  // Resumed (the older files do not match), the launcher killed half-way:
  // the installed files are still in place.
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=N"));
  ASSERT_NO_FATAL_FAILURE(waitHalfWay(m_launcher));
  m_launcher.Process().Signal(SIGKILL);
  ASSERT_TRUE(m_launcher.Process().Wait(10000));
  expectInstalled("after a kill");

  // The next launcher's download leaves them there when it does not finish.
  LauncherProcess next;
  ASSERT_TRUE(next.PresetDownloadFolder(m_folder));
  ASSERT_TRUE(next.Start(m_portal));
  ASSERT_TRUE(WaitForEvent(m_portal, next, "init", 2, 60000)) << next.Trace();
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=N"));
  ASSERT_TRUE(WaitForEvent(m_portal, next, "downloadStarted", 3, 30000)) << next.Trace();
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStop&GID=1001"));
  stopped = WaitForEvent(m_portal, next, "downloadStopped", 2, 20000);
  ASSERT_TRUE(stopped) << next.Trace();
  EXPECT_EQ("0", stopped->result) << stopped->data;
  expectInstalled("after a kill and a stopped start");
  ASSERT_NO_FATAL_FAILURE(runs(next, 2, "old"));

  // Completed: the new version replaces the old one and runs at once.
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=N"));
  auto completed = WaitForEvent(m_portal, next, "downloadCompleted", 1, 120000);
  ASSERT_TRUE(completed) << next.Trace();
  EXPECT_EQ(program, Field(completed->data, "executablePath"));
  DemoPortal reference;
  ASSERT_TRUE(reference.Start({"--quiet", "--large-size=25165824"}));
  for (const auto& [url, length] : GameFiles(reference, "1001")) {
    std::string path = m_folder + "/" + url.substr(url.rfind('/') + 1);
    EXPECT_TRUE(ReadFileBytes(path) == CurlRequest(reference.Url(url)).body) << path;
  }
  ASSERT_NO_FATAL_FAILURE(runs(next, 3, "Big World is running"));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=appClose"));
  ASSERT_TRUE(next.Process().Wait(20000)) << next.Trace();
}

// The page's web process killed during a download: the launcher loads the
// page again at once, the new page hears the download's progress, and the
// download completes; the third kill within a minute ends the launcher as a
// launcher page that cannot load does (the message, report 401, status 3).
TEST_F(PageDriven, PageComesBackAfterItsWebProcessIsKilledAndTheThirdKillInAMinuteEndsIt) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--rate-limit=60000", "--large-size=6000000"}));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=Y"));
  ASSERT_TRUE(WaitForEvent(m_portal, m_launcher, "downloadProgress", 1, 30000))
      << m_launcher.Trace();
  auto killPage = [this] {
    int pid = FindChildProcess(m_launcher.Process().Pid(), "WebKitWebProcess");
    return pid != 0 && ::kill(pid, SIGKILL) == 0;
  };

  Clock::time_point firstKill;
  for (size_t kill = 1; kill <= 2; ++kill) {
    ASSERT_TRUE(killPage()) << kill;
    const auto killedAt = Clock::now();
    if (kill == 1) firstKill = killedAt;
    // Back: the new page gets its "init" and then the download's progress.
    size_t initAt = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::vector<PageEvent> events = PageEvents(m_portal);
          for (size_t i = 0, inits = 0; i < events.size(); ++i) {
            if (events[i].event == "init" && ++inits == kill + 1) initAt = i;
          }
          return initAt != 0;
        },
        10000))
        << m_launcher.Trace();
    const auto back = Clock::now() - killedAt;
    std::printf(
        "page back %lld ms after kill %zu\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(back).count()),
        kill);
    EXPECT_LT(back, std::chrono::seconds(2)) << kill;
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::vector<PageEvent> events = PageEvents(m_portal);
          return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(initAt), events.end(),
                             [](const PageEvent& e) {
                               return e.event == "downloadProgress" &&
                                      Number(e.data, "currentSize") > 0;
                             });
        },
        5000))
        << kill << "\n"
        << m_launcher.Trace();
  }
  auto completed = WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 40000);
  ASSERT_TRUE(completed) << m_launcher.Trace();
  EXPECT_EQ("0", completed->result);
  EXPECT_EQ(6000000, static_cast<int64_t>(std::filesystem::file_size(m_folder + "/bigworld.pak")));
  EXPECT_EQ(2, Count(m_launcher.Trace(), "CExplorer2 web process crashed"));

  ASSERT_LT(Clock::now() - firstKill, std::chrono::seconds(55)) << "a minute has passed";
  ASSERT_TRUE(killPage());
  ASSERT_TRUE(m_launcher.Process().Wait(30000)) << m_launcher.Trace();
  const std::string trace = m_launcher.Trace();
  EXPECT_NE(std::string::npos, trace.find("message box: Sorry, we're experiencing difficulties"));
  EXPECT_NE(std::string::npos, trace.find("CVantexorDlg::ReportError(401)")) << trace;
  EXPECT_NE(std::string::npos,
            CurlRequest(m_portal.Url("/vantexor/Log.aspx")).body.find("&TYPE=E&ETYPE=401&"));
  EXPECT_EQ(3, m_launcher.Process().ExitCode());
}

// The portal switches a game to its version 2: the update fetches only the
// changed blocks (the portal's count), also when the launcher is killed in
// the middle of it and a new one finishes it, and the new program runs.
TEST_F(PageDriven, UpdateFetchesOnlyTheChangedBlocksAlsoAfterAKill) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--large-size=8388608"}));
  auto served = [&](bool reset) {
    std::string text =
        CurlRequest(m_portal.Url(std::string("/vantexor/served.aspx") + (reset ? "?reset=1" : "")))
            .body;
    return std::stoull(text.substr(text.find("bytes ") + 6));
  };
  auto files = [&](const std::string& gid) {
    std::vector<std::pair<std::string, std::string>> out;  // path, content
    for (const auto& [url, length] : GameFiles(m_portal, gid))
      out.emplace_back(m_folder + "/" + url.substr(url.rfind('/') + 1),
                       CurlRequest(m_portal.Url(url)).body);
    return out;
  };
  auto install = [&](const std::string& gid, size_t nth) {
    ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=" + gid + "&INIT=N"));
    auto completed = WaitForEvent(m_portal, m_launcher, "downloadCompleted", nth, 120000);
    ASSERT_TRUE(completed) << m_launcher.Trace();
  };
  auto expectFiles = [](const std::vector<std::pair<std::string, std::string>>& expected,
                        const char* when) {
    for (const auto& [path, content] : expected)
      EXPECT_TRUE(ReadFileBytes(path) == content) << path << " " << when;
  };
  // What a version 2 changes: three runs of at most 64 KiB per file (17
  // blocks each) and the script; and each file's signature.
  auto deltaBound = [](const std::vector<std::pair<std::string, std::string>>& v2) {
    uint64_t bound = 0;
    for (const auto& [path, content] : v2)
      bound += std::min<uint64_t>(content.size(), 3 * 17 * 4096 + 4096) + 32 +
               (content.size() + 4095) / 4096 * 12;
    return bound;
  };

  // Small Pieces: version 1 installed, version 2 fetched by its blocks.
  ASSERT_NO_FATAL_FAILURE(install("1002", 1));
  expectFiles(files("1002"), "version 1");
  ASSERT_EQ(200, CurlRequest(m_portal.Url("/vantexor/version.aspx?GID=1002&v=2")).status);
  auto v2 = files("1002");
  served(true);
  ASSERT_NO_FATAL_FAILURE(install("1002", 2));
  expectFiles(v2, "version 2");
  EXPECT_LE(served(false), deltaBound(v2));
  auto started = Named(PageEvents(m_portal), "downloadStarted");
  ASSERT_EQ(2u, started.size());
  // The reused bytes count as found.
  EXPECT_GE(Number(started[1].data, "currentSize"),
            Number(started[1].data, "totalSize") - static_cast<int64_t>(deltaBound(v2)));

  // Big World: its update killed in the middle, finished by a new launcher.
  ASSERT_NO_FATAL_FAILURE(install("1001", 3));
  auto v1 = files("1001");
  ASSERT_EQ(200, CurlRequest(m_portal.Url("/vantexor/version.aspx?GID=1001&v=2")).status);
  v2 = files("1001");
  ASSERT_EQ(200,
            CurlRequest(m_portal.Url("/vantexor/version.aspx?GID=1001&v=2&rate=16000")).status);
  served(true);
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=N"));
  ASSERT_TRUE(WaitForEvent(m_portal, m_launcher, "downloadStarted", 4, 60000))
      << m_launcher.Trace();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  m_launcher.Process().Signal(SIGKILL);
  ASSERT_TRUE(m_launcher.Process().Wait(10000));
  expectFiles(v1, "after the kill");
  EXPECT_TRUE(std::filesystem::exists(m_folder + "/bigworld.pak.vantexo"))
      << m_launcher.Trace();  // killed mid-update
  ASSERT_EQ(200, CurlRequest(m_portal.Url("/vantexor/version.aspx?GID=1001&v=2&rate=0")).status);

  LauncherProcess next;
  ASSERT_TRUE(next.PresetDownloadFolder(m_folder));
  ASSERT_TRUE(next.Start(m_portal));
  ASSERT_TRUE(WaitForEvent(m_portal, next, "init", 2, 60000)) << next.Trace();
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1001&INIT=N"));
  auto completed = WaitForEvent(m_portal, next, "downloadCompleted", 4, 120000);
  ASSERT_TRUE(completed) << next.Trace();
  expectFiles(v2, "after the new start");
  // The changed blocks and the signatures of both runs, and at most about
  // two seconds of each connection's transfer lost to the kill.
  EXPECT_LE(served(false), 2 * deltaBound(v2) + 8 * 2 * 16000);
  const std::string program = Field(completed->data, "executablePath");
  ASSERT_TRUE(PageCommand(m_portal, "CMD=appExecute&PATH=" + program));
  ASSERT_TRUE(WaitForEvent(m_portal, next, "appExecute", 1, 10000)) << next.Trace();
  for (auto end = Clock::now() + std::chrono::seconds(20);
       ReadFileBytes(program + ".ran").find("version 2") == std::string::npos &&
       Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(std::string::npos,
            ReadFileBytes(program + ".ran").find("Big World (version 2) is running"));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=appClose"));
  ASSERT_TRUE(next.Process().Wait(20000)) << next.Trace();
}

}  // namespace

// The whole road over HTTPS: start page, configuration, image, launcher
// page, a download and the reports, from a portal with its own CA that the
// launcher trusts through CAFILE.
TEST_F(PageDriven, HttpsPortalServesEverythingOverTls) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--tls"}));
  ASSERT_EQ(0u, m_portal.Server().rfind("https://127.0.0.1:", 0)) << m_portal.Server();
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1003&INIT=Y"));
  auto completed = WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 60000);
  ASSERT_TRUE(completed) << m_launcher.Trace();
  EXPECT_EQ("0", completed->result);
  std::vector<std::string> onDisk = FilesBelow(m_folder);
  ASSERT_EQ(1u, onDisk.size());
  EXPECT_EQ(ReadFileBytes(m_folder + "/" + onDisk[0]),
            CurlRequest(m_portal.Url("/vantexor/files/1003/archive-quest.zip")).body);
  CloseLauncher();
  std::string reports = CurlRequest(m_portal.Url("/vantexor/Log.aspx")).body;
  EXPECT_EQ(1, Count(reports, "&TYPE=D&STYPE=C&")) << reports;
  EXPECT_EQ(1, Count(reports, "&TYPE=A&")) << reports;
  const std::string trace = m_launcher.Trace();
  for (const char* address : {"Navigate(https://", "RequestHttp(https://"}) {
    EXPECT_NE(std::string::npos, trace.find(address)) << address;
  }
  EXPECT_EQ(std::string::npos, trace.find("http://")) << "nothing went in the clear";
  EXPECT_EQ(std::string::npos, trace.find("tls err"));
}

// Without the portal's CA the browser refuses the start page: each try ends
// at once with the reason in the trace, and the third ends the run well
// before the 120-second watchdog.
TEST_F(PageDriven, UntrustedHttpsPortalEndsTheStartUpWithoutWaiting) {
  ASSERT_TRUE(m_portal.Start({"--quiet", "--tls"}));
  m_launcher.LeaveOutCaFile();
  const auto started = Clock::now();
  ASSERT_TRUE(m_launcher.Start(m_portal));
  ASSERT_TRUE(m_launcher.Process().Wait(90000)) << m_launcher.Trace();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(90));
  const std::string trace = m_launcher.Trace();
  EXPECT_LE(1, Count(trace, "CExplorer2 network TLS error unknown issuer for https://")) << trace;
  EXPECT_EQ(0, Count(trace, "OnHttpXmlConfig")) << trace;
}

// The launcher's own requests and the browser's go through the proxies of
// the environment; no_proxy sends them past.
TEST_F(PageDriven, DocumentsAndDownloadsGoThroughTheProxy) {
  TestProxy proxy("Basic dXNlcjpwQHNz");  // user:p@ss, from the proxy URL
  const std::string setting = "http://user:p%40ss@127.0.0.1:" + std::to_string(proxy.Port());
  ASSERT_NO_FATAL_FAILURE(StartBoth({}, {"http_proxy=" + setting}));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1003&INIT=Y"));
  ASSERT_TRUE(WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 60000))
      << m_launcher.Trace();
  CloseLauncher();
  std::string heads;
  for (const std::string& head : proxy.Heads()) heads += head.substr(0, head.find("\r\n")) + "\n";
  const std::string origin = "http://" + m_portal.Server();
  for (const std::string& line :
       {"GET " + origin + "/vantexor/start.aspx", "GET " + origin + "/vantexor/config.aspx?",
        "GET " + origin + "/vantexor/images/skin.bmp", "GET " + origin + "/vantexor/launcher/",
        "GET " + origin + "/vantexor/gameinfo.aspx?", "GET " + origin + "/vantexor/files/1003/",
        "POST " + origin + "/vantexor/Log.aspx"}) {
    EXPECT_NE(std::string::npos, heads.find(line)) << line << "\n" << heads;
  }
}

TEST_F(PageDriven, HttpsThroughTheProxyUsesConnectAndNoProxyBypassesIt) {
  TestProxy proxy;
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--tls"}, {"https_proxy=" + proxy.Url()}));
  ASSERT_TRUE(PageCommand(m_portal, "CMD=downloadStart&GID=1003&INIT=Y"));
  ASSERT_TRUE(WaitForEvent(m_portal, m_launcher, "downloadCompleted", 1, 60000))
      << m_launcher.Trace();
  CloseLauncher();
  const std::string authority = m_portal.Server().substr(8);
  int tunnels = 0;
  for (const std::string& head : proxy.Heads()) {
    EXPECT_EQ(0u, head.rfind("CONNECT " + authority + " HTTP/1.1\r\n", 0)) << head;
    ++tunnels;
  }
  EXPECT_GE(tunnels, 3);  // the browser, the work thread, the download workers

  TestProxy unused;
  DemoPortal other;
  ASSERT_TRUE(other.Start({"--quiet", "--remote-page", "--tls"}));
  LauncherProcess direct;
  ASSERT_TRUE(direct.Start(other, {"https_proxy=" + unused.Url(), "no_proxy=localhost,127.0.0.1"}));
  ASSERT_TRUE(WaitForListing(other, direct, "/vantexor/pageevents.aspx", "0\t\tinit\t\n", 60000))
      << direct.Trace();
  EXPECT_TRUE(unused.Heads().empty());
}

// The library tab as a player uses it: two games installed one after the
// other from its queue (the page starts the second on "downloadCompleted"),
// the speed limit written where the downloader reads it, the free space
// asked for before each download.
TEST_F(PageDriven, LibraryQueueStartsTheNextGameWhenOneCompletes) {
  ASSERT_NO_FATAL_FAILURE(StartBoth({"--rate-limit=100000"}));
  // The library asks for the free space as it starts.
  ASSERT_TRUE(WaitForEvent(m_portal, m_launcher, "getDiskSpace", 1, 10000));
  EXPECT_EQ("0", Named(PageEvents(m_portal), "getDiskSpace")[0].result);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the cards are drawn

  ASSERT_TRUE(PageCommand(m_portal, "SET=#rateLimit&VALUE=20480"));
  auto limit = WaitForEvent(m_portal, m_launcher, "appRegCreateValue", 1, 10000);
  ASSERT_TRUE(limit);
  EXPECT_EQ("0", limit->result);

  ASSERT_TRUE(PageCommand(m_portal, "CLICK=.card[data-gid='1002'] button.main"));
  ASSERT_TRUE(WaitForEvent(m_portal, m_launcher, "downloadStarted", 1, 20000));
  ASSERT_TRUE(PageCommand(m_portal, "CLICK=.card[data-gid='1003'] button.main"));
  auto second = WaitForEvent(m_portal, m_launcher, "downloadCompleted", 2, 60000);
  ASSERT_TRUE(second) << m_launcher.Trace();

  std::vector<PageEvent> events = PageEvents(m_portal);
  std::vector<std::string> order;
  for (const PageEvent& e : events) {
    if (e.event == "downloadStarted" || e.event == "downloadCompleted" ||
        e.event == "getDiskSpace") {
      order.push_back(e.event + " " + Field(e.data, "gid"));
    }
  }
  // The first download is the only one the launcher saw until it ended.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "getDiskSpace ", "getDiskSpace ", "downloadStarted 1002",
                       "downloadCompleted 1002", "getDiskSpace ", "getDiskSpace ",
                       "downloadStarted 1003", "downloadCompleted 1003", "getDiskSpace "}));
  for (const PageEvent& e : Named(events, "downloadStarted")) EXPECT_EQ("0", e.result);
  EXPECT_TRUE(std::filesystem::exists(m_folder + "/archive-quest.zip"));
  EXPECT_TRUE(std::filesystem::exists(m_folder + "/play.sh"));

  ChildProcess reg;
  ASSERT_TRUE(reg.Start({VANTEXOR_REG_TOOL, "get", "HKEY_CURRENT_USER\\SOFTWARE\\Vantexo\\Vantexor",
                         "DownloadRateLimit"},
                        UserFolderEnvironment(m_launcher / "")));
  ASSERT_TRUE(reg.Wait(10000));
  EXPECT_NE(reg.Out().find("20480"), std::string::npos) << reg.Out() << reg.Err();
  CloseLauncher();
}
