#include "support/SessionTestServer.h"

#include "support/LoopbackListen.h"
#include "support/TestSockets.h"

#include <chrono>
#include <cstring>

namespace {

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The casts to uint8_t stop bytes above 0x7F from being sign-extended. Bytes 0C 01 give 0x010C, or
// 268. The caller makes sure that pos + 1 is in range.
uint16_t LengthAt(const std::string& bytes, size_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[pos]) |
                               (static_cast<uint8_t>(bytes[pos + 1]) << 8));
}

}  // namespace

SessionTestServer::SessionTestServer(bool ipv6) {
  m_listen = ListenLoopback(ipv6, m_port, 8);
  if (m_listen < 0) ADD_FAILURE() << "session test server cannot listen";
  if (!test_sockets::WakePair(m_wake)) ADD_FAILURE() << "no wake pair";
  m_thread = std::thread([this] { Run(); });
}

SessionTestServer::~SessionTestServer() {
  m_stop = true;
  test_sockets::Wake(m_wake[1]);
  m_thread.join();
  if (m_client >= 0) test_sockets::Close(m_client);
  test_sockets::Close(m_listen);
  test_sockets::Close(m_wake[0]);
  test_sockets::Close(m_wake[1]);
}

void SessionTestServer::Run() {
  char buffer[65536];
  while (!m_stop) {
    test_sockets::PollEntry fds[3];
    size_t count = 0;
    fds[count++] = test_sockets::Entry(m_wake[0], POLLIN);
    fds[count++] = test_sockets::Entry(m_listen, POLLIN);
    int client;
    bool paused;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      client = m_client;
      paused = m_paused;
    }
    if (client >= 0 && !paused) fds[count++] = test_sockets::Entry(client, POLLIN);
    if (test_sockets::Poll(fds, count, 20) <= 0) continue;
    if (fds[0].revents != 0) test_sockets::Drain(m_wake[0]);
    if (fds[1].revents & POLLIN) {
      int accepted = test_sockets::Accept(m_listen);
      if (accepted >= 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_client >= 0) test_sockets::Close(m_client);
        m_client = accepted;
        ++m_connections;
        m_received.clear();
        m_times.clear();
        m_changed.notify_all();
      }
    }
    if (count == 3 && fds[2].revents != 0) {
      auto got = ::recv(client, buffer, sizeof(buffer), 0);
      std::lock_guard<std::mutex> guard(m_lock);
      if (got > 0 && client == m_client) {
        m_received.append(buffer, static_cast<size_t>(got));
        // A time for every packet that is now whole.
        size_t pos = 0, packets = 0;
        while (pos + 2 <= m_received.size()) {
          uint16_t length = LengthAt(m_received, pos);
          if (length < 4 || pos + length > m_received.size()) break;
          pos += length;
          ++packets;
        }
        while (m_times.size() < packets) m_times.push_back(NowMs());
      } else if (got <= 0 && client == m_client) {
        test_sockets::Close(m_client);
        m_client = -1;
      }
      m_changed.notify_all();
    }
  }
}

int SessionTestServer::Connections() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections;
}

std::string SessionTestServer::Received() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_received;
}

size_t SessionTestServer::ReceivedSize() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_received.size();
}

std::vector<SessionTestServer::Packet> SessionTestServer::Packets() const {
  // Works on a copy, so the lock is not held while cutting. An incomplete packet at the end is
  // left out.
  std::string bytes = Received();
  std::vector<Packet> packets;
  size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    uint16_t length = LengthAt(bytes, pos);
    if (length < 4 || pos + length > bytes.size()) break;
    packets.push_back({LengthAt(bytes, pos + 2), bytes.substr(pos, length)});
    pos += length;
  }
  return packets;
}

std::vector<uint64_t> SessionTestServer::PacketTimes() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_times;
}

bool SessionTestServer::Send(const std::string& bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_client < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    auto sent = ::send(m_client, bytes.data() + done, static_cast<int>(bytes.size() - done),
                       test_sockets::kNoSignal);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

void SessionTestServer::CloseClient() {
  // The server thread may be polling the descriptor: it is only shut down
  // here, and closed by that thread once it reads the end.
  std::lock_guard<std::mutex> guard(m_lock);
#if defined(_WIN32)
  if (m_client >= 0) ::shutdown(m_client, SD_BOTH);
#else
  if (m_client >= 0) ::shutdown(m_client, SHUT_RDWR);
#endif
}

void SessionTestServer::PauseReading(bool paused) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_paused = paused;
  }
  test_sockets::Wake(m_wake[1]);
}

uint16_t SessionTestServer::ClosedPort() {
  test_sockets::Start();
  int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM | test_sockets::kCloseOnExec, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  test_sockets::Close(fd);
  return ntohs(address.sin_port);
}

// Id 0x0102 with the single field 5 gives 08 00 02 01 05 00 00 00: length 8, id, then the field,
// low bytes first.
std::string SessionTestServer::MakePacket(uint16_t id, const std::vector<uint32_t>& fields) {
  std::string packet(4 + 4 * fields.size(), '\0');
  uint16_t length = static_cast<uint16_t>(packet.size());
  packet[0] = static_cast<char>(length & 0xFF);
  packet[1] = static_cast<char>(length >> 8);
  packet[2] = static_cast<char>(id & 0xFF);
  packet[3] = static_cast<char>(id >> 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    for (int b = 0; b < 4; ++b) packet[4 + 4 * i + b] = static_cast<char>(fields[i] >> (8 * b));
  }
  return packet;
}
