#pragma once
// The event-driven socket: a non-blocking TCP stream socket watched by the
// user-interface loop. Connect, receive, send and close notifications arrive
// as calls of the virtual On... operations on the loop's thread; nothing here
// ever blocks, a host name being looked up by the name resolver (resolver.h)
// while the loop goes on. Derived classes override
// the notifications they care about. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Error codes in the system's numbering: a send or receive that would have
// to wait, and an operation on a socket that is not open.
#if defined(_WIN32)
inline constexpr int kSocketWouldBlock = 10035;
inline constexpr int kSocketNotOpen = 10038;
#else
inline constexpr int kSocketWouldBlock = 11;  // EAGAIN
inline constexpr int kSocketNotOpen = 9;      // EBADF
#endif

class AsyncSocket {
 public:
  AsyncSocket();
  virtual ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  // A new stream socket on a port chosen by the system (IPv4; Connect makes
  // it IPv6 for an IPv6 address). False when one
  // is open already or none can be made.
  bool Create();
  // Starts connecting to a host name or dotted address; the outcome arrives
  // as OnConnect. False (and no notification) when the connection cannot
  // even be started. A name that cannot be looked up gives no notification
  // either: the socket stays as it is until Close.
  bool Connect(const std::string& host, uint16_t port);
  // Byte counts, or -1 with GetLastError. A send that would block arms a
  // one-time OnSend for when the socket can be written again. Receive gives
  // 0 when the peer has closed its side.
  int64_t Send(const void* data, size_t length);
  int64_t Receive(void* data, size_t length);
  // Closes the socket without any notification.
  void Close();
  bool IsOpen() const;
  int GetLastError() const;

  struct Impl;  // shared with the loop's watch of the descriptor

 protected:
  // 0 on success, else the system's error code.
  virtual void OnConnect(int error) { (void)error; }
  virtual void OnReceive(int error) { (void)error; }
  virtual void OnSend(int error) { (void)error; }
  // The peer closed the link (0) or it broke (an error code). The socket
  // stays open, without further notifications, until Close.
  virtual void OnClose(int error) { (void)error; }

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
