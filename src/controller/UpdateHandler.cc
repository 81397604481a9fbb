// The downloaded launcher update: its digest, then its signature, then the
// hand-over to the new executable when the launcher closes.

#include "base/Settings.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/UpdateVersion.h"
#include "downloads/FileDigest.h"
#include "downloads/UpdateSignature.h"
#include "platform/files.h"
#include "platform/install_file.h"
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

void CVantexorDlg::OnHttpVersionApp(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpVersionApp");
  if (item.Param() == kUpdateSignatureParam) {
    OnUpdateSignature(item);
    return;
  }
  if (item.m_nResult < 0) {  // the next start tries again
    DiscardUpdate(item.m_strPath);
    return;
  }

  std::string digest;
  uint64_t size = 0;
  if (FileDigest(item.m_strPath, digest, size) != kDigestOk ||
      !EqualsNoCase(digest, m_strUpdateMd5)) {
    DiscardUpdate(item.m_strPath);
    return;
  }

  // The digest comes over the same connection as the file; only the
  // portal's signature lets the new executable run.
  int keyCode = CheckUpdateKey(ReadSettingsString("APP", "UPDATEKEY"));
  if (keyCode != kUpdateSigned) {
    Trace("CVantexorDlg::OnHttpVersionApp err %d: %s", keyCode, UpdateSignatureText(keyCode));
    DiscardUpdate(item.m_strPath);
    return;
  }
  m_strUpdateFile = item.m_strPath;
  std::string signatureUrl = SignatureUrlFor(m_strUpdateUrl);
  RequestHttp(WorkKind::kUpdate, kUpdateSignatureParam, signatureUrl, nullptr, nullptr,
              m_strCookie);
}

void CVantexorDlg::OnUpdateSignature(CHttpWorkData& item) {
  if (item.m_nResult < 0 || m_strUpdateFile.empty()) {
    Trace("CVantexorDlg::OnHttpVersionApp err %d: signature not received", item.m_nResult);
    DiscardUpdate(m_strUpdateFile);
    return;
  }
  // The response is the body followed by four zero bytes; the result is
  // the body's length.
  size_t length = static_cast<size_t>(item.m_nResult);
  if (length > item.m_response.size()) length = item.m_response.size();
  int code = CheckUpdateSignature(m_strUpdateFile, item.m_response.data(), length,
                                  ReadSettingsString("APP", "UPDATEKEY"));
  if (code != kUpdateSigned) {
    Trace("CVantexorDlg::OnHttpVersionApp err %d: %s", code, UpdateSignatureText(code));
    DiscardUpdate(m_strUpdateFile);
    return;
  }
  if (std::optional<std::string> refusal =
          UpdateVersionRefusal(m_strUpdateFile, BuildVersionNumbers())) {
    Trace("CVantexorDlg::OnHttpVersionApp err 8: %s", refusal->c_str());
    DiscardUpdate(m_strUpdateFile);
    return;
  }
  // Downloads arrive as plain files; the new launcher has to run.
  if (!platform::MarkExecutable(m_strUpdateFile)) {
    HandOverFailed("err 6: update file not executable");
    return;
  }
  // The install may have become read-only since the check: the start-up goes
  // on with the running launcher.
  if (!InstallReplaceable("CVantexorDlg::OnHttpVersionApp")) {
    DiscardUpdate(m_strUpdateFile);
    return;
  }
  // The new launcher is started before this one closes, not after: a
  // program that cannot start (a folder that allows no programs, a file
  // gone meanwhile) leaves this launcher running instead of closing it into
  // nothing. The new one waits for this one's lock before it replaces it.
  std::string relaunch = RelaunchCommand(m_strUpdateFile, "-v1", platform::ExecutablePath());
  CCreateProcess newLauncher;
  if (!newLauncher.Init(relaunch, 0)) {
    HandOverFailed("err 7: the new launcher cannot be started");
    return;
  }
  m_strRelaunch = relaunch;
  m_bRelaunchStarted = true;
  PostMessage(platform::kWmClose);
}

void CVantexorDlg::HandOverFailed(const char* reason) {
  Trace("CVantexorDlg::OnHttpVersionApp %s", reason);
  DiscardUpdate(m_strUpdateFile);
  // The configuration announced an update this machine cannot run.
  ReportError(kUpdateHandOverError);
}
