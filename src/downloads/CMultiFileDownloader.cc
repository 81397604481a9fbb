#include "downloads/CMultiFileDownloader.h"

#include <algorithm>
#include <cinttypes>
#include <set>

#include "base/Text.h"
#include "base/Trace.h"
#include "base/WorkerLimit.h"
#include "documents/CGameInfo.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/DeltaUpdate.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/FileDigest.h"
#include "http/CIHttpSession.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_names.h"
#include "platform/system_error.h"

namespace {
constexpr uint32_t kPaceTimer = 1;
constexpr uint32_t kPacePeriodMs = 1000;

// The trace shows a file's result with its cause as one number, the cause
// above the low 8 bits.
int TracedResult(SplitResult code, StopCause cause) {
  return static_cast<int>((StopCauseCode(cause) << 8) | (static_cast<uint32_t>(code) & 0xFF));
}

// The cause of a failed file when its downloader named none.
StopCause CauseOf(SplitResult code, StopCause given) {
  if (given != StopCause::kUnspecified) return given;
  if (code == kSplitDigestMismatch) return StopCause::kDigestMismatch;
  if (code == kSplitFinishFailed) return StopCause::kFinishFailed;
  return StopCause::kTransferFailed;
}

// The whole file's SHA-256 matches the entry's, or the entry has none.
bool Sha256Matches(const std::string& path, const CDownloadFileEntry& entry,
                   CTBThread<CMultiFileDownloader>* thread) {
  if (entry.m_strSha256.empty()) return true;
  std::string sha;
  return FileSha256(path, sha, [thread] { return thread->IsRunning(); }) &&
         EqualsNoCase(sha, entry.m_strSha256);
}

bool IsPlainFile(const std::string& path) {
  return platform::PathExists(path) && !platform::IsDirectory(path);
}

}  // namespace

bool CMultiFileDownloader::Listing::MayHave(const std::string& name) const {
  if (!listed) return true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  // A folder that ignores case (FAT, NTFS, a case-folding ext4 folder)
  // holds "Data.PAK" for "data.pak".
  return names.count(ToLowerAscii(name)) != 0;
}

CMultiFileDownloader::~CMultiFileDownloader() {
  Reset();
}

bool CMultiFileDownloader::Start(_IFromMultiFileDownloader* owner, const CGameInfo& info,
                                 const std::string& folder, bool freshStart) {
  Reset();
  if (info.m_files.empty()) return false;
  m_pOwner = owner;
  m_strFolder = folder;
  m_pWindow = std::make_unique<platform::MessageTarget>(
      [this](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message == platform::kWmTimer && wParam == kPaceTimer) OnPaceTimer();
      });
  if (m_rateLimitSource) {
    m_pool.SetRateLimit(m_rateLimitSource());
    m_pWindow->SetTimer(kPaceTimer, kPacePeriodMs);
  }
  m_nTotalSize = info.m_nTotalSize;
  m_nWorkers = ClampWorkers(info.m_nWorkers);
  m_dwAddress = info.m_dwAddress;
  m_bAddressGiven = info.m_bAddressGiven;
  if (m_dwAddress == 0) {
    Reset();
    return false;
  }
  if (m_nStallTimeoutMs != 0) m_pWindow->SetTimer(kPaceTimer, kPacePeriodMs);
  m_dwStartTime = platform::TickCount();
  m_bFreshStart = freshStart ? 1 : 0;
  m_nGameId = info.m_nId;
  std::set<std::string> finalNames;
  for (const auto& file : info.m_files) finalNames.insert(LastUrlSegment(file->m_strUrl));
  for (const auto& file : info.m_files) {
    auto entry = std::make_unique<CDownloadFileEntry>();
    entry->m_strUrl = file->m_strUrl;
    entry->m_strDigest = file->m_strDigest;
    entry->m_nSize = file->m_nSize;
    entry->m_bExecute = file->m_bExecute;
    entry->m_strSha256 = file->m_strSha256;
    entry->m_strWorkName = WorkName(LastUrlSegment(file->m_strUrl), finalNames);
    entry->m_strSignatureUrl = file->m_strSignatureUrl;
    m_files.push_back(std::move(entry));
  }
  // Reset above ended an earlier pass: the thread starts (or, refused by
  // the platform, behaves as one that ended).
  m_checkThread.Start(this, &CMultiFileDownloader::CheckFiles, 0, true);
  return true;
}

bool CMultiFileDownloader::StartCheckOnly(_IFromMultiFileDownloader* owner, const CGameInfo& info,
                                          const std::string& folder) {
  if (!Start(owner, info, folder, false)) return false;
  // Read on this thread only, once the pass's message arrives.
  m_bCheckOnly = 1;
  return true;
}

void CMultiFileDownloader::CheckFiles(CTBThread<CMultiFileDownloader>* thread) {
  m_listing = Listing();
  std::vector<std::string> names;
  if (platform::ListFolderNames(m_strFolder, names)) {
    m_listing.listed = true;
    m_listing.names.reserve(names.size());
    for (const std::string& name : names) m_listing.names.insert(ToLowerAscii(name));
  }
  for (auto& entry : m_files) {
    if (!thread->IsRunning()) return;
    if (!CheckEntry(*entry, thread)) return;
    // Left behind or not, a partial file not found is none to resume.
    entry->m_bNoPartial = m_listing.listed && entry->m_bPartialFound == 0 ? 1 : 0;
    m_nFoundBytes += entry->m_nPresent;
    m_nCheckedBytes += entry->m_nSize;
    ++m_nCheckedFiles;
  }
  m_listing = Listing();  // not kept for the download
  m_checkCause = CheckCopies();
  if (m_checkCause == StopCause::kUnspecified && !CheckFreeSpace())
    m_checkCause = StopCause::kNoSpace;
  m_pWindow->PostTask([this] { OnCheckPassEnded(); });
}

// The copies of the missing files can be made: the partial file's state
// tracks at most kMaxBlocks blocks, and the copies' names (longer than the
// final name by their suffix) must fit the folder's file system. Told
// before any transfer, instead of as a failed write once the file's turn
// comes.
StopCause CMultiFileDownloader::CheckCopies() {
  const uint32_t longest = platform::MaxNameLength(m_strFolder);
  for (const auto& entry : m_files) {
    if (entry->m_bComplete != 0) continue;
    if (splitlayout::BlockCount(entry->m_nSize) > splitlayout::kMaxBlocks) {
      Trace("CMultiFileDownloader::CheckFiles %s is too large: %" PRIu64 " bytes, at most %" PRIu64
            " can be downloaded",
            LastUrlSegment(entry->m_strUrl).c_str(), entry->m_nSize,
            uint64_t{splitlayout::kMaxBlocks} * splitlayout::kBlockSize);
      RecordFailedFile(entry->m_strUrl, 0);
      return StopCause::kFileTooLarge;
    }
    // The finished copy's name is the longest.
    std::string finished = entry->m_strWorkName + ".vantexo2";
    if (longest != 0 && finished.size() > longest) {
      Trace(
          "CMultiFileDownloader::CheckFiles the name of %s is too long for the file system of "
          "%s: its copy %s has %zu bytes, at most %u fit",
          LastUrlSegment(entry->m_strUrl).c_str(), m_strFolder.c_str(), finished.c_str(),
          finished.size(), longest);
      RecordFailedFile(entry->m_strUrl, 0);
      return StopCause::kNameTooLong;
    }
  }
  return StopCause::kUnspecified;
}

// The bytes of `entry`'s data already on the disk: those present, or the
// place its partial file holds (a large file's place is reserved when its
// download starts, so a stopped one holds more than its data).
uint64_t CMultiFileDownloader::HeldBytes(const CDownloadFileEntry& entry) const {
  if (entry.m_bPartialFound == 0) return entry.m_nPresent;
  int64_t held = platform::FileDiskBytes(PartialFilePath(m_strFolder, entry.m_strWorkName));
  uint64_t area = splitlayout::FileSize(entry.m_nSize) - entry.m_nSize;  // the state's, held too
  if (held < 0 || static_cast<uint64_t>(held) <= area) return entry.m_nPresent;
  return std::max(entry.m_nPresent, static_cast<uint64_t>(held) - area);
}

// True when the folder's file system can take what is still missing, state
// areas of the partial files still to be made included (or cannot tell).
bool CMultiFileDownloader::CheckFreeSpace() {
  uint64_t needed = 0;
  for (const auto& entry : m_files) {
    if (entry->m_bComplete != 0 || entry->m_nSize == 0) continue;
    needed += entry->m_nSize - std::min(HeldBytes(*entry), entry->m_nSize);
    // Found by the check pass, or made by an update's preparation.
    if (entry->m_bPartialFound == 0 && !entry->m_present)
      needed += splitlayout::FileSize(entry->m_nSize) - entry->m_nSize;
  }
  int64_t free = platform::FreeDiskBytes(m_strFolder);
  m_nSpaceNeeded = needed;
  m_nSpaceFree = free < 0 ? 0 : static_cast<uint64_t>(free);
  if (free < 0 || static_cast<uint64_t>(free) >= needed) return true;
  Trace("CMultiFileDownloader::CheckFiles not enough free space: %" PRIu64 " bytes needed, %" PRId64
        " free, %" PRIu64 " more needed",
        needed, free, needed - static_cast<uint64_t>(free));
  return false;
}

// False when the pass was asked to stop. The player's files stay under
// their final names while the game downloads: they are examined where they
// are, and a new copy replaces one (by a rename, in one step) only once the
// whole game is verified, so a stop, a failure or a kill never leaves the
// installed game without its files.
bool CMultiFileDownloader::CheckEntry(CDownloadFileEntry& entry,
                                      CTBThread<CMultiFileDownloader>* thread) {
  entry.m_nPresent = 0;
  entry.m_bComplete = 0;
  entry.m_bPartialFound = 0;
  std::string name = LastUrlSegment(entry.m_strUrl);
  // A name that would address the folder or its parent is left alone here;
  // starting its download refuses it.
  if (!IsUsableFileName(name)) return true;
  std::string partial = PartialFilePath(m_strFolder, entry.m_strWorkName);
  std::string finished = FinishedFilePath(m_strFolder, entry.m_strWorkName);
  std::string final = FinalFilePath(m_strFolder, name);
  const bool partialListed = m_listing.MayHave(entry.m_strWorkName + ".vantexo");
  const bool finishedListed = m_listing.MayHave(entry.m_strWorkName + ".vantexo2");
  const bool finalListed = m_listing.MayHave(name);
  if (m_bFreshStart != 0) {
    // Best effort: a finished copy that stays is replaced by the new one's
    // rename; a partial file that stays is taken up where it got.
    if (finishedListed) platform::RemoveFile(finished);
    if (partialListed) platform::RemoveFile(partial);
    return true;  // the final files stay until the new ones replace them
  }
  // A finished file is a copy an earlier run made (or, from an older
  // launcher, the installed file it had moved aside). It takes the final
  // name only verified: at once when no final file is there, else once the
  // whole game is (PlaceFinalFiles). A folder of the final name is the
  // user's and stays where it is.
  if (finishedListed && IsPlainFile(finished)) {
    if (IsVerified(finished, entry, thread)) {
      entry.m_bComplete = 1;
      if (!(finalListed && platform::PathExists(final)) && platform::RenameFile(finished, final)) {
        Trace("CMultiFileDownloader::CheckFiles %s is back", final.c_str());
      }
    } else if (!thread->IsRunning()) {
      return false;
    } else {
      Trace("CMultiFileDownloader::CheckFiles %s is not the file: deleted", finished.c_str());
      platform::RemoveFile(finished);  // if it stays, the new copy's rename replaces it
    }
  }
  // Looked up once: only a rename of the finished copy (which completes
  // the entry) could change it below.
  const bool finalThere = entry.m_bComplete == 0 && finalListed && IsPlainFile(final);
  if (finalThere && IsVerified(final, entry, thread)) entry.m_bComplete = 1;
  if (!thread->IsRunning()) return false;
  if (entry.m_bComplete != 0) entry.m_nPresent = entry.m_nSize;
  entry.m_bPartialFound = partialListed && platform::PathExists(partial) ? 1 : 0;
  if (entry.m_bPartialFound != 0) {
    if (entry.m_bComplete != 0) {
      platform::RemoveFile(partial);  // if it stays, it is only disk space: the file is complete
    } else {
      CSplitDownloadInfo state;
      if (state.Init(partial, entry.m_nSize, entry.m_strDigest, m_nWorkers, false)) {
        entry.m_nPresent = state.GetDoneBytes();
      } else {
        state.Reset();
        if (IsVerified(partial, entry, thread)) {
          // Cut to its size by a run killed before the rename: verified, it
          // is the finished file.
          Trace("CMultiFileDownloader::CheckFiles %s was finished", partial.c_str());
          if (platform::RenameFile(partial, finished)) {
            entry.m_nPresent = entry.m_nSize;
            entry.m_bComplete = 1;
            entry.m_bPartialFound = 0;
          }
        } else if (!thread->IsRunning()) {
          return false;
        } else {
          platform::RemoveFile(partial);  // if it stays, its failing state check starts it afresh
          entry.m_bPartialFound = 0;
        }
      }
    }
  }
  if (entry.m_bComplete == 0 && finalThere) PrepareUpdate(entry, final, partial, thread);
  return thread->IsRunning();
}

void CMultiFileDownloader::PrepareUpdate(CDownloadFileEntry& entry, const std::string& final,
                                         const std::string& partial,
                                         CTBThread<CMultiFileDownloader>* thread) {
  if (entry.m_strSignatureUrl.empty() || entry.m_nSize == 0) return;
  // Blocks taken on the word of a signature are trusted only when the whole
  // file is checked afterwards.
  if (entry.m_strSha256.empty()) {
    Trace("CMultiFileDownloader::CheckFiles %s has a signature but no sha256: fetched whole",
          final.c_str());
    return;
  }
  std::string signature;
  bool fetched = false;
  {
    CIHttpSession session;
    {
      std::lock_guard<std::mutex> guard(m_signatureLock);
      if (!thread->IsRunning()) return;
      m_pSignatureSession = &session;
    }
    fetched =
        FetchSignature(session, entry.m_strSignatureUrl, m_dwAddress, entry.m_nSize, signature);
    std::lock_guard<std::mutex> guard(m_signatureLock);
    m_pSignatureSession = nullptr;
  }
  DeltaOutcome outcome;
  if (!fetched || !thread->IsRunning() ||
      !PrepareDeltaUpdate({final, partial, entry.m_nSize, entry.m_strDigest, m_nWorkers}, signature,
                          outcome, [thread] { return thread->IsRunning(); })) {
    if (thread->IsRunning())
      Trace("CMultiFileDownloader::CheckFiles %s is fetched whole", final.c_str());
    return;
  }
  entry.m_nPresent = outcome.presentBytes;
  entry.m_present = outcome.present;
}

// The file at `path` has the entry's size and digest (and SHA-256).
bool CMultiFileDownloader::IsVerified(const std::string& path, const CDownloadFileEntry& entry,
                                      CTBThread<CMultiFileDownloader>* thread) {
  std::string digest;
  uint64_t size = 0;
  return ListedFileDigest(path, digest, size) == kDigestOk && thread->IsRunning() &&
         size == entry.m_nSize && EqualsNoCase(digest, entry.m_strDigest) &&
         Sha256Matches(path, entry, thread);
}

void CMultiFileDownloader::OnFileEnded(SplitResult code, StopCause cause) {
  if (m_pOwner == nullptr) return;
  Trace("CMultiFileDownloader::OnMessageUser(%u, %d)", 1u, TracedResult(code, cause));
  // The end has been told: the results of other files in flight change
  // nothing.
  if (m_cause != StopCause::kUnspecified) return;
  // Only the last file's completion is posted: every file is in place.
  if (code != kSplitComplete) {
    Fail(code, CauseOf(code, cause));
  } else {
    FinishGame();
  }
}

void CMultiFileDownloader::OnCheckPassEnded() {
  if (m_pOwner == nullptr) return;
  Trace("CMultiFileDownloader::OnMessageUser(%u, %d)", 0u, 0);
  Send(kMultiFileChecked, kSplitComplete);
  // The owner may have reset the download from inside its handler.
  if (m_pOwner == nullptr || m_bCheckOnly != 0) return;
  if (m_checkCause != StopCause::kUnspecified) {
    Fail(kSplitIncomplete, m_checkCause);
  } else {
    StartFetching();
  }
}

void CMultiFileDownloader::StartFetching() {
  std::vector<SplitFile> missing;
  // Grown by doubling, the list of a game of 20,000 files held its old and
  // new copies at once, the peak of the download's memory.
  missing.reserve(static_cast<size_t>(std::count_if(
      m_files.begin(), m_files.end(), [](const auto& entry) { return entry->m_bComplete == 0; })));
  uint64_t blocks = 0;
  for (const auto& listed : m_files) {
    const CDownloadFileEntry& entry = *listed;
    if (entry.m_bComplete != 0) continue;
    SplitFile file{entry.m_strUrl,    entry.m_strDigest,   entry.m_nSize,
                   entry.m_strSha256, entry.m_strWorkName, entry.m_present};
    file.fresh = entry.m_bNoPartial != 0 && !entry.m_present;
    missing.push_back(std::move(file));
    blocks += std::max<uint64_t>(1, splitlayout::BlockCount(entry.m_nSize));
  }
  // Two entries of one name would share one partial file; the finish would
  // refuse them anyway (PlaceFinalFiles), so nothing is fetched for them.
  if (!NamesAreUnique()) {
    Fail(kSplitFinishFailed, StopCause::kFinishFailed);
    return;
  }
  // Every file counts what the check pass found of it, and then what the
  // pool writes.
  m_nBaseBytes = m_nFoundBytes;
  m_nFilesToFetch = missing.size();
  m_nFilesFetched = 0;
  if (missing.empty()) {
    FinishGame();
    return;
  }
  // No more threads than blocks to fetch: a worker beyond them would only
  // start and end.
  uint32_t threads = static_cast<uint32_t>(std::min<uint64_t>(m_nWorkers, blocks));
  m_pool.Start(this, std::move(missing), m_dwAddress, m_strFolder, m_nWorkers, threads);
}

void CMultiFileDownloader::FinishGame() {
  m_bAllFetched = 1;
  if (!PlaceFinalFiles()) {
    Fail(kSplitFinishFailed, StopCause::kFinishFailed);
    return;
  }
  Send(kMultiFileEnded, kSplitComplete);
}

bool CMultiFileDownloader::NamesAreUnique() const {
  std::set<std::string> names;
  for (const auto& entry : m_files) {
    if (!names.insert(LastUrlSegment(entry->m_strUrl)).second) {
      Trace("CMultiFileDownloader::NextOrFinish err two files named %s",
            LastUrlSegment(entry->m_strUrl).c_str());
      return false;
    }
  }
  return true;
}

bool CMultiFileDownloader::PlaceFinalFiles() {
  // Two entries of one name would leave one of them missing.
  if (!NamesAreUnique()) return false;
  // The names are distinct (above), so the copies may take them at once,
  // a batch at a time: the paths of every file of a game of 20,000 held at
  // once took its peak memory past 32 MB.
  constexpr size_t kMovesAtOnce = 1024;
  std::vector<platform::FileMove> moves;
  moves.reserve(std::min(kMovesAtOnce, m_files.size()));
  bool all = true;
  auto place = [&] {
    std::vector<bool> placed = platform::RenameFiles(moves);
    for (size_t i = 0; i < moves.size(); ++i) {
      if (placed[i]) continue;
      Trace("CMultiFileDownloader::NextOrFinish err rename %s", moves[i].from.c_str());
      all = false;
    }
    moves.clear();
  };
  for (const auto& entry : m_files) {
    std::string name = LastUrlSegment(entry->m_strUrl);
    std::string finished = FinishedFilePath(m_strFolder, entry->m_strWorkName);
    std::string final = FinalFilePath(m_strFolder, name);
    // A file found complete in place only takes its mode. A new copy
    // replaces the final file in one step; a folder in the way stays. A
    // copy this run fetched (every entry not found complete: the game is
    // only finished once all are) is a file it made, with the mode of any
    // file it makes (0644 less the umask): only the program's changes.
    bool fetched = entry->m_bComplete == 0;
    bool copy = fetched || IsPlainFile(finished);
    if (copy && (!fetched || entry->m_bExecute != 0)) GiveMode(finished, *entry);
    if (copy) moves.push_back({std::move(finished), std::move(final)});
    if (!copy) GiveMode(final, *entry);
    if (moves.size() == kMovesAtOnce) place();
  }
  place();
  return all;
}

// 0755 for the program, 0644 otherwise, less the umask: best effort. A
// file system without modes (FAT) or a file of another user's keeps the
// mode it has, and the game is still complete; only a program that cannot
// run is worth a word, since starting it will fail.
void CMultiFileDownloader::GiveMode(const std::string& path, const CDownloadFileEntry& entry) {
  uint32_t mode = entry.m_bExecute != 0 ? 0755 : 0644;
  if (platform::SetFileModeUnderUmask(path, mode)) return;
  std::string why = platform::SystemErrorText(platform::LastSystemError());
  Trace("CMultiFileDownloader::NextOrFinish mode %o of %s not set (%s); kept as it is", mode,
        path.c_str(), why.c_str());
  if (entry.m_bExecute != 0 && !platform::IsExecutable(path)) {
    Trace(
        "CMultiFileDownloader::NextOrFinish %s cannot be made executable (%s): it cannot be "
        "started",
        path.c_str(), why.c_str());
  }
}

void CMultiFileDownloader::OnPaceTimer() {
  if (m_pOwner == nullptr) return;
  if (m_rateLimitSource) m_pool.SetRateLimit(m_rateLimitSource());
  // Only while files are being fetched, and once: the owner resets.
  bool fetching = m_bAllFetched == 0 && m_pool.IsRunning();
  if (!fetching || m_nStallTimeoutMs == 0 || m_cause != StopCause::kUnspecified) return;
  // Time spent on the disk (verifying a large file) is not the host's.
  uint32_t silent = m_pool.MillisOfNetworkSilence();
  if (silent < m_nStallTimeoutMs) return;
  Trace("CMultiFileDownloader stalled %u ms", silent);
  // The host of a file still missing is the one that went silent (or
  // refuses: connections refused are asked again until the stall time).
  for (const auto& entry : m_files) {
    if (entry->m_bComplete == 0) {
      RecordFailedFile(entry->m_strUrl, 0);
      break;
    }
  }
  Fail(kSplitIncomplete, StopCause::kHostUnreachable);
}

void CMultiFileDownloader::Fail(SplitResult code, StopCause cause) {
  m_cause = cause;
  Send(kMultiFileEnded, code);
}

void CMultiFileDownloader::IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* downloader,
                                                              SplitResult code) {
  Trace("CMultiFileDownloader::IFromHttpSplitDownloader_OnMessage(%d)", code);
  if (code == kSplitComplete) {
    // A file in place is news to the user-interface thread only when it is
    // the last: no post, and no wake of that thread, for each of thousands
    // of small files.
    if (m_nFilesFetched.fetch_add(1, std::memory_order_relaxed) + 1 < m_nFilesToFetch) return;
  } else {
    RecordFailedFile(downloader->Url(), downloader->FailStatus());
  }
  // Called under the split downloader's lock, which guards its cause.
  const StopCause cause = downloader->Cause();
  m_pWindow->PostTask([this, code, cause] { OnFileEnded(code, cause); });
}

void CMultiFileDownloader::RecordFailedFile(const std::string& url, int32_t status) {
  CBScopedLock guard(m_failLock);
  if (m_failedFile.url.empty()) m_failedFile = {url, status};
}

CMultiFileDownloader::FailedFile CMultiFileDownloader::GetFailedFile() const {
  CBScopedLock guard(m_failLock);
  return m_failedFile;
}

uint32_t CMultiFileDownloader::MillisSinceLastByte() const {
  return m_pool.IsRunning() ? m_pool.MillisSinceLastByte() : UINT32_MAX;
}

uint64_t CMultiFileDownloader::GetCurrentBytes() const {
  if (m_bAllFetched != 0 && !m_files.empty()) return m_nTotalSize;
  // Bytes read twice (a whole body read again) never show above the total.
  return std::min(m_nBaseBytes + m_pool.GetBytesThisRun(), m_nTotalSize);
}

bool CMultiFileDownloader::GetExecutablePath(std::string& path) const {
  path.clear();
  if (m_strFolder.empty()) return false;
  for (const auto& entry : m_files) {
    if (entry->m_bExecute != 0) {
      path = FinalFilePath(m_strFolder, LastUrlSegment(entry->m_strUrl));
      return true;
    }
  }
  return false;
}

void CMultiFileDownloader::Send(MultiFileMessage kind, SplitResult code) {
  if (m_pOwner != nullptr) m_pOwner->IFromMultiFileDownloader_OnMessage(this, kind, code);
}

void CMultiFileDownloader::StopWorkers() {
  // A signature's request that began just after a cancel would run to its
  // time-out: cancelled until the pass has ended.
  m_checkThread.RequestStop();
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_signatureLock);
      if (m_pSignatureSession != nullptr) m_pSignatureSession->Cancel();
    }
    if (m_checkThread.Stop(100)) break;
  }
  m_pool.StopWorkers();
}

void CMultiFileDownloader::Reset() {
  StopWorkers();
  m_pool.Reset();
  m_checkCause = StopCause::kUnspecified;
  m_nSpaceNeeded = 0;
  m_nSpaceFree = 0;
  {
    CBScopedLock guard(m_failLock);
    m_failedFile = {};
  }
  m_bCheckOnly = 0;
  m_nCheckedFiles = 0;
  m_nCheckedBytes = 0;
  m_cause = StopCause::kUnspecified;
  m_pOwner = nullptr;
  m_nFilesToFetch = 0;
  m_nFilesFetched = 0;
  m_bAllFetched = 0;
  m_nTotalSize = 0;
  m_nBaseBytes = 0;
  m_nFoundBytes = 0;
  m_nGameId = 0;
  m_files.clear();
  m_nWorkers = 0;
  m_dwAddress = 0;
  m_pWindow.reset();
}
