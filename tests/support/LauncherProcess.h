#pragma once
// The real launcher binary for end-to-end tests: a fresh copy in its own
// folder, with its own settings file (trace on, no self-update) and its own
// per-user folders, so that runs share neither a lock nor a registry. The
// portal's lists are read with curl while it runs.

#include <string>
#include <vector>

#include "support/DemoPortal.h"
#include "support/Process.h"
#include "support/TempDir.h"

class LauncherProcess {
 public:
  // Stores `folder` as the download folder in the launcher's registry, so
  // that no folder chooser comes up at the first download. Before Start.
  bool PresetDownloadFolder(const std::string& folder);
  bool Start(const DemoPortal& portal, const std::vector<std::string>& env = {});
  // Against another portal, at `server` ([https://]host:port).
  bool Start(const std::string& server, const std::vector<std::string>& env = {});
  // Before Start: leave the portal's CA out of the settings (for a launcher
  // that must refuse a TLS portal).
  void LeaveOutCaFile() { m_noCaFile = true; }
  ChildProcess& Process() { return m_process; }
  // A second start of the same copy as the same user (same folders, same
  // lock), into `other`. After Start.
  bool StartAgain(ChildProcess& other, const DemoPortal& portal,
                  const std::vector<std::string>& env = {}) const;
  // The launcher's standard error (its trace) so far.
  const std::string& Trace();
  // A path below the launcher's own folder.
  std::string operator/(const std::string& name) const { return m_dir / name; }

 private:
  std::vector<std::string> Environment(const std::string& server) const;
  bool StartAgainst(const std::string& server, const std::string& caFile,
                    const std::vector<std::string>& env);

  TempDir m_dir;
  ChildProcess m_process;
  bool m_noCaFile = false;
};

// Waits until the portal's `path` lists `text`, or the launcher has ended.
bool WaitForListing(DemoPortal& portal, LauncherProcess& launcher, const std::string& path,
                    const std::string& text, int timeoutMs);
int Count(const std::string& text, const std::string& what);
