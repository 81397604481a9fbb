// The system's resolver through GIO: the look-up runs on GIO's own worker
// threads and its answer is dispatched on the loop's context.

#include "platform/resolver.h"

#include <gio/gio.h>

#include <cstring>
#include <map>
#include <memory>

namespace platform {

namespace {

// The map only refers to running look-ups; each Lookup is owned by its pending GIO call and freed
// in OnResolved. There is no lock, so Start, Cancel and the callback have to run on one thread.
class GioNameResolver : public INameResolver {
 public:
  uint64_t Start(const std::string& host, Done done) override {
    uint64_t id = m_next++;
    auto* lookup = new Lookup{this, id, g_cancellable_new(), std::move(done)};
    m_lookups[id] = lookup;
    g_resolver_lookup_by_name_with_flags_async(g_resolver_get_default(), host.c_str(),
                                               G_RESOLVER_NAME_LOOKUP_FLAGS_IPV4_ONLY,
                                               lookup->cancellable, OnResolved, lookup);
    return id;
  }

  // After this `done` is not called for the look-up. An id that is unknown or already answered is
  // ignored.
  void Cancel(uint64_t id) override {
    auto it = m_lookups.find(id);
    if (it == m_lookups.end()) return;
    // The answer still comes (as cancelled) and frees the look-up.
    it->second->owner = nullptr;
    g_cancellable_cancel(it->second->cancellable);
    m_lookups.erase(it);
  }

 private:
  struct Lookup {
    GioNameResolver* owner;
    uint64_t id;
    GCancellable* cancellable;
    Done done;
  };

  static void OnResolved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    GError* error = nullptr;
    GList* addresses =
        g_resolver_lookup_by_name_with_flags_finish(G_RESOLVER(source), result, &error);
    bool found = false;
    uint32_t address = 0;
    for (GList* item = addresses; item != nullptr && !found; item = item->next) {
      GInetAddress* inet = G_INET_ADDRESS(item->data);
      if (g_inet_address_get_family(inet) != G_SOCKET_FAMILY_IPV4) continue;
      // Takes the first IPv4 address, its four bytes in network order. After an error the list is
      // empty and the callback gets false and 0.
      std::memcpy(&address, g_inet_address_to_bytes(inet), sizeof address);
      found = true;
    }
    g_resolver_free_addresses(addresses);
    if (error != nullptr) g_error_free(error);
    g_object_unref(lookup->cancellable);
    if (lookup->owner == nullptr) return;  // cancelled
    // The entry is removed before `done` runs, so the callback may start another look-up or cancel
    // this id without harm.
    lookup->owner->m_lookups.erase(lookup->id);
    Done done = std::move(lookup->done);
    done(found, address);
  }

  uint64_t m_next = 1;
  std::map<uint64_t, Lookup*> m_lookups;
};

INameResolver* g_override = nullptr;

}  // namespace

INameResolver& NameResolver() {
  static GioNameResolver system;
  return g_override != nullptr ? *g_override : system;
}

// The resolver is not owned and must outlive its use here; null brings back the system's one.
void SetNameResolver(INameResolver* resolver) {
  g_override = resolver;
}

}  // namespace platform
