/*
 * Opens a TCP socket on the loopback address of the chosen family, listens on it and hands back
 * the descriptor, which the caller must close. When the socket cannot be made, bound or listened
 * on, the result is -1 and `port` keeps its old value.
 */
#include "support/LoopbackListen.h"

#include "support/TestSockets.h"

int ListenLoopback(bool ipv6, uint16_t& port, int backlog) {
  if (!test_sockets::Start()) return -1;
  auto made = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | test_sockets::kCloseOnExec, 0);
  int fd = static_cast<int>(made);
  if (fd < 0) return -1;
  int one = 1;
  const auto* yes = reinterpret_cast<const char*>(&one);
#if !defined(_WIN32)
  // (On Windows the same option would let another socket take the port.)
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, yes, sizeof one);
#endif
  // Large enough for either family, and zeroed so that the port is 0 and bind picks a free one;
  // `size` carries the length that fits the family.
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (ipv6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, yes, sizeof one);
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    size = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *address;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, backlog) != 0) {
    test_sockets::Close(fd);
    return -1;
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
  // The address holds the port in network byte order.
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}
