/*
 * A single thread accepts connections and answers them one at a time, closing each after its
 * response. The test's thread changes the path table and reads the request list under m_lock, so a
 * change applies from the next lookup.
 */
#include "support/StaticHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

StaticHttpServer::StaticHttpServer() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose; getsockname then writes the real port into address.
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(m_listen, 16) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("StaticHttpServer: cannot listen");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Run(); });
}

StaticHttpServer::~StaticHttpServer() {
  // Run sees the flag after at most one 50 ms poll, or once the current answer ends. The socket is
  // closed only after the join.
  m_stop = true;
  m_thread.join();
  ::close(m_listen);
}

std::string StaticHttpServer::Host() const {
  return "127.0.0.1:" + std::to_string(m_port);
}

void StaticHttpServer::Serve(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_files[path] = body;
}

void StaticHttpServer::Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_files.erase(path);
}

std::vector<std::string> StaticHttpServer::Requests() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

void StaticHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_requests.clear();
}

void StaticHttpServer::Run() {
  while (!m_stop) {
    pollfd waiting{m_listen, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Answer(client);
    ::close(client);
  }
}

void StaticHttpServer::Answer(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd waiting{client, POLLIN, 0};
    // Each wait is limited to two seconds, so a silent client cannot block the only thread for
    // good. Its connection closes unanswered and unrecorded.
    if (::poll(&waiting, 1, 2000) <= 0) return;
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<size_t>(got));
  }
  // "GET <path> HTTP/1.1"
  size_t begin = head.find(' ');
  // For "GET /a.txt HTTP/1.1" the spaces are at 3 and 10, giving the 6 characters "/a.txt". If
  // either space is missing, the path is empty and is looked up like any other.
  size_t end = begin == std::string::npos ? begin : head.find(' ', begin + 1);
  std::string path = end == std::string::npos ? "" : head.substr(begin + 1, end - begin - 1);

  std::string response;
  {
    // The body is copied into the response under the lock and sent after its release, so a slow
    // client does not hold up Serve or Remove.
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back(path);
    auto found = m_files.find(path);
    if (found == m_files.end()) {
      response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(found->second.size()) +
                 "\r\nConnection: close\r\n\r\n" + found->second;
    }
  }
  for (size_t done = 0; done < response.size();) {
    ssize_t put = ::send(client, response.data() + done, response.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}
