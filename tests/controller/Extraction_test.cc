#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "base/Settings.h"
#include "controller/CVantexorDlg.h"
#include "controller/ExtractionSession.h"
#include "platform/archive.h"
#include "support/FileLease.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

using Event = std::array<std::string, 4>;

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    m_dlg = NewHeadlessController(m_window);
    ListenOnPage(*m_dlg, m_window->m_browser, "onAppEvent");
  }
  void TearDown() override {
    m_dlg.reset();
    SetSettingsPathForTests("");
  }

  std::string Archive(const std::string& name, const std::vector<ZipFixtureEntry>& entries) {
    std::string path = m_dir / name;
    EXPECT_TRUE(WriteFileBytes(path, BuildZip(entries)));
    return path;
  }
  bool Dispatch(const std::string& id, const std::string& file, const std::string& path) {
    std::map<std::string, std::string> params{{"FILE", file}, {"PATH", path}};
    return m_dlg->Commands().Dispatch("appExtractFile", id,
                                      [&](const std::string& name) -> std::optional<std::string> {
                                        auto it = params.find(name);
                                        if (it == params.end()) return std::nullopt;
                                        return it->second;
                                      });
  }
  std::vector<Event> Events() const {
    std::vector<Event> events;
    for (const auto& call : m_window->m_browser.m_calls) {
      EXPECT_EQ(call.function, "onAppEvent");
      events.push_back(call.args);
    }
    return events;
  }
  // Pumps the loop until the job's worker has ended and its messages are in.
  void RunJob() {
    CExtrZip& job = m_dlg->Extraction().Job();
    platform::RunUiLoopUntil([&] { return !job.IsAlive(); }, 20000);
    platform::RunUiLoopUntil([] { return false; }, 50);
  }

  TempDir m_dir;
  std::string m_dest = m_dir / "dest";
  // Not owned here; filled by NewHeadless and used only while m_dlg lives.
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(ExtractionTest, EmptyArchiveStartsAtZeroAndCompletes) {
  ASSERT_TRUE(Dispatch("7", Archive("empty.zip", {}), m_dest));
  RunJob();
  EXPECT_EQ(Events(),
            (std::vector<Event>{{"0", "7", "appExtractFileStarted", "currentSize:0, totalSize:0"},
                                {"0", "7", "appExtractFileCompleted", ""}}));
}

TEST_F(ExtractionTest, OnlyBarsAnswersTwoAndLeavesTheEarlierJobAlone) {
  ASSERT_TRUE(Dispatch("first", "|" + Archive("empty.zip", {}) + "|", m_dest));
  RunJob();
  m_window->m_browser.m_calls.clear();
  ASSERT_TRUE(Dispatch("second", "|||", m_dest));
  EXPECT_EQ(Events(), (std::vector<Event>{{"2", "second", "appExtractFileStarted", ""}}));
  EXPECT_EQ(m_dlg->Extraction().ExtractId(), "first");
  EXPECT_FALSE(m_dlg->Extraction().Job().IsAlive());
  EXPECT_EQ(m_dlg->Extraction().Job().State(), ExtractState::kCompleted);
}

TEST_F(ExtractionTest, SuccessfulJobShowsStartedProgressAndCompleted) {
  std::vector<ZipFixtureEntry> entries;
  // Eight files of 500000 bytes plus the three bytes of "end" in the second archive give the total
  // of 4000003 expected below. The doubled bar between the paths leaves an empty part, which is
  // skipped.
  for (int i = 0; i < 8; ++i)
    entries.push_back(ZipFile("f" + std::to_string(i), PatternBytes(500000, i)));
  std::string a = Archive("a.zip", entries);
  std::string b = Archive("b.zip", {ZipFile("b/last.txt", "end")});
  ASSERT_TRUE(Dispatch("x", a + "||" + b, m_dest));
  RunJob();

  auto events = Events();
  ASSERT_GE(events.size(), 3u);
  // The sizes are read when the UI thread gets to the message, so the
  // worker may be past the start by then; the total is known from the start.
  EXPECT_EQ(events.front()[0], "0");
  EXPECT_EQ(events.front()[2], "appExtractFileStarted");
  EXPECT_NE(events.front()[3].find(", totalSize:4000003"), std::string::npos);
  EXPECT_EQ(events.back(), (Event{"0", "x", "appExtractFileCompleted", ""}));
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i][0], "0");
    EXPECT_EQ(events[i][2], "appExtractFileProgress");
    EXPECT_EQ(events[i][3].rfind("currentSize:", 0), 0u);
    EXPECT_NE(events[i][3].find(", totalSize:4000003"), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(m_dest + "/b/last.txt"), "end");
}

TEST_F(ExtractionTest, MissingArchiveStopsBeforeAnythingIsWritten) {
  std::string a = Archive("a.zip", {ZipFile("a.txt", "a")});
  // The good archive comes first, so a job that extracted each archive before looking at the next
  // would already have created the destination.
  ASSERT_TRUE(Dispatch("m", a + "|" + (m_dir / "missing.zip"), m_dest));
  RunJob();
  EXPECT_EQ(Events(), (std::vector<Event>{{"1", "m", "appExtractFileStopped", "stopErr: 9"}}));
  EXPECT_FALSE(fs::exists(m_dest));
}

TEST_F(ExtractionTest, DestroyingTheControllerStopsARunningJob) {
  std::vector<ZipFixtureEntry> entries;
  for (int i = 0; i < 30; ++i)
    entries.push_back(ZipFile("f" + std::to_string(i), PatternBytes(400000, i)));
  // The same name twice keeps the entries in order, one at a time, so that
  // the job is still running when the controller goes.
  entries.push_back(ZipFile("f0", "again"));
  ASSERT_TRUE(Dispatch("d", Archive("big.zip", entries), m_dest));
  platform::RunUiLoopUntil([&] { return fs::exists(m_dest + "/f0"); }, 10000);
  m_dlg.reset();
  // A finished job would leave 30 files, since the 31 entries share 30 names. Fewer than 30 shows
  // that the worker was stopped early.
  EXPECT_LT(std::distance(fs::directory_iterator(m_dest), fs::directory_iterator()), 30);
}

// A new request while the earlier worker is held up opening its archive:
// the loop runs on, the old job's news is dropped, and the new job runs
// once the old worker has ended, under the new request's ID.
TEST_F(ExtractionTest, NewRequestWhileTheOldWorkerIsHeldInItsOpenGoesThroughTheLoop) {
  std::string slow = Archive("slow.zip", {ZipFile("slow.txt", "s")});
  std::string next = Archive("next.zip", {ZipFile("next.txt", "n")});
  FileLease lease(slow);
  ASSERT_TRUE(lease.Held());
  CExtrZip& job = m_dlg->Extraction().Job();
  ASSERT_TRUE(Dispatch("old", slow, m_dest));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return lease.SomeoneWaits(); }, 10000));
  ASSERT_TRUE(Dispatch("new", next, m_dest));
  // The loop keeps its pace while the old worker waits in its open.
  int ticks = 0;
  {
    platform::MessageTarget timer([&](uint32_t, uintptr_t, intptr_t) { ++ticks; });
    timer.SetTimer(1, 10);
    platform::RunUiLoopUntil([] { return false; }, 300);
  }
  EXPECT_GT(ticks, 5);
  EXPECT_TRUE(job.IsAlive());
  EXPECT_TRUE(Events().empty());

  lease.Release();
  ASSERT_TRUE(platform::RunUiLoopUntil(
      [&] { return !Events().empty() && Events().back()[2] == "appExtractFileCompleted"; }, 20000));
  std::vector<Event> events = Events();
  // (the sizes are read when the message is handled: the worker may be done)
  EXPECT_EQ(events.front()[1], "new");
  EXPECT_EQ(events.front()[2], "appExtractFileStarted");
  EXPECT_NE(events.front()[3].find(", totalSize:1"), std::string::npos);
  EXPECT_EQ(events.back(), (Event{"0", "new", "appExtractFileCompleted", ""}));
  for (const Event& event : events) EXPECT_EQ(event[0], "0") << event[2];
  EXPECT_EQ(ReadFileBytes(m_dest + "/next.txt"), "n");
  EXPECT_FALSE(fs::exists(m_dest + "/slow.txt"));
}

// Closing waits for a worker held up by the system only so long; the
// controller then says it cannot be destroyed until the worker has gone.
TEST_F(ExtractionTest, ClosingWhileTheWorkerIsHeldInItsOpenDoesNotWaitForIt) {
  std::string slow = Archive("slow.zip", {ZipFile("slow.txt", "s")});
  FileLease lease(slow);
  ASSERT_TRUE(lease.Held());
  ASSERT_TRUE(Dispatch("old", slow, m_dest));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return lease.SomeoneWaits(); }, 10000));
  m_dlg->OnClose();
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_FALSE(m_dlg->CanBeDestroyed());
  lease.Release();
  // The controller may be destroyed only after this turns true, so the test waits for it before
  // TearDown resets m_dlg.
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return m_dlg->CanBeDestroyed(); }, 20000));
  EXPECT_FALSE(fs::exists(m_dest + "/slow.txt"));  // asked to stop, it wrote nothing
}

TEST_F(ExtractionTest, PostedStateCodesGiveThePageEventsOfTheTable) {
  struct Case {
    int state;
    int result;
    int cause;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {3, 0, 0, {{"0", "id", "appExtractFileStarted", "currentSize:0, totalSize:0"}}},
      {4, 0, 0, {{"0", "id", "appExtractFileCompleted", ""}}},
      {1, 0, 0, {}},
      {2, 0, 0, {}},
      {0, 0, 0, {}},
      {0, 1, 0, {{"1", "id", "appExtractFileStarted", ""}}},
      {1, 2, 0, {{"1", "id", "appExtractFileStarted", ""}}},
      {2, 2, 0, {{"1", "id", "appExtractFileStopped", "stopErr: 0"}}},
      {2, 3, 9, {{"1", "id", "appExtractFileStopped", "stopErr: 9"}}},
      {2, 6, 5, {{"1", "id", "appExtractFileStopped", "stopErr: 5"}}},
      {3, 5, 10, {{"1", "id", "appExtractFileStopped", "stopErr: 10"}}},
      {3, 5, 4, {{"1", "id", "appExtractFileStopped", "stopErr: 4"}}},
  };
  m_dlg->Extraction().ExtractId() = "id";
  for (const Case& c : cases) {
    m_window->m_browser.m_calls.clear();
    m_dlg->Extraction().OnStateChanged({static_cast<ExtractState>(c.state),
                                        static_cast<ExtractResult>(c.result),
                                        static_cast<StopCause>(c.cause)});
    EXPECT_EQ(Events(), c.events) << c.state << "/" << c.result << "/" << c.cause;
  }
  // Progress of an idle job shows nothing.
  m_window->m_browser.m_calls.clear();
  m_dlg->Extraction().OnProgress();
  EXPECT_TRUE(Events().empty());
}

// The cause reaches the page from the job itself, through the posted state.
TEST_F(ExtractionTest, FailedJobsTellThePageTheirCause) {
  std::string unsafe = Archive("up.zip", {ZipFile("../up.txt", "x")});
  ASSERT_TRUE(Dispatch("u", unsafe, m_dest));
  RunJob();
  auto events = Events();
  ASSERT_FALSE(events.empty());
  // Only the last event is compared, as a started event may come before it.
  EXPECT_EQ(events.back(), (Event{"1", "u", "appExtractFileStopped", "stopErr: 10"}));

  m_window->m_browser.m_calls.clear();
  // The archive needs 1000 bytes and only 10 are reported free. The override is lifted as soon as
  // the job has ended, so that it does not reach later tests.
  platform::SetFreeSpaceForTests(10);
  ASSERT_TRUE(Dispatch("s", Archive("big.zip", {ZipFile("a", PatternBytes(1000))}), m_dest));
  RunJob();
  platform::SetFreeSpaceForTests(std::nullopt);
  EXPECT_EQ(Events(), (std::vector<Event>{{"1", "s", "appExtractFileStopped", "stopErr: 5"}}));
  EXPECT_FALSE(fs::exists(m_dest + "/a"));
}

TEST_F(ExtractionTest, ProgressIsForwardedAtMostEvery150Ms) {
  ASSERT_TRUE(Dispatch("p", Archive("one.zip", {ZipFile("x", "y")}), m_dest));
  RunJob();
  m_window->m_browser.m_calls.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 5; ++i) m_dlg->Extraction().OnExtrZipMessage(ExtrZipMessage::kProgress);
  platform::RunUiLoopUntil([] { return false; }, 50);
  EXPECT_EQ(
      Events(),
      (std::vector<Event>{{"0", "p", "appExtractFileProgress", "currentSize:1, totalSize:1"}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  m_dlg->Extraction().OnExtrZipMessage(ExtrZipMessage::kProgress);
  platform::RunUiLoopUntil([] { return false; }, 50);
  EXPECT_EQ(Events().size(), 2u);
}

}  // namespace
