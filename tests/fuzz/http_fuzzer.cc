// Plays an arbitrary response to the launcher's HTTP client from a server
// on 127.0.0.1: the first byte picks the request (GetData, Post with its
// chunked decoder, or Head), the rest is what the server sends before it
// closes. Checks what the client promises about the result and the body.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "http/CIHttpSession.h"

namespace {

// Answers every connection with the current response and closes it. The
// client may open more than one connection per request (a retried GET).
class Server {
 public:
  Server() {
    ::signal(SIGPIPE, SIG_IGN);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0) {
      __builtin_trap();
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    std::thread([this] { Loop(); }).detach();
  }
  uint16_t Port() const { return m_port; }
  void SetResponse(std::string response) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_response = std::move(response);
  }

 private:
  void Loop() {
    for (;;) {
      int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string response;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        response = m_response;
      }
      ReadRequest(fd);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      size_t sent = 0;
      while (sent < response.size()) {
        ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the client gave up reading
        sent += static_cast<size_t>(n);
      }
      ::close(fd);
    }
  }
  // The head and a body of Content-Length bytes, so that the close comes
  // after the whole request has been read.
  static void ReadRequest(int fd) {
    std::string request;
    char buffer[4096];
    size_t headEnd;
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    size_t length = 0;
    size_t at = request.find("Content-Length: ");
    if (at != std::string::npos && at < headEnd) length = std::stoul(request.substr(at + 16, 12));
    while (request.size() < headEnd + 4 + length) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
  }

  int m_listen = -1;
  uint16_t m_port = 0;
  std::mutex m_lock;
  std::string m_response;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server* server = new Server();
  if (size < 1) return 0;
  server->SetResponse(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::string url = "127.0.0.1:" + std::to_string(server->Port()) + "/f";
  CIHttpSession http;
  ByteBuffer body;
  switch (data[0] % 3) {
    case 0:
    case 1: {
      int32_t result =
          data[0] % 3 == 0 ? http.GetData(url, "", body) : http.Post(url, "C=1", "A=1", body);
      if (result > CIHttpSession::kMaxMemoryBody) __builtin_trap();
      // A body in memory is followed by a zero byte.
      if (result >= 0 &&
          (body.size() <= static_cast<size_t>(result) || body[static_cast<size_t>(result)] != 0)) {
        __builtin_trap();
      }
      break;
    }
    default:
      (void)http.Head(url, "");
      break;
  }
  return 0;
}
