#pragma once
// A scripted stand-in for the portal's log page on 127.0.0.1 with a port
// the system picks: it records every request it receives and answers each
// with the next scripted reply (200 OK once the script is used up). Each
// connection is served on its own thread; Stop, or destruction, ends them
// all, including replies held back for good.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogPageServer {
 public:
  enum class Reply {
    kOk,        // "HTTP/1.1 200 OK" with a short body
    kError,     // "HTTP/1.1 500 Internal Server Error"
    kNoAnswer,  // read the request, answer never
  };
  struct Request {
    std::string method;
    std::string path;
    std::string body;
    uint32_t receivedMs = 0;  // platform::TickCount() when it was complete
  };

  LogPageServer();
  ~LogPageServer();
  LogPageServer(const LogPageServer&) = delete;
  LogPageServer& operator=(const LogPageServer&) = delete;

  bool Start();
  void Stop();
  // "127.0.0.1:port", as the application server setting takes it.
  std::string HostPort() const;

  // Replies for the next requests, in order.
  void Script(std::vector<Reply> replies);
  std::vector<Request> Requests();
  // True once `count` requests have arrived, false after `timeoutMs`.
  bool WaitForRequests(size_t count, uint32_t timeoutMs);

 private:
  void AcceptLoop();
  void Serve(int fd);

  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::thread m_acceptThread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stopping = false;
  std::deque<Reply> m_script;
  std::vector<Request> m_requests;
  std::vector<int> m_connections;
  std::vector<std::thread> m_workers;
};

// A loopback port on which nothing listens, for an unreachable log page.
uint16_t UnusedLoopbackPort();
