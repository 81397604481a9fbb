/*
 * Builds the launcher's sessions around one window and one shared m_status, and runs them from
 * start-up to close. DoModal initialises, then runs the message loop until EndDialog quits it.
 * Browser, mouse and timer events arrive on the user-interface thread; finished HTTP work is
 * posted there by HttpHandOver. Closing goes through OnClose, which stops timers, downloads and
 * workers in a fixed order before it ends the loop.
 */
#include "controller/CVantexorDlg.h"
#include "controller/StartupSequence.h"

#include "base/Settings.h"
#include "base/Trace.h"
#include "bridge/CExplorer2.h"
#include "bridge/CWebPage.h"
#include "controller/DownloadSession.h"
#include "controller/ExtractionSession.h"
#include "controller/FatalMessages.h"
#include "controller/GameTools.h"
#include "controller/LauncherIcon.h"
#include "controller/Reporter.h"
#include "controller/StartupTiming.h"
#include "controller/SystemCommands.h"
#include "controller/UpdateSession.h"
#include "http/CHttpWork.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/notify.h"
#include "reporting/ReportCodes.h"
#include "system/DownloadFolder.h"

// Hands finished work from the HTTP threads to the user-interface thread.
class CVantexorDlg::HttpHandOver final : public _IHTTPWork {
 public:
  explicit HttpHandOver(CVantexorDlg& dlg) : m_dlg(dlg) {}
  virtual ~HttpHandOver() = default;
  // Worker thread: only posts, or for the close report only signals.
  void OnHttpWork(CHttpWork& work, CHttpWorkData& item) override {
    // The worker's address tells the two queues apart. The close report is sent from within
    // OnClose, which occupies the user-interface thread, so its end is signalled from here instead
    // of being posted.
    if (&work == m_dlg.m_http1.get()) {
      m_dlg.PostTask([dlg = &m_dlg] { dlg->OnHttp1Done(); });
    } else if (item.Kind() == WorkKind::kCloseReport) {
      m_dlg.m_reporter->CloseReportSent();
    } else {
      m_dlg.PostTask([dlg = &m_dlg] { dlg->OnHttp2Done(); });
    }
  }

 private:
  CVantexorDlg& m_dlg;
};

// Members are initialised in the order the class declares them, whatever the order here, and
// several initialisers dereference earlier ones: m_view needs m_window, m_updates needs
// m_reporter, m_startup needs m_page and m_updates, m_gameTools needs m_downloads. Moving a
// declaration can break this.
CVantexorDlg::CVantexorDlg(std::unique_ptr<platform::IWindow> window)
    : m_window(std::move(window)),
      m_hIcon(LoadLauncherIcon()),
      m_view(std::make_unique<CExplorer2>(m_window->Browser())),
      m_page(std::make_unique<CWebPage>()),
      m_msgTarget([this](uint32_t message, uintptr_t wParam, intptr_t) {
        if (message == platform::kWmTimer) OnTimer(static_cast<uint32_t>(wParam));
      }),
      m_httpHandOver(std::make_unique<HttpHandOver>(*this)),
      m_http1(std::make_unique<CHttpWork>()),
      m_http2(std::make_unique<CHttpWork>()),
      m_reporter(std::make_unique<Reporter>(*this, m_status)),
      m_updates(std::make_unique<UpdateSession>(*this, *m_reporter, *this, m_status)),
      m_startup(std::make_unique<StartupSequence>(*m_window, *m_page, *this, *this, *this,
                                                  *m_updates, *this, m_status)),
      m_downloads(
          std::make_unique<DownloadSession>(*m_window, *this, *this, *m_reporter, *this, m_status)),
      m_gameTools(std::make_unique<GameTools>(*this, *this, *m_downloads, m_status)),
      m_extraction(std::make_unique<ExtractionSession>(*this, *this)) {
  // Red in the lowest byte, until the start-up picture or the configuration
  // says otherwise.
  m_status.config.transparentColor = 0xFF00FF;
  m_window->SetEventSink(this);
  // GameTools is built on the download session, so the session cannot take it in its constructor;
  // this callback gives it the way back.
  m_downloads->SetFolderJobBusy([this] { return m_gameTools->Busy(); });
  // The handlers registered from here on share m_commands, the table that before-navigate
  // dispatches from. A command left without a handler runs nothing.
  RegisterWindowCommands();
  m_downloads->RegisterCommands(m_commands);
  RegisterFolderCommands();
  m_extraction->RegisterCommands(m_commands);
  RegisterSystemCommands(m_commands, *this);
  m_gameTools->RegisterCommands(m_commands);
  RegisterNotifyCommands();
}

CVantexorDlg::~CVantexorDlg() {
  KillTimer(kTimerId);
  // The members still exist while this body runs, so the view and the window are detached here,
  // before their destruction could raise an event into a half-destroyed dialog.
  m_view->SetEventTarget(nullptr);
  m_window->SetEventSink(nullptr);
}

void CVantexorDlg::SetSelfUpdateFlag(uint32_t flag) {
  m_updates->SetSelfUpdateFlag(flag);
}

int CVantexorDlg::DoModal() {
  if (!OnInitDialog()) return -1;
  // Initialisation may already have called EndDialog, which quits a loop only when it is running;
  // entering Run after that would wait for a quit that has already been passed over.
  if (!m_status.ended) {
    m_window->Show();
    m_modalLoop.Run();
  }
  return m_nDialogResult;
}

void CVantexorDlg::EndDialog(int result) {
  m_nDialogResult = result;
  m_status.ended = true;
  if (m_modalLoop.IsRunning()) m_modalLoop.Quit();
}

bool CVantexorDlg::OnInitDialog() {
  // One list serves as the big and the small icon: the window system picks
  // the size it shows.
  m_window->SetIcon(m_hIcon);
  std::string exe = platform::ExecutablePath();
  if (exe.size() > 256) exe.clear();  // the path buffer holds 256 characters
  GetFileVersionNumbers(exe, m_status.version);
  m_status.startTime = platform::TickCount();
  Trace("CVantexorDlg::OnInitDialog()");

  ApplyScriptErrorSetting(ReadSettingsInt("APP", "SHOWSCRIPTERROR") != 0);
  // Set before Begin, because CExplorer2 drops events while it has no target and the start-up
  // would miss them.
  m_view->SetEventTarget(this);

  m_startup->Begin();
  std::string storedFolder;
  if (LoadDownloadPath(storedFolder)) m_status.downloadFolder = storedFolder;
  m_window->SetTitle("Vantexor");
  StartHttpWork();

  // This timer starts as the start-up watchdog; once the downloads are set up, OnTimer uses its
  // ticks for progress instead.
  SetTimer(kTimerId, WatchdogPeriodMs());
  m_reporter->ReportError(0);
  return true;
}

void CVantexorDlg::StartHttpWork() {
  m_http1->Start(m_httpHandOver.get());
  m_http2->Start(m_httpHandOver.get());
}

bool CVantexorDlg::CanBeDestroyed() const {
  // The HTTP workers report through m_httpHandOver, which holds a reference to this dialog, so the
  // dialog must outlive their threads.
  return !m_extraction->IsAlive() && !m_http1->IsAlive() && !m_http2->IsAlive();
}

void CVantexorDlg::ApplyScriptErrorSetting(bool show) {
  m_bScriptError = show;
  m_view->SetSilent(!show);
  if (show) {
    m_view->SetScriptErrorHandler([this](const std::string& message, const std::string& source,
                                         int line) { OnPageScriptError(message, source, line); });
  } else {
    m_view->SetScriptErrorHandler(nullptr);
  }
}

bool CVantexorDlg::PostTask(std::function<void()> task) {
  return m_msgTarget.PostTask(std::move(task));
}

void CVantexorDlg::PostClose() {
  PostTask([this] {
    // Checked when the task runs, not when it is posted: if two closes are queued, the first sets
    // ended and the second does nothing.
    if (!m_status.ended) OnClose();
  });
}

void CVantexorDlg::SetTimer(uint32_t id, uint32_t periodMs) {
  uint32_t set = m_msgTarget.SetTimer(id, periodMs);
  // OnTimer compares ticks with this stored value; 0 means that the main timer is not running.
  if (id == kTimerId) m_nTimerId = set;
}

void CVantexorDlg::KillTimer(uint32_t id) {
  if (id != kTimerId) {
    m_msgTarget.KillTimer(id);
  } else if (m_nTimerId != 0) {
    m_msgTarget.KillTimer(kTimerId);
    m_nTimerId = 0;
  }
}

void CVantexorDlg::SendPageEvent(const std::string& result, const std::string& id,
                                 const std::string& event, const std::string& data) {
  // The page function's name comes from the configuration, and its four texts arrive in the order
  // result, id, event, data. The return value is dropped, so a failed call goes unnoticed by the
  // sender.
  m_page->CallScriptFunction(m_status.config.jsEventHandler, result, id, event, data);
}

void CVantexorDlg::OnTimer(uint32_t timerId) {
  if (timerId == ExtractionSession::kExtractWaitTimerId) {
    m_extraction->OnWaitTimer();
    return;
  }
  if (timerId == StartupSequence::kRetryTimerId) {
    m_startup->OnRetryTimer();
    return;
  }
  // A main timer tick already under way when KillTimer ran finds m_nTimerId 0 and is dropped here.
  if (timerId != m_nTimerId || m_nTimerId == 0) return;
  if (m_downloads->IsSetUp()) {
    m_downloads->SendDownloadProgress(true);
    return;
  }
  // Still the start-up watchdog: the start-up has not finished in time.
  FatalStartupError(kReportStartupWatchdog);
}

// The first code stays in m_nFatalError; a later call still reports its own code but does not
// replace it.
void CVantexorDlg::FatalStartupError(uint32_t code) {
  m_status.startupFailed = true;
  if (m_nFatalError == 0) m_nFatalError = code;
  // Whoever reads the trace (or starts the launcher from a terminal) learns
  // which portal was tried, and why that one.
  Trace("CVantexorDlg::FatalStartupError %u: portal %s, from %s", code, GetAppServer().c_str(),
        AppServerOrigin().c_str());
  m_reporter->ReportError(code);
  // Stopped before the message is shown: the box may run its own loop, where another watchdog tick
  // would raise a second fatal error.
  KillTimer(kTimerId);
  m_window->ShowMessage(FatalStartupMessage(m_status.version[3]));
  PostClose();
}

void CVantexorDlg::OnClose() {
  KillTimer(kTimerId);
  m_startup->StopRetries();
  m_downloads->StopAtClose();  // a running download stops and records its progress
  // A box still open (this may run inside its loop) answers as cancelled, so
  // that the code that opened it returns to the loop that ends here.
  m_window->CancelDialogs();
  m_window->Hide();
  // Must come before the workers are stopped, since an HTTP worker carries this report.
  m_reporter->SendCloseReport();
  // Every worker stops at once when asked, unless the system holds it up
  // (a name look-up, opening a file): then the launcher ends without it.
  bool ended = m_http1->Stop(kCloseWorkerWaitMs);
  // Stop stands left of && so that it runs even when an earlier worker failed to end; the other
  // way round, a false value would skip the call.
  ended = m_http2->Stop(kCloseWorkerWaitMs) && ended;
  ended = m_extraction->StopAtClose(kCloseWorkerWaitMs) && ended;
  if (!ended) Trace("CVantexorDlg::OnClose: a worker has not ended; the launcher ends without it");
  m_updates->RelaunchAtClose();
  EndDialog(2);
}

void CVantexorDlg::OnLButtonDown(int32_t x, int32_t y) {
  if ((m_dwDragState & 1) == 0) {
    m_ptDragStartX = x;
    m_ptDragStartY = y;
    m_dwDragState |= 1;
    m_window->CaptureMouse();
  }
}

void CVantexorDlg::OnMouseMove(int32_t x, int32_t y) {
  if ((m_dwDragState & 1) != 0) {
    platform::Rect frame = m_window->Frame();
    // The start point is never updated during a drag, because moving the window puts the same spot
    // under the pointer again. Pressed at x 40 and now at 47, a frame at left 100 moves to 107,
    // where the pointer is back at 40.
    m_window->Move(frame.left + (x - m_ptDragStartX), frame.top + (y - m_ptDragStartY));
  } else if (m_status.config.close.Contains(x, y) || m_status.config.minimize.Contains(x, y)) {
    m_window->SetHandCursor();
  }
}

void CVantexorDlg::OnLButtonUp(int32_t x, int32_t y) {
  // A release without a press seen by this window is ignored.
  if ((m_dwDragState & 1) == 0) return;
  m_dwDragState &= ~1u;
  // The capture is given back before the state check, so a drag made before kReady does not keep
  // the mouse.
  m_window->ReleaseMouse();
  if (m_status.state < LauncherState::kReady) return;
  if (m_status.config.close.Contains(x, y)) {
    // Posted, so this mouse handler returns before OnClose starts taking things down.
    PostClose();
  } else if (m_status.config.minimize.Contains(x, y)) {
    PostTask([this] { m_window->Minimize(); });
  }
}
