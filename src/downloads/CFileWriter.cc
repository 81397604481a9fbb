#include "downloads/CFileWriter.h"

#include <algorithm>

#include "base/Trace.h"
#include "downloads/FileDigest.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace {
// Adjacent runs written in one call at most: the file's lock is held for
// the whole call, and the download state's writes into the same file wait
// for it.
constexpr size_t kRunsPerWrite = 8;
// A worker waiting for a buffer looks at its file's queue again this often.
constexpr uint32_t kBufferWaitMs = 20;
static_assert(kRunsPerWrite <= static_cast<size_t>(platform::kMaxFileSpans));
}  // namespace

CFileWriter::~CFileWriter() {
  Close();
}

bool CFileWriter::Open(const std::string& path, uint32_t buffers) {
  Close();
  m_ownBuffers.SetLimit(buffers);
  m_pBuffers = &m_ownBuffers;
  return OpenFile(path);
}

bool CFileWriter::Open(const std::string& path, CRunBuffers& shared) {
  LendFrom(shared);
  return OpenFile(path);
}

void CFileWriter::LendFrom(CRunBuffers& shared) {
  Close();
  m_pBuffers = &shared;
}

bool CFileWriter::OpenFile(const std::string& path) {
  if (!m_file.Create(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL)) {
    Trace("CFileWriter::Open %s failed (%d)", path.c_str(), platform::LastSystemError());
    return false;
  }
  m_writeBehind.Reset(m_file.GetHandle());
  return true;
}

void CFileWriter::Close() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Another thread may be writing this file's runs or records outside
    // the lock: the file is closed only once it has finished, or its
    // writes would go to a closed (or already reused) descriptor.
    m_done.wait(lock, [this] { return !m_bWriting; });
    WriteQueued(lock);  // the records of a stop
    m_records.clear();
    m_bRecordFailed = false;
    m_nWholeSize = 0;
    m_nRunsWritten = 0;
    m_strWholeDigest.clear();
    m_writeBehind.Reset(platform::kInvalidFile);
    m_file.Close();
  }
  m_ownBuffers.Release();
}

uint8_t* CFileWriter::TakeBuffer() {
  for (;;) {
    if (uint8_t* buffer = m_pBuffers->TryTake()) return buffer;
    // Every buffer is being filled by a worker or is queued: writing this
    // file's queue frees some; the writers of other files free theirs.
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      WriteQueued(lock);
    }
    if (uint8_t* buffer = m_pBuffers->TakeWithin(kBufferWaitMs)) return buffer;
  }
}

void CFileWriter::GiveBack(uint8_t* buffer) {
  m_pBuffers->Give(buffer);
}

void CFileWriter::Submit(Client& client, uint64_t offset, uint8_t* data, uint32_t length) {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++client.inFlight;
  m_queue.push_back(Run{&client, offset, data, length});
  WriteQueued(lock);
}

void CFileWriter::WaitFor(Client& client) {
  std::unique_lock<std::mutex> lock(m_mutex);
  WriteQueued(lock);
  while (client.inFlight != 0) {
    WriteQueued(lock);
    if (client.inFlight != 0) m_done.wait(lock);
  }
}

void CFileWriter::ExpectWhole(uint64_t size) {
  m_nWholeSize = size;
  if (size >= kReserveFrom) platform::ReserveFileSpace(m_file.GetHandle(), size);
}

std::string CFileWriter::WholeDigest() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_strWholeDigest;
}

bool CFileWriter::SubmitRecord(uint64_t offset, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> guard(m_mutex);
  auto at = std::lower_bound(m_records.begin(), m_records.end(), offset,
                             [](const Record& r, uint64_t o) { return r.offset < o; });
  if (at == m_records.end() || at->offset != offset) at = m_records.insert(at, Record{offset, {}});
  at->bytes.assign(data, data + length);
  return !m_bRecordFailed;
}

void CFileWriter::DropRecords() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_records.clear();
}

void CFileWriter::WriteQueued(std::unique_lock<std::mutex>& lock) {
  if (m_bWriting) return;  // the thread writing now takes the new runs too
  m_bWriting = true;
  std::vector<Run> runs;
  std::vector<Record> records;
  while (!m_queue.empty() || !m_records.empty()) {
    runs.swap(m_queue);
    records.swap(m_records);
    lock.unlock();
    WriteRuns(runs);
    // A record only tells of bytes already in the file (a client's bytes
    // are counted once written), so it may follow or precede these runs.
    bool recorded = WriteRecords(records);
    records.clear();
    lock.lock();
    if (!recorded) m_bRecordFailed = true;
    for (const Run& run : runs) {
      --run.client->inFlight;
      m_pBuffers->Give(run.data);
    }
    runs.clear();
    m_done.notify_all();
  }
  // Under the same hold as the last look at the queue: a run queued later
  // finds no writer and its own thread writes it.
  m_bWriting = false;
  m_done.notify_all();
}

void CFileWriter::WriteRuns(std::vector<Run>& runs) {
  // A client's runs are handed over in the order of their offsets, so the
  // sort keeps each client's order (and a failure drops only later runs).
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return a.offset < b.offset; });
  size_t i = 0;
  while (i < runs.size()) {
    if (runs[i].client->failed.load(std::memory_order_relaxed)) {
      ++i;  // dropped: it would land after a lost run
      continue;
    }
    size_t end = i + 1;
    while (end < runs.size() && end - i < kRunsPerWrite &&
           runs[end].offset == runs[end - 1].offset + runs[end - 1].length &&
           !runs[end].client->failed.load(std::memory_order_relaxed)) {
      ++end;
    }
    size_t stop = WriteAdjacent(runs, i, end);
    for (size_t k = i; k < stop; ++k) {
      // Taken before the count: a client seeing its bytes counted may end
      // the file, which reads the digest.
      if (m_nRunsWritten++ == 0 && runs[k].offset == 0 && runs[k].length == m_nWholeSize)
        m_strWholeDigest = BufferDigest(runs[k].data, runs[k].length);
      else
        m_strWholeDigest.clear();
      runs[k].client->written.fetch_add(runs[k].length, std::memory_order_release);
    }
    if (stop < end) {
      ++m_nRunsWritten;  // a lost run: the data is not one run
      m_strWholeDigest.clear();
    }
    if (stop < end) {
      Client& lost = *runs[stop].client;
      lost.error = m_lastError;
      lost.failed.store(true, std::memory_order_release);
      Trace("CFileWriter write at %llu failed (%d)",
            static_cast<unsigned long long>(runs[stop].offset), lost.error);
      end = stop + 1;
    }
    i = end;
  }
}

bool CFileWriter::WriteRecords(const std::vector<Record>& records) {
  bool written = true;
  for (const Record& record : records) {
    if (!m_file.WriteAt(record.offset, record.bytes.data(),
                        static_cast<uint32_t>(record.bytes.size()))) {
      Trace("CFileWriter record at %llu failed (%d)",
            static_cast<unsigned long long>(record.offset), platform::LastSystemError());
      written = false;
    }
  }
  return written;
}

size_t CFileWriter::WriteAdjacent(const std::vector<Run>& runs, size_t first, size_t end) {
  platform::FileSpan spans[kRunsPerWrite];
  size_t run = first;
  uint32_t doneInRun = 0;  // bytes of runs[run] already written
  while (run < end) {
    int count = 0;
    for (size_t k = run; k < end; ++k, ++count) {
      size_t skip = k == run ? doneInRun : 0;
      spans[count] = {runs[k].data + skip, runs[k].length - skip};
    }
    int64_t n = platform::WriteFileAtGathered(m_file.GetHandle(), spans, count,
                                              runs[run].offset + doneInRun);
    if (n <= 0) {
      m_lastError = n == 0 ? platform::oserror::kNoSpace : platform::LastSystemError();
      return run;
    }
    m_writeBehind.Written(runs[run].offset + doneInRun, static_cast<uint64_t>(n));
    // Short writes go on from where they stopped.
    uint64_t left = static_cast<uint64_t>(n);
    while (left > 0) {
      uint32_t rest = runs[run].length - doneInRun;
      if (left < rest) {
        doneInRun += static_cast<uint32_t>(left);
        break;
      }
      left -= rest;
      doneInRun = 0;
      ++run;
    }
  }
  return run;
}
