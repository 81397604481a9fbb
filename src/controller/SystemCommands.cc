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
  m_commands.Register("appRegCreateKey", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegCreateKey", AppRegCreateKey(a.Param("PATH")));
  });
  m_commands.Register("appRegDeleteKey", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegDeleteKey", AppRegDeleteKey(a.Param("PATH")));
  });
  m_commands.Register("appRegGetChild", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegGetChild", AppRegGetChild(a.Param("PATH")));
  });
  m_commands.Register("appRegCreateValue", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegCreateValue",
           AppRegCreateValue(a.Param("PATH"), a.Param("NAME"), a.Param("TYPE"), a.Param("DATA")));
  });
  m_commands.Register("appRegDeleteValue", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegDeleteValue", AppRegDeleteValue(a.Param("PATH"), a.Param("NAME")));
  });
  m_commands.Register("appRegGetValue", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegGetValue", AppRegGetValue(a.Param("PATH"), a.Param("NAME")));
  });

  m_commands.Register("appExecute", [this](const CommandArgs& a) {
    if (std::optional<std::string> result = AppExecute(a.Param("PATH")))
      SendPageEvent(*result, a.Id(), "appExecute", "");
  });
  m_commands.Register("appCreateShortCut", [this](const CommandArgs& a) {
    SendPageEvent(AppCreateShortCut(a.Param("FILE"), a.Param("PATH"), a.Param("DESC")), a.Id(),
                  "appCreateShortCut", "");
  });
  m_commands.Register("appCreateStartMenu", [this](const CommandArgs& a) {
    SendPageEvent(AppCreateStartMenu(a.Param("PATH")), a.Id(), "appCreateStartMenu", "");
  });
  // Nothing is answered, whatever the outcome.
  m_commands.Register("appOpenBrowser",
                      [](const CommandArgs& a) { AppOpenBrowser(a.Param("URL")); });
}
