#pragma once
// The demo session server: accepts the launcher's link on its own port,
// reads its length-prefixed packets (opening message, speed reports), answers
// the opening with a configurable status and can tell every linked launcher
// to stop its download. Runs on the portal's GLib loop thread.

#include <gio/gio.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class SessionServer {
 public:
  SessionServer(uint32_t refuseStatus, uint32_t stopAfter);
  ~SessionServer();
  SessionServer(const SessionServer&) = delete;
  SessionServer& operator=(const SessionServer&) = delete;

  // Listens on 127.0.0.1; returns the port, 0 on failure.
  uint16_t Listen(uint16_t port, std::string& error);
  // Sends "stop" (a download state with another game's id) to every link.
  size_t StopAll();
  // What happened, one line each ("connect ...", "speed ...", "close").
  const std::vector<std::string>& Events() const { return m_events; }

  struct Link;

 private:
  static gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                             gpointer self);
  static void OnRead(GObject* source, GAsyncResult* result, gpointer link);
  void StartRead(Link* link);
  void Dispatch(Link* link);
  void HandlePacket(Link* link, uint16_t id, const uint8_t* packet, size_t length);
  void Send(Link* link, uint16_t id, const std::vector<uint32_t>& fields);
  void Drop(Link* link);
  void Note(const std::string& line);

  uint32_t m_refuseStatus;
  uint32_t m_stopAfter;
  GSocketService* m_service = nullptr;
  std::list<std::unique_ptr<Link>> m_links;
  std::vector<std::string> m_events;
};
