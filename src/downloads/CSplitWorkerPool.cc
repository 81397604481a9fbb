#include "downloads/CSplitWorkerPool.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/clock.h"

namespace {
// A worker waiting for its turn looks at the pool again this often, should
// a wake-up have gone by.
constexpr uint32_t kTurnWaitMs = 500;
// A worker with nothing to take while files are in flight looks again this
// often (a range given back wakes no one).
constexpr uint32_t kRangeWaitMs = 20;
}  // namespace

CSplitWorkerPool::~CSplitWorkerPool() {
  Reset();
}

void CSplitWorkerPool::Start(_IFromHttpSplitDownloader* owner, std::vector<SplitFile> files,
                             uint32_t address, const std::string& folder, uint32_t workers,
                             uint32_t threads) {
  Reset();
  m_nWorkers = ClampWorkers(workers);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pOwner = owner;
    m_files = std::move(files);
    m_nAddress = address;
    m_strFolder = folder;
    m_nNext = 0;
    m_bStopping = false;
    m_bFailed = false;
  }
  m_pacing.written.store(0);
  m_pacing.lastByte.store(platform::TickCount());
  m_pacing.localWorkEnded.store(m_pacing.lastByte.load());
  m_pacing.gate.Open();
  m_pacing.limiter.Open();
  uint32_t count = std::clamp<uint32_t>(threads, 1, m_nWorkers);
  m_pacing.active.Begin(count, m_pacing.lastByte.load());
  // As many buffers as the active workers need; more as more take ranges.
  m_buffers.SetLimit(CRunBuffers::ForWorkers(m_pacing.active.Active()));
  m_workers.Start(this, count, &m_pacing);
}

void CSplitWorkerPool::StopWorkers() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStopping = true;
    m_changed.notify_all();
    m_slotFreed.notify_all();
  }
  // Waits for a retry or for bandwidth end first, then all stop requests,
  // so that the workers wind down in parallel.
  m_pacing.gate.Close();
  m_pacing.limiter.Close();
  m_pacing.active.Close();
  m_workers.RequestStopAll();
  m_workers.StopAll();
}

void CSplitWorkerPool::Reset() {
  StopWorkers();
  // No worker is left to call them: the downloaders close their files.
  m_slots.clear();
  m_inFlight.clear();
  m_files.clear();
  m_pOwner = nullptr;
  m_buffers.Release();
}

uint32_t CSplitWorkerPool::MillisOfNetworkSilence() const {
  return m_pacing.MillisOfSilence(platform::TickCount());
}

uint32_t CSplitWorkerPool::MillisSinceLastByte() const {
  return platform::TickCount() - m_pacing.lastByte.load(std::memory_order_relaxed);
}

bool CSplitWorkerPool::OpeningFileWantsWorkers() const {
  return std::any_of(m_slots.begin(), m_slots.end(),
                     [](const Slot& slot) { return slot.busy && !slot.listed && slot.blocks > 1; });
}

size_t CSplitWorkerPool::TakeDownloader(uint64_t blocks) {
  size_t index = 0;
  while (index < m_slots.size() && m_slots[index].busy) ++index;
  if (index == m_slots.size()) {
    if (m_slots.size() >= m_nWorkers) return kNone;
    m_slots.push_back(Slot{std::make_unique<CHttpSplitDownloader>()});
  }
  Slot& slot = m_slots[index];
  slot.busy = true;
  slot.listed = false;
  slot.blocks = blocks;
  ++slot.ticket;
  return index;
}

bool CSplitWorkerPool::WorkLeft() const {
  bool more = !m_bFailed && m_nNext < m_files.size();
  return more ||
         std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.busy; });
}

size_t CSplitWorkerPool::IndexOf(const CHttpSplitDownloader* download) const {
  size_t index = 0;
  while (index < m_slots.size() && m_slots[index].download.get() != download) ++index;
  return index;
}

CSplitWorkerPool::Next CSplitWorkerPool::TakeNextFile(std::unique_lock<std::mutex>& guard,
                                                      NextFile& next) {
  // A file being opened that has blocks for others comes first: they wait
  // until it is listed, then ask it.
  if (!m_bStopping && OpeningFileWantsWorkers()) {
    m_changed.wait(guard, [&] { return m_bStopping || !OpeningFileWantsWorkers(); });
    return Next::kAgain;
  }
  if (m_bStopping) return Next::kRefused;
  bool more = !m_bFailed && m_nNext < m_files.size();
  size_t index = more ? TakeDownloader(splitlayout::BlockCount(m_files[m_nNext].size)) : kNone;
  if (index == kNone) {
    // A file in flight may still want this worker (a whole-body reader
    // coming back); with none left, the worker ends. It waits for a
    // file's end or the stop, which wake it at once (asleep for a fixed
    // time, the last workers held a stop up to that long), or a while.
    if (!WorkLeft()) return Next::kRefused;
    m_slotFreed.wait_for(guard, std::chrono::milliseconds(kRangeWaitMs));
    return Next::kAgain;
  }
  next.index = index;
  next.ticket = m_slots[index].ticket;
  next.download = m_slots[index].download.get();
  // Not changed while the workers run: read outside the lock.
  next.file = &m_files[m_nNext++];
  return Next::kTaken;
}

RangeAnswer CSplitWorkerPool::ISplitRangeSource_GetRange(CHttpSplitDownloaderThread* worker,
                                                         SplitAssignment& assignment) {
  for (;;) {
    // The files in flight that may have a range to give; usually none in a
    // game of small files, whose one range each has gone: the next file is
    // then taken under the same hold of the lock.
    std::array<CHttpSplitDownloader*, kMaxWorkers> open{};
    size_t openCount = 0;
    NextFile next;
    Next taken = Next::kAgain;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      if (m_bStopping) return RangeAnswer::kRefused;
      // Beyond the active count a worker waits for its turn, unless a file
      // has no other worker than it (its whole-body reader); it ends with
      // the others once nothing is left.
      bool waits = !m_pacing.active.MayTake(worker->Index()) &&
                   std::none_of(m_inFlight.begin(), m_inFlight.end(),
                                [worker](const CHttpSplitDownloader* download) {
                                  return download->WaitsFor(worker->Index());
                                });
      if (waits) {
        if (!WorkLeft()) return RangeAnswer::kRefused;
        guard.unlock();
        m_pacing.active.WaitForTurn(worker->Index(), kTurnWaitMs);
        continue;
      }
      for (CHttpSplitDownloader* download : m_inFlight) {
        if (download->MayGiveRange() && openCount < open.size()) open[openCount++] = download;
      }
      if (openCount == 0) {
        taken = TakeNextFile(guard, next);
        if (taken == Next::kRefused) return RangeAnswer::kRefused;
        if (taken == Next::kAgain) continue;
      }
    }
    m_buffers.RaiseLimit(CRunBuffers::ForWorkers(m_pacing.active.Active()),
                         CRunBuffers::ForWorkers(m_nWorkers));
    // The downloaders are never freed while the workers run: one that
    // became another file's meanwhile hands out that file's ranges.
    for (size_t i = 0; i < openCount; ++i) {
      if (!open[i]->MayGiveRange()) continue;
      if (open[i]->GetRange(worker, assignment) == RangeAnswer::kGiven) return RangeAnswer::kGiven;
    }
    if (taken != Next::kTaken) {
      std::unique_lock<std::mutex> guard(m_lock);
      taken = TakeNextFile(guard, next);
      if (taken == Next::kRefused) return RangeAnswer::kRefused;
      if (taken == Next::kAgain) continue;
    }
    next.download->Open(this, *next.file, m_nAddress, m_strFolder, m_nWorkers, &m_workers,
                        &m_pacing, &m_buffers, worker);
    {
      // Listed before its first range is asked for, so that the others
      // take its blocks (waiting for its size probe) before a later file.
      // Unless its download is over already (its last result freed it).
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_slots[next.index].busy && m_slots[next.index].ticket == next.ticket) {
        m_inFlight.push_back(next.download);
        m_slots[next.index].listed = true;
        m_changed.notify_all();
      }
    }
    if (next.download->GetRange(worker, assignment) == RangeAnswer::kGiven)
      return RangeAnswer::kGiven;
  }
}

void CSplitWorkerPool::IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* downloader,
                                                          SplitResult code) {
  if (m_pOwner != nullptr) m_pOwner->IFromHttpSplitDownloader_OnMessage(downloader, code);
  std::lock_guard<std::mutex> guard(m_lock);
  // Any other result ends the game's download: no further file is begun.
  if (code != kSplitComplete) m_bFailed = true;
  // A file's last result: its downloader is free for the next file.
  if (code != kSplitComplete && code != kSplitIncomplete) return;
  m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), downloader), m_inFlight.end());
  size_t index = IndexOf(downloader);
  if (index < m_slots.size()) {
    m_slots[index].busy = false;
    m_slots[index].listed = false;
  }
  m_changed.notify_all();
  // The workers waiting for their turn end once no file is left to begin;
  // before that a file's end is no news to them (waking every one of them
  // at each of thousands of small files cost about 40 futex calls a file),
  // and one waiting for a downloader takes the one freed.
  if (m_bFailed || m_nNext >= m_files.size()) {
    m_pacing.active.Wake();
    m_slotFreed.notify_all();
  } else {
    m_slotFreed.notify_one();
  }
}
