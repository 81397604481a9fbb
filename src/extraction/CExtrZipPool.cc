#include "extraction/CExtrZipPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Trace.h"

namespace {

constexpr uint32_t kLargeEntry = 1024 * 1024;
// Small entries are taken in runs of up to this many entries and bytes, in
// archive order: the entries of one folder mostly come together, so each
// thread works in a folder of its own instead of all of them queueing on
// one folder's lock to create their files. Larger entries go one by one.
constexpr size_t kRunEntries = 32;
constexpr uint64_t kRunBytes = 256 * 1024;
constexpr auto kReportPeriod = std::chrono::milliseconds(20);

// What the threads of one run share.
class PoolRun {
 public:
  PoolRun(const platform::ZipArchive& zip, const std::string& destination, uint32_t bufferSize,
          const CExtrZipPool::KeepGoing& keepGoing)
      : m_zip(zip), m_destination(destination), m_bufferSize(bufferSize), m_keepGoing(keepGoing) {
    const uint32_t count = zip.EntryCount();
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < count; ++i) {
        platform::ZipEntryHeader header;
        zip.GetEntryHeader(i, header);
        if ((header.uncompressedSize >= kLargeEntry) == (pass == 0)) {
          m_order.push_back(i);
          m_sizes.push_back(header.uncompressedSize);
        }
      }
    }
    uint64_t runBytes = 0;
    for (size_t k = 0; k < m_order.size(); ++k) {
      runBytes += m_sizes[k];
      const size_t runLength = k + 1 - (m_runEnds.empty() ? 0 : m_runEnds.back());
      if (runBytes >= kRunBytes || runLength >= kRunEntries || k + 1 == m_order.size()) {
        m_runEnds.push_back(k + 1);
        runBytes = 0;
      }
    }
  }

  // One thread's work: entries in turn until none is left or the run ends.
  // After a failure, the entries before the failed one (in archive order)
  // are still written and those after it are not begun, as when the
  // entries go one after another.
  // Nothing may escape a thread: whatever is thrown fails the entry, or,
  // outside one, the whole run (with no cause known).
  void Work() {
    try {
      platform::ZipEntryWriter writer;
      size_t next = 0;
      size_t end = 0;
      while (!m_stopped.load() && Claim(next, end)) {
        for (; next < end && !m_stopped.load(); ++next) {
          const uint32_t index = m_order[next];
          if (index >= m_failedIndex.load()) continue;
          try {
            Unpack(writer, index);
          } catch (...) {
            RecordFailure(index, platform::ZipExtract::kStopped);
          }
        }
      }
    } catch (...) {
      RecordFailure(0, platform::ZipExtract::kStopped);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    --m_working;
    m_idle.notify_all();
  }

  // The next run of entries to unpack, [next, end) of the order. False
  // when none is left.
  bool Claim(size_t& next, size_t& end) {
    const size_t run = m_nextRun.fetch_add(1);
    if (run >= m_runEnds.size()) return false;
    next = run == 0 ? 0 : m_runEnds[run - 1];
    end = m_runEnds[run];
    return true;
  }

  void AddWorker() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_working;
  }
  void RemoveWorker() {
    std::lock_guard<std::mutex> guard(m_lock);
    --m_working;
  }

  // Waits until every thread is done, reporting progress meanwhile.
  void Watch(const CExtrZipPool::Report& report) {
    uint64_t reported = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    while (m_working > 0) {
      m_idle.wait_for(guard, kReportPeriod);
      const uint64_t written = m_written.load();
      if (written == reported) continue;
      reported = written;
      guard.unlock();
      if (!report(written)) m_stopped.store(true);
      guard.lock();
    }
    guard.unlock();
    if (m_written.load() != reported) report(m_written.load());
  }

  platform::ZipExtract Outcome() const {
    if (m_failedIndex.load() != UINT32_MAX) return m_failure;
    return m_stopped.load() ? platform::ZipExtract::kStopped : platform::ZipExtract::kDone;
  }
  uint64_t DoneBytes() const { return m_done.load(); }

 private:
  struct EntryProgress {
    PoolRun* run;
    uint32_t index;
    uint64_t counted;
  };

  static bool OnProgress(uint64_t /*entrySize*/, uint64_t written, void* arg) {
    auto* progress = static_cast<EntryProgress*>(arg);
    PoolRun& run = *progress->run;
    run.m_written.fetch_add(written - progress->counted);
    progress->counted = written;
    return !run.m_stopped.load() && progress->index < run.m_failedIndex.load() && run.m_keepGoing();
  }

  void Unpack(platform::ZipEntryWriter& writer, uint32_t index) {
    platform::ZipEntryHeader header;
    m_zip.GetEntryHeader(index, header);
    EntryProgress progress{this, index, 0};
    std::string error;
    const platform::ZipExtract result = m_zip.ExtractEntry(
        writer, index, m_destination, &PoolRun::OnProgress, &progress, m_bufferSize, &error);
    if (result == platform::ZipExtract::kDone) {
      m_done.fetch_add(header.uncompressedSize);
    } else if (result != platform::ZipExtract::kStopped) {
      Trace("CExtrZipFile::Extract err %d %s: %s", static_cast<int>(result), header.name.c_str(),
            error.c_str());
      RecordFailure(index, result);
    } else if (m_stopped.load() || !m_keepGoing()) {
      m_stopped.store(true);  // a stop keeps what was written
    } else {
      // Cut short because an earlier entry failed: as incomplete as a
      // failed one, and never begun when the entries go in order.
      m_zip.RemoveTarget(writer, m_destination, header.name);
    }
  }

  // The failure of the entry earliest in the archive is the run's.
  void RecordFailure(uint32_t index, platform::ZipExtract result) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < m_failedIndex.load()) {
      m_failedIndex.store(index);
      m_failure = result;
    }
  }

  const platform::ZipArchive& m_zip;
  const std::string& m_destination;
  const uint32_t m_bufferSize;
  const CExtrZipPool::KeepGoing& m_keepGoing;
  std::vector<uint32_t> m_order;  // the large entries first, each group in archive order
  std::vector<uint64_t> m_sizes;  // of each entry in m_order
  std::vector<size_t> m_runEnds;  // where each run of m_order ends
  std::atomic<size_t> m_nextRun{0};
  std::atomic<bool> m_stopped{false};
  std::atomic<uint32_t> m_failedIndex{UINT32_MAX};  // the earliest entry that failed
  std::atomic<uint64_t> m_written{0};
  std::atomic<uint64_t> m_done{0};
  std::mutex m_lock;  // guards the two below, and the failure's index with its outcome
  std::condition_variable m_idle;
  unsigned m_working = 0;
  platform::ZipExtract m_failure = platform::ZipExtract::kDone;
};

}  // namespace

unsigned CExtrZipPool::Threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

platform::ZipExtract CExtrZipPool::Run(const platform::ZipArchive& zip,
                                       const std::string& destination, unsigned threads,
                                       uint32_t bufferSize, const Report& report,
                                       const KeepGoing& keepGoing, uint64_t& doneBytes) {
  PoolRun run(zip, destination, bufferSize, keepGoing);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    run.AddWorker();
    try {
      workers.emplace_back([&run] { run.Work(); });
    } catch (...) {
      run.RemoveWorker();  // the system refused a thread: the others do the work
      break;
    }
  }
  if (workers.empty()) {
    run.AddWorker();
    run.Work();
  }
  run.Watch(report);
  for (std::thread& worker : workers) worker.join();
  doneBytes = run.DoneBytes();
  return run.Outcome();
}
