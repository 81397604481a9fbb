/*
 * Relays HTTP between a client and an origin, with blocking sockets and threads. The accept loop
 * starts a thread for a client; that thread reads the first request, settles the credentials and
 * connects to the origin. From then on a second thread copies the origin's bytes back while the
 * first sends the client's bytes on. Threads and descriptors are kept in lists under m_lock until
 * the destructor shuts the sockets down, joins the threads and closes the descriptors, in that
 * order.
 */
#include "support/TestProxy.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/LoopbackListen.h"

namespace {

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// Reads one request head (and its Content-Length body) from `fd`.
bool ReadRequest(int fd, std::string& pending, std::string& head, std::string& body) {
  // One recv can bring more than one request. What follows this one stays in `pending`, which the
  // caller must pass in again for the next.
  size_t end;
  char chunk[16384];
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending.append(chunk, static_cast<size_t>(got));
  }
  head = pending.substr(0, end + 4);
  pending.erase(0, end + 4);
  size_t length = 0;
  size_t at = head.find("\r\nContent-Length: ");
  // 18 is the length of "\r\nContent-Length: "; without that header the body is empty.
  if (at != std::string::npos) length = std::stoul(head.substr(at + 18));
  while (pending.size() < length) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending.append(chunk, static_cast<size_t>(got));
  }
  body = pending.substr(0, length);
  pending.erase(0, length);
  return true;
}

// "name:port" or "[v6]:port" -> a connected socket, or -1.
int ConnectTo(const std::string& authority) {
  // The last colon separates the port, so "[::1]:443" gives "[::1]" and "443"; the brackets go
  // next, as getaddrinfo wants a bare "::1".
  std::string name = authority.substr(0, authority.rfind(':'));
  std::string port = authority.substr(authority.rfind(':') + 1);
  if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  // Names of the reserved .test domain that no resolver of the machine
  // knows are the proxy's own: 127.0.0.1 (a host only the proxy resolves).
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".test") == 0) name = "127.0.0.1";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo* entry = list; entry != nullptr && fd < 0; entry = entry->ai_next) {
    fd = ::socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
      ::close(fd);
      // Back to -1, so that the loop goes on to the next address, and -1 is returned when none
      // connects.
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  return fd;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // The 4 covers the leading line break and the ": " after the name.
  size_t start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

// Copies until either side ends, then shuts both sockets down. That wakes the Pipe running the
// other way, which would otherwise stay blocked in recv. Closing the descriptors is left to the
// destructor.
void Pipe(int from, int to) {
  char chunk[65536];
  for (;;) {
    ssize_t got = ::recv(from, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !SendAll(to, std::string(chunk, static_cast<size_t>(got)))) break;
  }
  ::shutdown(to, SHUT_RDWR);
  ::shutdown(from, SHUT_RDWR);
}

}  // namespace

TestProxy::TestProxy(std::string authorization) : m_authorization(std::move(authorization)) {
  m_listen = ListenLoopback(false, m_port);
  m_acceptor = std::thread(&TestProxy::AcceptLoop, this);
}

TestProxy::~TestProxy() {
  // Set before the shutdown: the accept loop looks at the flag when accept fails and would
  // otherwise try again.
  m_stopping.store(true);
  ::shutdown(m_listen, SHUT_RDWR);
  // Once the acceptor is gone, m_threads no longer grows and can be walked without the lock.
  m_acceptor.join();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without holding m_lock, because a serving thread may need it in Record before it can
  // finish. Closing waits for the joins, so no descriptor number is reused while a thread still
  // works with it.
  for (std::thread& thread : m_threads) thread.join();
  for (int fd : m_fds) ::close(fd);
  ::close(m_listen);
}

std::vector<std::string> TestProxy::Heads() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_heads;
}

void TestProxy::Record(const std::string& head) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_heads.push_back(head);
}

void TestProxy::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (m_stopping.load()) return;
      continue;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_fds.push_back(fd);
    m_threads.emplace_back(&TestProxy::Serve, this, fd);
  }
}

void TestProxy::Serve(int client) {
  ServeOne(client);
  // Whatever ended the exchange, the client sees the close.
  ::shutdown(client, SHUT_RDWR);
}

void TestProxy::ServeOne(int client) {
  std::string pending, head, body;
  if (!ReadRequest(client, pending, head, body)) return;
  Record(head);
  if (!m_authorization.empty() && HeaderValue(head, "Proxy-Authorization") != m_authorization) {
    SendAll(
        client,
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
        "Connection: close\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string line = head.substr(0, head.find("\r\n"));
  std::string method = line.substr(0, line.find(' '));
  std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
  std::string authority = target;
  if (method != "CONNECT") {
    if (target.rfind("http://", 0) != 0) {
      SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    authority = target.substr(7, target.find('/', 7) - 7);
    // A host without a port gets 80. "[::1]" contains colons but ends in a bracket, so it has no
    // port either.
    if (authority.find(':') == std::string::npos || authority.back() == ']') authority += ":80";
  }
  int origin = ConnectTo(authority);
  if (origin < 0) {
    SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Listed so that the destructor can wake the threads blocked on it and close it.
    m_fds.push_back(origin);
  }
  std::thread back(Pipe, origin, client);
  if (method == "CONNECT") {
    if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
      // Bytes the client sent right behind its CONNECT head were read along with it and belong to
      // the tunnel.
      if (!pending.empty()) SendAll(origin, pending);
      Pipe(client, origin);
    }
  } else {
    // Every request on the connection goes on in origin form, without the
    // proxy's own line.
    for (;;) {
      std::string forwarded = head;
      size_t start = forwarded.find(' ') + 1;
      size_t pathStart = forwarded.find('/', start + 7);
      forwarded.erase(start, pathStart - start);
      size_t credentials = forwarded.find("\r\nProxy-Authorization: ");
      if (credentials != std::string::npos)
        forwarded.erase(credentials, forwarded.find("\r\n", credentials + 2) - credentials);
      if (!SendAll(origin, forwarded + body)) break;
      if (!ReadRequest(client, pending, head, body)) break;
      Record(head);
    }
    ::shutdown(origin, SHUT_RDWR);
  }
  // The shutdown of the origin ends the copying thread's recv. It must be joined here, since
  // destroying a joinable std::thread terminates the process.
  back.join();
}
