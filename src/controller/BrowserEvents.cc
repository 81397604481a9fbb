// The browser's before-navigate: the app command dispatcher.

#include "base/Settings.h"
#include "base/Trace.h"
#include "bridge/CommandDispatch.h"
#include "bridge/PortalHost.h"
#include "controller/CVantexorDlg.h"

void CVantexorDlg::IFromExplorer2_OnBeforeNavigate2(CExplorer2* browser, const std::string& url,
                                                    bool& cancel) {
  cancel = false;
  if (browser == nullptr || !IsCommandUrl(url, m_strCmdPage)) return;
  // Commands come only from the portal's own documents: a page of another
  // site shown in the view must not start programs or write settings.
  std::string document = browser->GetLocationURL();
  if (!IsPortalDocument(document, m_strLauncherUrl, GetAppServer())) {
    Trace("CVantexorDlg::IFromExplorer2_OnBeforeNavigate2 refused from %s",
          UrlHost(document).c_str());
    return;
  }
  if (!DispatchCommandUrl(url, m_strCmdPage, m_commands)) return;
  cancel = true;
  PostMessage(WM_VANTEXOR, UM_RESET_CURSOR, 0);
}
