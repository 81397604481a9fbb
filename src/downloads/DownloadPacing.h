#pragma once
// What the workers of one download share to pace their requests: the gate
// that keeps failing workers from all asking a host that is down, the
// bandwidth limit, the random source of their back-off waits (tests put in
// their own), when any of them last received a byte, the bytes they have
// written (a pool's download of several files counts them here), how
// many of them take ranges, and the changes of the folder's names that a
// few of them carry out for all.

#include <atomic>
#include <cstdint>

#include "downloads/CActiveWorkers.h"
#include "downloads/CFolderChanges.h"
#include "downloads/CRateLimiter.h"
#include "downloads/CRetryBackoff.h"
#include "downloads/CRetryGate.h"
#include "platform/clock.h"

struct DownloadPacing {
  CRetryGate gate;
  CRateLimiter limiter;
  RandomSource random;  // null: DefaultRandomSource
  // Tick count of the last received byte (not the last written one: at a
  // low rate a run waits long to be written).
  std::atomic<uint32_t> lastByte{0};
  std::atomic<uint64_t> written{0};
  // Workers busy on the disk (a file's cut, verification and rename): no
  // network silence is counted while any is, and it is counted again from
  // the end of the last (tick count).
  std::atomic<uint32_t> localWork{0};
  std::atomic<uint32_t> localWorkEnded{0};
  CActiveWorkers active;
  CFolderChanges folderChanges;

  // Milliseconds the network has been silent for the download at `now`.
  uint32_t MillisOfSilence(uint32_t now) const {
    if (localWork.load() != 0) return 0;
    uint32_t sinceByte = now - lastByte.load(std::memory_order_relaxed);
    uint32_t sinceWork = now - localWorkEnded.load();
    return sinceByte < sinceWork ? sinceByte : sinceWork;
  }
};

// Marks a worker's local work for as long as it lives.
class LocalWork {
 public:
  explicit LocalWork(DownloadPacing& pacing) : m_pacing(pacing) { m_pacing.localWork.fetch_add(1); }
  ~LocalWork() {
    // The end is stored first: whoever sees no local work sees it too.
    m_pacing.localWorkEnded.store(platform::TickCount());
    m_pacing.localWork.fetch_sub(1);
  }
  LocalWork(const LocalWork&) = delete;
  LocalWork& operator=(const LocalWork&) = delete;

 private:
  DownloadPacing& m_pacing;
};
