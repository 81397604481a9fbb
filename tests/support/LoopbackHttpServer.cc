/*
 * Accepts connections on one thread and hands each to a thread of its own, which reads one
 * request, records it and answers from the routes and redirects set by the test. A single mutex
 * guards the routes, redirects and recorded requests, and socket reads and writes happen outside
 * it. Waiting loops use short timeouts so that they notice m_stop, which is what lets the
 * destructor join the threads.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

// Reads what is there within `timeoutMs`: 1 when something came, 0 on a
// timeout, -1 when the peer has closed or the socket failed.
int ReadSome(int fd, std::string& buffer, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  int ready = ::poll(&entry, 1, timeoutMs);
  if (ready == 0) return 0;
  if (ready < 0) return -1;
  char chunk[4096];
  // A result of 0 means the peer has ended its sending side, so no more of the request can come.
  ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
  if (got <= 0) return -1;
  buffer.append(chunk, static_cast<size_t>(got));
  return 1;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // One send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // The port stays 0, so bind picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return;
  }
  // Both members are set before the thread starts, because AcceptLoop reads the descriptor without
  // a lock.
  m_listenFd = fd;
  m_port = ntohs(address.sin_port);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  m_stop = true;
  // The accept thread goes first: it is the one that appends to m_connections, so afterwards the
  // vector can be walked without the lock. The listening socket closes last because the loop polls
  // it.
  if (m_acceptThread.joinable()) m_acceptThread.join();
  for (std::thread& connection : m_connections) connection.join();
  if (m_listenFd >= 0) ::close(m_listenFd);
}

std::string LoopbackHttpServer::HostAndPath(const std::string& path) const {
  return "127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackHttpServer::Redirect(const std::string& path, const std::string& location) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_redirects[path] = location;
}

void LoopbackHttpServer::Serve(const std::string& path, const std::string& contentType,
                               const std::string& body) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_routes[path] = {contentType, body};
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::RequestsTo(
    const std::string& prefix) const {
  std::vector<Request> matching;
  // Requests() returns a copy, so its elements can be moved from without touching m_requests.
  for (Request& request : Requests()) {
    // Searching from position 0 backwards matches only at the start: "/a" finds "/a?x=1" and also
    // "/ab", but not "/b/a".
    if (request.target.rfind(prefix, 0) == 0) matching.push_back(std::move(request));
  }
  return matching;
}

void LoopbackHttpServer::AcceptLoop() {
  while (!m_stop) {
    pollfd entry{m_listenFd, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> guard(m_lock);
    m_connections.emplace_back([this, fd] { ServeConnection(fd); });
  }
}

void LoopbackHttpServer::ServeConnection(int fd) {
  std::string data;
  size_t headEnd;
  // A connection opened ahead of need may stay idle for long: wait on.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // A timeout returns 0 and keeps the connection waiting. A stop, a closed peer or more than
    // 65536 bytes without a complete head ends it with neither an answer nor a record.
    if (m_stop || data.size() > 65536 || ReadSome(fd, data, 100) < 0) {
      ::close(fd);
      return;
    }
  }
  std::string head = data.substr(0, headEnd);
  Request request;
  // For "POST /a?x=1 HTTP/1.1" the spaces are at 4 and 11, which gives the method "POST" and the 6
  // characters "/a?x=1" as target.
  size_t space1 = head.find(' ');
  size_t space2 = head.find(' ', space1 + 1);
  request.method = head.substr(0, space1);
  request.target = head.substr(space1 + 1, space2 - space1 - 1);
  size_t contentLength = 0;
  // The last header line has no line break after it, as the head was cut there; the length then
  // becomes huge and substr stops at the end.
  for (size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
    std::string line = head.substr(pos + 2, head.find("\r\n", pos + 2) - pos - 2);
    std::string name = line.substr(0, line.find(':'));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-length")
      contentLength = std::strtoul(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  request.body = data.substr(headEnd + 4);
  // A second of silence or a closed peer ends the body early; the request is still recorded and
  // answered with what came.
  while (request.body.size() < contentLength && !m_stop) {
    if (ReadSome(fd, request.body, 1000) <= 0) break;
  }
  // Without a Content-Length header the length is 0 and the body is recorded as empty.
  request.body.resize(std::min(request.body.size(), contentLength));

  std::string path = request.target.substr(0, request.target.find('?'));
  std::string response;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Recorded before the response goes out, so a client that has its answer finds the request in
    // Requests().
    m_requests.push_back(request);
    auto route = m_routes.find(path);
    std::string status = route != m_routes.end() ? "200 OK" : "404 Not Found";
    auto redirect = m_redirects.find(path);
    // A redirect wins over a route for the same path; its Location header travels inside the
    // status text.
    if (redirect != m_redirects.end()) status = "302 Found\r\nLocation: " + redirect->second;
    std::string type = route != m_routes.end() ? route->second.first : "text/plain";
    std::string body = route != m_routes.end() ? route->second.second : "";
    response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  }
  SendAll(fd, response);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}
