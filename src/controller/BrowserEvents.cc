// The browser's before-navigate: the app command dispatcher.

#include "base/Settings.h"
#include "base/Trace.h"
#include "bridge/CommandDispatch.h"
#include "bridge/CommandSource.h"
#include "controller/CVantexorDlg.h"

void CVantexorDlg::IFromExplorer2_OnBeforeNavigate2(CExplorer2* browser, const std::string& url,
                                                    const std::string& source, bool& cancel) {
  cancel = false;
  if (browser == nullptr || !IsCommandUrl(url, m_strCmdPage)) return;
  // Commands come only from the portal's own documents: a page of another
  // site, shown in the view or in one of its frames, must not start
  // programs or write settings. Its command goes nowhere either.
  std::optional<std::string> refused =
      RefusedCommandHost(browser->GetLocationURL(), source, m_strLauncherUrl, GetAppServer());
  if (refused) {
    Trace("CVantexorDlg::IFromExplorer2_OnBeforeNavigate2 refused from %s", refused->c_str());
    cancel = true;
    return;
  }
  if (!DispatchCommandUrl(url, m_strCmdPage, m_commands)) return;
  cancel = true;
  PostMessage(WM_VANTEXOR, UM_RESET_CURSOR, 0);
}
