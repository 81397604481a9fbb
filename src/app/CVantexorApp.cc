#include "app/CVantexorApp.h"

#include <cstdio>

#include "app/CommandLine.h"
#include "app/SelfUpdate.h"
#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "http/HttpProxy.h"
#include "http/TrustAnchor.h"
#include "platform/browser.h"
#include "platform/instance_door.h"
#include "platform/uiloop.h"

namespace {

// The browser trusts and proxies as the HTTP client does.
platform::BrowserNetwork BrowserNetworkSettings() {
  platform::BrowserNetwork network;
  network.caFile = TrustAnchorFile();
  network.httpProxy = ProxyEnvironment("http_proxy", "HTTP_PROXY");
  network.httpsProxy = ProxyEnvironment("https_proxy", "HTTPS_PROXY");
  network.noProxy = ProxyEnvironment("no_proxy", "NO_PROXY");
  return network;
}

}  // namespace

bool CVantexorApp::InitInstance(const std::string& commandLineText) {
  CommandLine commandLine = ParseCommandLine(commandLineText);
  uint32_t selfUpdateFlag = 0;
  switch (commandLine.mode) {
    case CommandLine::Mode::kInvalid:
      return false;
    case CommandLine::Mode::kReplace:
      // The replacement step of a self-update: no console, no lock, no window.
      RunReplacementStep(commandLine.path);
      return false;
    case CommandLine::Mode::kCleanUp:
      RunCleanUpStep(commandLine.path);
      selfUpdateFlag = 1;
      break;
    case CommandLine::Mode::kNormal:
      break;
  }

  if (ReadSettingsInt("APP", "CONSOLEWINDOW") != 0) OpenTraceConsole();
  // Only a settings file can open the console, so the line names one.
  Trace("CVantexorApp::InitInstance settings %s", GetSettingsPath().c_str());

  // The signal handler comes before the lock: a SIGTERM from the moment the
  // lock is held, also while the window is being built, closes the launcher
  // through its closing sequence once the dialog's loop runs.
  CVantexorDlg* target = nullptr;
  bool terminated = false;
  platform::OnTerminationSignal([&target, &terminated] {
    if (target != nullptr) {
      target->PostClose();
    } else {
      terminated = true;
    }
  });
  if (!m_instanceLock.Create(false, 0, kInstanceLockName) || m_instanceLock.AlreadyExisted()) {
    platform::OnTerminationSignal(nullptr);
    // Another launcher runs for this user: it is asked to come forward,
    // and this one ends silently.
    if (m_instanceLock.AlreadyExisted()) platform::InstanceDoor::Knock(kInstanceLockName);
    return false;
  }
  // Before the network settings, which make the browser's context.
  int pageMemory = ReadSettingsInt("APP", "PAGEMEMORYLIMIT", kDefaultPageMemoryLimitMb);
  platform::SetBrowserMemoryLimit(
      static_cast<uint32_t>(pageMemory < 0 ? kDefaultPageMemoryLimitMb : pageMemory));
  platform::SetBrowserNetwork(BrowserNetworkSettings());
  std::unique_ptr<platform::IWindow> window = m_createWindow();
  if (window) {
    auto dialog = std::make_unique<CVantexorDlg>(std::move(window));
    dialog->SetSelfUpdateFlag(selfUpdateFlag);
    target = dialog.get();
    if (terminated) dialog->PostClose();
    // A later start of this user brings this launcher forward.
    platform::InstanceDoor door;
    door.Open(kInstanceLockName, [&target] {
      if (target != nullptr) target->BringForwardIfShown();
    });
    dialog->DoModal();
    door.Close();
    target = nullptr;
    if (uint32_t code = dialog->FatalErrorCode(); code != 0) {
      // The message box says only that the portal is out of reach; a
      // terminal, a log or a script learns what was tried.
      std::fprintf(stderr,
                   "vantexor: the start-up failed (error %u) with the portal at %s, from %s\n",
                   code, GetAppServer().c_str(), AppServerOrigin().c_str());
      m_nExitCode = kStartupFailedExitCode;
    }
    // A worker still held up by the system would use the controller after
    // it is gone: the controller is left to the process's end instead.
    if (!dialog->CanBeDestroyed()) (void)dialog.release();
  } else {
    // Nothing to show the launcher on: the player who started it from a
    // terminal learns why it did not appear.
    std::fputs(
        "vantexor: cannot open the display (is DISPLAY set?); the launcher needs a "
        "graphical desktop\n",
        stderr);
    m_nExitCode = 1;
  }  // the controller's members stop their threads here
  platform::OnTerminationSignal(nullptr);
  m_instanceLock.Close();
  return false;
}

int CVantexorApp::ExitInstance() {
  if (IsTraceOpen()) CloseTraceConsole();
  return m_nExitCode;
}
