#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it answers GET requests
// for the paths it has been given with exactly those bytes (200 OK with a
// Content-Length), everything else with 404, one request per connection.
// It keeps the paths it was asked for. Runs on its own thread; every
// operation may be called from the test's thread meanwhile.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StaticHttpServer {
 public:
  StaticHttpServer();  // listens on a port chosen by the system
  ~StaticHttpServer();
  StaticHttpServer(const StaticHttpServer&) = delete;
  StaticHttpServer& operator=(const StaticHttpServer&) = delete;

  uint16_t Port() const { return m_port; }
  // "127.0.0.1:<port>", the host part of URLs for the launcher.
  std::string Host() const;

  void Serve(const std::string& path, const std::string& body);
  void Remove(const std::string& path);
  // Request paths in the order they arrived.
  std::vector<std::string> Requests();
  void ClearRequests();

 private:
  void Run();
  void Answer(int client);

  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::map<std::string, std::string> m_files;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};
