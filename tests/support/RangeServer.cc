#include "support/RangeServer.h"

#include "support/LoopbackListen.h"
#include "support/TestSockets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Send may take only part of the data, so the rest is offered again; a result of zero or less ends
// the attempt.
bool SendAll(ServerConnection& connection, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = connection.Send(data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// `name` must be lower case, since it is looked up in a lowered copy, while the value is cut from
// the original text. The leading line break ties the match to the start of a header line. A
// missing header and an empty one both give "".
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  std::string key = "\r\n" + name + ":";
  size_t at = lower.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  while (start < head.size() && head[start] == ' ') ++start;
  size_t end = head.find("\r\n", start);
  return head.substr(start, end - start);
}

}  // namespace

RangeServer::RangeServer(std::shared_ptr<TestTls> tls, bool ipv6)
    : m_tls(std::move(tls)), m_ipv6(ipv6) {
  m_listen = ListenLoopback(ipv6, m_port);
  m_acceptor = std::thread(&RangeServer::AcceptLoop, this);
}

RangeServer::~RangeServer() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping.store(true);
    m_holdChanged.notify_all();
  }
  test_sockets::StopAccepting(m_listen);
  m_acceptor.join();
  test_sockets::Close(m_listen);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_open) test_sockets::Shutdown(fd);
  }
  for (auto& thread : m_threads) thread.join();
}

std::string RangeServer::Host() const {
  return (m_ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port);
}

uint32_t RangeServer::LoopbackAddress() {
  return htonl(INADDR_LOOPBACK);
}

void RangeServer::AddFile(const std::string& path, std::string content) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Replacing a path leaves a response in progress with the old content, which its own shared
  // pointer keeps alive.
  m_files[path] = std::make_shared<const std::string>(std::move(content));
}

void RangeServer::DropAfter(uint64_t bodyBytes, int responses) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_dropAfter = bodyBytes;
  m_dropResponses = responses;
}

void RangeServer::HoldResponses(bool hold) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bHold = hold;
  m_holdChanged.notify_all();
}

std::vector<std::string> RangeServer::RangeLines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_ranges;
}

// An idle kept-alive connection still counts as being served until it is closed.
bool RangeServer::WaitUntilIdle(int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_open.empty()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void RangeServer::ResetCounters() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_ranges.clear();
  m_bodyBytes.store(0);
  m_requests.store(0);
  m_heads.store(0);
  m_connections.store(0);
}

void RangeServer::AcceptLoop() {
  while (!m_stopping.load()) {
    int fd = test_sockets::Accept(m_listen);
    if (fd < 0) {
      if (m_stopping.load()) return;
      continue;
    }
    if (m_stopping.load()) {
      test_sockets::Close(fd);
      return;
    }
    m_connections.fetch_add(1);
    std::lock_guard<std::mutex> guard(m_lock);
    m_open.push_back(fd);
    m_threads.emplace_back(&RangeServer::Serve, this, fd);
  }
}

void RangeServer::Serve(int fd) {
  // Bytes read beyond one head stay here for the next request on the connection.
  std::string pending;
  char buffer[4096];
  // Ends before Forget closes the descriptor it writes its close to.
  auto connection = std::make_unique<ServerConnection>(fd, m_tls.get());
  if (!connection->Accept()) {
    connection.reset();
    Forget(fd);
    return;
  }
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = connection->Recv(buffer, sizeof buffer);
      if (n <= 0) {
        connection.reset();
        Forget(fd);
        return;
      }
      pending.append(buffer, static_cast<size_t>(n));
    }
    // The head keeps the line break of its last header, which HeaderValue needs to find the end of
    // the value; the erase also drops the blank line.
    std::string head = pending.substr(0, end + 2);
    pending.erase(0, end + 4);
    if (!Respond(*connection, head)) break;
  }
  connection.reset();
  Forget(fd);
}

// Closes a served connection; its number may be reused at once, so it must
// leave the list the destructor shuts down first.
void RangeServer::Forget(int fd) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
  test_sockets::Shutdown(fd);
  test_sockets::Close(fd);
}

// False when the connection is to be closed.
bool RangeServer::Respond(ServerConnection& connection, const std::string& head) {
  bool isHead = head.rfind("HEAD ", 0) == 0;
  size_t pathStart = head.find(' ') + 1;
  std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
  std::shared_ptr<const std::string> file;
  uint64_t dropAfter = UINT64_MAX;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    auto it = m_files.find(path);
    if (it != m_files.end()) file = it->second;
    if (isHead) {
      m_heads.fetch_add(1);
    } else {
      m_requests.fetch_add(1);
      m_ranges.push_back(HeaderValue(head, "range"));
      if (m_dropResponses > 0) {
        --m_dropResponses;
        dropAfter = m_dropAfter;
      } else {
        m_holdChanged.wait(guard, [this] { return !m_bHold || m_stopping.load(); });
      }
    }
  }
  if (!file) {
    std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return SendAll(connection, reply.data(), reply.size());
  }
  uint64_t size = file->size();
  uint64_t first = 0, last = size - 1;
  std::string range = HeaderValue(head, "range");
  std::string status = "200 OK";
  if (!isHead && !range.empty() && !m_ignoreRanges.load()) {
    unsigned long long a = 0, b = 0;
    int fields = std::sscanf(range.c_str(), "bytes=%llu-%llu", &a, &b);
    if (fields < 1 || a >= size || (fields == 2 && b < a)) {
      std::string reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
      return SendAll(connection, reply.data(), reply.size());
    }
    first = a;
    last = fields == 2 && b < size ? b : size - 1;
    status = "206 Partial Content";
  }
  uint64_t length = last - first + 1;
  std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(length) +
                      "\r\nConnection: keep-alive\r\n";
  bool partial = status[0] == '2' && status[1] == '0' && status[2] == '6';
  Lie lie = partial ? m_lie.load() : Lie::kNone;
  uint64_t served = first;  // where the bytes sent come from
  if (lie == Lie::kOtherBlock || lie == Lie::kOtherBlockSilently) {
    served = (first + 1048576) % size;
    if (served + length > size) served = size - length;
  }
  if (partial && lie != Lie::kNoContentRange) {
    uint64_t named = lie == Lie::kOtherBlock ? served : first;
    reply += "Content-Range: bytes " + std::to_string(named) + "-" +
             std::to_string(named + length - 1) + "/" + std::to_string(size) + "\r\n";
  }
  reply += "\r\n";
  if (!SendAll(connection, reply.data(), reply.size())) return false;
  if (isHead) return true;
  uint64_t sent = 0;
  const uint64_t piece = m_pieceSize.load();
  while (sent < length) {
    uint64_t take = std::min(piece, length - sent);
    if (sent + take > dropAfter) take = dropAfter - sent;
    if (take == 0) return false;  // drop the connection part-way
    if (!SendAll(connection, file->data() + served + sent, take)) return false;
    sent += take;
    m_bodyBytes.fetch_add(take);
    uint32_t delay = m_pieceDelayUs.load();
    if (delay != 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  }
  return true;
}
