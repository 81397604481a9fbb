/*
 * Runs nginx on a generated configuration in a temporary folder and takes its figures from the
 * access log. Start picks a port, writes the configuration, launches the server and polls until a
 * connection succeeds, with a new port for each further attempt. BodyBytesSent and Connections
 * read the log afresh on each call and depend on the log_format line: body bytes first, then the
 * connection number.
 */
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

const char* kNginx = "/usr/sbin/nginx";

// The port is only known to be free at this moment: the socket is closed before nginx binds, so
// another process may take it in between. Start's further attempts cover that.
uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A completed connect shows that something listens on the port; no request is sent.
bool Accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool NginxServer::Available() {
  return ::access(kNginx, X_OK) == 0;
}

bool NginxServer::Start(const std::string& root, const std::string& limitRate) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    m_port = FreePort();
    // Opening truncates the file, so each attempt replaces the configuration of the one before.
    std::ofstream conf(m_dir / "nginx.conf");
    // Workers run as an unprivileged user unless told otherwise, and the
    // per-test folders are private to their owner.
    if (::geteuid() == 0) conf << "user root;\n";
    conf << "worker_processes 2;\n"
         << "pid " << (m_dir / "nginx.pid") << ";\n"
         << "error_log " << (m_dir / "error.log") << ";\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n"
         << "  log_format bytes '$body_bytes_sent $connection';\n"
         << "  access_log " << (m_dir / "access.log") << " bytes;\n"
         << "  client_body_temp_path " << (m_dir / "tmp") << ";\n"
         << "  proxy_temp_path " << (m_dir / "tmp") << ";\n"
         << "  fastcgi_temp_path " << (m_dir / "tmp") << ";\n"
         << "  uwsgi_temp_path " << (m_dir / "tmp") << ";\n"
         << "  scgi_temp_path " << (m_dir / "tmp") << ";\n"
         << "  sendfile on;\n"
         << "  keepalive_requests 100000;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << m_port << ";\n"
         << "    root " << root << ";\n";
    if (!limitRate.empty()) conf << "    limit_rate " << limitRate << ";\n";
    conf << "  }\n}\n";
    // Closing flushes the text to disk before nginx reads it.
    conf.close();
    // With "daemon off" nginx stays the direct child, so Running, Signal and Wait act on the
    // master process.
    if (!m_process.Start({kNginx, "-p", m_dir.Path(), "-c", m_dir / "nginx.conf", "-g",
                          "daemon off; master_process on;"})) {
      return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!m_process.Running()) break;  // the port was taken meanwhile: try another
      if (Accepts(m_port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached when nginx ended early or took no connection within 5 seconds; it is ended here
    // before the next attempt starts m_process again.
    m_process.Signal(SIGKILL);
    m_process.Wait(2000);
  }
  return false;
}

NginxServer::~NginxServer() {
  // SIGTERM lets the master stop its workers; SIGKILL follows only if it is still there after 5
  // seconds.
  m_process.Signal(SIGTERM);
  if (!m_process.Wait(5000)) m_process.Signal(SIGKILL);
  m_process.Wait(2000);
}

uint64_t NginxServer::BodyBytesSent() const {
  std::ifstream log(m_dir / "access.log");
  uint64_t total = 0;
  // For a line "1024 7" the conversion stops at the space and adds 1024. A log that cannot be
  // opened gives 0.
  std::string line;
  while (std::getline(log, line)) total += std::stoull(line.empty() ? "0" : line);
  return total;
}

size_t NginxServer::Connections() const {
  std::ifstream log(m_dir / "access.log");
  // The set drops repeats: the lines "100 7", "200 7" and "50 8" make 2 connections.
  std::set<uint64_t> connections;
  uint64_t bytes = 0, connection = 0;
  while (log >> bytes >> connection) connections.insert(connection);
  return connections.size();
}
