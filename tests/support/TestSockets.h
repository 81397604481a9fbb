#pragma once
// The few socket calls the test servers make that differ between the
// systems' socket interfaces, so that one server serves both builds. A
// socket is an int here (Winsock's handles are small numbers too).

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace test_sockets {

#if defined(_WIN32)
inline constexpr int kNoSignal = 0;  // no SIGPIPE there
inline constexpr int kCloseOnExec = 0;
using PollEntry = WSAPOLLFD;
#else
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline constexpr int kCloseOnExec = SOCK_CLOEXEC;
using PollEntry = pollfd;
#endif

// Starts the socket library where it needs starting; true when usable.
bool Start();
void Close(int socket);
PollEntry Entry(int socket, short events);
int Poll(PollEntry* entries, size_t count, int timeoutMs);
int Accept(int listening);
// Whether a failed Accept may just be tried again.
bool AcceptInterrupted();
// Ends both directions of a connection; its peer sees the end, and so does
// a thread blocked on it on Linux. (Under wine a blocked receive does not
// wake: the Windows test servers wait through WaitReady, which does.)
void Shutdown(int socket);
// Windows: waits until `socket` can be read (or written), checking every
// few milliseconds whether Shutdown has ended it meanwhile; false then.
bool WaitReady(int socket, bool forWriting);
// Makes a thread blocked in Accept on `listening` return (with an error or
// a connection of its own, which the loop closes: it checks first whether
// it is to stop). `listening` stays open.
void StopAccepting(int listening);
void SetNoDelay(int socket);
// A pair of connected descriptors that wakes a polling thread: what is
// written to [1] makes [0] readable. False on failure.
bool WakePair(int pair[2]);
void Wake(int writeEnd);
void Drain(int readEnd);

}  // namespace test_sockets
