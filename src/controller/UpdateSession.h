#pragma once
// The launcher's self-update: whether the configuration's update is
// fetched, its digest and signature once it has come, and the hand-over to
// the new executable. User-interface thread.

#include <cstdint>
#include <memory>
#include <string>

#include "controller/ControllerFaces.h"
#include "controller/LauncherStatus.h"

class CHttpWorkData;
class Reporter;
namespace platform {
class SealedCopy;
}

class UpdateSession {
 public:
  UpdateSession(Requests& requests, Reporter& reporter, LauncherLoop& loop,
                const LauncherStatus& status);
  ~UpdateSession();

  // The second step of a self-update: no update check in this run.
  void SetSelfUpdateFlag(uint32_t flag) { m_nSelfUpdate = flag; }
  uint32_t SelfUpdateFlag() const { return m_nSelfUpdate; }
  // After the configuration was read, with its digest of the launcher.
  void CheckForUpdate(const std::string& md5);
  // Kind 213: the new launcher, or its signature.
  void OnUpdateAnswer(CHttpWorkData& item);
  // At the close: starts the new launcher unless the hand-over has already.
  void RelaunchAtClose();

  // The configuration's digest of the update being fetched.
  const std::string& ExpectedDigest() const { return m_strUpdateMd5; }
  void SetExpectedDigest(const std::string& md5) { m_strUpdateMd5 = md5; }
  // The new launcher's command line once the hand-over has started it.
  const std::string& Relaunch() const { return m_strRelaunch; }

  // Kind 213 with this parameter: the signature of the downloaded update.
  static constexpr uint16_t kUpdateSignatureParam = 1;

 private:
  void OnUpdateSignature(CHttpWorkData& item);
  // A verified update that cannot be handed over: traced, dropped and
  // reported; this launcher goes on.
  void HandOverFailed(const char* reason);

  Requests& m_requests;
  Reporter& m_reporter;
  LauncherLoop& m_loop;
  const LauncherStatus& m_status;
  uint32_t m_nSelfUpdate = 0;
  std::string m_strUpdateMd5;
  // The downloaded update's private copy, waiting for its signature.
  std::unique_ptr<platform::SealedCopy> m_updateCopy;
  std::string m_strRelaunch;
  bool m_bRelaunchStarted = false;  // the hand-over has started it already
};

// Whether the running executable may be replaced by this user and is not
// the package manager's; traces for `caller` when not.
bool InstallReplaceable(const char* caller);
