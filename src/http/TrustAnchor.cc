#include "http/TrustAnchor.h"

#include <cstdlib>
#include <mutex>

#include "base/Settings.h"

namespace {

std::mutex g_lock;
std::string g_override;

}  // namespace

std::string TrustAnchorFile() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_override.empty()) return g_override;
  }
  const char* env = std::getenv("VANTEXOR_CAFILE");
  if (env != nullptr && *env != '\0') return env;
  return ReadSettingsString("APP", "CAFILE");
}

void SetTrustAnchorFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_override = path;
}
