// The page commands of the registry, program launch, shortcuts, the start
// menu and opening an address: each handler calls its command in src/system
// and sends the answer as a page event.

#include "controller/CVantexorDlg.h"
#include "system/RegistryCommands.h"
#include "system/ShellCommands.h"

void CVantexorDlg::RegisterSystemCommands() {
  // Registry commands answer with their own name as the event name.
  auto answer = [this](const std::string& id, const char* event, const CommandAnswer& reply) {
    SendPageEvent(reply.result, id, event, reply.data);
  };
  using Args = std::vector<std::string>;
  m_commands.Register("appRegCreateKey", [answer](const Args& a) {
    answer(a[0], "appRegCreateKey", AppRegCreateKey(a[1]));
  });
  m_commands.Register("appRegDeleteKey", [answer](const Args& a) {
    answer(a[0], "appRegDeleteKey", AppRegDeleteKey(a[1]));
  });
  m_commands.Register("appRegGetChild", [answer](const Args& a) {
    answer(a[0], "appRegGetChild", AppRegGetChild(a[1]));
  });
  m_commands.Register("appRegCreateValue", [answer](const Args& a) {
    answer(a[0], "appRegCreateValue", AppRegCreateValue(a[1], a[2], a[3], a[4]));
  });
  m_commands.Register("appRegDeleteValue", [answer](const Args& a) {
    answer(a[0], "appRegDeleteValue", AppRegDeleteValue(a[1], a[2]));
  });
  m_commands.Register("appRegGetValue", [answer](const Args& a) {
    answer(a[0], "appRegGetValue", AppRegGetValue(a[1], a[2]));
  });

  m_commands.Register("appExecute", [this](const Args& a) {
    if (std::optional<std::string> result = AppExecute(a[1]))
      SendPageEvent(*result, a[0], "appExecute", "");
  });
  m_commands.Register("appCreateShortCut", [this](const Args& a) {
    SendPageEvent(AppCreateShortCut(a[1], a[2], a[3]), a[0], "appCreateShortCut", "");
  });
  m_commands.Register("appCreateStartMenu", [this](const Args& a) {
    SendPageEvent(AppCreateStartMenu(a[1]), a[0], "appCreateStartMenu", "");
  });
  // Nothing is answered, whatever the outcome.
  m_commands.Register("appOpenBrowser", [](const Args& a) { AppOpenBrowser(a[1]); });
}
