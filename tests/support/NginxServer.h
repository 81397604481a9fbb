#pragma once
// A real Range-capable server for the download tests: the system's nginx,
// started on a free loopback port with a generated configuration that
// serves one folder, and stopped with the fixture. Its access log records
// the body bytes and the connection of every response, so tests can
// count what was really sent, and over how many connections.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/Process.h"
#include "support/TempDir.h"

class NginxServer {
 public:
  static bool Available();

  // Serves `root`; `limitRate` is nginx's per-connection limit_rate value
  // ("" for none).
  bool Start(const std::string& root, const std::string& limitRate = "");
  ~NginxServer();

  uint16_t Port() const { return m_port; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
  // Sum of the body bytes of every response logged so far (nginx writes a
  // response's log line when the response ends).
  uint64_t BodyBytesSent() const;
  // Distinct connections that requests came over so far.
  size_t Connections() const;

 private:
  TempDir m_dir;
  ChildProcess m_process;
  uint16_t m_port = 0;
};
