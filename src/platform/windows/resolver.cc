// The system's resolver on a thread of its own per look-up; the answer is
// posted back to the loop's thread through a message target.

#include "platform/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <map>
#include <memory>
#include <thread>

#include "platform/uiloop.h"
#include "platform/windows/winsock.h"

namespace platform {

namespace {

constexpr uint32_t kFound = kWmUser + 1;
constexpr uint32_t kNotFound = kWmUser + 2;

bool LookUp(const std::string& host, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

class ThreadNameResolver : public INameResolver {
 public:
  uint64_t Start(const std::string& host, Done done) override {
    if (!m_answers) {
      // Made on the first look-up, on the loop's thread, whose messages it
      // takes; it lives as long as the process, as the look-ups' threads may.
      m_answers =
          std::make_shared<MessageTarget>([this](uint32_t message, uintptr_t id, intptr_t address) {
            auto it = m_lookups.find(id);
            if (it == m_lookups.end()) return;  // cancelled
            Done finished = std::move(it->second);
            m_lookups.erase(it);
            finished(message == kFound, static_cast<uint32_t>(address));
          });
    }
    uint64_t id = m_next++;
    m_lookups[id] = std::move(done);
    std::weak_ptr<MessageTarget> answers = m_answers;
    std::thread([answers, id, host] {
      uint32_t address = 0;
      bool found = windows::StartWinsock() && LookUp(host, address);
      if (auto target = answers.lock()) {
        target->Post(found ? kFound : kNotFound, static_cast<uintptr_t>(id),
                     static_cast<intptr_t>(address));
      }
    }).detach();
    return id;
  }

  void Cancel(uint64_t id) override { m_lookups.erase(id); }

 private:
  uint64_t m_next = 1;
  std::map<uint64_t, Done> m_lookups;
  std::shared_ptr<MessageTarget> m_answers;
};

INameResolver* g_override = nullptr;

}  // namespace

INameResolver& NameResolver() {
  // Never destroyed: a look-up's thread may still be running at exit.
  static auto* system = new ThreadNameResolver;
  return g_override != nullptr ? *g_override : *system;
}

void SetNameResolver(INameResolver* resolver) {
  g_override = resolver;
}

}  // namespace platform
