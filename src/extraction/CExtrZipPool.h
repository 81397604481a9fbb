#pragma once
// Unpacks the entries of one open archive on several threads at once: a
// bounded set of threads takes the entries in turn (the large ones first,
// so that the longest do not start last), each with its own buffers and
// open folders. The calling thread waits, and it alone reports progress, so
// the job still hears from one thread. Only for an archive whose entries do
// not depend on each other's order (ZipArchive::EntriesAreIndependent).
//
// A failed entry ends the run as it would end one entry after another: the
// entries before it in the archive are still written, those after it stop
// within one buffer (an entry cut short that way is deleted, as a failed
// one is) or are not begun; only entries after it that were already done
// stay. A stop asked through `keepGoing` leaves the entries as they are.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/archive.h"

class CExtrZipPool {
 public:
  // Called on the calling thread with the bytes written so far, every few
  // milliseconds while they grow and once at the end; false stops the run.
  using Report = std::function<bool(uint64_t written)>;
  // Called by every thread between buffers; false once a stop is asked.
  using KeepGoing = std::function<bool()>;

  static constexpr unsigned kMaxThreads = 8;

  // The number of threads an archive gets on this machine.
  static unsigned Threads();

  // kDone when every entry was written; else how the failed entry earliest
  // in the archive ended, or kStopped. `doneBytes` gets the sizes of the entries done.
  static platform::ZipExtract Run(const platform::ZipArchive& zip, const std::string& destination,
                                  unsigned threads, uint32_t bufferSize, const Report& report,
                                  const KeepGoing& keepGoing, uint64_t& doneBytes);
};
