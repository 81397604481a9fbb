#pragma once
// CVantexorDlg is the launcher: its one window, run as a modal dialog on the
// user-interface thread, owning every component by value. Components report
// through callback interfaces; those called on worker threads only post
// WM_VANTEXOR to the controller's message target (or set one atomic flag),
// and the handlers below do the work on the user-interface thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/StopCause.h"
#include "bridge/CCommandTable.h"
#include "bridge/CExplorer2.h"
#include "bridge/CWebPage.h"
#include "bridge/IFromExplorer2.h"
#include "controller/GameTools.h"
#include "controller/Messages.h"
#include "controller/SkinBitmap.h"
#include "controller/Version.h"
#include "documents/CGameInfo.h"
#include "documents/LauncherConfig.h"
#include "downloads/CMultiFileDownloader.h"
#include "downloads/CRateMeter.h"
#include "extraction/CExtrZip.h"
#include "extraction/IFromExtrZip.h"
#include "http/CHttpWork.h"
#include "http/CHttpWorkData.h"
#include "platform/geometry.h"
#include "platform/install_file.h"
#include "platform/notify.h"
#include "platform/uiloop.h"
#include "platform/window.h"
#include "reporting/ReportBodies.h"
#include "reporting/ReportCodes.h"
#include "session/CUserSocket.h"

class CVantexorDlg : public platform::IWindowEvents,
                     public IFromExplorer2,
                     public IFromUserSocket,
                     public _IHTTPWork,
                     public _IFromMultiFileDownloader,
                     public IFromExtrZip {
 public:
  explicit CVantexorDlg(std::unique_ptr<platform::IWindow> window);
  ~CVantexorDlg() override;
  CVantexorDlg(const CVantexorDlg&) = delete;
  CVantexorDlg& operator=(const CVantexorDlg&) = delete;

  void SetSelfUpdateFlag(uint32_t flag) { m_nSelfUpdate = flag; }

  // Runs OnInitDialog, shows the window and runs the modal loop until the
  // dialog has ended.
  int DoModal();
  bool OnInitDialog();
  void EndDialog(int result);
  bool HasEnded() const { return m_bEnded; }

  // Any thread.
  bool PostMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return m_msgTarget.Post(message, wParam, lParam);
  }

  intptr_t OnMessageUser(uintptr_t wParam, intptr_t lParam);
  void OnTimer(uint32_t timerId);
  void OnClose();
  void OnOK() {}
  void OnCancel() { PostMessage(platform::kWmClose); }

  // IFromExplorer2. Before-navigate is the app command dispatcher: a command
  // URL from a document of the portal runs its handler and is cancelled.
  void IFromExplorer2_OnDocumentComplete(CExplorer2* browser, uintptr_t document,
                                         const std::string& url) override;
  void IFromExplorer2_OnBeforeNavigate2(CExplorer2* browser, const std::string& url,
                                        const std::string& source, bool& cancel) override;
  // A redirect to a command URL is refused: commands come from documents.
  void IFromExplorer2_OnBeforeRedirect(CExplorer2* browser, const std::string& url,
                                       bool& cancel) override;
  // The window shows only what the portal or the launcher chose: a top-level
  // document of another host, asked for by a document not the portal's, is
  // refused.
  void IFromExplorer2_OnBeforeTopLevelDocument(CExplorer2* browser, const std::string& url,
                                               const std::string& source, bool byLauncher,
                                               bool& cancel) override;
  // The page's process has ended: the page is loaded again at once (a
  // running download goes on and the new page hears its progress); the
  // third end within a minute fails the launcher page stage for good.
  void IFromExplorer2_OnPageProcessEnded(CExplorer2* browser,
                                         platform::PageProcessEnd reason) override;

  // One call of the page's event handler with the four texts, through the
  // page-script caller; failures are silent.
  void SendPageEvent(const std::string& result, const std::string& id, const std::string& event,
                     const std::string& data);
  const CCommandTable& Commands() const { return m_commands; }

  void FatalStartupError(uint32_t code);
  // The code of the start-up failure that ended the run, 0 when none did.
  uint32_t FatalErrorCode() const { return m_nFatalError; }
  // Shapes, places and paints the window from the background image, tells
  // the page "init" and makes the launcher ready. False when the image
  // cannot be loaded.
  bool SkinSetup(const std::string& imagePath);
  // Queues the error (code 0: none) and sends the front of the queue when
  // no error report is in flight.
  void ReportError(uint32_t code);
  // The download report, for a download that ended in any way but by the
  // session server's stop.
  void ReportDownload(bool completed, int64_t bytesAtStart, int64_t bytesAtEnd, uint32_t seconds);

  // Hands a request to the first HTTP thread, or to the second for the
  // reports (214 to 216). `body` and `path` may be null.
  // `limitMs` not 0 replaces the kind's overall limit (RequestLimitMs).
  void RequestHttp(WorkKind kind, uint16_t param, const std::string& url, const std::string* body,
                   const std::string* path, const std::string& cookie, uint32_t limitMs = 0);

  // _IHTTPWork, on the HTTP worker threads: posts 111 or 114, or for the
  // close report only sets the close-report-finished flag.
  void OnHttpWork(CHttpWork& work, CHttpWorkData& item) override;

  // Downloads: the page's commands end in these, and the downloader reports
  // to IFromMultiFileDownloader_OnMessage on the user-interface thread.
  void OnBrowserButtonDownload(const std::string& id, const std::string& gid, char init);
  void RequestGameInfo(const std::string& gid, bool freshStart);
  // The configuration's game information address for `gid`.
  std::string GameInfoUrlFor(const std::string& gid) const;
  // `code` answers a failed preparation ("downloadStarted"); `cause` is
  // the number of a failed download's "stopErr: N".
  void EndDownload(DownloadEnd kind, const std::string& id, const std::string& gid,
                   DownloadEndCode code, StopCause cause = StopCause::kUnspecified);
  void SendDownloadProgress(bool reportSpeed);
  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, MultiFileMessage kind,
                                          SplitResult code) override;

  // IFromUserSocket: the session link, on the user-interface thread.
  void IFromUserSocket_OnConnect(CUserSocket* socket) override;
  void IFromUserSocket_OnClose(CUserSocket* socket, int reason) override;
  void IFromUserSocket_OnPacketReceive(CUserSocket* socket, const uint8_t* packet,
                                       uint32_t length) override;
  void IFromUserSocket_OnPacketSent(CUserSocket*) override {}

  // platform::IWindowEvents: the window's own client area (outside the
  // browser view).
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnKeyEnter() override { OnOK(); }
  void OnKeyEscape() override { OnCancel(); }
  void OnCloseRequest() override { PostMessage(platform::kWmClose); }

  // IFromExtrZip, on the extraction worker: only posts.
  void OnExtrZipMessage(ExtrZipMessage kind) override;

  // As appActive: restored when minimised, else brought to the front.
  void BringToFront();
  // The same for a second start or a notification's click, unless the
  // window is hidden (closing): it is not shown again for them.
  void BringForwardIfShown() {
    if (m_window->IsVisible()) BringToFront();
  }

  platform::IWindow& Window() { return *m_window; }
  // False while a worker the closing could not wait for still runs: the
  // controller must then outlive it, and the process ends without it.
  bool CanBeDestroyed() const {
    return !m_extrZip.IsAlive() && !m_clHttp1.IsAlive() && !m_clHttp2.IsAlive();
  }
  LauncherState State() const { return m_nState; }
  uint32_t TimerId() const { return m_nTimerId; }
  const VersionNumbers& Version() const { return m_version; }
  uint32_t StartTime() const { return m_dwStartTime; }
  bool ScriptErrorFlag() const { return m_bScriptError != 0; }

 private:
  friend struct ControllerTestAccess;  // tests set and read private members

  void OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void KillTimer1();
  // Timer 1 carries the download progress once a download is set up.
  bool DownloadIsSetUp() const { return m_clMultiDownloader.GetWorkerCount() != 0; }

  // Each family of page commands registers its handlers in its own file.
  void RegisterWindowCommands();
  void RegisterDownloadCommands();
  void RegisterFolderCommands();
  void RegisterExtractionCommands();
  void RegisterSystemCommands();
  void RegisterGameToolCommands();
  void RegisterNotifyCommands();

  // Handlers of finished HTTP work, by kind.
  void OnHttpXmlConfig(CHttpWorkData& item);
  void OnHttpImgBg(CHttpWorkData& item);
  void OnHttpXmlGameInfo(CHttpWorkData& item, uint16_t param);
  void OnHttpHostLookup(CHttpWorkData& item, uint16_t param);
  // The answer belongs to the download being prepared.
  bool IsCurrentGameInfoAnswer(uint16_t param) const;
  // After the game information was read and its address found.
  void StartFromGameInfo(const CGameInfo& info, uint16_t freshStart);
  void OnHttpVersionApp(CHttpWorkData& item);
  // Kind 213 with this parameter: the signature of the downloaded update.
  static constexpr uint16_t kUpdateSignatureParam = 1;
  void OnUpdateSignature(CHttpWorkData& item);
  // A verified update that cannot be handed over: traced, dropped and
  // reported; this launcher goes on.
  void HandOverFailed(const char* reason);
  void OnHttpErrLog(CHttpWorkData& item);

  // getDiskSpace, downloadVerify and downloadRemove (GameToolCommands.cc).
  bool GameToolBusy() const { return m_gameTool.has_value(); }
  void RequestGameToolInfo(GameTool tool, const std::string& id, const std::string& gid);
  void OnHttpGameToolInfo(CHttpWorkData& item, uint16_t param);
  void StartVerify(const CGameInfo& info);
  void OnVerifyChecked();
  void SendVerifyProgress();
  void RemoveGame(const CGameInfo& info);
  void EndGameTool(const std::string& result, const std::string& data);

  // The configuration reader: the document into the controller's settings,
  // then the update check and the next start-up steps. False when a
  // required value is missing (the values before it stay stored).
  bool ReadConfig(const ByteBuffer& body);
  void ExchangeConfig(LauncherConfig& config, bool store);
  void CheckForUpdate(const std::string& md5);
  // Whether the running executable may be replaced by this user and is not
  // the package manager's; traces for `caller` when not.
  bool InstallReplaceable(const char* caller);
  // The temporary folder as the launcher may use it: at most 256 characters.
  static constexpr size_t kMaxTempFolder = 256;
  // Start-up steps 300 and 301: the background image into a new "rgn" file.
  void RequestBackgroundImage();
  // SkinSetup with the arrived image, once the page is there too; an image
  // it cannot use counts as a failed image download.
  void ApplyBackgroundImage();

  // The multi-file downloader: idle, and its start with a game's record.
  bool MultiFileDownloaderIdle() const;
  bool StartMultiFileDownloader(const CGameInfo& info, uint16_t freshStart);

  // Reports to the log page.
  ReportIdentity ReportFields() const;
  void SendCloseReport();

  // Handlers of the WM_VANTEXOR codes.
  void OnHttp1Done();
  void OnStartupStep(intptr_t code);
  void OnResetCursor();
  void OnHttp2Done();
  void OnExtractProgress();
  void OnExtractState(intptr_t stateAndResult);
  // appExtractFile while an earlier worker is still alive waits, through the
  // loop, for that worker to end.
  struct PendingExtraction {
    std::vector<std::string> paths;
    std::string destination;
  };
  static constexpr uint32_t kExtractWaitTimerId = 2;
  static constexpr uint32_t kExtractWaitPollMs = 20;
  static constexpr uint32_t kCloseWorkerWaitMs = 3000;
  void StartExtraction(const std::vector<std::string>& paths, const std::string& destination);
  void OnExtractWaitTimer();
  void OnExtractResume();

  // "SHOWSCRIPTERROR": a script error of the page in a message box, one at
  // a time; errors while one waits or is open go to the trace only.
  void ApplyScriptErrorSetting(bool show);
  void OnPageScriptError(const std::string& message, const std::string& source, int line);
  void ShowScriptError();

  // Start-up stages and the built-in start-up picture. Every step is
  // posted, as UM_STARTUP_STEP with its code.
  void PostStartupStep(intptr_t code);
  void NavigateStartPage();
  void RequestConfiguration();
  void NavigateLauncherPage();
  // The launcher page has loaded: scripts are called on it, and the window
  // is shaped once the image is there too.
  void OnLauncherPageComplete(CExplorer2* browser, uintptr_t document);
  // The launcher page stage takes failures: during the start-up until the
  // page is there, and while the page is loaded again after its process
  // ended.
  bool PageStageOpen() const {
    return (m_nState == LauncherState::kLoadingPage && m_bPageReady == 0) || m_bPageReloading;
  }
  // `url` is the launcher page (as configured, or where its server sent it).
  bool IsLauncherPageDocument(CExplorer2* browser, const std::string& url) const;
  void ApplyStartupPicture();

  std::unique_ptr<platform::IWindow> m_window;
  std::vector<platform::Picture> m_hIcon;  // icon 128, at each of its sizes
  CExplorer2 m_ctrlWeb;                    // the browser view hosting the page
  CWebPage m_clWebPage;                    // calls the page's event handler
  platform::MessageTarget m_msgTarget;
  platform::ModalLoop m_modalLoop;
  CCommandTable m_commands;
  bool m_bEnded = false;
  int m_nDialogResult = 0;

  std::string m_strCookie;  // never filled: every request carries it empty
  std::string m_strMid;
  std::string m_strSid;
  std::string m_strGid;
  SkinBitmap m_bmpSkin;                  // paints and shapes the window
  uint32_t m_clrTransparent = 0xFF00FF;  // red in the lowest byte
  uint32_t m_dwDragState = 0;            // bit 0: dragging
  int32_t m_ptDragStartX = 0;
  int32_t m_ptDragStartY = 0;
  std::string m_strBgFile;
  platform::Picture m_picBackground;  // m_strBgFile as decoded when it arrived
  std::string m_strDownloadFolder;
  // A folder chooser or a move of the download files is under way: its loop
  // handles page commands meanwhile, and none of them may start a download
  // or another folder change until it is done.
  bool m_bFolderBusy = false;
  platform::Rect m_rcBrowser;
  platform::Rect m_rcClose;
  platform::Rect m_rcMinimize;
  uint32_t m_nTimerId = 0;
  uint32_t m_nSelfUpdate = 0;
  uint32_t m_nFatalError = 0;  // FatalErrorCode
  // Numbers the game information requests; an answer that comes back for
  // an earlier one (stopped during its preparation) is dropped.
  uint16_t m_nGameInfoRequest = 0;
  // A game information read, waiting for its host's look-up.
  std::unique_ptr<CGameInfo> m_pPendingGameInfo;
  LauncherState m_nState = LauncherState::kConstructed;
  std::string m_strLauncherUrl;  // without its scheme
  // Where the launcher page's server sent it, once it has: the page loading
  // itself again later comes from there.
  std::string m_strRedirectedPageUrl;
  std::string m_strBgUrl;
  std::string m_strGameInfoUrl;
  std::string m_strUpdateUrl;
  std::string m_strCmdPage;
  std::string m_strJsHandler;
  std::string m_strDownloadId;
  std::string m_strExtractId;
  VersionNumbers m_version{0, 0, 0, 0};
  uint32_t m_dwStartTime = 0;
  std::string m_strSessionServer;
  int32_t m_nSessionPort = 0;
  std::atomic<uint32_t> m_bCloseReportDone{0};  // set by the second HTTP thread
  // Declared after the message target, so they stop before it goes.
  CHttpWork m_clHttp1;  // documents and downloads, kinds 210 to 213
  CHttpWork m_clHttp2;  // reports to the log page, kinds 214 to 216
  // After the message target too: the link and the downloader call back
  // into the controller until they are gone.
  CUserSocket m_clUserSocket;
  CMultiFileDownloader m_clMultiDownloader;
  CRateMeter m_clRateMeter;
  std::string m_strRelaunch;
  bool m_bRelaunchStarted = false;  // the hand-over has started it already
  std::string m_strUpdateMd5;
  // The downloaded update's private copy, waiting for its signature.
  std::unique_ptr<platform::SealedCopy> m_updateCopy;
  uint32_t m_nStartupRetry = 0;
  uint32_t m_nPageRetry = 0;
  uint32_t m_bPageReady = 0;
  // The page is being loaded again after its process ended.
  bool m_bPageReloading = false;
  std::vector<uint32_t> m_pageProcessEnds;  // tick counts, the last minute's
  uint32_t m_bImageReady = 0;
  uint32_t m_bErrReportInFlight = 0;
  // The start-up has failed: its server has just not answered, so reports
  // wait for it only kFailedServerReportLimitMs.
  bool m_bStartupFailed = false;
  static constexpr uint32_t kFailedServerReportLimitMs = 5000;
  uint32_t m_bScriptError = 0;
  std::string m_strScriptErrorBox;  // the text of the box waiting or open
  // Tests: sees every start-up step code this controller posts.
  std::function<void(intptr_t code)> m_fnStepPosted;
  std::atomic<uint32_t> m_dwExtractTick{0};  // last forwarded extraction progress
  std::optional<PendingExtraction> m_pendingExtract;
  // The game tools: the request waiting or running, and a verify's check
  // pass with its progress ticks.
  std::optional<GameToolRequest> m_gameTool;
  uint16_t m_nGameToolRequest = 0;
  uint32_t m_nVerifyReported = 0;
  GameCheckOwner m_clGameCheckOwner{[this] { OnVerifyChecked(); }};
  CMultiFileDownloader m_clGameCheck;
  std::unique_ptr<platform::MessageTarget> m_pVerifyTicker;
  // appNotify: the desktop's notification service, opened on first use.
  std::unique_ptr<platform::DesktopNotifier> m_pNotifier;
  CExtrZip m_extrZip;  // last: its worker ends before anything it posts to goes
};
