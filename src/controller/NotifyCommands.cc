// The page command appNotify: a desktop notification; clicking it brings
// the launcher forward, as appActive does.

#include "base/AppId.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "platform/notify.h"

void CVantexorDlg::RegisterNotifyCommands() {
  m_commands.Register("appNotify", [this](const CommandArgs& args) {
    if (!m_pNotifier) {
      m_pNotifier = std::make_unique<platform::DesktopNotifier>(kAppId, [this] {
        Trace("CVantexorDlg appNotify clicked");
        BringForwardIfShown();
      });
    }
    std::string id = args.Id();
    m_pNotifier->Show(
        args.Param("TITLE"), args.Param("TEXT"),
        [this, id](platform::DesktopNotifier::Result result, const std::string& detail) {
          Trace("CVantexorDlg appNotify %d %s", static_cast<int>(result), detail.c_str());
          // 1: no session bus; 2: no notification service on it.
          const char* code = result == platform::DesktopNotifier::Result::kShown   ? "0"
                             : result == platform::DesktopNotifier::Result::kNoBus ? "1"
                                                                                   : "2";
          SendPageEvent(code, id, "appNotify", "");
        });
  });
}
