#include "bridge/CCommandTable.h"

#include <cassert>

void CommandArgs::Add(std::string name, std::string value) {
  m_params.emplace_back(std::move(name), std::move(value));
}

const std::string* CommandArgs::Find(std::string_view name) const {
  for (const auto& [listed, value] : m_params) {
    if (listed == name) return &value;
  }
  return nullptr;
}

const std::string& CommandArgs::Param(std::string_view name) const {
  if (const std::string* value = Find(name)) return *value;
  assert(!"a handler asked for a parameter its command does not list");
  static const std::string kNone;
  return kNone;
}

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
          // The launcher's own, beyond the portal's original set.
          {"getDiskSpace", {}, nullptr},
          {"downloadVerify", {"GID"}, nullptr},
          {"downloadRemove", {"GID"}, nullptr},
          {"appNotify", {"TITLE", "TEXT"}, nullptr},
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
    CommandArgs args(id);
    for (const std::string& name : command.params) {
      std::optional<std::string> value = param(name);
      if (!value) return false;
      args.Add(name, std::move(*value));
    }
    command.handler(args);
    return true;
  }
  return false;
}
