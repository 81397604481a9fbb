// The Windows build's test servers speak plain HTTP only: the test TLS
// servers are built on a TLS library the mingw tree does not have. A test
// that asks for one fails saying so (tests/windows.cmake leaves those out).

#include "support/TestTls.h"

#include "support/TestSockets.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <climits>

std::shared_ptr<TestTls> TestTls::Make(Kind) {
  ADD_FAILURE() << "no TLS test server in the Windows build";
  return nullptr;
}

TestTls::~TestTls() = default;

std::string TestTls::CaFile() {
  return "";
}

ServerConnection::ServerConnection(int fd, const TestTls*) : m_fd(fd) {}

ServerConnection::~ServerConnection() = default;

bool ServerConnection::Accept() {
  return true;
}

// Each waits first, so that the server's Stop (a shutdown) ends it.
ssize_t ServerConnection::Send(const void* data, size_t length) {
  if (!test_sockets::WaitReady(m_fd, true)) return -1;
  int n = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  return ::send(static_cast<SOCKET>(m_fd), static_cast<const char*>(data), n, 0);
}

ssize_t ServerConnection::Recv(void* buffer, size_t length) {
  if (!test_sockets::WaitReady(m_fd, false)) return 0;
  int n = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  return ::recv(static_cast<SOCKET>(m_fd), static_cast<char*>(buffer), n, 0);
}

bool ServerConnection::HasPending() const {
  return false;
}
