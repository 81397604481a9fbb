#pragma once
// CVantexorDlg is the launcher: its one window, run as a modal dialog on the
// user-interface thread. It composes the parts (StartupSequence,
// DownloadSession, ExtractionSession, GameTools, UpdateSession, Reporter),
// gives them their faces (page events, HTTP work, the loop), and routes to
// them the page's commands, the browser's events, finished HTTP work and
// timers. Worker threads reach the user-interface thread only through
// posted closures (PostTask).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/CCommandTable.h"
#include "bridge/IFromExplorer2.h"
#include "controller/ControllerFaces.h"
#include "controller/LauncherStatus.h"
#include "platform/uiloop.h"
#include "platform/window.h"

class CExplorer2;
class CHttpWork;
class CWebPage;
class DownloadSession;
class ExtractionSession;
class GameTools;
class Reporter;
class StartupSequence;
class UpdateSession;
namespace platform {
class DesktopNotifier;
}

class CVantexorDlg : public platform::IWindowEvents,
                     public IFromExplorer2,
                     public PageEvents,
                     public Requests,
                     public LauncherLoop,
                     public StartupHost {
 public:
  explicit CVantexorDlg(std::unique_ptr<platform::IWindow> window);
  ~CVantexorDlg() override;
  CVantexorDlg(const CVantexorDlg&) = delete;
  CVantexorDlg& operator=(const CVantexorDlg&) = delete;

  void SetSelfUpdateFlag(uint32_t flag);

  // Runs OnInitDialog, shows the window and runs the modal loop until the
  // dialog has ended.
  int DoModal();
  bool OnInitDialog();
  void EndDialog(int result);
  bool HasEnded() const { return m_status.ended; }

  // LauncherLoop. PostTask and PostClose from any thread.
  bool PostTask(std::function<void()> task) override;
  void SetTimer(uint32_t id, uint32_t periodMs) override;
  void KillTimer(uint32_t id) override;
  void PostClose() override;

  void OnTimer(uint32_t timerId);
  void OnClose();
  void OnOK() {}
  void OnCancel() { PostClose(); }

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

  // PageEvents: through the page-script caller to the configured handler.
  void SendPageEvent(const std::string& result, const std::string& id, const std::string& event,
                     const std::string& data) override;
  const CCommandTable& Commands() const { return m_commands; }

  // Requests: the first HTTP thread, or the second for the reports.
  void RequestHttp(WorkKind kind, uint16_t param, const std::string& url,
                   const std::string* body = nullptr, const std::string* path = nullptr,
                   uint32_t limitMs = 0) override;
  void CancelKind(WorkKind kind) override;
  // The HTTP threads run from the initialisation on.
  void StartHttpWork();

  // StartupHost.
  void FatalStartupError(uint32_t code) override;
  void EndWatchdog() override { KillTimer(kTimerId); }
  // The code of the start-up failure that ended the run, 0 when none did.
  uint32_t FatalErrorCode() const { return m_nFatalError; }

  // "SHOWSCRIPTERROR": a script error of the page in a message box, one at
  // a time; errors while one waits or is open go to the trace only.
  void ApplyScriptErrorSetting(bool show);

  // platform::IWindowEvents: the window's own client area (outside the
  // browser view).
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnKeyEnter() override { OnOK(); }
  void OnKeyEscape() override { OnCancel(); }
  void OnCloseRequest() override { PostClose(); }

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
  bool CanBeDestroyed() const;
  LauncherState State() const { return m_status.state; }
  uint32_t TimerId() const { return m_nTimerId; }
  const VersionNumbers& Version() const { return m_status.version; }
  uint32_t StartTime() const { return m_status.startTime; }
  bool ScriptErrorFlag() const { return m_bScriptError; }

  // The parts and what they share, for the tests that drive them.
  LauncherStatus& Shared() { return m_status; }
  StartupSequence& Startup() { return *m_startup; }
  DownloadSession& Downloads() { return *m_downloads; }
  ExtractionSession& Extraction() { return *m_extraction; }
  GameTools& Tools() { return *m_gameTools; }
  UpdateSession& Updates() { return *m_updates; }
  Reporter& Reports() { return *m_reporter; }
  CExplorer2& View() { return *m_view; }
  CWebPage& Page() { return *m_page; }
  CHttpWork& Http1() { return *m_http1; }
  CHttpWork& Http2() { return *m_http2; }
  // Closures and messages waiting for the loop.
  size_t PendingTasks() const { return m_msgTarget.PendingCount(); }

 private:
  class HttpHandOver;

  // Each family of page commands registers its handlers in its own file.
  void RegisterWindowCommands();
  void RegisterFolderCommands();
  void RegisterNotifyCommands();

  // Finished HTTP work, by kind, on the user-interface thread.
  void OnHttp1Done();
  void OnHttp2Done();

  void OnPageScriptError(const std::string& message, const std::string& source, int line);
  void ShowScriptError();

  static constexpr uint32_t kCloseWorkerWaitMs = 3000;

  std::unique_ptr<platform::IWindow> m_window;
  std::vector<platform::Picture> m_hIcon;  // icon 128, at each of its sizes
  std::unique_ptr<CExplorer2> m_view;      // the browser view hosting the page
  std::unique_ptr<CWebPage> m_page;        // calls the page's event handler
  platform::MessageTarget m_msgTarget;
  platform::ModalLoop m_modalLoop;
  CCommandTable m_commands;
  LauncherStatus m_status;
  int m_nDialogResult = 0;
  uint32_t m_dwDragState = 0;  // bit 0: dragging
  int32_t m_ptDragStartX = 0;
  int32_t m_ptDragStartY = 0;
  uint32_t m_nTimerId = 0;
  uint32_t m_nFatalError = 0;  // FatalErrorCode
  bool m_bScriptError = false;
  std::string m_strScriptErrorBox;  // the text of the box waiting or open
  // appNotify: the desktop's notification service, opened on first use.
  std::unique_ptr<platform::DesktopNotifier> m_pNotifier;
  // Declared after the message target, so that the workers stop before it
  // goes; the parts after the HTTP threads, and the extraction last: its
  // worker ends before anything it posts to goes.
  std::unique_ptr<HttpHandOver> m_httpHandOver;
  std::unique_ptr<CHttpWork> m_http1;  // documents and downloads, kinds 210 to 213
  std::unique_ptr<CHttpWork> m_http2;  // reports to the log page, kinds 214 to 216
  std::unique_ptr<Reporter> m_reporter;
  std::unique_ptr<UpdateSession> m_updates;
  std::unique_ptr<StartupSequence> m_startup;
  std::unique_ptr<DownloadSession> m_downloads;
  std::unique_ptr<GameTools> m_gameTools;
  std::unique_ptr<ExtractionSession> m_extraction;
};
