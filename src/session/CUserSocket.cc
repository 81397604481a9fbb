#include "session/CUserSocket.h"

#include "base/Trace.h"
#include "http/HttpUrl.h"
#include "platform/clock.h"
#include "session/SessionMessages.h"

CUserSocket::CUserSocket() = default;

CUserSocket::~CUserSocket() {
  // No owner hears of the last close: it is going away too.
  m_pOwner = nullptr;
  Close();
}

void CUserSocket::Connect(IFromUserSocket* owner, const std::string& host, uint16_t port) {
  Close();
  m_pOwner = owner;
  if (!Create()) return;
  // The first speed report may go out as soon as the link is established.
  m_dwLastStateReport = platform::TickCount() - (kStateReportIntervalMs + 1000);
  m_nState = kConnecting;
  // A host written with ":port" names its own port, as everywhere else; an
  // IPv6 address comes bare ("::1") or in brackets ("[::1]:5000").
  std::string name = host;
  uint16_t given = port;
  if (SplitHostPort(host, port, name, given)) {
    port = given;
  } else {
    name = host;
  }
  platform::AsyncSocket::Connect(name, port);  // the outcome arrives as OnConnect
}

void CUserSocket::Close() {
  m_nState = kClosed;
  CloseWithReason(kReasonLocalClose);
}

void CUserSocket::SendConnect(const std::string& mid, const std::string& sid,
                              const std::string& gid, uint32_t serverAddress, bool addressGiven) {
  if (m_nState != kConnecting) return;
  std::vector<uint8_t> packet = session::BuildConnect(mid, sid, gid, serverAddress, addressGiven);
  m_nState = kOpeningSent;
  SendPacket(packet.data(), static_cast<uint32_t>(packet.size()));
}

void CUserSocket::SendDownloadState(uint32_t speed) {
  if (m_nState != kEstablished) return;
  uint32_t now = platform::TickCount();
  if (now - m_dwLastStateReport < kStateReportIntervalMs) return;
  Trace("CSR_DCM_DOWNLOAD_STATE(%d)", static_cast<int>(speed));
  std::vector<uint8_t> packet = session::BuildDownloadState(speed);
  SendPacket(packet.data(), static_cast<uint32_t>(packet.size()));
  m_dwLastStateReport = now;
}

void CUserSocket::OnConnect(int error) {
  if (error != 0) {
    CloseWithReason(error);
    return;
  }
  if (m_pOwner != nullptr) m_pOwner->IFromUserSocket_OnConnect(this);
}

void CUserSocket::OnClose(int error) {
  CPacketSocket::OnClose(error);
  if (m_pOwner != nullptr) m_pOwner->IFromUserSocket_OnClose(this, error);
}

void CUserSocket::OnPacket(const uint8_t* packet, uint32_t length) {
  if (m_pOwner != nullptr) m_pOwner->IFromUserSocket_OnPacketReceive(this, packet, length);
}

void CUserSocket::OnPacketSent() {
  if (m_pOwner != nullptr) m_pOwner->IFromUserSocket_OnPacketSent(this);
}
