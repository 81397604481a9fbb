#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that drive a real browser
// view: it serves fixed pages by path, answers anything else with 404, and
// records every request it received (method, target, body). Each
// connection is served on its own thread and closed after one response.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
  };

  LoopbackHttpServer();  // listens on a port the system chooses
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool Listening() const { return m_listenFd >= 0; }
  uint16_t Port() const { return m_port; }
  // "127.0.0.1:<port>" followed by `path`.
  std::string HostAndPath(const std::string& path) const;
  std::string Url(const std::string& path) const { return "http://" + HostAndPath(path); }

  // Serves `body` for requests whose path (without the query) is `path`.
  void Serve(const std::string& path, const std::string& contentType, const std::string& body);
  // Answers requests for `path` with a 302 to `location`.
  void Redirect(const std::string& path, const std::string& location);
  std::vector<Request> Requests() const;
  // The requests whose target starts with `prefix`.
  std::vector<Request> RequestsTo(const std::string& prefix) const;

 private:
  void AcceptLoop();
  void ServeConnection(int fd);

  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptThread;
  mutable std::mutex m_lock;
  std::map<std::string, std::pair<std::string, std::string>> m_routes;
  std::map<std::string, std::string> m_redirects;
  std::vector<Request> m_requests;
  std::vector<std::thread> m_connections;
};
