#include "extraction/CExtrZip.h"

#include "base/Trace.h"
#include "platform/archive.h"

namespace {

StopCause CauseOf(platform::ZipExtract result) {
  switch (result) {
    case platform::ZipExtract::kUnsafe:
      return StopCause::kUnsafeEntry;
    case platform::ZipExtract::kDamaged:
      return StopCause::kDamagedArchive;
    case platform::ZipExtract::kWriteFailed:
      return StopCause::kWriteFailed;
    case platform::ZipExtract::kNoSpace:
      return StopCause::kNoSpace;
    case platform::ZipExtract::kDone:
    case platform::ZipExtract::kStopped:
      break;
  }
  return StopCause::kUnspecified;
}

}  // namespace

CExtrZip::~CExtrZip() {
  StopAndJoin();
}

bool CExtrZip::Extract(const std::vector<std::string>& paths, const std::string& destination,
                       IFromExtrZip* target) {
  if (IsRunning()) {
    RequestStop();
    // The old worker may still report; with no target its news is dropped.
    m_pTarget.store(nullptr);
  }
  // The old worker still reads the archive list: wait for it (it stops
  // within one buffer) before anything is replaced.
  Stop(0xFFFFFFFFu);
  {
    CBScopedLock guard(m_lock);
    m_nTotalSize = 0;
    m_nCompletedSize = 0;
    m_nCurrentSize = 0;
  }
  m_nState.store(ExtractState::kIdle);
  m_nResult.store(ExtractResult::kOk);
  m_eCause.store(StopCause::kUnspecified);
  if (paths.empty()) return false;

  m_files.clear();
  for (const std::string& path : paths) {
    m_files.push_back(std::make_unique<CExtrZipFile>());
    m_files.back()->SetPath(path);
  }
  m_strDestination = destination;
  m_pTarget.store(target);
  m_nState.store(ExtractState::kRequested);
  Start(0, true);
  return true;
}

void CExtrZip::GetProgress(uint64_t& current, uint64_t& total) {
  CBScopedLock guard(m_lock);
  current = m_nCurrentSize;
  total = m_nTotalSize;
}

void CExtrZip::Notify(ExtrZipMessage kind) {
  IFromExtrZip* target = m_pTarget.load();
  if (target != nullptr) target->OnExtrZipMessage(kind);
}

void CExtrZip::SetStateAndNotify(ExtractState state) {
  m_nState.store(state);
  Notify(ExtrZipMessage::kStateChanged);
}

void CExtrZip::Run() {
  ExtractResult result = ExtractResult::kExtractFailed;
  try {
    result = RunJob();
  } catch (...) {
    result = Fail(ExtractResult::kExtractFailed, StopCause::kUnspecified);
  }
  CloseArchives();
  m_nResult.store(result);
  if (result != ExtractResult::kOk) {
    Trace("CExtrZip::Run err %d cause %u", static_cast<int>(result),
          StopCauseCode(m_eCause.load()));
    SetStateAndNotify(m_nState.load());  // so the owner sees the failure
  }
}

ExtractResult CExtrZip::Fail(ExtractResult result, StopCause cause) {
  m_eCause.store(cause);
  return result;
}

// A job that cannot fit fails before it writes anything, rather than filling
// the disk and failing half-way. Files it will overwrite give their room
// back first, so an update over an installed game is not refused for them.
bool CExtrZip::FitsDestination(uint64_t jobTotal) const {
  uint64_t freeSpace = 0;
  if (!platform::FreeSpaceAt(m_strDestination, freeSpace)) return true;  // no figure to go by
  if (jobTotal <= freeSpace) return true;
  uint64_t overwritten = 0;
  for (const auto& file : m_files) overwritten += file->BytesToOverwrite(m_strDestination);
  if (jobTotal <= freeSpace + overwritten) return true;
  Trace("CExtrZip::RunJob err no space: %llu needed, %llu free, %llu overwritten",
        static_cast<unsigned long long>(jobTotal), static_cast<unsigned long long>(freeSpace),
        static_cast<unsigned long long>(overwritten));
  return false;
}

ExtractResult CExtrZip::RunJob() {
  SetStateAndNotify(ExtractState::kOpening);
  if (!IsRunning()) return ExtractResult::kStoppedBeforeOpening;

  uint64_t jobTotal = 0;
  for (auto& file : m_files) {
    if (!IsRunning()) return ExtractResult::kStoppedWhileOpening;
    if (!file->Open()) return Fail(ExtractResult::kOpenFailed, StopCause::kDamagedArchive);
    jobTotal += file->ArchiveTotal();
  }
  if (!FitsDestination(jobTotal)) return Fail(ExtractResult::kNoSpace, StopCause::kNoSpace);
  {
    CBScopedLock guard(m_lock);
    m_nTotalSize = jobTotal;
  }
  SetStateAndNotify(ExtractState::kExtracting);

  for (auto& file : m_files) {
    if (!IsRunning()) return ExtractResult::kStoppedBetweenArchives;
    platform::ZipExtract done = file->Extract(m_strDestination, this);
    if (done != platform::ZipExtract::kDone)
      return Fail(ExtractResult::kExtractFailed, CauseOf(done));
    CBScopedLock guard(m_lock);
    m_nCompletedSize += file->ArchiveTotal();
    m_nCurrentSize = m_nCompletedSize;
  }
  // Before the owner hears of the end, which may move or delete the
  // archives (Windows refuses that while they are open).
  CloseArchives();
  SetStateAndNotify(ExtractState::kCompleted);
  return ExtractResult::kOk;
}

void CExtrZip::CloseArchives() {
  for (auto& file : m_files) file->Close();
}

bool CExtrZip::OnExtrZipFileProgress(uint64_t archiveProgress) {
  {
    CBScopedLock guard(m_lock);
    m_nCurrentSize = m_nCompletedSize + archiveProgress;
  }
  Notify(ExtrZipMessage::kProgress);
  return IsRunning();
}
