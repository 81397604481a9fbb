#pragma once
// The run buffers of a download, lent to the writers of its files: at most
// a set number of kRunSize buffers exist, each made when first needed and
// kept until Release, so that memory stays bounded however many files are
// in flight, and a game of small files does not make and free a buffer per
// file (which, spread over the workers' allocator arenas, took the peak
// memory of 200 files of 5 MiB past 35 MB).
//
// Threads: SetLimit and Release on the owner's thread while none is lent;
// the rest from any thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CRunBuffers {
 public:
  static constexpr uint32_t kRunSize = 262144;

  // How many buffers `workers` receiving into one set need: one each, and a
  // few for the writers' queues (a worker that finds none free writes its
  // file's queue itself). Twice as many took 6 MB more memory (14 over
  // TLS) and were no faster.
  static constexpr uint32_t ForWorkers(uint32_t workers) { return workers + 8; }

  // At most `most` buffers (at least 2).
  void SetLimit(uint32_t most);
  // At most `most` buffers from now on, if that is more than before, up to
  // `ceiling`; any thread.
  void RaiseLimit(uint32_t most, uint32_t ceiling);
  // A free buffer, or a new one below the limit; null when all are lent.
  uint8_t* TryTake();
  // As TryTake, waiting up to `ms` for one to come back.
  uint8_t* TakeWithin(uint32_t ms);
  void Give(uint8_t* buffer);
  // Frees every buffer.
  void Release();

 private:
  uint8_t* TakeLocked();

  std::mutex m_mutex;
  std::condition_variable m_returned;
  std::vector<std::unique_ptr<uint8_t[]>> m_made;
  std::vector<uint8_t*> m_free;
  uint32_t m_nMost = 2;
};
