// The downloaded launcher update: its digest, then its signature, then the
// hand-over to the new executable when the launcher closes.

#include "base/Settings.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "controller/Reporter.h"
#include "controller/UpdateSession.h"
#include "controller/UpdateVersion.h"
#include "downloads/FileDigest.h"
#include "downloads/UpdateSignature.h"
#include "http/CHttpWorkData.h"
#include "platform/files.h"
#include "platform/install_file.h"
#include "reporting/ReportCodes.h"
#include "system/CCreateProcess.h"
#include "system/RelaunchCommand.h"

namespace {

// An update that is not applied leaves nothing behind: a stale file would
// only be fetched over again, and its name is needed by the next try. The
// path is forgotten with the file.
void DiscardUpdate(std::string& path) {
  if (!path.empty()) platform::RemoveFile(path);
  path.clear();
}

}  // namespace

void UpdateSession::OnUpdateAnswer(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpVersionApp");
  if (item.Param() == kUpdateSignatureParam) {
    OnUpdateSignature(item);
    return;
  }
  if (item.m_nResult < 0) {  // the next start tries again
    DiscardUpdate(item.m_strPath);
    return;
  }

  // From here on only a private copy counts: the downloaded file may be
  // replaced at any moment, and what is checked is what is started (and
  // what the new launcher then installs, from its own running image).
  m_updateCopy = platform::SealedCopy::Make(item.m_strPath, kMaxSignedUpdateSize);
  DiscardUpdate(item.m_strPath);
  if (!m_updateCopy) return;
  std::string digest;
  uint64_t size = 0;
  if (FileDigest(m_updateCopy->Path(), digest, size) != kDigestOk ||
      !EqualsNoCase(digest, m_strUpdateMd5)) {
    m_updateCopy.reset();
    return;
  }

  // The digest comes over the same connection as the file; only the
  // portal's signature lets the new executable run.
  int keyCode = CheckUpdateKey(ReadSettingsString("APP", "UPDATEKEY"));
  if (keyCode != kUpdateSigned) {
    Trace("CVantexorDlg::OnHttpVersionApp err %d: %s", keyCode, UpdateSignatureText(keyCode));
    m_updateCopy.reset();
    return;
  }
  std::string signatureUrl = SignatureUrlFor(m_status.config.updateUrl);
  m_requests.RequestHttp(WorkKind::kUpdate, kUpdateSignatureParam, signatureUrl);
}

void UpdateSession::OnUpdateSignature(CHttpWorkData& item) {
  if (item.m_nResult < 0 || !m_updateCopy) {
    Trace("CVantexorDlg::OnHttpVersionApp err %d: signature not received", item.m_nResult);
    m_updateCopy.reset();
    return;
  }
  // The response is the body followed by four zero bytes; the result is
  // the body's length.
  size_t length = static_cast<size_t>(item.m_nResult);
  if (length > item.m_response.size()) length = item.m_response.size();
  const std::string& update = m_updateCopy->Path();
  int code = CheckUpdateSignature(update, item.m_response.data(), length,
                                  ReadSettingsString("APP", "UPDATEKEY"));
  if (code != kUpdateSigned) {
    Trace("CVantexorDlg::OnHttpVersionApp err %d: %s", code, UpdateSignatureText(code));
    m_updateCopy.reset();
    return;
  }
  if (std::optional<std::string> refusal = UpdateVersionRefusal(update, BuildVersionNumbers())) {
    Trace("CVantexorDlg::OnHttpVersionApp err 8: %s", refusal->c_str());
    m_updateCopy.reset();
    return;
  }
  // The install may have become read-only since the check: the start-up goes
  // on with the running launcher.
  if (!InstallReplaceable("CVantexorDlg::OnHttpVersionApp")) {
    m_updateCopy.reset();
    return;
  }
  // The new launcher is started before this one closes, not after: a
  // program that cannot start (a folder that allows no programs) leaves
  // this launcher running instead of closing it into nothing. The new one
  // waits for this one's lock before it replaces it. Once started it runs
  // from its own image, and the copy can go.
  std::string relaunch = RelaunchCommand(update, "-v1", platform::ExecutablePath());
  CCreateProcess newLauncher;
  if (!newLauncher.Init(relaunch, 0)) {
    HandOverFailed("err 7: the new launcher cannot be started");
    return;
  }
  m_updateCopy.reset();
  m_strRelaunch = relaunch;
  m_bRelaunchStarted = true;
  m_loop.PostClose();
}

void UpdateSession::HandOverFailed(const char* reason) {
  Trace("CVantexorDlg::OnHttpVersionApp %s", reason);
  m_updateCopy.reset();
  // The configuration announced an update this machine cannot run.
  m_reporter.ReportError(kReportUpdateCannotStart);
}

void UpdateSession::RelaunchAtClose() {
  if (m_strRelaunch.empty() || m_bRelaunchStarted) return;
  // The new launcher takes over; it is never waited for.
  CCreateProcess relaunch;
  relaunch.Init(m_strRelaunch, 0);
}
