/*
 * Follows the session link through its states: connecting, opening message sent, established and
 * closed. The owner drives it from its callbacks, sending the introduction once connected and then
 * accepting or refusing the link by the status in the server's answer. The test server plays the
 * other side and keeps the bytes it receives, so both the messages and the state at each close can
 * be checked. As these callbacks come from the UI loop, nothing moves on until Wait runs it.
 */
#include "session/CUserSocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/uiloop.h"
#include "session/SessionMessages.h"
#include "support/SessionTestServer.h"

namespace {

bool Wait(const std::function<bool()>& done, uint32_t ms = 3000) {
  return platform::RunUiLoopUntil(done, ms);
}

// An owner that introduces itself on connect and accepts the server's
// answer, as the launcher does; it notes the link's state at every close.
struct Owner : IFromUserSocket {
  void IFromUserSocket_OnConnect(CUserSocket* socket) override {
    ++connects;
    socket->SendConnect(mid, "S-1", "12", 0x0100007F, true);
  }
  void IFromUserSocket_OnClose(CUserSocket* socket, int reason) override {
    // The state is read during the call because it tells how far the link had come: a close from
    // the other side still shows the earlier state, a local Close already shows kClosed.
    closes.push_back({socket->GetState(), reason});
  }
  void IFromUserSocket_OnPacketReceive(CUserSocket* socket, const uint8_t* packet,
                                       uint32_t length) override {
    auto answer = session::ReadConnectAnswer(packet, length);
    // An answer too short for its status gives no value and is ignored, leaving the link in its
    // state.
    if (session::PacketId(packet) == session::SCA_DCM_CONNECT && answer) {
      if (answer->status == 0) {
        socket->SetState(CUserSocket::kEstablished);
      } else {
        // Closes the link from inside its own packet callback; OnClose then receives this reason.
        socket->CloseWithReason(CUserSocket::kReasonRefused);
      }
    }
  }
  void IFromUserSocket_OnPacketSent(CUserSocket*) override { ++sent; }

  struct Close {
    uint32_t state;
    int reason;
    bool operator==(const Close&) const = default;
  };
  std::string mid = "M-1";
  int connects = 0;
  int sent = 0;
  std::vector<Close> closes;
};

class UserSocketTest : public ::testing::Test {
 protected:
  void ConnectAndIntroduce() {
    int before = m_server.Connections();
    m_socket.Connect(&m_owner, "127.0.0.1", m_server.Port());
    // The loop has not run since Connect, so the state cannot have moved on yet.
    EXPECT_EQ(m_socket.GetState(), CUserSocket::kConnecting);
    ASSERT_TRUE(Wait([&] {
      return m_server.Connections() > before && m_server.ReceivedSize() >= session::kConnectLength;
    }));
    EXPECT_EQ(m_socket.GetState(), CUserSocket::kOpeningSent);
  }
  void Establish() {
    ConnectAndIntroduce();
    ASSERT_TRUE(m_server.Send(SessionTestServer::MakePacket(session::SCA_DCM_CONNECT, {0})));
    ASSERT_TRUE(Wait([&] { return m_socket.GetState() == CUserSocket::kEstablished; }));
  }

  SessionTestServer m_server;
  // Declared before the socket, so the owner still exists while the socket that holds a pointer to
  // it is destroyed.
  Owner m_owner;
  CUserSocket m_socket;
};

TEST_F(UserSocketTest, IntroductionCarriesTheIdentifiersAndTheAddress) {
  m_owner.mid = std::string(200, 'm');  // longer than its field
  ConnectAndIntroduce();
  std::vector<SessionTestServer::Packet> packets = m_server.Packets();
  ASSERT_EQ(packets.size(), 1u);
  const std::string& p = packets[0].bytes;
  // 4 header bytes, two texts of 132, one of 8, and two numbers of 4 make 284.
  ASSERT_EQ(p.size(), 284u);
  EXPECT_EQ(packets[0].id, 33);
  // A text too long for its field is cut to 131 characters, so that the closing zero still fits;
  // shorter ones are padded with zeros.
  EXPECT_EQ(p.substr(4, 132), std::string(131, 'm') + '\0');
  EXPECT_EQ(p.substr(136, 132), "S-1" + std::string(129, '\0'));
  EXPECT_EQ(p.substr(268, 8), "12" + std::string(6, '\0'));
  EXPECT_EQ(p.substr(276, 4), std::string("\x7F\x00\x00\x01", 4));  // 127.0.0.1 in network order
  EXPECT_EQ(p.substr(280, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(m_owner.sent, 1);
  // Once the opening message is out, a second one is not sent.
  m_socket.SendConnect("x", "y", "z", 1, false);
  // The condition is never true: this gives an unwanted message 50 ms to arrive before the count
  // is checked.
  Wait([] { return false; }, 50);
  EXPECT_EQ(m_server.Packets().size(), 1u);
}

TEST_F(UserSocketTest, SpeedReportsOnlyWhenEstablishedAndAtMostEveryTenSeconds) {
  ConnectAndIntroduce();
  m_socket.SendDownloadState(500);  // not yet accepted: nothing
  ASSERT_TRUE(m_server.Send(SessionTestServer::MakePacket(session::SCA_DCM_CONNECT, {0})));
  ASSERT_TRUE(Wait([&] { return m_socket.GetState() == CUserSocket::kEstablished; }));
  m_socket.SendDownloadState(1234);  // the first goes out at once
  m_socket.SendDownloadState(999);   // too soon
  ASSERT_TRUE(Wait([&] { return m_server.Packets().size() >= 2; }));
  Wait([] { return false; }, 50);
  std::vector<SessionTestServer::Packet> packets = m_server.Packets();
  // The introduction and the 1234. The 500 was dropped, not kept until the link was established,
  // and the 999 fell within the ten seconds.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].bytes,
            SessionTestServer::MakePacket(session::CSR_DCM_DOWNLOAD_STATE, {1234}));
}

TEST_F(UserSocketTest, ClosesAreToldWithTheStateTheLinkWasIn) {
  // Refused connection: still connecting.
  m_socket.Connect(&m_owner, "127.0.0.1", SessionTestServer::ClosedPort());
  // A failed connect reaches the owner as a close, not through its OnConnect.
  ASSERT_TRUE(Wait([&] { return !m_owner.closes.empty(); }));
  EXPECT_EQ(m_owner.closes[0].state, CUserSocket::kConnecting);
  EXPECT_NE(m_owner.closes[0].reason, 0);
  m_owner.closes.clear();

  // Refused by the server after the opening message.
  ConnectAndIntroduce();
  // A status other than 0 makes the owner refuse the link, which is where the reason 100 comes
  // from.
  ASSERT_TRUE(m_server.Send(SessionTestServer::MakePacket(session::SCA_DCM_CONNECT, {5})));
  ASSERT_TRUE(Wait([&] { return !m_owner.closes.empty(); }));
  EXPECT_EQ(m_owner.closes, (std::vector<Owner::Close>{{CUserSocket::kOpeningSent, 100}}));
  m_owner.closes.clear();

  // Dropped by the server once established: told once, even when the
  // launcher then reports a speed and closes the link itself.
  Establish();
  m_server.CloseClient();
  ASSERT_TRUE(Wait([&] { return !m_owner.closes.empty(); }));
  m_socket.SendDownloadState(1);
  m_socket.Close();
  EXPECT_EQ(m_owner.closes, (std::vector<Owner::Close>{{CUserSocket::kEstablished, 0}}));
}

TEST_F(UserSocketTest, HostWithItsOwnPortUsesIt) {
  // The port inside the host text wins over the argument 1.
  m_socket.Connect(&m_owner, "127.0.0.1:" + std::to_string(m_server.Port()), 1);
  ASSERT_TRUE(Wait([&] { return m_server.ReceivedSize() >= session::kConnectLength; }));
  EXPECT_EQ(m_owner.connects, 1);
}

TEST(UserSocketIpv6, ServerOnLoopbackSixOnlyIsReachedBareOrBracketed) {
  // The bare form has colons of its own, which must not be taken for the start of a port.
  for (const std::string& host : {std::string("::1"), std::string("[::1]")}) {
    SCOPED_TRACE(host);
    SessionTestServer server(/*ipv6=*/true);
    Owner owner;
    CUserSocket socket;
    socket.Connect(&owner, host, server.Port());
    ASSERT_TRUE(Wait([&] { return server.ReceivedSize() >= session::kConnectLength; }));
    EXPECT_EQ(owner.connects, 1);
    EXPECT_EQ(socket.GetState(), CUserSocket::kOpeningSent);
  }
  SessionTestServer server(true);
  Owner owner;
  CUserSocket socket;
  // The brackets mark where the address ends, so the port after them can be told apart and
  // replaces the argument.
  socket.Connect(&owner, "[::1]:" + std::to_string(server.Port()), 1);
  ASSERT_TRUE(Wait([&] { return server.ReceivedSize() >= session::kConnectLength; }));
}

TEST_F(UserSocketTest, ClosingAndReconnectingTellOnlyALocalClose) {
  Establish();
  ConnectAndIntroduce();  // a second Connect closes the first link
  // The first link was established, yet the owner sees kClosed: a local close changes the state
  // before it tells. Reconnecting and Close give the same reason, 10001.
  EXPECT_EQ(m_owner.closes, (std::vector<Owner::Close>{{CUserSocket::kClosed, 10001}}));
  EXPECT_EQ(m_server.Connections(), 2);
  m_socket.Close();
  EXPECT_EQ(m_socket.GetState(), CUserSocket::kClosed);
  EXPECT_EQ(m_owner.closes.size(), 2u);
  EXPECT_EQ(m_owner.closes[1], (Owner::Close{CUserSocket::kClosed, 10001}));
  m_socket.Close();  // closed already: nothing
  EXPECT_EQ(m_owner.closes.size(), 2u);
}

TEST(SessionMessagesTest, ShortAnswersHaveNoFields) {
  std::string connect = SessionTestServer::MakePacket(34, {});
  std::string state = SessionTestServer::MakePacket(66, {0});
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  // Each answer lacks its last field: the first has only the 4-byte header, the second stops after
  // the status, where the game id would bring it to 12 bytes.
  EXPECT_FALSE(session::ReadConnectAnswer(bytes(connect), 4));
  EXPECT_FALSE(session::ReadDownloadStateAnswer(bytes(state), 8));
  // Four different bytes, so a wrong byte order or offset would show in the id.
  std::string full = SessionTestServer::MakePacket(66, {0, 0x01020304});
  auto answer = session::ReadDownloadStateAnswer(bytes(full), 12);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->gameId, 0x01020304u);
}

}  // namespace
