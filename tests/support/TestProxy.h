#pragma once
// A small HTTP proxy on 127.0.0.1 for the proxy tests: absolute-form
// requests are passed on to their origin in origin form (kept-alive
// connections included), CONNECT opens a tunnel. It records the request
// heads it received and can insist on one Proxy-Authorization value
// (407 otherwise). A thread per direction of every connection. Names
// ending in ".test" are the proxy's own: it takes them for 127.0.0.1.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestProxy {
 public:
  // `authorization` not empty: the Proxy-Authorization value it wants.
  explicit TestProxy(std::string authorization = "");
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  uint16_t Port() const { return m_port; }
  // "http://127.0.0.1:<port>", the value of http_proxy / https_proxy.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Every request head received from clients (CONNECT lines included).
  std::vector<std::string> Heads() const;

 private:
  void AcceptLoop();
  void Serve(int client);
  void ServeOne(int client);
  void Record(const std::string& head);

  std::string m_authorization;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;
  mutable std::mutex m_lock;
  std::vector<std::string> m_heads;
  std::vector<int> m_fds;
  std::vector<std::thread> m_threads;
};
