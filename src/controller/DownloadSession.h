#pragma once
// The download session: the page's download commands, the game information
// and its host's look-up, the multi-file downloader with its progress ticks,
// the session server's link while a download runs, and the end of a
// download with its page event and report. User-interface thread; the
// downloader and the link report to it there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/StopCause.h"
#include "controller/ControllerFaces.h"
#include "controller/LauncherStatus.h"
#include "downloads/CMultiFileDownloader.h"
#include "downloads/CRateMeter.h"
#include "session/CUserSocket.h"

class CCommandTable;
class CGameInfo;
class CHttpWorkData;
class Reporter;
namespace platform {
class IWindow;
}

class DownloadSession : public _IFromMultiFileDownloader, public IFromUserSocket {
 public:
  DownloadSession(platform::IWindow& window, PageEvents& events, Requests& requests,
                  Reporter& reporter, LauncherLoop& loop, LauncherStatus& status);
  ~DownloadSession();
  DownloadSession(const DownloadSession&) = delete;
  DownloadSession& operator=(const DownloadSession&) = delete;

  // downloadStart, downloadStop, getStatus and getUserFile.
  void RegisterCommands(CCommandTable& commands);
  // Another job on the download folder (a verify, a removal) refuses a
  // download while it runs.
  void SetFolderJobBusy(std::function<bool()> busy) { m_folderJobBusy = std::move(busy); }

  void OnBrowserButtonDownload(const std::string& id, const std::string& gid, char init);
  void RequestGameInfo(const std::string& gid, bool freshStart);
  // The configuration's game information address for `gid`.
  std::string GameInfoUrlFor(const std::string& gid) const;
  // `code` answers a failed preparation ("downloadStarted"); `cause` is
  // the number of a failed download's "stopErr: N".
  void EndDownload(DownloadEnd kind, const std::string& id, const std::string& gid,
                   DownloadEndCode code, StopCause cause = StopCause::kUnspecified);
  // Timer 1 once a download is set up.
  void SendDownloadProgress(bool reportSpeed);
  // Kinds 212 and 217.
  void OnGameInfoAnswer(CHttpWorkData& item);
  void OnHostLookupAnswer(CHttpWorkData& item);
  // The close: a running download stops and records its progress.
  void StopAtClose() { m_clMultiDownloader.Reset(); }

  // Timer 1 carries the download progress once a download is set up.
  bool IsSetUp() const { return m_clMultiDownloader.GetWorkerCount() != 0; }
  // The page's id of the download command under way (tests set it).
  std::string& DownloadId() { return m_strDownloadId; }
  CMultiFileDownloader& Downloader() { return m_clMultiDownloader; }
  const CMultiFileDownloader& Downloader() const { return m_clMultiDownloader; }
  CUserSocket& UserSocket() { return m_clUserSocket; }

  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, MultiFileMessage kind,
                                          SplitResult code) override;
  void IFromUserSocket_OnConnect(CUserSocket* socket) override;
  void IFromUserSocket_OnClose(CUserSocket* socket, int reason) override;
  void IFromUserSocket_OnPacketReceive(CUserSocket* socket, const uint8_t* packet,
                                       uint32_t length) override;
  void IFromUserSocket_OnPacketSent(CUserSocket*) override {}

 private:
  // The answer belongs to the download being prepared.
  bool IsCurrentGameInfoAnswer(uint16_t param) const;
  // After the game information was read and its address found.
  void StartFromGameInfo(const CGameInfo& info, uint16_t freshStart);
  bool StartMultiFileDownloader(const CGameInfo& info, uint16_t freshStart);

  platform::IWindow& m_window;
  PageEvents& m_events;
  Requests& m_requests;
  Reporter& m_reporter;
  LauncherLoop& m_loop;
  LauncherStatus& m_status;
  std::function<bool()> m_folderJobBusy;
  std::string m_strDownloadId;
  // Numbers the game information requests; an answer that comes back for
  // an earlier one (stopped during its preparation) is dropped.
  uint16_t m_nGameInfoRequest = 0;
  // A game information read, waiting for its host's look-up.
  std::unique_ptr<CGameInfo> m_pPendingGameInfo;
  CRateMeter m_clRateMeter;
  // The link and the downloader call back into this session until they are
  // gone.
  CUserSocket m_clUserSocket;
  CMultiFileDownloader m_clMultiDownloader;
};

// The parameter of a game information request: the fresh-start flag in bit
// 0, the request's number in the 15 bits above it.
inline constexpr uint16_t kGameInfoRequestMask = 0x7FFF;
constexpr uint16_t GameInfoParam(uint16_t request, bool freshStart) {
  return static_cast<uint16_t>(((request & kGameInfoRequestMask) << 1) | (freshStart ? 1 : 0));
}
constexpr uint16_t GameInfoRequestOf(uint16_t param) {
  return static_cast<uint16_t>(param >> 1);
}
constexpr bool IsFreshStartParam(uint16_t param) {
  return (param & 1) != 0;
}
