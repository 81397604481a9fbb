#include "app/CVantexorApp.h"

#include "app/CommandLine.h"
#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "platform/uiloop.h"

bool CVantexorApp::InitInstance(const std::string& commandLineText) {
  CommandLine commandLine = ParseCommandLine(commandLineText);
  uint32_t selfUpdateFlag = 0;
  switch (commandLine.mode) {
    case CommandLine::Mode::kInvalid:
      return false;
    case CommandLine::Mode::kReplace:
      // The replacement step of a self-update: no console, no lock, no window.
      return false;
    case CommandLine::Mode::kCleanUp:
      selfUpdateFlag = 1;
      break;
    case CommandLine::Mode::kNormal:
      break;
  }

  if (ReadSettingsInt("APP", "CONSOLEWINDOW") != 0) OpenTraceConsole();

  if (!m_instanceLock.Create(false, 0, kInstanceLockName) || m_instanceLock.AlreadyExisted()) {
    return false;  // another launcher runs for this user: end silently
  }

  std::unique_ptr<platform::IWindow> window = m_createWindow();
  if (!window) {
    // No display to show the launcher on: end silently.
    m_instanceLock.Close();
    return false;
  }
  {
    auto dialog = std::make_unique<CVantexorDlg>(std::move(window));
    dialog->SetSelfUpdateFlag(selfUpdateFlag);
    CVantexorDlg* target = dialog.get();
    platform::OnTerminationSignal([target] { target->PostMessage(platform::WM_CLOSE); });
    dialog->DoModal();
    platform::OnTerminationSignal(nullptr);
  }  // the controller's members stop their threads here
  m_instanceLock.Close();
  return false;
}

int CVantexorApp::ExitInstance() {
  if (IsTraceOpen()) CloseTraceConsole();
  return 0;
}
