#include "platform/linux/webkit_context.h"

#include "platform/browser.h"

namespace platform {

namespace {

WebKitWebContext* g_context = nullptr;
uint32_t g_memoryLimitMb = 0;

// The page's process checks its memory once a second and sheds caches as
// it nears the limit; past the limit it is ended, and the view hears why.
constexpr double kPollSeconds = 1.0;
constexpr double kConservativeShare = 0.5;
constexpr double kStrictShare = 0.75;
constexpr double kKillShare = 1.0;

}  // namespace

bool SetBrowserMemoryLimit(uint32_t megabytes) {
  if (g_context != nullptr) return false;
  g_memoryLimitMb = megabytes;
  return true;
}

namespace linux_detail {

WebKitWebContext* LauncherWebContext() {
  if (g_context != nullptr) return g_context;
  if (g_memoryLimitMb == 0) {
    g_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, nullptr));
    return g_context;
  }
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, g_memoryLimitMb);
  // Each threshold is checked against the others as it is set: from the
  // top down, so that every step is in order.
  webkit_memory_pressure_settings_set_kill_threshold(settings, kKillShare);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictShare);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeShare);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  g_context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  return g_context;
}

}  // namespace linux_detail

}  // namespace platform
