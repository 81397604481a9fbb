#pragma once
// A run without a person (the end-to-end tests) says so with
// VANTEXOR_TEST_CONFIRM_DIALOGS_MS, 1 to 600000: no dialog may wait for an
// answer then, and a message box answers itself after that many
// milliseconds.

#include <cstdlib>

namespace platform::linux_detail {

// The setting's milliseconds; 0 when it is absent or outside its range.
inline unsigned long UnattendedDialogMs() {
  const char* setting = std::getenv("VANTEXOR_TEST_CONFIRM_DIALOGS_MS");
  if (setting == nullptr || *setting == '\0') return 0;
  char* end = nullptr;
  unsigned long ms = std::strtoul(setting, &end, 10);
  return *end != '\0' || ms > 600000 ? 0 : ms;
}

}  // namespace platform::linux_detail
