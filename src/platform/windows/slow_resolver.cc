/*
 * Answers host look-ups after a fixed delay. Start returns an id and arms a timer; when it fires,
 * OnDue parses the host as an IPv4 literal, or failing that the configured address, and passes the
 * result to the callback. Cancel and the destructor delete what is still pending, so those
 * callbacks don't run.
 */
#include "platform/slow_resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "platform/uiloop.h"

namespace platform {

// Each look-up is the one timer of a message target of its own, made on the
// loop's thread.
struct SlowNameResolver::Pending {
  SlowNameResolver* owner;
  uint64_t id;
  std::string host;
  Done done;
  std::unique_ptr<MessageTarget> timer;
};

SlowNameResolver::SlowNameResolver(uint32_t delayMs, std::string address)
    : m_delayMs(delayMs), m_address(std::move(address)) {}

SlowNameResolver::~SlowNameResolver() {
  for (auto& [id, pending] : m_pending) delete pending;
}

uint64_t SlowNameResolver::Start(const std::string& host, Done done) {
  uint64_t id = m_next++;
  ++m_started;
  auto* pending = new Pending{this, id, host, std::move(done), nullptr};
  pending->timer =
      std::make_unique<MessageTarget>([pending](uint32_t message, uintptr_t, intptr_t) {
        if (message == kWmTimer) OnDue(pending);
      });
  pending->timer->SetTimer(1, m_delayMs);
  m_pending[id] = pending;
  return id;
}

void SlowNameResolver::Cancel(uint64_t lookup) {
  auto it = m_pending.find(lookup);
  if (it == m_pending.end()) return;
  delete it->second;
  m_pending.erase(it);
}

int SlowNameResolver::OnDue(void* data) {
  auto* pending = static_cast<Pending*>(data);
  SlowNameResolver* self = pending->owner;
  // Entry and record both go before the callback runs, and nothing of the resolver is touched
  // after it, so the callback may start or cancel look-ups.
  self->m_pending.erase(pending->id);
  in_addr address{};
  bool found = inet_pton(AF_INET, pending->host.c_str(), &address) == 1 ||
               inet_pton(AF_INET, self->m_address.c_str(), &address) == 1;
  Done done = std::move(pending->done);
  delete pending;  // its target too: the loop holds what it needs meanwhile
  done(found, address.s_addr);
  return 0;
}

}  // namespace platform
