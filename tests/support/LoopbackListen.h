#pragma once
// A listening TCP socket on the loopback address (127.0.0.1, or ::1 only)
// at a port the system picks, for the test servers.

#include <cstdint>

// The descriptor (-1 on failure) and its port.
int ListenLoopback(bool ipv6, uint16_t& port, int backlog = 128);
