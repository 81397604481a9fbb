#pragma once
// Per-user folders for the programs a test starts: HOME, the XDG data,
// config and cache folders and the runtime folder, all below one root of the
// test's own. Tests that run in parallel then share neither WebKit's data and
// cache, nor the instance lock, nor the registry.

#include <memory>
#include <string>
#include <vector>

// "NAME=value" entries for a child's environment (ChildProcess::Start).
// The runtime folder is `root` itself, which must exist; the system's
// settings folder is `root`/etc, which need not.
std::vector<std::string> UserFolderEnvironment(const std::string& root);

// Sets one variable of the test's own environment until destroyed, then puts
// back what was there (or nothing).
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  bool m_had = false;
  std::string m_old;
};

// The folders of UserFolderEnvironment set in the test's own environment,
// for code under test that starts programs itself; restored when destroyed.
class ScopedUserFolders {
 public:
  explicit ScopedUserFolders(const std::string& root);

 private:
  std::vector<std::unique_ptr<ScopedEnv>> m_vars;
};
