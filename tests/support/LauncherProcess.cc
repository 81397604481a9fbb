/*
 * Copies the launcher binary into the test's temporary folder, writes its settings file beside it
 * and runs it as a child process. Both Start overloads end in StartAgainst, which lays down those
 * files; StartAgain reuses them, so it needs an earlier successful start. Environment builds the
 * variables for the registry tool and the launcher alike, which points both at the same per-user
 * folders.
 */
#include "support/LauncherProcess.h"

#include <sys/stat.h>

#include "support/UserFolders.h"

std::vector<std::string> LauncherProcess::Environment(const std::string& server) const {
  std::vector<std::string> env = UserFolderEnvironment(m_dir.Path());
  env.push_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
  env.push_back("VANTEXOR_TEST_CONFIRM_DIALOGS_MS=500");
  // PresetDownloadFolder passes an empty server, so the registry tool runs without this variable.
  if (!server.empty()) env.push_back("VANTEXOR_SERVER=" + server);
  return env;
}

bool LauncherProcess::PresetDownloadFolder(const std::string& folder) {
  const std::string key = "HKEY_CURRENT_USER\\SOFTWARE\\Vantexo\\Vantexor";
  // The key is created before the value is set in it; a tool that cannot start, outlasts 10
  // seconds or exits nonzero ends the sequence.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{VANTEXOR_REG_TOOL, "create", key},
        std::vector<std::string>{VANTEXOR_REG_TOOL, "set", key, "DownloadPath", "REG_SZ",
                                 folder}}) {
    ChildProcess tool;
    if (!tool.Start(args, Environment("")) || !tool.Wait(10000) || tool.ExitCode() != 0)
      return false;
  }
  return true;
}

bool LauncherProcess::Start(const DemoPortal& portal, const std::vector<std::string>& env) {
  // An empty path makes StartAgainst write no CAFILE line.
  return StartAgainst(portal.Server(), m_noCaFile ? "" : portal.CaFile(), env);
}

bool LauncherProcess::Start(const std::string& server, const std::vector<std::string>& env) {
  return StartAgainst(server, "", env);
}

bool LauncherProcess::StartAgainst(const std::string& server, const std::string& caFile,
                                   const std::vector<std::string>& env) {
  std::string exe = m_dir / "vantexor";
  // Only the bytes are copied, so the execute permission has to be set separately.
  if (!WriteFileBytes(exe, ReadFileBytes(VANTEXOR_LAUNCHER)) || ::chmod(exe.c_str(), 0755) != 0)
    return false;
  // A portal with its own CA is trusted through the CAFILE setting.
  std::string ini = "[APP]\nCONSOLEWINDOW=1\nNOVERSIONCHECK=1\n";
  if (!caFile.empty()) ini += "CAFILE=" + caFile + "\n";
  if (!WriteFileBytes(m_dir / "vantexor.ini", ini)) return false;
  std::vector<std::string> all = Environment(server);
  all.insert(all.end(), env.begin(), env.end());
  return m_process.Start({exe}, all);
}

bool LauncherProcess::StartAgain(ChildProcess& other, const DemoPortal& portal,
                                 const std::vector<std::string>& env) const {
  std::vector<std::string> all = Environment(portal.Server());
  all.insert(all.end(), env.begin(), env.end());
  return other.Start({m_dir / "vantexor"}, all);
}

const std::string& LauncherProcess::Trace() {
  m_process.Wait(0);
  return m_process.Err();
}

bool WaitForListing(DemoPortal& portal, LauncherProcess& launcher, const std::string& path,
                    const std::string& text, int timeoutMs) {
  // Only the 250 ms waits count towards timeoutMs, not the time curl takes: 1000 allows four
  // rounds, and 0 returns false without a request.
  for (int waited = 0; waited < timeoutMs; waited += 250) {
    if (CurlRequest(portal.Url(path)).body.find(text) != std::string::npos) return true;
    // One last request catches text that arrived between the check above and the launcher's end.
    if (launcher.Process().Wait(250))
      return CurlRequest(portal.Url(path)).body.find(text) != std::string::npos;
  }
  return false;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after the last match, so overlaps count: "aa" occurs 3 times
  // in "aaaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
