#pragma once
// A test double of the name resolver: every name takes `delayMs` to look up
// on the loop and then gives `address`, a dotted IPv4 text (a name that is
// itself dotted gives its own address). It stands for a slow or stalled
// DNS server without needing one. User-interface thread only.

#include <cstdint>
#include <map>
#include <string>

#include "platform/resolver.h"

namespace platform {

class SlowNameResolver : public INameResolver {
 public:
  SlowNameResolver(uint32_t delayMs, std::string address);
  ~SlowNameResolver() override;  // cancels what is still pending

  uint64_t Start(const std::string& host, Done done) override;
  void Cancel(uint64_t lookup) override;

  // Names asked for so far.
  int Started() const { return m_started; }

 private:
  struct Pending;
  static int OnDue(void* pending);

  uint32_t m_delayMs;
  std::string m_address;
  uint64_t m_next = 1;
  int m_started = 0;
  std::map<uint64_t, Pending*> m_pending;
};

}  // namespace platform
