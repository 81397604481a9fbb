#pragma once
// One archive of an extraction job: its path, the open archive and the
// sizes of its entries already written. Opened and extracted on the job's
// worker thread (whose entries, when they do not depend on each other's
// order, are unpacked by a pool of threads); created and destroyed by the
// job on the user-interface thread while no worker runs.

#include <cstdint>
#include <string>

#include "extraction/IFromExtrZipFile.h"
#include "platform/archive.h"

class CExtrZipFile {
 public:
  static constexpr uint32_t kBufferSize = 65535;
  // Entries smaller than this on average are written by at most two threads.
  static constexpr uint64_t kTinyEntry = 4096;

  CExtrZipFile() = default;
  CExtrZipFile(const CExtrZipFile&) = delete;
  CExtrZipFile& operator=(const CExtrZipFile&) = delete;

  void SetPath(const std::string& path) { m_strPath = path; }
  const std::string& Path() const { return m_strPath; }

  // Opens the archive and adds up the uncompressed sizes of its entries into
  // the archive total. False when it cannot be opened or an entry header
  // cannot be read.
  bool Open();
  // Lets the archive go: others may open, move or delete it again, and the
  // folders its entries were written to are no longer held.
  void Close() { m_zip.Close(); }
  // Writes every entry below `destination`, reporting to `target` (the
  // job). kDone only when every entry was written and verified, else how
  // the first entry that was not done ended.
  platform::ZipExtract Extract(const std::string& destination, IFromExtrZipFile* target);

  uint64_t ArchiveTotal() const { return m_nArchiveTotal; }
  // The bytes of the files that the entries will overwrite below `destination`.
  uint64_t BytesToOverwrite(const std::string& destination) const {
    return m_zip.BytesAtTargets(destination);
  }

 private:
  // The reader's progress function; `arg` is the record.
  static bool OnEntryProgress(uint64_t entrySize, uint64_t written, void* arg);
  platform::ZipExtract ExtractEntries(const std::string& destination);
  platform::ZipExtract ExtractInParallel(const std::string& destination, unsigned threads);

  IFromExtrZipFile* m_pTarget = nullptr;
  std::string m_strPath;
  platform::ZipArchive m_zip;
  uint64_t m_nArchiveTotal = 0;
  uint64_t m_nArchiveDone = 0;
  uint64_t m_nEntryBytes = 0;
  uint64_t m_nArchiveProgress = 0;
};
