// Page events of a running extraction, and the job's notifications that
// lead to them.

#include "controller/ExtractionSession.h"
#include "downloads/DownloadEventTexts.h"
#include "extraction/ExtractRequest.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kExtractProgressPeriodMs = 150;
}  // namespace

void ExtractionSession::OnExtrZipMessage(ExtrZipMessage kind) {
  if (kind == ExtrZipMessage::kProgress) {
    const uint32_t now = platform::TickCount();
    if (static_cast<uint32_t>(now - m_dwExtractTick.load()) > kExtractProgressPeriodMs) {
      m_dwExtractTick.store(now);
      m_loop.PostTask([this] { OnProgress(); });
    }
    return;
  }
  // The snapshot is taken here, on the worker, when the state changed.
  const ExtractSnapshot snapshot{m_extrZip.State(), m_extrZip.Result(), m_extrZip.Cause()};
  m_loop.PostTask([this, snapshot] { OnStateChanged(snapshot); });
}

void ExtractionSession::OnProgress() {
  // A worker being replaced by a waiting request has nothing to tell.
  if (!m_extrZip.IsActive() || m_pendingExtract) return;
  uint64_t current = 0;
  uint64_t total = 0;
  m_extrZip.GetProgress(current, total);
  m_events.SendPageEvent("0", m_strExtractId, "appExtractFileProgress",
                         ExtractProgressText(current, total));
}

void ExtractionSession::OnStateChanged(const ExtractSnapshot& snapshot) {
  const ExtractState state = snapshot.state;
  const ExtractResult result = snapshot.result;
  const StopCause cause = snapshot.cause;
  if (m_pendingExtract) return;
  if (result != ExtractResult::kOk) {
    // A job that began tells the page why it stopped, in the words of a
    // failed download.
    if (state < ExtractState::kOpening) {
      m_events.SendPageEvent("1", m_strExtractId, "appExtractFileStarted", "");
    } else {
      m_events.SendPageEvent("1", m_strExtractId, "appExtractFileStopped",
                             DownloadErrorText(cause));
    }
    return;
  }
  if (state == ExtractState::kExtracting) {
    uint64_t current = 0;
    uint64_t total = 0;
    m_extrZip.GetProgress(current, total);
    m_events.SendPageEvent("0", m_strExtractId, "appExtractFileStarted",
                           ExtractProgressText(current, total));
  } else if (state == ExtractState::kCompleted) {
    m_events.SendPageEvent("0", m_strExtractId, "appExtractFileCompleted", "");
  }
}
