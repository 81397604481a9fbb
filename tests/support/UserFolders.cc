/*
 * Points the per-user folder variables below one root, either as a list for a child process or set
 * in this process for as long as an object lives.
 */
#include "support/UserFolders.h"

#include <cstdlib>

std::vector<std::string> UserFolderEnvironment(const std::string& root) {
  return {"XDG_RUNTIME_DIR=" + root, "XDG_CONFIG_HOME=" + root + "/config",
          "XDG_DATA_HOME=" + root + "/data", "XDG_CACHE_HOME=" + root + "/cache", "HOME=" + root,
          // Not the machine's /etc/vantexor, which an installed package fills.
          "VANTEXOR_TEST_SETTINGS_FOLDER=" + root + "/etc"};
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : m_name(name) {
  const char* old = std::getenv(name.c_str());
  // Tells an unset variable from an empty one. The value is copied before setenv, which may
  // invalidate getenv's pointer.
  m_had = old != nullptr;
  if (old != nullptr) m_old = old;
  ::setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (m_had) {
    ::setenv(m_name.c_str(), m_old.c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

ScopedUserFolders::ScopedUserFolders(const std::string& root) {
  for (const std::string& entry : UserFolderEnvironment(root)) {
    // The first '=' ends the name, so a root containing one stays whole.
    const size_t equals = entry.find('=');
    m_vars.push_back(
        std::make_unique<ScopedEnv>(entry.substr(0, equals), entry.substr(equals + 1)));
  }
}
