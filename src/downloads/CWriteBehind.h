#pragma once
// Keeps a large download's data from piling up in the system's file cache.
// The written data is followed span by span: once a span is kStartBytes
// long its write to the disk is started (platform::StartWriteBack), and
// once kCachedBytes more have been started after it, its pages are let go
// (platform::ReleaseCachedData; pages not yet on the disk stay). A file is
// written in as many spans as workers fill ranges of it, so a few spans
// grow at once.
//
// Left to the system, every page of a 4 GiB file stayed cached (dirty
// until the flusher came to it), so the next large file's pages came from
// memory never used before, which in a virtual machine cost many times as
// much to hand out as a page given back (clearing it took 80 to 95% of the
// processor time): the second of two 4 GiB files took up to 10 s of
// processor time instead of 2. Let go as they are written, the same pages
// are used again, and the disk is busy from the start instead of after the
// first file's end. Files in memory (tmpfs) ignore both calls.
//
// Threads: the one thread writing the file at a time (the writer's), with
// Reset while no one writes.

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/files.h"

class CWriteBehind {
 public:
  // A span's write is started once it is this long.
  static constexpr uint64_t kStartBytes = 8ull << 20;
  // Started bytes that stay cached, the oldest let go beyond them.
  static constexpr uint64_t kCachedBytes = 64ull << 20;
  // Spans growing at once; the oldest is started beyond them (more than a
  // download's workers).
  static constexpr size_t kMostOpen = 48;

  CWriteBehind() = default;
  virtual ~CWriteBehind() = default;
  CWriteBehind(const CWriteBehind&) = delete;
  CWriteBehind& operator=(const CWriteBehind&) = delete;

  // Forgets every span; `file` is the file written from now on
  // (kInvalidFile: none).
  void Reset(platform::FileHandle file);
  // `length` bytes at `offset` are written (in the cache).
  void Written(uint64_t offset, uint64_t length);

 protected:
  // The system's calls (a test's look at what is asked).
  virtual void StartWriteBack(uint64_t offset, uint64_t length);
  virtual void ReleaseCachedData(uint64_t offset, uint64_t length);

 private:
  struct Span {
    uint64_t offset;
    uint64_t length;
  };
  void Start(size_t open);

  platform::FileHandle m_file = platform::kInvalidFile;
  std::vector<Span> m_open;      // written, not started; the oldest first
  std::deque<Span> m_started;    // started, still cached; the oldest first
  uint64_t m_nStartedBytes = 0;  // in m_started
};
