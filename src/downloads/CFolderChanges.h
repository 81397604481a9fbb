#pragma once
// The changes a download makes to its folder's names (a small file written
// whole and given its name), carried out by at most kMostAtOnce of the
// workers at a time. Each such change takes the folder's lock in the file
// system; with 32 workers making them at once most of the processor time
// went to waiting for that lock (20,000 files of 4 KiB: 0.5 s of system
// time on one thread, 3 s on 16). A worker queues its change and then
// carries out the queue itself, unless enough others are doing so: they
// take its change too, so no worker waits for another and none has to be
// woken.
//
// Threads: any. A change is carried out without the queue's lock held;
// Run is called with no lock held (a change takes its file's downloader
// lock).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class CFolderChanges {
 public:
  static constexpr uint32_t kMostAtOnce = 2;

  // Queues `change`; Run carries it out.
  void Add(std::function<void()> change);
  // Carries out the queued changes, those queued meanwhile included,
  // unless kMostAtOnce threads are doing so already.
  void Run();

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_queue;
  uint32_t m_nRunning = 0;
  std::atomic<uint32_t> m_nQueued{0};  // a look without the lock
};
