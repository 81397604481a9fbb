// Test helper: writes to the registry store as fast as it can, one key per
// ten values, and tells on standard output the number of every value whose
// write has returned. The test kills it in the middle.
//   registry_burst_writer DATABASE PREFIX

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/registry.h"

using namespace platform::registry;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  SetStorePath(argv[1]);
  const std::string prefix = argv[2];
  const std::string filler(700, 'f');
  for (uint32_t i = 0;; ++i) {
    KeyHandle key = 0;
    if (CreateRegKey(kHkeyCurrentUser, prefix + "\\K" + std::to_string(i / 10), &key) != 0)
      return 1;
    const uint8_t word[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                             static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 24)};
    if (SetRegValue(key, "v" + std::to_string(i), kRegDword, word, 4) != 0) return 1;
    const std::string text = filler + std::to_string(i);
    if (SetRegValue(key, "s" + std::to_string(i), kRegSz,
                    reinterpret_cast<const uint8_t*>(text.c_str()),
                    static_cast<uint32_t>(text.size() + 1)) != 0)
      return 1;
    CloseRegKey(key);
    // Unbuffered: a line is out before the next write begins.
    std::string line = std::to_string(i) + "\n";
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  }
}
