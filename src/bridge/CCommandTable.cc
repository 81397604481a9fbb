#include "bridge/CCommandTable.h"

CCommandTable::CCommandTable()
    : m_commands({
          {"getVersion", {}, nullptr},
          {"getUserFile", {}, nullptr},
          {"getFolder", {}, nullptr},
          {"getStatus", {}, nullptr},
          {"changeFolder", {}, nullptr},
          {"downloadStart", {"GID", "INIT"}, nullptr},
          {"downloadStop", {"GID"}, nullptr},
          {"appExecute", {"PATH"}, nullptr},
          {"appClose", {}, nullptr},
          {"appMinimize", {}, nullptr},
          {"appActive", {}, nullptr},
          {"appFlash", {}, nullptr},
          {"appExtractFile", {"FILE", "PATH"}, nullptr},
          {"appRegCreateKey", {"PATH"}, nullptr},
          {"appRegDeleteKey", {"PATH"}, nullptr},
          {"appRegGetChild", {"PATH"}, nullptr},
          {"appRegCreateValue", {"PATH", "NAME", "TYPE", "DATA"}, nullptr},
          {"appRegDeleteValue", {"PATH", "NAME"}, nullptr},
          {"appRegGetValue", {"PATH", "NAME"}, nullptr},
          {"appCreateShortCut", {"FILE", "PATH", "DESC"}, nullptr},
          {"appCreateStartMenu", {"PATH"}, nullptr},
          {"appOpenBrowser", {"URL"}, nullptr},
      }) {}

bool CCommandTable::Register(std::string_view name, Handler handler) {
  for (Command& command : m_commands) {
    if (command.name == name) {
      command.handler = std::move(handler);
      return true;
    }
  }
  return false;
}

bool CCommandTable::Dispatch(const std::string& cmd, const std::string& id,
                             const ParamLookup& param) const {
  for (const Command& command : m_commands) {
    if (command.name != cmd) continue;
    if (!command.handler) return false;
    std::vector<std::string> args{id};
    for (const std::string& name : command.params) {
      std::optional<std::string> value = param(name);
      if (!value) return false;
      args.push_back(std::move(*value));
    }
    command.handler(args);
    return true;
  }
  return false;
}
