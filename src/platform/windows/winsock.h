#pragma once
// Winsock set-up and the socket error of this thread, shared by the socket,
// TLS and asynchronous socket services.

namespace platform::windows {

// Starts Winsock 2.2 once for the process; false when it cannot be had.
bool StartWinsock();
void SetLastSocketError(int error);

}  // namespace platform::windows
