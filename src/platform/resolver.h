#pragma once
// Host names looked up without holding up the user-interface thread: a
// look-up runs elsewhere and its answer comes back through the loop. The
// system's resolver serves unless a test has put another in its place.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class INameResolver {
 public:
  // `found` with the first IPv4 address of the name, in network byte order.
  using Done = std::function<void(bool found, uint32_t address)>;

  virtual ~INameResolver() = default;
  // Starts a look-up; `done` runs later on the loop, never inside Start.
  // Returns the look-up's number (never 0).
  virtual uint64_t Start(const std::string& host, Done done) = 0;
  // After this the look-up's `done` is never called.
  virtual void Cancel(uint64_t lookup) = 0;
};

// The resolver look-ups go to.
INameResolver& NameResolver();
// Tests: look-ups go to `resolver` from now on; null puts the system's back.
void SetNameResolver(INameResolver* resolver);

}  // namespace platform
