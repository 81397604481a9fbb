#pragma once
// A scripted HTTP server on 127.0.0.1 for client tests. It listens on a port
// the system picks and answers each request it reads, in arrival order and
// on whichever connection it came, with the next queued script: exact bytes,
// pauses between pieces, an early or idle close, or a stall until the
// server stops. It records every request byte for byte. Each connection has
// its own thread; scripts and records are shared under one lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestTls.h"

class ScriptedHttpServer {
 public:
  struct Action {
    enum Kind { kSend, kPause, kClose, kStall } kind = kSend;
    std::string bytes;  // kSend
    int ms = 0;         // kPause
  };

  // What the server does for one request.
  struct Script {
    std::vector<Action> actions;
    // After the actions: close the connection once it has been idle this
    // long (-1: keep it open).
    int idleCloseMs = -1;
    // Close, without reading or answering, when the next request arrives on
    // the same connection: a kept-alive close racing the client's request.
    bool dropNextRequest = false;

    Script& Send(std::string bytes);
    // The bytes in pieces cut at `cuts` (offsets), with a pause after each.
    Script& SendSplit(const std::string& bytes, const std::vector<size_t>& cuts, int pauseMs = 2);
    Script& Pause(int ms);
    Script& Close();
    Script& Stall();
  };

  // `tls` set: every connection speaks TLS with its certificate.
  explicit ScriptedHttpServer(std::shared_ptr<TestTls> tls = nullptr);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  uint16_t Port() const { return m_port; }
  // "127.0.0.1:<port>", the host part of URLs to this server.
  std::string Host() const;
  std::string Url(const std::string& path) const {
    return (m_tls ? "https://" : "http://") + Host() + path;
  }

  void Add(Script script);
  // A plain answer: the bytes, connection kept open.
  void AddResponse(std::string bytes) { Add(Script().Send(std::move(bytes))); }

  std::vector<std::string> Requests() const;
  // When each request had been read, in the same order.
  std::vector<std::chrono::steady_clock::time_point> RequestTimes() const;
  size_t RequestCount() const;
  int Connections() const { return m_connections.load(); }
  // Wakes every pause and stall, closes every connection.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool ReadRequest(ServerConnection& connection, std::string& pending, std::string& request);
  bool Play(ServerConnection& connection, const Script& script);
  bool WaitStop(int ms);                                      // true when stopping
  bool WaitIdle(const ServerConnection& connection, int ms);  // true when bytes or a close arrived

  std::shared_ptr<TestTls> m_tls;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Script> m_scripts;
  std::vector<std::string> m_requests;
  std::vector<std::chrono::steady_clock::time_point> m_requestTimes;
  std::vector<int> m_fds;
  std::vector<std::thread> m_threads;
  std::thread m_acceptThread;
};

// Response helpers.
std::string HttpOk(const std::string& body, const std::string& extraHeaders = "");
// Random cut points (sorted, inside 1..size-1) from a seed.
std::vector<size_t> RandomCuts(size_t size, size_t count, uint32_t seed);
