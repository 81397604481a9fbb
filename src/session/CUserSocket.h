#pragma once
// CUserSocket is the launcher's link to the session server during a
// download: it connects, introduces the user and the download, reports the
// speed at most every ten seconds and hands every packet and the close to
// its owner. The owner decides what the answers mean. User-interface thread
// only; nothing reconnects by itself.

#include <cstdint>
#include <string>

#include "session/CPacketSocket.h"
#include "session/IFromUserSocket.h"

class CUserSocket : public CPacketSocket {
 public:
  enum State : uint32_t {
    kClosed = 0,
    kConnecting = 1,
    kOpeningSent = 2,  // CSR_DCM_CONNECT sent, no answer yet
    kEstablished = 3,
  };

  static constexpr int kReasonLocalClose = 10001;
  static constexpr int kReasonRefused = 100;
  static constexpr uint32_t kStateReportIntervalMs = 10000;

  CUserSocket();
  ~CUserSocket() override;

  // Closes any earlier link first (without a report) and starts connecting.
  void Connect(IFromUserSocket* owner, const std::string& host, uint16_t port);
  void Close();
  // Only while connecting; afterwards the link waits for the answer.
  void SendConnect(const std::string& mid, const std::string& sid, const std::string& gid,
                   uint32_t serverAddress, bool addressGiven);
  // Only once established, and at most one every ten seconds.
  void SendDownloadState(uint32_t speed);

  uint32_t GetState() const { return m_nState; }
  // The owner establishes the link when the server accepts it.
  void SetState(uint32_t state) { m_nState = state; }

 protected:
  void OnConnect(int error) override;
  void OnClose(int error) override;
  void OnPacket(const uint8_t* packet, uint32_t length) override;
  void OnPacketSent() override;

 private:
  uint32_t m_nState = kClosed;
  IFromUserSocket* m_pOwner = nullptr;
  uint32_t m_dwLastStateReport = 0;
};
