// The page commands of the registry, program launch, shortcuts, the start
// menu and opening an address: each handler calls its command in src/system
// and sends the answer as a page event.

#include "controller/SystemCommands.h"

#include "bridge/CCommandTable.h"
#include "controller/ControllerFaces.h"
#include "system/RegistryCommands.h"
#include "system/ShellCommands.h"

void RegisterSystemCommands(CCommandTable& commands, PageEvents& events) {
  // Registry commands answer with their own name as the event name.
  auto answer = [&events](const std::string& id, const char* event, const CommandAnswer& reply) {
    events.SendPageEvent(reply.result, id, event, reply.data);
  };
  commands.Register("appRegCreateKey", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegCreateKey", AppRegCreateKey(a.Param("PATH")));
  });
  commands.Register("appRegDeleteKey", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegDeleteKey", AppRegDeleteKey(a.Param("PATH")));
  });
  commands.Register("appRegGetChild", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegGetChild", AppRegGetChild(a.Param("PATH")));
  });
  commands.Register("appRegCreateValue", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegCreateValue",
           AppRegCreateValue(a.Param("PATH"), a.Param("NAME"), a.Param("TYPE"), a.Param("DATA")));
  });
  commands.Register("appRegDeleteValue", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegDeleteValue", AppRegDeleteValue(a.Param("PATH"), a.Param("NAME")));
  });
  commands.Register("appRegGetValue", [answer](const CommandArgs& a) {
    answer(a.Id(), "appRegGetValue", AppRegGetValue(a.Param("PATH"), a.Param("NAME")));
  });

  commands.Register("appExecute", [&events](const CommandArgs& a) {
    if (std::optional<std::string> result = AppExecute(a.Param("PATH")))
      events.SendPageEvent(*result, a.Id(), "appExecute", "");
  });
  commands.Register("appCreateShortCut", [&events](const CommandArgs& a) {
    events.SendPageEvent(AppCreateShortCut(a.Param("FILE"), a.Param("PATH"), a.Param("DESC")),
                         a.Id(), "appCreateShortCut", "");
  });
  commands.Register("appCreateStartMenu", [&events](const CommandArgs& a) {
    events.SendPageEvent(AppCreateStartMenu(a.Param("PATH")), a.Id(), "appCreateStartMenu", "");
  });
  // Nothing is answered, whatever the outcome.
  commands.Register("appOpenBrowser", [](const CommandArgs& a) { AppOpenBrowser(a.Param("URL")); });
}
