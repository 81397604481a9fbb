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
  EXPECT_EQ(table.Commands().size(), 26u);
}

TEST(CCommandTable, HandlerGetsIdAndEachListedParameterByName) {
  CCommandTable table;
  std::optional<CommandArgs> got;
  ASSERT_TRUE(table.Register("appRegCreateValue", [&](const CommandArgs& args) { got = args; }));
  EXPECT_TRUE(table.Dispatch(
      "appRegCreateValue", "9",
      From({{"DATA", "d"}, {"TYPE", "REG_SZ"}, {"EXTRA", "x"}, {"NAME", "n"}, {"PATH", "p"}})));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Id(), "9");
  EXPECT_EQ(got->Param("PATH"), "p");
  EXPECT_EQ(got->Param("NAME"), "n");
  EXPECT_EQ(got->Param("TYPE"), "REG_SZ");
  EXPECT_EQ(got->Param("DATA"), "d");
  // Only what the table lists reaches the handler.
  EXPECT_EQ(got->Count(), 4u);
  EXPECT_FALSE(got->Has("EXTRA"));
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
