#include "support/ScriptedHttpServer.h"

#include "support/LoopbackListen.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <set>

using Script = ScriptedHttpServer::Script;

Script& Script::Send(std::string bytes) {
  actions.push_back({Action::kSend, std::move(bytes), 0});
  return *this;
}

// Cuts that do not move forward or lie outside the bytes are skipped: "abcdef" with cuts 2, 2, 9,
// 4 sends "ab", "cd" and "ef". No pause follows the last piece.
Script& Script::SendSplit(const std::string& bytes, const std::vector<size_t>& cuts, int pauseMs) {
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut <= from || cut >= bytes.size()) continue;
    Send(bytes.substr(from, cut - from));
    Pause(pauseMs);
    from = cut;
  }
  return Send(bytes.substr(from));
}

Script& Script::Pause(int ms) {
  actions.push_back({Action::kPause, "", ms});
  return *this;
}

Script& Script::Close() {
  actions.push_back({Action::kClose, "", 0});
  return *this;
}

Script& Script::Stall() {
  actions.push_back({Action::kStall, "", 0});
  return *this;
}

ScriptedHttpServer::ScriptedHttpServer(std::shared_ptr<TestTls> tls) : m_tls(std::move(tls)) {
  m_listen = ListenLoopback(false, m_port, 64);
  if (m_listen < 0) {
    // No accept thread starts after this failure, which is why Stop checks joinable and the
    // descriptor.
    ADD_FAILURE() << "test server cannot listen: " << errno;
    return;
  }
  m_acceptThread = std::thread(&ScriptedHttpServer::AcceptLoop, this);
}

ScriptedHttpServer::~ScriptedHttpServer() {
  Stop();
}

std::string ScriptedHttpServer::Host() const {
  return "127.0.0.1:" + std::to_string(m_port);
}

void ScriptedHttpServer::Add(Script script) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_scripts.push_back(std::move(script));
}

std::vector<std::string> ScriptedHttpServer::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedHttpServer::RequestTimes() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requestTimes;
}

size_t ScriptedHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests.size();
}

void ScriptedHttpServer::Stop() {
  if (m_stopping.exchange(true)) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (int fd : m_fds) test_sockets::Shutdown(fd);
  }
  m_wake.notify_all();
  if (m_listen >= 0) test_sockets::StopAccepting(m_listen);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  // No thread is added once the accept loop has ended.
  for (std::thread& thread : m_threads) thread.join();
  if (m_listen >= 0) test_sockets::Close(m_listen);
}

void ScriptedHttpServer::AcceptLoop() {
  for (;;) {
    int fd = test_sockets::Accept(m_listen);
    if (fd < 0) {
      if (!m_stopping.load() && test_sockets::AcceptInterrupted()) continue;
      return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping.load()) {
      test_sockets::Close(fd);
      return;
    }
    test_sockets::SetNoDelay(fd);
    m_connections.fetch_add(1);
    m_fds.push_back(fd);
    m_threads.emplace_back(&ScriptedHttpServer::Serve, this, fd);
  }
}

bool ScriptedHttpServer::WaitStop(int ms) {
  std::unique_lock<std::mutex> guard(m_lock);
  auto stopping = [this] { return m_stopping.load(); };
  // A negative time waits until Stop; otherwise the result is false when the time runs out first.
  if (ms < 0) {
    m_wake.wait(guard, stopping);
    return true;
  }
  return m_wake.wait_for(guard, std::chrono::milliseconds(ms), stopping);
}

bool ScriptedHttpServer::WaitIdle(const ServerConnection& connection, int ms) {
  if (connection.HasPending()) return true;
  test_sockets::PollEntry entry = test_sockets::Entry(connection.Fd(), POLLIN);
  return test_sockets::Poll(&entry, 1, ms) != 0;
}

void ScriptedHttpServer::Serve(int fd) {
  std::string pending;
  bool dropNext = false;
  ServerConnection connection(fd, m_tls.get());
  for (bool accepted = connection.Accept(); accepted;) {
    std::string request;
    if (!ReadRequest(connection, pending, request)) break;
    Script script;
    bool haveScript = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_requests.push_back(request);
      m_requestTimes.push_back(std::chrono::steady_clock::now());
      if (!dropNext && !m_scripts.empty()) {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
        haveScript = true;
      }
    }
    if (!haveScript || !Play(connection, script)) break;
    dropNext = script.dropNextRequest;
    if (script.idleCloseMs >= 0 && !WaitIdle(connection, script.idleCloseMs)) break;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
  test_sockets::Close(fd);
}

// Bytes read beyond this request stay in pending for the next call.
bool ScriptedHttpServer::ReadRequest(ServerConnection& connection, std::string& pending,
                                     std::string& request) {
  size_t headEnd;
  while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
    char chunk[4096];
    ssize_t got = connection.Recv(chunk, sizeof chunk);
    if (got <= 0) return false;
    pending.append(chunk, static_cast<size_t>(got));
  }
  size_t total = headEnd + 4;
  size_t at = pending.find("\r\nContent-Length: ");
  // The 18 skips the line break, the name and ": ". With the head ending at 60 and a length of 5,
  // total is 60 + 4 + 5 = 69. A match past headEnd belongs to a body and is ignored.
  if (at != std::string::npos && at < headEnd) total += std::stoul(pending.substr(at + 18));
  while (pending.size() < total) {
    char chunk[4096];
    ssize_t got = connection.Recv(chunk, sizeof chunk);
    if (got <= 0) return false;
    pending.append(chunk, static_cast<size_t>(got));
  }
  request = pending.substr(0, total);
  pending.erase(0, total);
  return true;
}

// False tells Serve to end the connection; true lets it read another request.
bool ScriptedHttpServer::Play(ServerConnection& connection, const Script& script) {
  for (const Action& action : script.actions) {
    switch (action.kind) {
      case Action::kSend: {
        size_t done = 0;
        while (done < action.bytes.size()) {
          ssize_t sent = connection.Send(action.bytes.data() + done, action.bytes.size() - done);
          if (sent <= 0) return false;
          done += static_cast<size_t>(sent);
        }
        break;
      }
      case Action::kPause:
        if (WaitStop(action.ms)) return false;
        break;
      case Action::kClose:
        return false;
      case Action::kStall:
        WaitStop(-1);
        return false;
    }
  }
  return true;
}

// Each extra header must bring its own "\r\n", as the next one written ends the head.
std::string HttpOk(const std::string& body, const std::string& extraHeaders) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extraHeaders + "\r\n" + body;
}

// The set sorts the points and drops duplicates, so fewer than count may come back, in the rising
// order SendSplit needs. Sizes below 2 have no inner point and would give the distribution an
// invalid range.
std::vector<size_t> RandomCuts(size_t size, size_t count, uint32_t seed) {
  std::set<size_t> cuts;
  if (size < 2) return {};
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(1, size - 1);
  for (size_t i = 0; i < count; ++i) cuts.insert(pick(random));
  return {cuts.begin(), cuts.end()};
}
