/*
 * Exercises the socket and the host resolver against a scripted server on the loopback address. A
 * connected test goes through Create, Connect and SendAll before it receives, and passes a
 * time-out in seconds to each waiting call. Once CaptureTrace has been called, the fixture
 * collects trace lines, so a test can check a call's result together with what it logged.
 */
#include "http/CBSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/Trace.h"
#include "support/ScriptedHttpServer.h"

namespace {

uint32_t Loopback() {
  uint32_t address = 0;
  EXPECT_TRUE(platform::ParseIpv4("127.0.0.1", address));
  return address;
}

TEST(ResolveHostTest, DottedTextNamesAndFailures) {
  EXPECT_EQ(ResolveHost("127.0.0.1"), Loopback());
  EXPECT_EQ(ResolveHost("localhost"), Loopback());
  EXPECT_EQ(ResolveHost(""), 0u);
  EXPECT_EQ(ResolveHost("no-such-host.invalid"), 0u);
}

class SocketTest : public ::testing::Test {
 protected:
  // The sink set by CaptureTrace captures this fixture, so it must be removed before m_trace is
  // destroyed.
  void TearDown() override { SetTraceSink(nullptr); }
  void CaptureTrace() {
    SetTraceSink([this](const std::string& line) { m_trace.push_back(line); });
  }
  ScriptedHttpServer m_server;
  std::vector<std::string> m_trace;
};

TEST_F(SocketTest, ConnectsSendsAndReceives) {
  m_server.AddResponse("pong");
  CBSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.Connect("127.0.0.1", m_server.Port(), 5));
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(socket.SendAll(request.data(), static_cast<int32_t>(request.size()), 5));
  char reply[4] = {};
  ASSERT_TRUE(socket.RecvAll(reply, 4, 5));
  EXPECT_EQ(std::string(reply, 4), "pong");
  // Nothing more is waiting: the probe of an idle connection.
  char probe[4];
  EXPECT_LT(socket.RecvNow(probe, 4), 0);
  EXPECT_TRUE(socket.WouldBlock());
  socket.Close();
  EXPECT_FALSE(socket.IsOpen());
}

TEST_F(SocketTest, RefusedConnectionFails) {
  uint16_t port;
  {
    ScriptedHttpServer gone;
    // The server ends with this scope, so its port was valid a moment ago and now has no listener.
    port = gone.Port();
  }
  CBSocket socket;
  socket.Create();
  EXPECT_FALSE(socket.Connect(Loopback(), port, 1));
  EXPECT_FALSE(socket.Connect("no-such-host.invalid", 80, 1));
}

TEST_F(SocketTest, RecvTimesOutWithTraceAndPeerCloseGivesZero) {
  // The pause outlasts the first wait but not the second: Recv with 1 second gives up with -1
  // before the close at 1.5 seconds, and Recv with 5 seconds then sees that close as 0.
  m_server.Add(ScriptedHttpServer::Script().Pause(1500).Close());
  CBSocket socket;
  socket.Create();
  ASSERT_TRUE(socket.Connect(Loopback(), m_server.Port(), 5));
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(socket.SendAll(request.data(), static_cast<int32_t>(request.size()), 5));
  CaptureTrace();
  char byte;
  EXPECT_EQ(socket.Recv(&byte, 1, 1), -1);
  ASSERT_EQ(m_trace.size(), 1u);
  EXPECT_NE(m_trace[0].find(" CBSocket::Recv select error("), std::string::npos);
  EXPECT_EQ(socket.Recv(&byte, 1, 5), 0);
  EXPECT_FALSE(socket.RecvAll(&byte, 1, 5));
}

TEST_F(SocketTest, ClosedSocketIsNotReady) {
  CBSocket socket;
  CaptureTrace();
  char byte = 0;
  // Without Create, Recv reports -2 while Send reports -1; each of the three calls leaves exactly
  // one trace line.
  EXPECT_EQ(socket.Recv(&byte, 1, 20), -2);
  EXPECT_EQ(socket.Send(&byte, 1, 20), -1);
  EXPECT_FALSE(socket.SendAll(&byte, 1, 20));
  ASSERT_EQ(m_trace.size(), 3u);
  for (const std::string& line : m_trace) EXPECT_NE(line.find("FD_ISSET error"), std::string::npos);
}

TEST_F(SocketTest, ShutdownFromAnotherThreadWakesAWaitingRecv) {
  m_server.Add(ScriptedHttpServer::Script().Stall());
  CBSocket socket;
  socket.Create();
  ASSERT_TRUE(socket.Connect(Loopback(), m_server.Port(), 5));
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(socket.SendAll(request.data(), static_cast<int32_t>(request.size()), 5));
  std::thread canceller([&] {
    // The delay lets the main thread get into Recv first, so that the shutdown has a wait to
    // interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket.Shutdown();
  });
  auto start = std::chrono::steady_clock::now();
  char byte;
  EXPECT_EQ(socket.Recv(&byte, 1, 20), 0);
  canceller.join();
  // Far below the 20-second time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
