/*
 * Checks how a socket cuts a byte stream into packets and puts packets onto it, against a test
 * server on the loopback address. A packet starts with a four-byte header, a little-endian length
 * that counts the header too and then an id. RecordingSocket notes each callback, and Link opens a
 * connection and feeds it chunks that are read one at a time. The later tests turn to the socket
 * below the framing: connect errors, handlers that delete their socket, and name look-ups that run
 * beside the loop. Callbacks are awaited by running the UI loop, so a test has to wait before it
 * looks at their results.
 */
#include "session/CPacketSocket.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/resolver.h"
#include "platform/slow_resolver.h"
#include "platform/uiloop.h"
#include "support/CpuTime.h"
#include "support/SessionTestServer.h"

namespace {

// Records what the framing hands up.
class RecordingSocket : public CPacketSocket {
 public:
  void OnConnect(int error) override {
    connected = true;
    connectError = error;
  }
  void OnReceive(int error) override {
    // Counted before the framing runs, so the count rises even when the bytes complete no packet
    // or lead to a close.
    ++receives;
    CPacketSocket::OnReceive(error);
  }
  void OnClose(int error) override {
    CPacketSocket::OnClose(error);
    closes.push_back(error);
  }
  void OnPacket(const uint8_t* packet, uint32_t length) override {
    // Copied with its length, since packets contain zero bytes and the pointer is only used during
    // the call.
    packets.emplace_back(reinterpret_cast<const char*>(packet), length);
    if (closeOnPacket) CloseWithReason(77);
  }
  void OnPacketSent() override { ++sent; }

  bool connected = false;
  // Starts at a value no test expects, so a 0 seen later must have come from OnConnect.
  int connectError = -100;
  int receives = 0;
  int sent = 0;
  bool closeOnPacket = false;
  std::vector<std::string> packets;
  std::vector<int> closes;
};

// Gives false when the time runs out before the condition holds.
bool Wait(const std::function<bool()>& done, uint32_t ms = 3000) {
  return platform::RunUiLoopUntil(done, ms);
}

// A packet header with any length field, followed by filler.
std::string Raw(uint16_t length, uint16_t id, size_t bodyBytes, char fill) {
  // The packet made without a body is just the header. Its length field is then overwritten,
  // lowest byte first, and need not match the real size: 4090 is stored as FA 0F.
  std::string packet = SessionTestServer::MakePacket(id, {});
  packet[0] = static_cast<char>(length & 0xFF);
  packet[1] = static_cast<char>(length >> 8);
  return packet + std::string(bodyBytes, fill);
}

// The server is declared first, so the socket is destroyed before it.
struct Link {
  SessionTestServer server;
  RecordingSocket socket;

  void Open() {
    // A Link may be opened more than once, so the wait is for one connection more than before, and
    // the connected flag of the last round is cleared.
    int before = server.Connections();
    socket.connected = false;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(Wait([&] { return socket.connected && server.Connections() == before + 1; }));
    ASSERT_EQ(socket.connectError, 0);
  }
  // Sends one chunk and waits until the socket has read it.
  void Feed(const std::string& chunk) {
    // Both counts are taken before sending, so the wait ends with the read of this chunk. Without
    // that wait TCP could join two chunks into one read, and the cases about split packets would
    // test nothing.
    int before = socket.receives;
    size_t closesBefore = socket.closes.size();
    ASSERT_TRUE(server.Send(chunk));
    ASSERT_TRUE(
        Wait([&] { return socket.receives > before || socket.closes.size() > closesBefore; }));
  }
};

struct FramingCase {
  const char* name;
  std::vector<std::string> chunks;  // each one read separately
  std::vector<std::string> packets;
  std::vector<int> closes;
};

TEST(PacketSocketTest, FramingCases) {
  std::string a = SessionTestServer::MakePacket(34, {0});
  std::string b = SessionTestServer::MakePacket(66, {0, 7});
  // 4 header bytes and 4086 of filler make 4090, the longest packet accepted; the case with 4091
  // is refused.
  std::string largest = Raw(4090, 99, 4086, 'x');
  // When the length field is split, the first read ends after one of its two bytes, so the length
  // is not known yet. A length below 4 cannot even cover the header, and with zero the framing
  // would never move forward. A good packet before a bad one is still handed up.
  const std::vector<FramingCase> cases = {
      {"two packets in one read", {a + b}, {a, b}, {}},
      {"one packet over two reads", {b.substr(0, 5), b.substr(5)}, {b}, {}},
      {"length field split between reads", {a + b.substr(0, 1), b.substr(1)}, {a, b}, {}},
      {"largest packet", {largest}, {largest}, {}},
      {"too long after a good one",
       {a + Raw(4091, 1, 20, 'y')},
       {a},
       {CPacketSocket::kReasonTooLong}},
      {"length below the header", {Raw(2, 0, 10, 'z')}, {}, {CPacketSocket::kReasonMalformed}},
      {"length zero", {Raw(0, 0, 10, 'z')}, {}, {CPacketSocket::kReasonMalformed}},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    link.Open();
    for (const std::string& chunk : c.chunks) link.Feed(chunk);
    EXPECT_EQ(link.socket.packets, c.packets);
    EXPECT_EQ(link.socket.closes, c.closes);
    // A framing error closes the socket, while an incomplete or good stream leaves it open.
    EXPECT_EQ(link.socket.IsOpen(), c.closes.empty());
  }
}

TEST(PacketSocketTest, HandlerThatClosesStopsTheDispatch) {
  Link link;
  link.Open();
  link.socket.closeOnPacket = true;
  std::string a = SessionTestServer::MakePacket(34, {0});
  link.Feed(a + a + a);
  // All three packets arrive in one chunk, but the first one's handler closes the socket, so the
  // other two must not be handed up.
  EXPECT_EQ(link.socket.packets.size(), 1u);
  EXPECT_EQ(link.socket.closes, std::vector<int>{77});
  EXPECT_FALSE(link.socket.IsOpen());
}

TEST(PacketSocketTest, ANewConnectionDoesNotInheritHalfAPacket) {
  Link link;
  link.Open();
  std::string b = SessionTestServer::MakePacket(66, {1, 2});
  // Leaves six bytes of an unfinished packet behind. If they survived the new connection, the
  // whole packet sent there would be joined to them and cut in the wrong place.
  link.Feed(b.substr(0, 6));
  link.socket.CloseWithReason(10001);
  link.Open();
  link.Feed(b);
  EXPECT_EQ(link.socket.packets, std::vector<std::string>{b});
}

TEST(PacketSocketTest, PeerCloseIsToldOnceAndLeavesTheSocketClosed) {
  Link link;
  link.Open();
  std::string a = SessionTestServer::MakePacket(34, {0});
  ASSERT_TRUE(link.server.Send(a));
  link.server.CloseClient();
  ASSERT_TRUE(Wait([&] { return !link.socket.closes.empty(); }));
  // What was sent before the close is read first.
  EXPECT_EQ(link.socket.packets, std::vector<std::string>{a});
  // An orderly close by the peer is told with reason 0.
  EXPECT_EQ(link.socket.closes, std::vector<int>{0});
  EXPECT_FALSE(link.socket.IsOpen());
  // Nothing more is told: neither by a later send nor by a close.
  std::vector<uint8_t> packet(8, 0);
  EXPECT_FALSE(link.socket.SendPacket(packet.data(), 8));
  link.socket.CloseWithReason(5);
  EXPECT_EQ(link.socket.closes.size(), 1u);
  // The refused packet is not kept for the next link: that link's first
  // packet is the first the server reads on it.
  EXPECT_EQ(link.socket.QueuedPackets(), 0u);
  link.Open();
  // The first two bytes are only room for the length, which SendPacket fills in: 8 becomes 08 00.
  // The id 33 follows as 21 00.
  std::vector<uint8_t> first = {0, 0, 33, 0, 9, 9, 9, 9};
  ASSERT_TRUE(link.socket.SendPacket(first.data(), 8));
  ASSERT_TRUE(Wait([&] { return link.server.ReceivedSize() >= 8; }));
  EXPECT_EQ(link.server.Received(), std::string("\x08\x00\x21\x00\x09\x09\x09\x09", 8));
}

TEST(PacketSocketTest, SendPacketWritesTheLengthAndRejectsBadLengths) {
  Link link;
  link.Open();
  // The filler EE EE must not reach the server; the length 08 00 takes its place.
  std::vector<uint8_t> packet = {0xEE, 0xEE, 65, 0, 1, 2, 3, 4};
  EXPECT_TRUE(link.socket.SendPacket(packet.data(), 8));
  std::vector<uint8_t> big(4097, 0);
  // 4097 is one byte over the sending limit, and 3 is less than a header.
  EXPECT_FALSE(link.socket.SendPacket(big.data(), 4097));
  EXPECT_FALSE(link.socket.SendPacket(big.data(), 3));
  EXPECT_TRUE(link.socket.SendPacket(big.data(), 4096));
  // The exact total shows that the two refused packets put no bytes on the wire.
  ASSERT_TRUE(Wait([&] { return link.server.ReceivedSize() == 8 + 4096; }));
  EXPECT_EQ(link.server.Received().substr(0, 8),
            std::string("\x08\x00\x41\x00\x01\x02\x03\x04", 8));
  // 4096 is 0x1000, which is written as 00 10.
  EXPECT_EQ(link.server.Packets().at(1).bytes.substr(0, 2), std::string("\x00\x10", 2));
  EXPECT_EQ(link.socket.sent, 2);
  EXPECT_TRUE(link.socket.IsOpen());
}

TEST(PacketSocketTest, QueuedPacketsGoOutWholeAndInOrderWhenThePeerReadsAgain) {
  Link link;
  link.Open();
  link.server.PauseReading(true);
  // Fill the connection until packets have to wait in the queue.
  std::vector<uint8_t> packet(4096, 0);
  uint32_t count = 0;
  // With the server not reading, the system's buffers fill up and further packets stay in the
  // socket's queue, where SendPacket still accepts them. The bound of 20000 packets ends the loop
  // if that never happens.
  while (link.socket.QueuedPackets() < 3 && count < 20000) {
    // Numbers each packet in the two bytes after the header, lowest first: packet 300 carries 2C
    // 01.
    packet[4] = static_cast<uint8_t>(count);
    packet[5] = static_cast<uint8_t>(count >> 8);
    ASSERT_TRUE(link.socket.SendPacket(packet.data(), static_cast<uint32_t>(packet.size())));
    ++count;
  }
  ASSERT_GE(link.socket.QueuedPackets(), 3u) << "the connection never filled";
  link.server.PauseReading(false);
  ASSERT_TRUE(Wait(
      [&] {
        // An empty queue only means that the system has taken the bytes, so the server's count is
        // awaited as well.
        return link.socket.QueuedPackets() == 0 && link.server.ReceivedSize() == count * 4096ull;
      },
      20000));
  std::vector<SessionTestServer::Packet> packets = link.server.Packets();
  ASSERT_EQ(packets.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag = static_cast<uint8_t>(packets[i].bytes[4]) |
                   (static_cast<uint8_t>(packets[i].bytes[5]) << 8);
    ASSERT_EQ(tag, i & 0xFFFF);
  }
  // OnPacketSent comes once for each packet, whether it went out at once or waited in the queue.
  EXPECT_EQ(link.socket.sent, static_cast<int>(count));
}

TEST(AsyncSocketTest, RefusedConnectionIsToldAsConnectError) {
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  // Connect itself succeeds here; the refusal arrives later through OnConnect.
  ASSERT_TRUE(socket.Connect("127.0.0.1", SessionTestServer::ClosedPort()));
  ASSERT_TRUE(Wait([&] { return socket.connected; }));
  EXPECT_NE(socket.connectError, 0);
}

// A handler may destroy its own socket; the dispatch that called it then
// touches nothing of it (the sanitizer builds catch a read of freed memory).
TEST(AsyncSocketTest, HandlerThatDestroysItsSocketEndsTheDispatch) {
  enum class Where { kOnConnect, kOnSendAfterConnect, kOnReceive };
  struct SelfDestroying : platform::AsyncSocket {
    Where where;
    // Points to a flag outside the object, since the object cannot be asked anything once it is
    // deleted.
    bool* destroyed;
    SelfDestroying(Where w, bool* flag) : where(w), destroyed(flag) {}
    void Destroy() {
      *destroyed = true;
      delete this;
    }
    void OnConnect(int) override {
      if (where == Where::kOnConnect) Destroy();
    }
    void OnSend(int) override {
      // Reached once the connection is made and the socket can be written to, without the test
      // sending anything.
      if (where == Where::kOnSendAfterConnect) Destroy();
    }
    void OnReceive(int) override {
      if (where == Where::kOnReceive) Destroy();
    }
    void OnClose(int) override {}
  };
  for (Where where : {Where::kOnConnect, Where::kOnSendAfterConnect, Where::kOnReceive}) {
    SCOPED_TRACE(static_cast<int>(where));
    SessionTestServer server;
    bool destroyed = false;
    auto* socket = new SelfDestroying(where, &destroyed);
    ASSERT_TRUE(socket->Create());
    ASSERT_TRUE(socket->Connect("127.0.0.1", server.Port()));
    // Only the receive case needs data from the server; the other two handlers are called by
    // connecting alone.
    if (where == Where::kOnReceive) {
      ASSERT_TRUE(Wait([&] { return server.Connections() == 1; }));
      ASSERT_TRUE(server.Send(SessionTestServer::MakePacket(34, {0})));
    }
    ASSERT_TRUE(Wait([&] { return destroyed; }));
    // A few more turns of the loop with the destroyed socket's source gone.
    platform::RunUiLoopUntil([] { return false; }, 50);
  }
}

// Names are looked up while the loop goes on; a stalled look-up holds
// nothing up, one that finds nothing tells nothing, and a close cancels it.
class AsyncSocketLookUp : public ::testing::Test {
 protected:
  // The resolver a test sets is a local variable of that test, so the pointer to it must not
  // remain for the next one.
  void TearDown() override { platform::SetNameResolver(nullptr); }
  // Runs the loop for `ms`, counting how often a 10 ms timer got its turn.
  static int TicksDuring(
      uint32_t ms, const std::function<bool()>& until = [] { return false; }) {
    // By default the condition is never true, so the loop runs for the full time. The timer ends
    // with the function.
    int ticks = 0;
    platform::MessageTarget timer([&](uint32_t, uintptr_t, intptr_t) { ++ticks; });
    timer.SetTimer(1, 10);
    platform::RunUiLoopUntil(until, ms);
    return ticks;
  }
};

TEST_F(AsyncSocketLookUp, SlowNameIsLookedUpWhileTheLoopRuns) {
  platform::SlowNameResolver resolver(600, "127.0.0.1");
  platform::SetNameResolver(&resolver);
  SessionTestServer server;
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.Connect("session.test", server.Port()));
  // The look-up has already begun when Connect returns, before the loop has run.
  EXPECT_EQ(resolver.Started(), 1);
  // The loop keeps its pace while the name is still being looked up, and
  // idles: a socket that waits for nothing yet does not make it spin.
  double cpu = ProcessCpuSeconds();
  // About 30 ticks fit into 300 ms; asking for more than 5 leaves room for a busy machine. A loop
  // that spins would use close to 0.3 s of processor time, twice the limit below. The look-up
  // takes 600 ms, so the socket cannot be connected yet.
  EXPECT_GT(TicksDuring(300), 5);
  EXPECT_LT(ProcessCpuSeconds() - cpu, 0.15);
  EXPECT_FALSE(socket.connected);
  ASSERT_TRUE(Wait([&] { return socket.connected && server.Connections() == 1; }));
  EXPECT_EQ(socket.connectError, 0);
}

TEST_F(AsyncSocketLookUp, NameThatCannotBeLookedUpTellsNothing) {
  platform::SlowNameResolver resolver(20, "");
  platform::SetNameResolver(&resolver);
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  // Connect returns true because the look-up has only started. When it fails, neither OnConnect
  // nor OnClose is called, so the caller has to set its own time limit.
  EXPECT_TRUE(socket.Connect("no-such-host.invalid", 1));
  TicksDuring(200);
  EXPECT_FALSE(socket.connected);
  EXPECT_TRUE(socket.closes.empty());
}

TEST_F(AsyncSocketLookUp, CloseCancelsTheLookUpAndTheSocketCanConnectAgain) {
  platform::SlowNameResolver resolver(100, "127.0.0.1");
  platform::SetNameResolver(&resolver);
  SessionTestServer server;
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.Connect("session.test", server.Port()));
  socket.Close();
  // Waits well past the 100 ms of the look-up, so an answer that was not cancelled would show up
  // as a connection.
  TicksDuring(300);
  EXPECT_FALSE(socket.connected);
  EXPECT_EQ(server.Connections(), 0);
  // Close gave up the socket, so it has to be created again before the next Connect.
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.Connect("session.test", server.Port()));
  ASSERT_TRUE(Wait([&] { return socket.connected && server.Connections() == 1; }));
}

TEST_F(AsyncSocketLookUp, TheSystemsResolverFindsLocalhost) {
  SessionTestServer server;
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.Connect("localhost", server.Port()));
  // No resolver was set here, so the system's own is used, and it gets a longer limit than the
  // usual 3 seconds.
  ASSERT_TRUE(Wait([&] { return socket.connected; }, 10000));
  EXPECT_EQ(socket.connectError, 0);
}

}  // namespace
