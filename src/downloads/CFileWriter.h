#pragma once
// Writes a download's data file from one thread at a time. Workers receive
// into run buffers lent by the writer, from its own or from the download's
// CRunBuffers (a fixed number, so memory stays bounded and a worker waits
// for a buffer while the disk is behind), and
// hand the full runs over to a queue. The worker that hands a run over
// while no one is writing writes the queue, in offset order and adjacent
// runs in one gathered call, until it is empty; the others go on
// receiving. With 32 workers writing into one file themselves, the file
// system's per-file write lock took a third to a half of the CPU time, most
// of it spinning. Writing on the worker that hands a run over needs no
// thread of its own, which would have to be woken for each run and on a
// busy machine has one share of the processors among many.
//
// The download state's records at the end of the same file (its header and
// bitmap) go through the writer as well (SubmitRecord): the thread writing
// the data writes them between data runs. Written by the workers
// themselves they waited for the file's lock behind 2 MiB data writes, a
// sixth of the CPU time of a large download to a disk. A record stays in
// memory until the next data is written, a range ends or the file is
// closed; a later record at the same offset replaces it.
//
// The data written is handed to a CWriteBehind, which sends it to the disk
// and lets its cached pages go while the download runs.
//
// Each worker's handle (CRangeFile) is a Client: the writer adds the bytes
// of its runs that reached the file to the client's count, and after a
// failed write it drops the client's later runs, so that no later piece is
// written, or counted, in the place of the lost run.
//
// Threads: Open and Close on the downloader's owner or finishing thread,
// while no client has runs in flight; the rest from the worker threads.
// A worker waiting for a buffer or for its runs writes the queue itself when
// no one else does.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CBFile.h"
#include "downloads/CRunBuffers.h"
#include "downloads/CWriteBehind.h"

class CFileWriter {
 public:
  static constexpr uint32_t kRunSize = CRunBuffers::kRunSize;
  // Written in place at scattered offsets, a large file's blocks were each
  // allocated at their first write, a tenth of the processor time of a
  // 4 GiB download to a disk; a small file's would cost a call each.
  static constexpr uint64_t kReserveFrom = 16ull << 20;

  struct Client {
    std::atomic<uint32_t> written{0};  // bytes in the file, not yet taken
    std::atomic<bool> failed{false};
    int error = 0;          // the system's error number; set before `failed`
    uint32_t inFlight = 0;  // runs handed over, not yet done (under the lock)
  };

  CFileWriter() = default;
  ~CFileWriter();
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // Opens the existing file at `path`; at most `buffers` runs are in memory
  // at once (at least 2), in buffers of the writer's own.
  bool Open(const std::string& path, uint32_t buffers);
  // As above, with runs in buffers lent by `shared` (the download's), which
  // outlives the writer's use of it.
  bool Open(const std::string& path, CRunBuffers& shared);
  // Lends runs from `shared` without a file yet (a small file received in
  // memory, which may never need the writer); Open follows if it does.
  void LendFrom(CRunBuffers& shared);
  // Closes the file, and frees the buffers of the writer's own.
  void Close();
  bool IsOpen() const { return m_file.IsOpen(); }

  // A run buffer of kRunSize bytes, waiting until one is free.
  uint8_t* TakeBuffer();
  // A buffer taken and not handed over.
  void GiveBack(uint8_t* buffer);
  // Hands `length` bytes at `data` (a taken buffer) over, to be written at
  // `offset` for `client`; writes the queue when no one else is writing.
  void Submit(Client& client, uint64_t offset, uint8_t* data, uint32_t length);
  // Waits until every run of `client` is done, and writes the records.
  void WaitFor(Client& client);
  // Hands a copy of `length` bytes over, to be written at `offset` between
  // data runs, in the order of their offsets. False once an earlier record
  // could not be written.
  bool SubmitRecord(uint64_t offset, const uint8_t* data, uint32_t length);
  // The records not yet written are dropped (the state they belong to is
  // about to be cut off).
  void DropRecords();
  // The file is `size` bytes of data: when its first run written covers
  // them all (a small file in one run), their digest is taken as they are
  // written, which spares reading them back. A file of kReserveFrom bytes
  // or more gets its place on the disk here, where the disk has room for
  // it (platform::ReserveFileSpace). Call after Open.
  void ExpectWhole(uint64_t size);
  // The digest (FileDigest's) of the data when exactly one run, written
  // whole, covered it all; else empty. After the last run is done.
  std::string WholeDigest() const;

 private:
  struct Run {
    Client* client;
    uint64_t offset;
    uint8_t* data;
    uint32_t length;
  };
  struct Record {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };

  // Under the lock: unless another thread writes, writes the queue until
  // it is empty (the lock is let go during each write).
  void WriteQueued(std::unique_lock<std::mutex>& lock);
  bool OpenFile(const std::string& path);
  void WriteRuns(std::vector<Run>& runs);
  // False when one could not be written.
  bool WriteRecords(const std::vector<Record>& records);
  // Writes runs[first, end) (adjacent in the file) in gathered calls;
  // returns the index of the first run not wholly written.
  size_t WriteAdjacent(const std::vector<Run>& runs, size_t first, size_t end);

  mutable std::mutex m_mutex;
  std::condition_variable m_done;  // runs done
  std::vector<Run> m_queue;
  std::vector<Record> m_records;  // by offset
  bool m_bRecordFailed = false;
  // By the writing thread: ExpectWhole's size, the runs written since Open
  // and the digest of the first when it was the whole data.
  uint64_t m_nWholeSize = 0;
  uint64_t m_nRunsWritten = 0;
  std::string m_strWholeDigest;
  CRunBuffers m_ownBuffers;
  CRunBuffers* m_pBuffers = &m_ownBuffers;  // where runs are lent from
  bool m_bWriting = false;                  // a thread is in WriteQueued
  int m_lastError = 0;                      // the writing thread's: why WriteAdjacent stopped
  CWriteBehind m_writeBehind;               // the writing thread's
  CBFile m_file;
};
