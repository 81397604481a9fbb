#pragma once
// The page's command table: every command name with the parameters it
// requires, in table order. Handlers are registered by the parts that own
// them; a command without a handler counts as not in the table. Dispatch
// collects the parameters in their listed order and calls the handler with
// the command's ID first and then those values.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCommandTable {
 public:
  using Handler = std::function<void(const std::vector<std::string>& args)>;
  using ParamLookup = std::function<std::optional<std::string>(const std::string& name)>;

  struct Command {
    std::string name;
    std::vector<std::string> params;  // besides CMD and ID
    Handler handler;
  };

  CCommandTable();

  // False when `name` is not a command of the table.
  bool Register(std::string_view name, Handler handler);
  // True when a handler ran. Names compare exactly; a missing parameter
  // means nothing runs.
  bool Dispatch(const std::string& cmd, const std::string& id, const ParamLookup& param) const;
  const std::vector<Command>& Commands() const { return m_commands; }

 private:
  std::vector<Command> m_commands;
};
