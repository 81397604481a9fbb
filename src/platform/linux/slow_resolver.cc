/*
 * Answers name lookups from a GLib timer after a fixed delay, without asking a resolver: a host
 * that is an IPv4 literal yields itself, another one the address given at construction. Each Start
 * stores a Pending in m_pending, which OnDue, Cancel or the destructor removes and deletes.
 */
#include "platform/slow_resolver.h"

#include <arpa/inet.h>
#include <glib.h>

namespace platform {

struct SlowNameResolver::Pending {
  SlowNameResolver* owner;
  uint64_t id;
  std::string host;
  Done done;
  guint timer = 0;
};

SlowNameResolver::SlowNameResolver(uint32_t delayMs, std::string address)
    : m_delayMs(delayMs), m_address(std::move(address)) {}

SlowNameResolver::~SlowNameResolver() {
  for (auto& [id, pending] : m_pending) {
    // The timer has to go first, or it would fire with a deleted Pending.
    g_source_remove(pending->timer);
    delete pending;
  }
}

uint64_t SlowNameResolver::Start(const std::string& host, Done done) {
  uint64_t id = m_next++;
  ++m_started;
  auto* pending = new Pending{this, id, host, std::move(done)};
  pending->timer = g_timeout_add(m_delayMs, reinterpret_cast<GSourceFunc>(OnDue), pending);
  m_pending[id] = pending;
  return id;
}

void SlowNameResolver::Cancel(uint64_t lookup) {
  auto it = m_pending.find(lookup);
  if (it == m_pending.end()) return;
  g_source_remove(it->second->timer);
  delete it->second;
  m_pending.erase(it);
}

int SlowNameResolver::OnDue(void* data) {
  auto* pending = static_cast<Pending*>(data);
  SlowNameResolver* self = pending->owner;
  // Entry and Pending are gone before the callback runs, so `done` may call Cancel or Start;
  // `self` is not touched after it.
  self->m_pending.erase(pending->id);
  in_addr address{};
  bool found = ::inet_pton(AF_INET, pending->host.c_str(), &address) == 1 ||
               ::inet_pton(AF_INET, self->m_address.c_str(), &address) == 1;
  Done done = std::move(pending->done);
  delete pending;
  done(found, address.s_addr);
  return G_SOURCE_REMOVE;
}

}  // namespace platform
