/*
 * Accepts connections on a loopback port, one thread for each, and answers requests from a script
 * while recording them. The script and the request list are shared between threads under m_mutex,
 * and m_changed wakes WaitForRequests when a request is recorded. Stop shuts the sockets down to
 * wake blocked threads, then joins the threads, and closes the descriptors last.
 */
#include "support/LogPageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {

int ListenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The port stays 0 here, which lets the system choose a free one; getsockname then tells which
  // it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default end
    // the test process. A send may take only part of the bytes, so the loop goes on from there.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LogPageServer::LogPageServer() = default;

LogPageServer::~LogPageServer() { Stop(); }

bool LogPageServer::Start() {
  m_listenFd = ListenLoopback(m_port);
  if (m_listenFd < 0) return false;
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void LogPageServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second call, such as the destructor's after an explicit Stop, ends here.
    if (m_stopping || m_listenFd < 0) return;
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
  }
  m_changed.notify_all();
  // The accept thread goes first, since it adds to m_workers; the descriptors are closed only
  // after the workers end, so that no number is reused under a running Serve.
  m_acceptThread.join();
  for (std::thread& worker : m_workers) worker.join();
  for (int fd : m_connections) ::close(fd);
  ::close(m_listenFd);
}

std::string LogPageServer::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

void LogPageServer::Script(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script.assign(replies.begin(), replies.end());
}

std::vector<LogPageServer::Request> LogPageServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

bool LogPageServer::WaitForRequests(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The count covers the requests since construction, not just those after this call.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_requests.size() >= count; });
}

void LogPageServer::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fd < 0 || m_stopping) {
      // A connection accepted while Stop ran missed its shutdown round, so it is closed here and
      // gets no worker.
      if (fd >= 0) ::close(fd);
      if (m_stopping) return;
      continue;
    }
    m_connections.push_back(fd);
    m_workers.emplace_back([this, fd] { Serve(fd); });
  }
}

// One kept-alive connection: requests with a Content-Length body, in turn.
void LogPageServer::Serve(int fd) {
  // Bytes read past one request stay in pending and begin the next one.
  std::string pending;
  char chunk[4096];
  for (;;) {
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // The descriptor stays open on return; Stop closes it.
      if (n <= 0) return;
      pending.append(chunk, static_cast<size_t>(n));
    }
    std::string head = pending.substr(0, headEnd);
    size_t bodyLength = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
      if (strncasecmp(head.c_str() + at + 2, "Content-Length:", 15) == 0) {
        // The line break takes 2 characters and the name with its colon 15, so the value starts at
        // at + 17; strtoul skips the blank.
        bodyLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      }
    }
    // A head of 100 bytes with a body of 12 ends at 100 + 4 + 12 = 116.
    while (pending.size() < headEnd + 4 + bodyLength) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      pending.append(chunk, static_cast<size_t>(n));
    }
    Request request;
    size_t space1 = head.find(' ');
    size_t space2 = head.find(' ', space1 + 1);
    request.method = head.substr(0, space1);
    request.path = head.substr(space1 + 1, space2 - space1 - 1);
    request.body = pending.substr(headEnd + 4, bodyLength);
    request.receivedMs = platform::TickCount();
    pending.erase(0, headEnd + 4 + bodyLength);

    Reply reply = Reply::kOk;
    {
      // Taking the reply and recording the request under one lock keeps the script in step with
      // m_requests across connections.
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_script.empty()) {
        reply = m_script.front();
        m_script.pop_front();
      }
      m_requests.push_back(std::move(request));
    }
    // This comes before the answer, so a waiter can wake while the client still has no reply;
    // kNoAnswer requests count too.
    m_changed.notify_all();

    if (reply == Reply::kNoAnswer) {
      // Held until the client gives up or the server stops.
      pollfd wait{fd, POLLIN, 0};
      // More input is read and dropped; a close by the client or the shutdown in Stop ends the
      // loop.
      while (::poll(&wait, 1, -1) > 0 && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
      }
      return;
    }
    const char* answer = reply == Reply::kOk
                             ? "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK"
                             : "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
    if (!SendAll(fd, answer)) return;
  }
}

uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  // When no port could be had, port keeps its 0.
  int fd = ListenLoopback(port);
  if (fd >= 0) ::close(fd);  // nothing listens there any more
  return port;
}
