#include "support/UserFolders.h"

#include <cstdlib>

// The C library's and the system's environment alike.
void SetTestVariable(const std::string& name, const std::string* value) {
#if defined(_WIN32)
  _putenv_s(name.c_str(), value != nullptr ? value->c_str() : "");
#else
  if (value != nullptr) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

std::vector<std::string> UserFolderEnvironment(const std::string& root) {
  return {"XDG_RUNTIME_DIR=" + root, "XDG_CONFIG_HOME=" + root + "/config",
          "XDG_DATA_HOME=" + root + "/data", "XDG_CACHE_HOME=" + root + "/cache", "HOME=" + root,
          // Not the machine's /etc/vantexor, which an installed package fills.
          "VANTEXOR_TEST_SETTINGS_FOLDER=" + root + "/etc"};
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : m_name(name) {
  const char* old = std::getenv(name.c_str());
  m_had = old != nullptr;
  if (old != nullptr) m_old = old;
  SetTestVariable(name, &value);
}

ScopedEnv::~ScopedEnv() {
  SetTestVariable(m_name, m_had ? &m_old : nullptr);
}

ScopedUserFolders::ScopedUserFolders(const std::string& root) {
  for (const std::string& entry : UserFolderEnvironment(root)) {
    const size_t equals = entry.find('=');
    m_vars.push_back(
        std::make_unique<ScopedEnv>(entry.substr(0, equals), entry.substr(equals + 1)));
  }
}
