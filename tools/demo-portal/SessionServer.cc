/*
 * Runs the session port as callbacks on one GLib main loop, so the links and the event list need
 * no lock. An accepted connection becomes a Link with one read in flight: StartRead fills its
 * chunk, OnRead appends that to the buffer, Dispatch cuts whole packets out and HandlePacket notes
 * or answers them. A failed send or a bad length only marks the link dead; OnRead then drops it,
 * because freeing it deeper down would pull it from under the callers still using it.
 */
#include "SessionServer.h"

#include "Loopback.h"

#include <cstdio>
#include <cstring>

// State of one connection. It holds its own references to connection and cancel, which must be
// released by hand before the Link is destroyed; Drop and the destructor both do so.
struct SessionServer::Link {
  SessionServer* server = nullptr;
  GSocketConnection* connection = nullptr;
  GCancellable* cancel = nullptr;
  // The pending read writes here, so the Link must stay at a fixed address until OnRead runs;
  // m_links therefore holds pointers.
  uint8_t chunk[4096];
  // Bytes received but not yet handled, starting at a packet boundary after each good Dispatch.
  std::vector<uint8_t> buffer;
  uint32_t speedReports = 0;
  bool dead = false;
};

namespace {

// Little-endian. The top byte is widened to unsigned first, since shifting a promoted int of 0x80
// or more by 24 would reach the sign bit.
uint32_t Read32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A fixed-size text field: stops at the first NUL, or takes all of size when the text fills it and
// has no terminator.
std::string Field(const uint8_t* p, size_t size) {
  size_t n = strnlen(reinterpret_cast<const char*>(p), size);
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

SessionServer::SessionServer(uint32_t refuseStatus, uint32_t stopAfter)
    : m_refuseStatus(refuseStatus), m_stopAfter(stopAfter) {}

SessionServer::~SessionServer() {
  for (auto& link : m_links) {
    // Makes a pending read finish as cancelled, so that OnRead returns without using the Link
    // destroyed here.
    g_cancellable_cancel(link->cancel);
    g_io_stream_close(G_IO_STREAM(link->connection), nullptr, nullptr);
    g_object_unref(link->connection);
    g_object_unref(link->cancel);
  }
  if (m_service != nullptr) {
    g_socket_service_stop(m_service);
    g_object_unref(m_service);
  }
}

// A port of 0 lets the system choose one, which is why the bound address is read back for the
// return value. On failure error is filled in and no signal is connected.
uint16_t SessionServer::Listen(uint16_t port, std::string& error) {
  m_service = g_socket_service_new();
  GSocketAddress* address = NewLoopbackAddress(port);
  GSocketAddress* bound = nullptr;
  GError* gerror = nullptr;
  gboolean ok =
      g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &gerror);
  g_object_unref(address);
  if (!ok) {
    TakeError(gerror, error);
    return 0;
  }
  uint16_t actual = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  // Connected before the service starts, so no connection can arrive without a handler.
  g_signal_connect(m_service, "incoming", G_CALLBACK(OnIncoming), this);
  g_socket_service_start(m_service);
  return actual;
}

void SessionServer::Note(const std::string& line) {
  m_events.push_back(line);
  // Flushed after each line, so that a reader on a pipe sees the event at once.
  std::printf("session: %s\n", line.c_str());
  std::fflush(stdout);
}

gboolean SessionServer::OnIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                                   gpointer self) {
  auto* server = static_cast<SessionServer*>(self);
  auto link = std::make_unique<Link>();
  link->server = server;
  // The signal only lends the connection; without this reference it would be closed once the
  // handlers are done.
  link->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
  link->cancel = g_cancellable_new();
  Link* raw = link.get();
  server->m_links.push_back(std::move(link));
  server->Note("open");
  server->StartRead(raw);
  return TRUE;
}

void SessionServer::StartRead(Link* link) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(link->connection));
  g_input_stream_read_async(in, link->chunk, sizeof link->chunk, G_PRIORITY_DEFAULT, link->cancel,
                            OnRead, link);
}

void SessionServer::OnRead(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  // Must come before any use of data: after a cancel the Link it points to may already be freed.
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // the server is going away; the link is gone
    return;
  }
  if (error != nullptr) g_error_free(error);
  auto* link = static_cast<Link*>(data);
  SessionServer* server = link->server;
  // 0 is the peer's orderly end and -1 a read error; both end the link the same way.
  if (n <= 0) {
    server->Note("close");
    server->Drop(link);
    return;
  }
  link->buffer.insert(link->buffer.end(), link->chunk, link->chunk + n);
  server->Dispatch(link);
  if (link->dead) {
    server->Drop(link);
  } else {
    server->StartRead(link);
  }
}

// The first two header bytes are the packet's length, header included, and the next two its id,
// both little-endian. With ten bytes starting 08 00 41 00, one packet of length 8 and id 65 is
// handled and the last two bytes wait for the next read.
void SessionServer::Dispatch(Link* link) {
  std::vector<uint8_t>& b = link->buffer;
  size_t pos = 0;
  while (b.size() - pos >= 4) {
    uint16_t length = static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
    uint16_t id = static_cast<uint16_t>(b[pos + 2] | (b[pos + 3] << 8));
    // A length under 4 could not cover its own header, and 0 would keep the loop on the same spot
    // for ever. After a bad length the next boundary is unknown, so the whole link is given up.
    if (length < 4 || length > 4096) {
      Note("bad packet length " + std::to_string(length));
      link->dead = true;
      return;
    }
    if (b.size() - pos < length) break;
    HandlePacket(link, id, b.data() + pos, length);
    pos += length;
  }
  // Erased once after the loop, since HandlePacket is given pointers into this buffer.
  b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(pos));
}

void SessionServer::HandlePacket(Link* link, uint16_t id, const uint8_t* p, size_t length) {
  // Offsets count from the packet's start, header included: 4 + 132 = 136, + 132 = 268, + 8 = 276,
  // + 4 = 280. The length test covers them all; a shorter packet with this id is just noted by the
  // last branch.
  if (id == 33 && length >= 284) {
    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", p[276], p[277], p[278], p[279]);
    // The session identifier is a secret: only its length is noted.
    Note("connect MID=" + Field(p + 4, 132) +
         " SIDLEN=" + std::to_string(Field(p + 136, 132).size()) + " GID=" + Field(p + 268, 8) +
         " ADDR=" + address + " GIVEN=" + std::to_string(p[280]));
    Send(link, 34, {m_refuseStatus});
  } else if (id == 65 && length >= 8) {
    ++link->speedReports;
    Note("speed " + std::to_string(Read32(p + 4)));
    // Equality sends the stop once per link: with m_stopAfter 3 the third report triggers it and
    // the fourth does not. 0 turns it off.
    if (m_stopAfter != 0 && link->speedReports == m_stopAfter) {
      Note("stop");
      Send(link, 66, {0, 0});
    }
  } else {
    Note("packet " + std::to_string(id) + " length " + std::to_string(length));
  }
}

// Builds a header and little-endian 32-bit fields: id 66 with two zeros is 12 bytes, 0C 00 42 00
// and eight zero bytes. A failure only sets dead, as StopAll may be walking m_links at the time.
void SessionServer::Send(Link* link, uint16_t id, const std::vector<uint32_t>& fields) {
  std::vector<uint8_t> packet(4 + 4 * fields.size());
  packet[0] = static_cast<uint8_t>(packet.size());
  packet[1] = static_cast<uint8_t>(packet.size() >> 8);
  packet[2] = static_cast<uint8_t>(id);
  packet[3] = static_cast<uint8_t>(id >> 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    for (int k = 0; k < 4; ++k) packet[4 + 4 * i + k] = static_cast<uint8_t>(fields[i] >> (8 * k));
  }
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(link->connection));
  // A few bytes to a loopback peer: written at once.
  if (!g_output_stream_write_all(out, packet.data(), packet.size(), nullptr, nullptr, nullptr))
    link->dead = true;
}

size_t SessionServer::StopAll() {
  size_t count = 0;
  for (auto& link : m_links) {
    if (link->dead) continue;
    Send(link.get(), 66, {0, 0});
    ++count;
  }
  Note("stop sent to " + std::to_string(count));
  return count;
}

// Frees the Link, so the caller must not touch it afterwards and no read may be pending. OnRead
// meets this by calling it in place of the next StartRead.
void SessionServer::Drop(Link* link) {
  for (auto it = m_links.begin(); it != m_links.end(); ++it) {
    if (it->get() != link) continue;
    g_io_stream_close(G_IO_STREAM(link->connection), nullptr, nullptr);
    g_object_unref(link->connection);
    g_object_unref(link->cancel);
    m_links.erase(it);
    return;
  }
}
