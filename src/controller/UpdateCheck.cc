// Whether the configuration's update is fetched at all: the running
// launcher's digest against the configuration's, the settings, the install
// and the update key; and the request of the new launcher when it is.

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "downloads/FileDigest.h"
#include "downloads/UpdateSignature.h"
#include "platform/files.h"
#include "platform/install_file.h"

void CVantexorDlg::CheckForUpdate(const std::string& md5) {
  auto ownDigest = [] {
    std::string digest;
    uint64_t size = 0;
    if (FileDigest(platform::ExecutablePath(), digest, size) != kDigestOk) digest.clear();
    return digest;
  };
  if (!UpdateWanted(ReadSettingsInt("APP", "NOVERSIONCHECK"), m_nSelfUpdate, md5, m_strUpdateUrl,
                    ownDigest)) {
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
  RequestHttp(WorkKind::kUpdate, 0, m_strUpdateUrl, nullptr, &path, m_strCookie);
}

bool CVantexorDlg::InstallReplaceable(const char* caller) {
  const std::string self = platform::ExecutablePath();
  const char* why = !platform::CanReplaceFile(self)           ? "cannot be replaced by this user"
                    : platform::InPackageManagersFolder(self) ? "belongs to the package manager"
                                                              : nullptr;
  if (why == nullptr) return true;
  Trace("%s: %s %s: updates come through the package manager", caller, self.c_str(), why);
  return false;
}
