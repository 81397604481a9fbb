// Page events of a running extraction, and the job's notifications that
// lead to them.

#include "controller/CVantexorDlg.h"
#include "downloads/DownloadEventTexts.h"
#include "extraction/ExtractRequest.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kExtractProgressPeriodMs = 150;
// The state message carries the state in bits 0 to 15, the result in bits
// 16 to 31 and the failure's cause in bits 32 to 47.
constexpr int kCauseShift = 32;
static_assert(sizeof(intptr_t) >= 8, "the state message needs 48 bits");
}  // namespace

void CVantexorDlg::OnExtrZipMessage(ExtrZipMessage kind) {
  if (kind == ExtrZipMessage::kProgress) {
    const uint32_t now = platform::TickCount();
    if (static_cast<uint32_t>(now - m_dwExtractTick.load()) > kExtractProgressPeriodMs) {
      m_dwExtractTick.store(now);
      PostMessage(WM_VANTEXOR, UM_EXTRACT_PROGRESS, 0);
    }
    return;
  }
  // The snapshot is taken here, on the worker, when the state changed.
  const uint64_t packed =
      (static_cast<uint64_t>(m_extrZip.State()) & 0xFFFF) |
      ((static_cast<uint64_t>(m_extrZip.Result()) & 0xFFFF) << 16) |
      ((static_cast<uint64_t>(StopCauseCode(m_extrZip.Cause())) & 0xFFFF) << kCauseShift);
  PostMessage(WM_VANTEXOR, UM_EXTRACT_STATE, static_cast<intptr_t>(packed));
}

void CVantexorDlg::OnExtractProgress() {
  // A worker being replaced by a waiting request has nothing to tell.
  if (!m_extrZip.IsActive() || m_pendingExtract) return;
  uint64_t current = 0;
  uint64_t total = 0;
  m_extrZip.GetProgress(current, total);
  SendPageEvent("0", m_strExtractId, "appExtractFileProgress", ExtractProgressText(current, total));
}

void CVantexorDlg::OnExtractState(intptr_t stateAndResult) {
  const uint64_t packed = static_cast<uint64_t>(stateAndResult);
  const auto state = static_cast<ExtractState>(packed & 0xFFFF);
  const auto result = static_cast<ExtractResult>((packed >> 16) & 0xFFFF);
  const auto cause = static_cast<StopCause>((packed >> kCauseShift) & 0xFFFF);
  if (m_pendingExtract) return;
  if (result != ExtractResult::kOk) {
    // A job that began tells the page why it stopped, in the words of a
    // failed download.
    if (state < ExtractState::kOpening) {
      SendPageEvent("1", m_strExtractId, "appExtractFileStarted", "");
    } else {
      SendPageEvent("1", m_strExtractId, "appExtractFileStopped", DownloadErrorText(cause));
    }
    return;
  }
  if (state == ExtractState::kExtracting) {
    uint64_t current = 0;
    uint64_t total = 0;
    m_extrZip.GetProgress(current, total);
    SendPageEvent("0", m_strExtractId, "appExtractFileStarted",
                  ExtractProgressText(current, total));
  } else if (state == ExtractState::kCompleted) {
    SendPageEvent("0", m_strExtractId, "appExtractFileCompleted", "");
  }
}
