#pragma once
// The owner of a CUserSocket hears of the link through this interface, on
// the user-interface thread.

#include <cstdint>

class CUserSocket;

class IFromUserSocket {
 public:
  virtual ~IFromUserSocket() = default;
  virtual void IFromUserSocket_OnConnect(CUserSocket* socket) = 0;
  // `reason`: the system's error code, or one of CUserSocket's reasons.
  virtual void IFromUserSocket_OnClose(CUserSocket* socket, int reason) = 0;
  // A whole packet, header included; valid only during the call.
  virtual void IFromUserSocket_OnPacketReceive(CUserSocket* socket, const uint8_t* packet,
                                               uint32_t length) = 0;
  virtual void IFromUserSocket_OnPacketSent(CUserSocket* socket) = 0;
};
