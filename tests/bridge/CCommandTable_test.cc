/*
 * Checks the table that maps a command name to a handler. A handler is registered under a name the
 * table knows; Dispatch then fetches that command's parameters through a lookup function and
 * passes them on as a list.
 */
#include "bridge/CCommandTable.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Builds a parameter lookup from a map. The lambda holds its own copy, so it stays usable after
// the argument is gone.
CCommandTable::ParamLookup From(std::map<std::string, std::string> params) {
  return [params](const std::string& name) -> std::optional<std::string> {
    auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CCommandTable, UnregisteredAndUnknownCommandsAreNotHandled) {
  CCommandTable table;
  EXPECT_FALSE(table.Dispatch("getVersion", "1", From({})));
  EXPECT_FALSE(table.Register("noSuchCommand", [](auto&) {}));
  // The known names are fixed: the count is 22 although no handler was registered.
  EXPECT_EQ(table.Commands().size(), 22u);
}

TEST(CCommandTable, HandlerGetsIdThenParamsInListedOrder) {
  CCommandTable table;
  std::vector<std::string> got;
  ASSERT_TRUE(table.Register("appRegCreateValue", [&](const auto& args) { got = args; }));
  EXPECT_TRUE(
      table.Dispatch("appRegCreateValue", "9",
                     From({{"DATA", "d"}, {"TYPE", "REG_SZ"}, {"NAME", "n"}, {"PATH", "p"}})));
  // The map would yield DATA, NAME, PATH, TYPE; the handler gets PATH, NAME, TYPE, DATA, so the
  // order comes from the table and not from the caller.
  EXPECT_EQ(got, (std::vector<std::string>{"9", "p", "n", "REG_SZ", "d"}));
}

TEST(CCommandTable, MissingParameterOrWrongCaseRunsNothing) {
  CCommandTable table;
  int calls = 0;
  table.Register("downloadStart", [&](const auto&) { ++calls; });
  EXPECT_FALSE(table.Dispatch("downloadStart", "1", From({{"GID", "g"}})));
  EXPECT_FALSE(table.Dispatch("DownloadStart", "1", From({{"GID", "g"}, {"INIT", "1"}})));
  EXPECT_TRUE(table.Dispatch("downloadStart", "1", From({{"GID", "g"}, {"INIT", "1"}})));
  // The missing INIT and the capital D were both refused before the handler ran, leaving the one
  // complete call.
  EXPECT_EQ(calls, 1);
}

}  // namespace
