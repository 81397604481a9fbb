#include "extraction/CExtrZipFile.h"

#include <algorithm>

#include "base/Trace.h"
#include "extraction/CExtrZipPool.h"

bool CExtrZipFile::Open() {
  std::string error;
  if (!m_zip.Open(m_strPath, &error)) {
    Trace("CExtrZipFile::Open err 1 %s: %s", m_strPath.c_str(), error.c_str());
    return false;
  }
  const uint32_t count = m_zip.EntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    platform::ZipEntryHeader header;
    if (!m_zip.GetEntryHeader(i, header)) {
      Trace("CExtrZipFile::Open err 2 %s: entry %u", m_strPath.c_str(), i);
      return false;
    }
    m_nArchiveTotal += header.uncompressedSize;
  }
  return true;
}

platform::ZipExtract CExtrZipFile::Extract(const std::string& destination,
                                           IFromExtrZipFile* target) {
  // OnEntryProgress reaches the target only through this member. The catch below lets nothing
  // past, so it is cleared again on every path.
  m_pTarget = target;
  platform::ZipExtract done = platform::ZipExtract::kStopped;
  try {
    done = ExtractEntries(destination);
  } catch (...) {
    done = platform::ZipExtract::kStopped;  // whatever went wrong, the archive has failed
  }
  m_pTarget = nullptr;
  return done;
}

platform::ZipExtract CExtrZipFile::ExtractEntries(const std::string& destination) {
  const uint32_t count = m_zip.EntryCount();
  unsigned threads = std::min<unsigned>(CExtrZipPool::Threads(), count);
  // Tiny entries cost what their files cost, not their bytes: beyond two
  // threads, creating files in parallel mostly spins on the file system's
  // locks (50,000 entries of 128 bytes: two threads take 1.0x the CPU of
  // one and 0.6x its time, eight 1.4x the CPU for 0.45x the time).
  if (count > 0 && m_nArchiveTotal / count < kTinyEntry) threads = std::min(threads, 2u);
  if (threads > 1 && m_pTarget != nullptr && m_zip.EntriesAreIndependent()) {
    return ExtractInParallel(destination, threads);
  }
  // One entry after another, in archive order: an archive whose entries
  // depend on their order (the same name twice, a file where another entry
  // needs a folder, an entry to refuse) ends exactly as it always did.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t index = i;
    platform::ZipEntryHeader header;
    if (!m_zip.GetEntryHeader(index, header)) return platform::ZipExtract::kDamaged;
    std::string error;
    platform::ZipExtract result = m_zip.ExtractEntry(
        index, destination, &CExtrZipFile::OnEntryProgress, this, kBufferSize, &error);
    if (result != platform::ZipExtract::kDone) {
      Trace("CExtrZipFile::Extract err %d %s: %s", static_cast<int>(result), header.name.c_str(),
            error.c_str());
      return result;
    }
    m_nArchiveDone += header.uncompressedSize;
    m_nEntryBytes = 0;
    if (m_pTarget != nullptr && !m_pTarget->OnExtrZipFileProgress(m_nArchiveDone)) {
      return platform::ZipExtract::kStopped;
    }
  }
  return platform::ZipExtract::kDone;
}

platform::ZipExtract CExtrZipFile::ExtractInParallel(const std::string& destination,
                                                     unsigned threads) {
  IFromExtrZipFile* target = m_pTarget;
  uint64_t done = 0;
  platform::ZipExtract result = CExtrZipPool::Run(
      m_zip, destination, threads, kBufferSize,
      [this, target](uint64_t written) {
        // The count covers all threads together. The pool calls this on the thread that called
        // Run, so these plain members need no lock.
        m_nArchiveProgress = m_nArchiveDone + written;
        return target->OnExtrZipFileProgress(m_nArchiveProgress);
      },
      [target] { return target->OnExtrZipFileContinue(); }, done);
  // Only whole entries are counted, also when the run has failed.
  m_nArchiveDone += done;
  return result;
}

bool CExtrZipFile::OnEntryProgress(uint64_t /*entrySize*/, uint64_t written, void* arg) {
  auto* self = static_cast<CExtrZipFile*>(arg);
  self->m_nEntryBytes = written;
  self->m_nArchiveProgress = self->m_nArchiveDone + written;
  if (self->m_pTarget == nullptr) return true;
  return self->m_pTarget->OnExtrZipFileProgress(self->m_nArchiveProgress);
}
