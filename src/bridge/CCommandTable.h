#pragma once
// The page's command table: every command name with the names of the
// parameters it requires, in table order. Handlers are registered by the
// parts that own them; a command without a handler counts as not in the
// table. Dispatch looks up each listed parameter and hands the handler the
// command's ID and those values, each asked for by its name.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What one dispatched command was given: its ID and the value of every
// parameter its table entry lists.
class CommandArgs {
 public:
  explicit CommandArgs(std::string id) : m_strId(std::move(id)) {}

  void Add(std::string name, std::string value);
  const std::string& Id() const { return m_strId; }
  // The value of the listed parameter `name`. A name the command does not
  // list is the handler's mistake: it gives an empty text (and stops a
  // debug build).
  const std::string& Param(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  size_t Count() const { return m_params.size(); }

 private:
  const std::string* Find(std::string_view name) const;

  std::string m_strId;
  std::vector<std::pair<std::string, std::string>> m_params;
};

class CCommandTable {
 public:
  using Handler = std::function<void(const CommandArgs& args)>;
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
