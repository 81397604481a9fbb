// The commands and page events of docs/page-protocol.md against the
// launcher's command table and the events its code sends.

#include <map>

#include "DocTables.h"
#include "bridge/CCommandTable.h"

using namespace doctables;

namespace {

constexpr const char* kProtocol = "page-protocol.md";

// Command name to the parameters its row lists after ID, in order.
std::map<std::string, std::vector<std::string>> DocumentedCommands() {
  std::map<std::string, std::vector<std::string>> commands;
  for (const auto& row : Table(kProtocol, "commands")) {
    if (row.size() < 2) {
      ADD_FAILURE() << "a row of the command table has fewer than two cells";
      continue;
    }
    std::vector<std::string> names = Backticked(row[0]);
    std::vector<std::string> params = Backticked(row[1]);
    EXPECT_EQ(names.size(), 1u) << "command cell: " << row[0];
    if (names.empty()) continue;
    EXPECT_TRUE(!params.empty() && params[0] == "ID")
        << names[0] << ": the parameters cell begins with `ID`";
    if (!params.empty() && params[0] == "ID") params.erase(params.begin());
    EXPECT_TRUE(commands.emplace(names[0], params).second) << names[0] << " documented twice";
  }
  return commands;
}

}  // namespace

TEST(CommandReference, TheDocumentedCommandsAreTheLaunchersWithTheirParameters) {
  const auto documented = DocumentedCommands();
  const CCommandTable table;
  for (const CCommandTable::Command& command : table.Commands()) {
    auto it = documented.find(command.name);
    if (it == documented.end()) {
      ADD_FAILURE() << "command " << command.name << " has no row in docs/" << kProtocol;
      continue;
    }
    EXPECT_EQ(it->second, command.params)
        << "the required parameters of " << command.name << " in docs/" << kProtocol;
  }
  for (const auto& [name, params] : documented) {
    bool known = false;
    for (const CCommandTable::Command& command : table.Commands()) known |= command.name == name;
    EXPECT_TRUE(known) << "docs/" << kProtocol << " documents " << name
                       << ", which the launcher does not know";
  }
}

TEST(CommandReference, EveryPageEventTheLauncherSendsIsDocumented) {
  std::set<std::string> documented;
  for (const auto& row : Table(kProtocol, "events")) {
    for (const std::string& name : Backticked(row.at(0))) documented.insert(name);
  }
  // The event name is the third argument of every page event.
  ExpectDocumented(ScanSources(R"re(SendPageEvent\(\s*[^,;]*,\s*[^,;]*,\s*"(\w+)")re"), documented,
                   "page event", kProtocol);
}
