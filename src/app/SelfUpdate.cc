#include "app/SelfUpdate.h"

#include "app/CVantexorApp.h"
#include "base/CBWaitableObject.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/install_file.h"
#include "system/CCreateProcess.h"
#include "system/RelaunchCommand.h"

namespace {

// True once no launcher holds the single-instance lock. The probe takes the
// lock for a moment and lets it go at once, so the clean-up step finds it
// free.
bool InstanceLockFree() {
  CBMutex probe;
  return probe.Create(false, 0, CVantexorApp::kInstanceLockName) && !probe.AlreadyExisted();
}

}  // namespace

bool RunReplacementStep(const std::string& installedPath) {
  // A running executable can be replaced here, so the old launcher's end is
  // told by its lock, not by P becoming deletable.
  bool released = false;
  for (int attempt = 0; attempt < kLockWaitAttempts && !released; ++attempt) {
    released = InstanceLockFree();
    if (!released) platform::SleepMs(kLockWaitPauseMs);
  }
  if (!released) return false;

  // When the install fails P is still the old launcher, whole: starting it
  // for the clean-up step gives the user a working launcher either way.
  // What is installed is the image this process runs, the one the old
  // launcher verified and started, not whatever the path it was started
  // from holds by now.
  std::string self = platform::ExecutablePath();
  platform::InstallFileOver(platform::RunningProgramImage(), installedPath);
  CCreateProcess cleanUp;
  cleanUp.Init(RelaunchCommand(installedPath, "-v2", self), 0);
  return true;
}

void RunCleanUpStep(const std::string& downloadedPath) {
  for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
    if (platform::RemoveFile(downloadedPath) || !platform::PathExists(downloadedPath)) return;
    platform::SleepMs(kDeletePauseMs);
  }
}
