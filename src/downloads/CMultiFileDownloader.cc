#include "downloads/CMultiFileDownloader.h"

#include "base/Text.h"
#include "base/Trace.h"
#include "documents/CGameInfo.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/FileDigest.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {
constexpr uintptr_t kFromCheckPass = 0;
constexpr uintptr_t kFromSplitDownloader = 1;
constexpr uint32_t kPaceTimer = 1;
constexpr uint32_t kPacePeriodMs = 1000;
}  // namespace

CMultiFileDownloader::~CMultiFileDownloader() { Reset(); }

bool CMultiFileDownloader::Start(_IFromMultiFileDownloader* owner, const CGameInfo& info,
                                 const std::string& folder, bool freshStart) {
  Reset();
  if (info.m_files.empty()) return false;
  m_pOwner = owner;
  m_strFolder = folder;
  m_pWindow = std::make_unique<platform::MessageTarget>(
      [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message == kMessage) OnMessageUser(wParam, lParam);
        if (message == platform::WM_TIMER && wParam == kPaceTimer) OnPaceTimer();
      });
  if (m_rateLimitSource) {
    m_split.SetRateLimit(m_rateLimitSource());
    m_pWindow->SetTimer(kPaceTimer, kPacePeriodMs);
  }
  m_nTotalSize = info.m_nTotalSize;
  m_nWorkers = info.m_nWorkers == 0 ? 1 : (info.m_nWorkers > 32 ? 32 : info.m_nWorkers);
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
  for (const auto& file : info.m_files) {
    auto entry = std::make_unique<CDownloadFileEntry>();
    entry->m_strUrl = file->m_strUrl;
    entry->m_strDigest = file->m_strDigest;
    entry->m_nSize = file->m_nSize;
    entry->m_bExecute = file->m_bExecute;
    m_files.push_back(std::move(entry));
  }
  m_checkThread.Start(this, &CMultiFileDownloader::CheckFiles, 0, true);
  return true;
}

void CMultiFileDownloader::CheckFiles(CTBThread<CMultiFileDownloader>* thread) {
  for (auto& entry : m_files) {
    if (!thread->IsRunning()) return;
    if (!CheckEntry(*entry, thread)) return;
    m_nFoundBytes += entry->m_nPresent;
  }
  m_pWindow->PostMessage(kMessage, kFromCheckPass, 0);
}

// False when the pass was asked to stop.
bool CMultiFileDownloader::CheckEntry(CDownloadFileEntry& entry,
                                      CTBThread<CMultiFileDownloader>* thread) {
  entry.m_nPresent = 0;
  entry.m_bComplete = 0;
  std::string name = LastUrlSegment(entry.m_strUrl);
  // A name that would address the folder or its parent is left alone here;
  // starting its download refuses it.
  if (!IsUsableFileName(name)) return true;
  std::string partial = PartialFilePath(m_strFolder, name);
  std::string finished = FinishedFilePath(m_strFolder, name);
  std::string final = FinalFilePath(m_strFolder, name);
  if (m_bFreshStart != 0) {
    platform::DeleteFile(finished);
    platform::DeleteFile(partial);
    return true;
  }
  // Only a file takes the finished name: a folder of the same name is the
  // user's and stays where it is.
  if (!platform::PathExists(finished) && platform::PathExists(final) && !platform::IsDirectory(final)) {
    platform::RenameFile(final, finished);
  }
  std::string digest;
  uint64_t size = 0;
  if (FileDigest(finished, digest, size) == kDigestOk) {
    if (!thread->IsRunning()) return false;
    if (EqualsNoCase(digest, entry.m_strDigest) && size == entry.m_nSize) {
      entry.m_nPresent = size;
      entry.m_bComplete = 1;
    } else {
      platform::DeleteFile(finished);
    }
  }
  if (!thread->IsRunning()) return false;
  if (platform::PathExists(partial)) {
    if (entry.m_bComplete != 0) {
      platform::DeleteFile(partial);
    } else {
      CSplitDownloadInfo state;
      if (state.Init(partial, entry.m_nSize, entry.m_strDigest, m_nWorkers, false)) {
        entry.m_nPresent = state.GetDoneBytes();
      } else {
        state.Reset();
        platform::DeleteFile(partial);
      }
    }
  }
  return true;
}

intptr_t CMultiFileDownloader::OnMessageUser(uintptr_t wParam, intptr_t lParam) {
  if (m_pOwner == nullptr) return 0;
  Trace("CMultiFileDownloader::OnMessageUser(%u, %d)", static_cast<unsigned>(wParam),
        static_cast<int>(lParam));
  if (wParam == kFromSplitDownloader) {
    if (lParam != 0) {
      Send(1, static_cast<int32_t>(lParam));
    } else {
      ++m_nCurrent;
      NextOrFinish();
    }
  } else if (wParam == kFromCheckPass) {
    Send(0, 0);
    // The owner may have reset the download from inside its handler.
    if (m_pOwner != nullptr) NextOrFinish();
  }
  return 0;
}

bool CMultiFileDownloader::StartNext() {
  while (m_nCurrent < m_files.size()) {
    uint64_t base = 0;
    for (uint32_t i = 0; i < m_files.size(); ++i) {
      base += i < m_nCurrent ? m_files[i]->m_nSize : m_files[i]->m_nPresent;
    }
    m_nBaseBytes = base;
    if (m_files[m_nCurrent]->m_bComplete == 0) break;
    ++m_nCurrent;
  }
  if (m_nCurrent >= m_files.size()) return true;
  const CDownloadFileEntry& entry = *m_files[m_nCurrent];
  return m_split.Init(this, entry.m_strUrl, m_dwAddress, m_strFolder, m_nWorkers, entry.m_strDigest,
                      entry.m_nSize);
}

void CMultiFileDownloader::NextOrFinish() {
  if (!StartNext()) {
    Send(1, 1);
    return;
  }
  if (m_nCurrent < m_files.size()) return;
  for (const auto& entry : m_files) {
    std::string name = LastUrlSegment(entry->m_strUrl);
    std::string final = FinalFilePath(m_strFolder, name);
    platform::DeleteFile(final);
    platform::RenameFile(FinishedFilePath(m_strFolder, name), final);
  }
  Send(1, 0);
}

void CMultiFileDownloader::IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* /*downloader*/,
                                                              int32_t code) {
  Trace("CMultiFileDownloader::IFromHttpSplitDownloader_OnMessage(%d)", code);
  m_pWindow->PostMessage(kMessage, kFromSplitDownloader, code);
}

uint64_t CMultiFileDownloader::GetCurrentBytes() const {
  if (m_nCurrent >= m_files.size() && !m_files.empty()) return m_nTotalSize;
  return m_nBaseBytes + m_split.GetBytesThisRun();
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

void CMultiFileDownloader::OnPaceTimer() {
  if (m_pOwner == nullptr) return;
  if (m_rateLimitSource) m_split.SetRateLimit(m_rateLimitSource());
  // Only while a file is being fetched, and once: the owner resets.
  bool fetching = m_nCurrent < m_files.size() && m_split.GetWorkerCount() != 0;
  if (!fetching || m_nStallTimeoutMs == 0 || m_eCause != StopCause::kUnspecified) return;
  if (m_split.MillisSinceLastByte() < m_nStallTimeoutMs) return;
  Trace("CMultiFileDownloader stalled %u ms", m_split.MillisSinceLastByte());
  m_eCause = StopCause::kHostUnreachable;
  Send(1, 1);
}

StopCause CMultiFileDownloader::GetStopCause() const {
  return m_eCause != StopCause::kUnspecified ? m_eCause : m_split.GetStopCause();
}

void CMultiFileDownloader::Send(uint32_t kind, int32_t code) {
  if (m_pOwner != nullptr) m_pOwner->IFromMultiFileDownloader_OnMessage(this, kind, code);
}

void CMultiFileDownloader::Reset() {
  m_checkThread.Stop(0xFFFFFFFFu);
  m_split.Reset();
  m_pOwner = nullptr;
  m_nCurrent = 0;
  m_nTotalSize = 0;
  m_nBaseBytes = 0;
  m_nFoundBytes = 0;
  m_nGameId = 0;
  m_files.clear();
  m_nWorkers = 0;
  m_dwAddress = 0;
  m_eCause = StopCause::kUnspecified;
  m_pWindow.reset();
}
