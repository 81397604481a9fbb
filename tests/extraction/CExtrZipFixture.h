#pragma once
// The extraction job's test fixture: a recording target, a fresh
// destination per test, and the helpers the job's tests share.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extraction/CExtrZip.h"
#include "platform/archive.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace extraction_test {

namespace fs = std::filesystem;

// Records every notification with the job's state and sizes at that moment,
// on the worker thread; `onNote` may act on the job there.
class RecordingTarget final : public IFromExtrZip {
 public:
  struct Note {
    ExtrZipMessage kind;
    ExtractState state;
    ExtractResult result;
    uint64_t current;
    uint64_t total;
  };

  explicit RecordingTarget(CExtrZip& job) : m_job(job) {}

  void OnExtrZipMessage(ExtrZipMessage kind) override {
    Note note{kind, m_job.State(), m_job.Result(), 0, 0};
    m_job.GetProgress(note.current, note.total);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_notes.push_back(note);
    if (onNote) onNote(note, m_job);
  }

  std::vector<Note> Notes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_notes;
  }
  std::vector<ExtractState> States() {
    std::vector<ExtractState> states;
    for (const Note& note : Notes()) {
      if (note.kind == ExtrZipMessage::kStateChanged) states.push_back(note.state);
    }
    return states;
  }

  std::function<void(const Note&, CExtrZip&)> onNote;

 private:
  CExtrZip& m_job;
  std::mutex m_mutex;
  std::vector<Note> m_notes;
};

inline bool WaitForWorker(CExtrZip& job, int waitMs = 10000) {
  for (int i = 0; i < waitMs / 5 && job.IsAlive(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !job.IsAlive();
}

// Every path in `root`, relative to it.
inline std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(item.path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class CExtrZipTest : public ::testing::Test {
 protected:
  std::string Archive(const std::string& name, const std::vector<ZipFixtureEntry>& entries) {
    std::string path = m_dir / name;
    EXPECT_TRUE(WriteFileBytes(path, BuildZip(entries)));
    return path;
  }
  // Runs one job to its end; returns its result.
  ExtractResult Run(const std::vector<std::string>& paths, int waitMs = 10000) {
    EXPECT_TRUE(m_job.Extract(paths, m_dest, &m_target));
    EXPECT_TRUE(WaitForWorker(m_job, waitMs));
    return m_job.Result();
  }

  TempDir m_dir;
  std::string m_dest = m_dir / "dest";
  CExtrZip m_job;
  RecordingTarget m_target{m_job};
};

// The destination's free space as the job sees it, for one test.
class FreeSpaceStandIn {
 public:
  explicit FreeSpaceStandIn(uint64_t bytes) { platform::SetFreeSpaceForTests(bytes); }
  ~FreeSpaceStandIn() { platform::SetFreeSpaceForTests(std::nullopt); }
};

// A job that cannot fit fails before it writes a byte, with the space cause;
// it never reaches the extracting state.
inline void ExpectFailedForSpace(CExtrZip& job, RecordingTarget& target, const std::string& dest) {
  EXPECT_EQ(job.Result(), ExtractResult::kNoSpace);
  EXPECT_EQ(job.Cause(), StopCause::kNoSpace);
  EXPECT_EQ(job.State(), ExtractState::kOpening);
  for (ExtractState state : target.States()) EXPECT_LT(state, ExtractState::kExtracting);
  EXPECT_TRUE(!fs::exists(dest) || fs::is_empty(dest));
}

}  // namespace extraction_test
