#pragma once
// A scripted session server on 127.0.0.1 with a port chosen by the system.
// A thread of its own accepts one connection after another and collects
// what arrives; the test sends exact bytes, closes the connection, or holds
// back reading so that the client's sends fill the socket. Tests pump the
// user-interface loop while they wait for it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SessionTestServer {
 public:
  struct Packet {
    uint16_t id;
    std::string bytes;  // whole packet, header included
  };

  // On 127.0.0.1, or on ::1 only.
  explicit SessionTestServer(bool ipv6 = false);
  ~SessionTestServer();
  SessionTestServer(const SessionTestServer&) = delete;
  SessionTestServer& operator=(const SessionTestServer&) = delete;

  uint16_t Port() const { return m_port; }
  // Connections accepted so far.
  int Connections() const;
  // Everything received on the current (last) connection.
  std::string Received() const;
  size_t ReceivedSize() const;
  // The received bytes cut into packets by their length fields.
  std::vector<Packet> Packets() const;
  // Milliseconds of the server's clock at which each packet was complete.
  std::vector<uint64_t> PacketTimes() const;
  // Writes exact bytes to the current connection (in one write).
  bool Send(const std::string& bytes);
  // Shuts the current connection down.
  void CloseClient();
  // While paused, nothing is read from the connection.
  void PauseReading(bool paused);
  // A port on which nothing listens.
  static uint16_t ClosedPort();

  // A packet with its length, id and u32 fields.
  static std::string MakePacket(uint16_t id, const std::vector<uint32_t>& fields);

 private:
  void Run();

  int m_listen = -1;
  uint16_t m_port = 0;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  int m_client = -1;
  int m_connections = 0;
  bool m_paused = false;
  std::string m_received;
  std::vector<uint64_t> m_times;
};
