// Whether the configuration's update is fetched at all: the running
// launcher's digest against the configuration's, the settings, the install
// and the update key; and the request of the new launcher when it is.

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/Reporter.h"
#include "controller/UpdateSession.h"
#include "downloads/FileDigest.h"
#include "downloads/UpdateSignature.h"
#include "http/CHttpWorkData.h"
#include "platform/files.h"
#include "platform/install_file.h"

void UpdateSession::CheckForUpdate(const std::string& md5) {
  auto ownDigest = [] {
    std::string digest;
    uint64_t size = 0;
    if (FileDigest(platform::ExecutablePath(), digest, size) != kDigestOk) digest.clear();
    return digest;
  };
  if (!UpdateWanted(ReadSettingsInt("APP", "NOVERSIONCHECK"), m_nSelfUpdate, md5,
                    m_status.config.updateUrl, ownDigest)) {
    return;
  }
  // An install the user cannot replace (a packaged one) is updated by the
  // package manager; fetching the file would only throw it away.
  if (!InstallReplaceable("CVantexorDlg::CheckForUpdate")) return;
  // Only a signed update is ever applied: without a usable key the download
  // would be thrown away at every start.
  if (int keyCode = CheckUpdateKey(ReadSettingsString("APP", "UPDATEKEY"));
      keyCode != kUpdateSigned) {
    Trace("CVantexorDlg::CheckForUpdate err %d: %s", keyCode, UpdateSignatureText(keyCode));
    return;
  }
  // The new launcher will have to run from there.
  std::string folder = platform::ProgramTempFolder();
  if (folder.empty() || folder.size() > kMaxTempFolder) {
    Trace("CVantexorDlg::CheckForUpdate err: no temporary folder to run an update from");
    return;
  }
  std::string path = folder + "Vantexor.exe";
  m_strUpdateMd5 = md5;
  m_requests.RequestHttp(WorkKind::kUpdate, 0, m_status.config.updateUrl, nullptr, &path);
}

bool InstallReplaceable(const char* caller) {
  const std::string self = platform::ExecutablePath();
  const char* why = !platform::CanReplaceFile(self)           ? "cannot be replaced by this user"
                    : platform::InPackageManagersFolder(self) ? "belongs to the package manager"
                                                              : nullptr;
  if (why == nullptr) return true;
  Trace("%s: %s %s: updates come through the package manager", caller, self.c_str(), why);
  return false;
}

UpdateSession::UpdateSession(Requests& requests, Reporter& reporter, LauncherLoop& loop,
                             const LauncherStatus& status)
    : m_requests(requests), m_reporter(reporter), m_loop(loop), m_status(status) {}

UpdateSession::~UpdateSession() = default;
