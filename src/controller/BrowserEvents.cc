// The browser's events: before-navigate is the app command dispatcher; the
// documents and the page's process go to the start-up.

#include "base/Settings.h"
#include "base/Trace.h"
#include "bridge/CExplorer2.h"
#include "bridge/CommandDispatch.h"
#include "bridge/CommandSource.h"
#include "bridge/PortalHost.h"
#include "controller/CVantexorDlg.h"
#include "controller/StartupSequence.h"

void CVantexorDlg::IFromExplorer2_OnBeforeNavigate2(CExplorer2* browser, const std::string& url,
                                                    const std::string& source, bool& cancel) {
  cancel = false;
  if (browser == nullptr || !IsCommandUrl(url, m_status.config.appCommandUrl)) return;
  // Commands come only from the portal's own documents: a page of another
  // site, shown in the view or in one of its frames, must not start
  // programs or write settings. Its command goes nowhere either.
  std::optional<std::string> refused = RefusedCommandHost(
      browser->GetLocationURL(), source, m_status.config.launcherUrl, GetAppServer());
  if (refused) {
    Trace("CVantexorDlg::IFromExplorer2_OnBeforeNavigate2 refused from %s", refused->c_str());
    cancel = true;
    return;
  }
  if (!DispatchCommandUrl(url, m_status.config.appCommandUrl, m_commands)) return;
  cancel = true;
  PostTask([this] { m_window->SetHandCursor(); });
}

void CVantexorDlg::IFromExplorer2_OnBeforeRedirect(CExplorer2*, const std::string& url,
                                                   bool& cancel) {
  // A server (the portal's own, or one it sends a frame to) cannot turn an
  // ordinary navigation into a command; its address, parameters and all,
  // goes to no server either.
  if (!IsCommandUrl(url, m_status.config.appCommandUrl)) return;
  Trace("CVantexorDlg::IFromExplorer2_OnBeforeNavigate2 refused a redirect to a command");
  cancel = true;
}

void CVantexorDlg::IFromExplorer2_OnBeforeTopLevelDocument(CExplorer2*, const std::string& url,
                                                           const std::string& source,
                                                           bool byLauncher, bool& cancel) {
  if (byLauncher || IsPortalDocument(url, m_status.config.launcherUrl, GetAppServer()) ||
      IsPortalDocument(source, m_status.config.launcherUrl, GetAppServer())) {
    return;
  }
  std::string from = source == platform::kSandboxedSource ? source : UrlHost(source);
  Trace("CVantexorDlg::IFromExplorer2_OnBeforeNavigate2 refused top-level %s from %s",
        UrlHost(url).c_str(), from.empty() ? "(none)" : from.c_str());
  cancel = true;
}

void CVantexorDlg::IFromExplorer2_OnDocumentComplete(CExplorer2* browser, uintptr_t document,
                                                     const std::string& url) {
  m_startup->OnDocumentComplete(browser, document, url);
}

void CVantexorDlg::IFromExplorer2_OnPageProcessEnded(CExplorer2*, platform::PageProcessEnd reason) {
  m_startup->OnPageProcessEnded(reason);
}
