// The event-driven socket on Windows: the system posts the socket's events
// (connected, readable, writable again, closed) to a message-only window of
// the loop's thread, one per socket.

#include "platform/async_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "platform/resolver.h"
#include "platform/windows/winsock.h"

namespace platform {

static_assert(kSocketWouldBlock == WSAEWOULDBLOCK);
static_assert(kSocketNotOpen == WSAENOTSOCK);

namespace {

enum class Phase { kIdle, kResolving, kConnecting, kConnected, kClosedByPeer };

// The socket's events; and a turn of the loop later, a connection refused
// at once or the rest of the data of a peer that has closed.
constexpr UINT kSocketEvent = WM_APP + 2;
constexpr UINT kConnectFailed = WM_APP + 3;
constexpr UINT kDrainThenClose = WM_APP + 4;
constexpr long kEvents = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;
const wchar_t kWindowClass[] = L"VantexorSocketEvents";

}  // namespace

struct AsyncSocket::Impl {
  AsyncSocket* owner = nullptr;
  SOCKET socket = INVALID_SOCKET;
  HWND window = nullptr;
  Phase phase = Phase::kIdle;
  bool wantWrite = false;
  int lastError = 0;
  int connectError = 0;  // a connect that failed at once, told on the loop
  int closeError = 0;    // how the peer's side ended, told after its data
  uint64_t lookup = 0;
  uint16_t port = 0;
  // Reset by Close: a notification that closed, reopened or destroyed the
  // socket leaves nothing of the old state to touch.
  std::shared_ptr<int> life;

  bool Open(int family);
  void StartConnectTo(const sockaddr* target, int length);
  void OnLookedUp(bool found, uint32_t address);
  void OnEvent(UINT message, WPARAM wParam, LPARAM lParam);
  void DrainThenClose();
};

namespace {

LRESULT CALLBACK SocketProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSocketEvent || message == kConnectFailed || message == kDrainThenClose) {
    auto* impl = reinterpret_cast<AsyncSocket::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (impl != nullptr) impl->OnEvent(message, wParam, lParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterSocketClass() {
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = SocketProcedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = kWindowClass;
    return RegisterClassExW(&type) != 0;
  }();
  return registered;
}

int Chunk(size_t length) {
  return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

}  // namespace

bool AsyncSocket::Impl::Open(int family) {
  SOCKET made = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (made == INVALID_SOCKET) {
    lastError = WSAGetLastError();
    return false;
  }
  // Also makes the socket non-blocking.
  if (WSAAsyncSelect(made, window, kSocketEvent, kEvents) != 0) {
    lastError = WSAGetLastError();
    closesocket(made);
    return false;
  }
  if (socket != INVALID_SOCKET) {
    WSAAsyncSelect(socket, window, 0, 0);
    closesocket(socket);
  }
  socket = made;
  return true;
}

void AsyncSocket::Impl::OnEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  std::weak_ptr<int> current = life;
  auto gone = [&] { return current.expired(); };
  if (message == kConnectFailed) {
    if (phase != Phase::kConnecting || connectError == 0) return;
    int error = connectError;
    connectError = 0;
    phase = Phase::kIdle;
    owner->OnConnect(error);
    return;
  }
  if (message == kDrainThenClose) {
    DrainThenClose();
    return;
  }
  // An event of a socket closed since it was posted.
  if (static_cast<SOCKET>(wParam) != socket) return;
  int error = WSAGETSELECTERROR(lParam);
  switch (WSAGETSELECTEVENT(lParam)) {
    case FD_CONNECT:
      if (phase != Phase::kConnecting) return;
      if (error != 0) {
        phase = Phase::kIdle;
        owner->OnConnect(error);
        return;
      }
      phase = Phase::kConnected;
      wantWrite = false;
      owner->OnConnect(0);
      // As on every platform, the socket is then writable.
      if (!gone() && phase == Phase::kConnected) owner->OnSend(0);
      return;
    case FD_WRITE:
      if (phase != Phase::kConnected || !wantWrite) return;
      wantWrite = false;
      owner->OnSend(0);
      return;
    case FD_READ: {
      if (phase != Phase::kConnected) return;
      char probe;
      if (recv(socket, &probe, 1, MSG_PEEK) > 0) owner->OnReceive(0);
      return;
    }
    case FD_CLOSE:
      if (phase != Phase::kConnected) return;
      closeError = error;
      DrainThenClose();
      return;
    default:
      return;
  }
}

// Data first, then the close: a peer that sent and closed is read to the
// end before its close is told.
void AsyncSocket::Impl::DrainThenClose() {
  if (phase != Phase::kConnected) return;
  std::weak_ptr<int> current = life;
  char probe;
  if (recv(socket, &probe, 1, MSG_PEEK) > 0) {
    owner->OnReceive(0);
    if (!current.expired() && phase == Phase::kConnected) {
      PostMessageW(window, kDrainThenClose, 0, 0);
    }
    return;
  }
  phase = Phase::kClosedByPeer;
  owner->OnClose(closeError);
}

AsyncSocket::AsyncSocket() : m_impl(std::make_unique<Impl>()) {
  m_impl->owner = this;
}

AsyncSocket::~AsyncSocket() {
  Close();
}

bool AsyncSocket::Create() {
  Impl& impl = *m_impl;
  if (impl.socket != INVALID_SOCKET) {
    impl.lastError = WSAEISCONN;
    return false;
  }
  if (!windows::StartWinsock() || !RegisterSocketClass()) {
    impl.lastError = WSASYSNOTREADY;
    return false;
  }
  impl.window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (impl.window == nullptr) {
    impl.lastError = static_cast<int>(GetLastError());
    return false;
  }
  SetWindowLongPtrW(impl.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&impl));
  if (!impl.Open(AF_INET)) {
    DestroyWindow(impl.window);
    impl.window = nullptr;
    return false;
  }
  impl.phase = Phase::kIdle;
  impl.wantWrite = false;
  impl.connectError = 0;
  impl.closeError = 0;
  impl.life = std::make_shared<int>(0);
  return true;
}

bool AsyncSocket::Connect(const std::string& host, uint16_t port) {
  Impl& impl = *m_impl;
  if (impl.socket == INVALID_SOCKET || impl.phase != Phase::kIdle) {
    impl.lastError = impl.socket == INVALID_SOCKET ? kSocketNotOpen : WSAEISCONN;
    return false;
  }
  if (host.empty()) {
    impl.lastError = WSAEHOSTUNREACH;
    return false;
  }
  impl.port = port;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &target.sin_addr) == 1) {
    impl.StartConnectTo(reinterpret_cast<sockaddr*>(&target), sizeof target);
    return true;
  }
  // An IPv6 address is reached over IPv6, on a socket made anew.
  sockaddr_in6 target6{};
  target6.sin6_family = AF_INET6;
  target6.sin6_port = htons(port);
  if (inet_pton(AF_INET6, host.c_str(), &target6.sin6_addr) == 1) {
    if (!impl.Open(AF_INET6)) return false;
    impl.StartConnectTo(reinterpret_cast<sockaddr*>(&target6), sizeof target6);
    return true;
  }
  // A name is looked up elsewhere while the loop goes on.
  impl.phase = Phase::kResolving;
  Impl* self = &impl;  // Close cancels the look-up before Impl goes
  impl.lookup = NameResolver().Start(
      host, [self](bool found, uint32_t resolved) { self->OnLookedUp(found, resolved); });
  return true;
}

void AsyncSocket::Impl::OnLookedUp(bool found, uint32_t address) {
  lookup = 0;
  if (phase != Phase::kResolving) return;
  if (!found) {
    // As a connection that could not even be started: no notification.
    phase = Phase::kIdle;
    lastError = WSAEHOSTUNREACH;
    return;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = address;
  StartConnectTo(reinterpret_cast<sockaddr*>(&target), sizeof target);
}

void AsyncSocket::Impl::StartConnectTo(const sockaddr* target, int length) {
  phase = Phase::kConnecting;
  if (::connect(socket, target, length) != 0) {
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      // Refused at once: told on the loop like any other outcome.
      connectError = error;
      PostMessageW(window, kConnectFailed, 0, 0);
    }
  }
}

int64_t AsyncSocket::Send(const void* data, size_t length) {
  Impl& impl = *m_impl;
  if (impl.socket == INVALID_SOCKET) {
    impl.lastError = kSocketNotOpen;
    return -1;
  }
  int sent = ::send(impl.socket, static_cast<const char*>(data), Chunk(length), 0);
  if (sent == SOCKET_ERROR) {
    impl.lastError = WSAGetLastError();
    // The system posts the next FD_WRITE once the socket takes data again.
    if (impl.lastError == WSAEWOULDBLOCK && impl.phase == Phase::kConnected) impl.wantWrite = true;
    return -1;
  }
  return sent;
}

int64_t AsyncSocket::Receive(void* data, size_t length) {
  Impl& impl = *m_impl;
  if (impl.socket == INVALID_SOCKET) {
    impl.lastError = kSocketNotOpen;
    return -1;
  }
  int received = ::recv(impl.socket, static_cast<char*>(data), Chunk(length), 0);
  if (received == SOCKET_ERROR) {
    impl.lastError = WSAGetLastError();
    return -1;
  }
  return received;
}

void AsyncSocket::Close() {
  Impl& impl = *m_impl;
  if (impl.lookup != 0) {
    NameResolver().Cancel(impl.lookup);
    impl.lookup = 0;
  }
  if (impl.socket == INVALID_SOCKET) return;
  WSAAsyncSelect(impl.socket, impl.window, 0, 0);
  closesocket(impl.socket);
  impl.socket = INVALID_SOCKET;
  // What the window still had queued goes with it.
  DestroyWindow(impl.window);
  impl.window = nullptr;
  impl.life.reset();
  impl.phase = Phase::kIdle;
  impl.wantWrite = false;
  impl.connectError = 0;
}

bool AsyncSocket::IsOpen() const {
  return m_impl->socket != INVALID_SOCKET;
}

int AsyncSocket::GetLastError() const {
  return m_impl->lastError;
}

}  // namespace platform
