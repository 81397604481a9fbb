#pragma once
// Small GLib helpers both of the portal's servers use when they listen.

#include <gio/gio.h>

#include <string>

// 127.0.0.1 with `port`; the caller unrefs it.
inline GSocketAddress* NewLoopbackAddress(uint16_t port) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  g_object_unref(loopback);
  return address;
}

// Moves a GLib error's message into `error` and frees it.
inline void TakeError(GError* gerror, std::string& error) {
  error = gerror != nullptr ? gerror->message : "unknown error";
  if (gerror != nullptr) g_error_free(gerror);
}
