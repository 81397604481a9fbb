#include "controller/CVantexorDlg.h"

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/FatalMessages.h"
#include "controller/LauncherIcon.h"
#include "controller/StartupTiming.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "system/CCreateProcess.h"
#include "system/DownloadFolder.h"

CVantexorDlg::CVantexorDlg(std::unique_ptr<platform::IWindow> window)
    : m_window(std::move(window)),
      m_hIcon(LoadLauncherIcon()),
      m_ctrlWeb(m_window->Browser()),
      m_msgTarget([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        OnMessage(message, wParam, lParam);
      }) {
  m_window->SetEventSink(this);
  RegisterWindowCommands();
  RegisterDownloadCommands();
  RegisterFolderCommands();
  RegisterExtractionCommands();
  RegisterSystemCommands();
  RegisterGameToolCommands();
  RegisterNotifyCommands();
}

CVantexorDlg::~CVantexorDlg() {
  KillTimer1();
  m_ctrlWeb.SetEventTarget(nullptr);
  m_window->SetEventSink(nullptr);
}

int CVantexorDlg::DoModal() {
  if (!OnInitDialog()) return -1;
  if (!m_bEnded) {
    m_window->Show();
    m_modalLoop.Run();
  }
  return m_nDialogResult;
}

void CVantexorDlg::EndDialog(int result) {
  m_nDialogResult = result;
  m_bEnded = true;
  if (m_modalLoop.IsRunning()) m_modalLoop.Quit();
}

bool CVantexorDlg::OnInitDialog() {
  // One list serves as the big and the small icon: the window system picks
  // the size it shows.
  m_window->SetIcon(m_hIcon);
  std::string exe = platform::ExecutablePath();
  if (exe.size() > 256) exe.clear();  // the path buffer holds 256 characters
  GetFileVersionNumbers(exe, m_version);
  m_dwStartTime = platform::TickCount();
  Trace("CVantexorDlg::OnInitDialog()");

  ApplyScriptErrorSetting(ReadSettingsInt("APP", "SHOWSCRIPTERROR") != 0);
  m_ctrlWeb.SetEventTarget(this);

  PostMessage(WM_VANTEXOR, UM_STARTUP_STEP, 100);
  m_nState = LauncherState::kStartPage;
  ApplyStartupPicture();
  std::string storedFolder;
  if (LoadDownloadPath(storedFolder)) m_strDownloadFolder = storedFolder;
  m_window->SetTitle("Vantexor");
  m_clHttp1.Start(this);
  m_clHttp2.Start(this);

  m_nTimerId = m_msgTarget.SetTimer(kTimerId, WatchdogPeriodMs());
  ReportError(0);
  return true;
}

void CVantexorDlg::ApplyScriptErrorSetting(bool show) {
  m_bScriptError = show ? 1 : 0;
  m_ctrlWeb.SetSilent(!show);
  if (show) {
    m_ctrlWeb.SetScriptErrorHandler([this](const std::string& message, const std::string& source,
                                           int line) { OnPageScriptError(message, source, line); });
  } else {
    m_ctrlWeb.SetScriptErrorHandler(nullptr);
  }
}

void CVantexorDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_VANTEXOR:
      OnMessageUser(wParam, lParam);
      break;
    case platform::kWmTimer:
      OnTimer(static_cast<uint32_t>(wParam));
      break;
    case platform::kWmClose:
      if (!m_bEnded) OnClose();
      break;
    case platform::kWmSysCommand:
      if (wParam == SC_MINIMIZE) m_window->Minimize();
      if (wParam == SC_RESTORE) m_window->Restore();
      break;
    default:
      break;
  }
}

intptr_t CVantexorDlg::OnMessageUser(uintptr_t wParam, intptr_t lParam) {
  switch (wParam) {
    case UM_HTTP1_DONE:
      OnHttp1Done();
      break;
    case UM_STARTUP_STEP:
      OnStartupStep(lParam);
      break;
    case UM_RESET_CURSOR:
      OnResetCursor();
      break;
    case UM_HTTP2_DONE:
      OnHttp2Done();
      break;
    case UM_EXTRACT_PROGRESS:
      OnExtractProgress();
      break;
    case UM_EXTRACT_STATE:
      OnExtractState(lParam);
      break;
    case UM_SCRIPT_ERROR:
      ShowScriptError();
      break;
    case UM_EXTRACT_RESUME:
      OnExtractResume();
      break;
    default:
      break;
  }
  return 0;
}

void CVantexorDlg::OnResetCursor() {
  m_window->SetHandCursor();
}

void CVantexorDlg::SendPageEvent(const std::string& result, const std::string& id,
                                 const std::string& event, const std::string& data) {
  m_clWebPage.CallScriptFunction(m_strJsHandler, result, id, event, data);
}

void CVantexorDlg::KillTimer1() {
  if (m_nTimerId != 0) {
    m_msgTarget.KillTimer(kTimerId);
    m_nTimerId = 0;
  }
}

void CVantexorDlg::OnTimer(uint32_t timerId) {
  if (timerId == kExtractWaitTimerId) {
    OnExtractWaitTimer();
    return;
  }
  if (timerId != m_nTimerId || m_nTimerId == 0) return;
  if (DownloadIsSetUp()) {
    SendDownloadProgress(true);
    return;
  }
  // Still the start-up watchdog: the start-up has not finished in time.
  FatalStartupError(kReportStartupWatchdog);
}

void CVantexorDlg::FatalStartupError(uint32_t code) {
  m_bStartupFailed = true;
  if (m_nFatalError == 0) m_nFatalError = code;
  // Whoever reads the trace (or starts the launcher from a terminal) learns
  // which portal was tried, and why that one.
  Trace("CVantexorDlg::FatalStartupError %u: portal %s, from %s", code, GetAppServer().c_str(),
        AppServerOrigin().c_str());
  ReportError(code);
  KillTimer1();
  m_window->ShowMessage(FatalStartupMessage(m_version[3]));
  PostMessage(platform::kWmClose);
}

void CVantexorDlg::OnClose() {
  KillTimer1();
  m_clMultiDownloader.Reset();  // a running download stops and records its progress
  // A box still open (this may run inside its loop) answers as cancelled, so
  // that the code that opened it returns to the loop that ends here.
  m_window->CancelDialogs();
  m_window->Hide();
  SendCloseReport();
  // Every worker stops at once when asked, unless the system holds it up
  // (a name look-up, opening a file): then the launcher ends without it.
  bool ended = m_clHttp1.Stop(kCloseWorkerWaitMs);
  ended = m_clHttp2.Stop(kCloseWorkerWaitMs) && ended;
  m_msgTarget.KillTimer(kExtractWaitTimerId);
  m_pendingExtract.reset();
  m_extrZip.RequestStop();
  ended = m_extrZip.Stop(kCloseWorkerWaitMs) && ended;
  if (!ended) Trace("CVantexorDlg::OnClose: a worker has not ended; the launcher ends without it");
  if (!m_strRelaunch.empty() && !m_bRelaunchStarted) {
    // The new launcher takes over; it is never waited for.
    CCreateProcess relaunch;
    relaunch.Init(m_strRelaunch, 0);
  }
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
    m_window->Move(frame.left + (x - m_ptDragStartX), frame.top + (y - m_ptDragStartY));
  } else if (m_rcClose.Contains(x, y) || m_rcMinimize.Contains(x, y)) {
    m_window->SetHandCursor();
  }
}

void CVantexorDlg::OnLButtonUp(int32_t x, int32_t y) {
  if ((m_dwDragState & 1) == 0) return;
  m_dwDragState &= ~1u;
  m_window->ReleaseMouse();
  if (m_nState < LauncherState::kReady) return;
  if (m_rcClose.Contains(x, y)) {
    PostMessage(platform::kWmClose);
  } else if (m_rcMinimize.Contains(x, y)) {
    PostMessage(platform::kWmSysCommand, SC_MINIMIZE);
  }
}
