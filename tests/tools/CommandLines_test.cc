// The command-line conventions of every tool, run as their users run them:
// --help and --version on standard output, both forms of a valued option,
// a refused option and a refused number as one line with a hint, and the
// exit statuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Text.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

// Text without a newline comes back whole, since substr with npos runs to the end, and empty text
// gives "". A command that prints nothing therefore matches an expected first line of "".
std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(ToolCommandLines, HelpVersionValuesAndRefusals) {
  TempDir dir;
  const std::string db = dir / "registry.db";
  const std::string missing = dir / "missing.xml";
  // Built from the same numbers the build passes in, so the expected --version line follows a
  // version change without an edit here.
  const std::string version = Format("%d.%d.%d.%d", VANTEXOR_VERSION_1, VANTEXOR_VERSION_2,
                                     VANTEXOR_VERSION_3, VANTEXOR_VERSION_4);
  struct Case {
    const char* what;
    const char* tool;
    const char* name;
    std::vector<std::string> args;
    int status;
    // Picks the stream whose first line is compared. It is false in each case with status 2, and
    // the one-line check at the end of the loop relies on that.
    bool onStandardOutput;
    std::string firstLine;  // a "..." end: the line begins so
  };
  std::vector<Case> cases;
  // Each path is paired with the name the tool must print of itself, so the expected text does not
  // depend on where the build put the program.
  const std::vector<std::pair<const char*, const char*>> tools = {
      {VANTEXOR_FETCH_TOOL, "vantexor-fetch"},
      {VANTEXOR_PUBLISH_TOOL, "vantexor-publish"},
      {VANTEXOR_REG_TOOL, "vantexor-reg"},
      {VANTEXOR_SIGNER_TOOL, "vantexor-update-signer"},
      {VANTEXOR_DEMO_PORTAL, "vantexor-demo-portal"}};
  for (const auto& [tool, name] : tools) {
    // A std::string, because joining a literal to a const char* with + would not compile.
    const std::string program = name;
    cases.push_back({"help", tool, name, {"--help"}, 0, true, "usage: " + program + " ..."});
    cases.push_back({"-h", tool, name, {"-h"}, 0, true, "usage: " + program + " ..."});
    cases.push_back({"version", tool, name, {"--version"}, 0, true, program + " " + version});
    // The extra operand "x" shows that the unknown option is what gets reported, not whatever
    // follows it.
    cases.push_back({"bad option",
                     tool,
                     name,
                     {"--bogus", "x"},
                     2,
                     false,
                     program + ": unknown option '--bogus'; try '" + program + " --help'"});
    cases.push_back({"short option",
                     tool,
                     name,
                     {"-q"},
                     2,
                     false,
                     program + ": unknown option '-q'; try '" + program + " --help'"});
  }
  // The source file does not exist, so the tool stops with status 3 just after its arguments were
  // accepted. This line therefore proves that an option was parsed, with no download needed:
  // "--workers=4" and "--workers 4" must both end here.
  const std::string fetchNoFile = "vantexor-fetch: " + missing + ": no such file";
  // Zero is just below the accepted range of 1 to 32. The list also tries 33, just above it, and
  // "+4", which is refused for its sign although 4 itself would do.
  const std::string workersRefused =
      "vantexor-fetch: bad value '0' for option '--workers' (a number from 1 to 32); try "
      "'vantexor-fetch --help'";
  // The refusal names 'extra' and not the option before it, which shows that the option's value
  // was accepted. The same line serves for "--port 0", "--port=0" and the empty value of
  // "--update-key=", and the portal exits instead of staying up to serve.
  const std::string portalExtra =
      "vantexor-demo-portal: unexpected argument 'extra'; try 'vantexor-demo-portal --help'";
  // Cases for a single tool. Their order matters for the registry ones: the "set" that stores "-5"
  // runs first, so both "check" cases look at a database that already holds a value. In "operand
  // after --", the text "--quiet" must be read as a file name, as the message that names it as
  // game information shows.
  const std::vector<Case> particular = {
      {"value after =",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--workers=4", missing, dir / "out"},
       3,
       false,
       fetchNoFile},
      {"value apart",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--workers", "4", missing, dir / "out"},
       3,
       false,
       fetchNoFile},
      {"options after operands",
       VANTEXOR_FETCH_TOOL,
       "",
       {missing, dir / "out", "--quiet"},
       3,
       false,
       fetchNoFile},
      {"number zero",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--workers=0", missing, dir / "out"},
       2,
       false,
       workersRefused},
      {"number too large",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--workers", "33", "a", "b"},
       2,
       false,
       "vantexor-fetch: bad value '33' for option '--workers' ..."},
      {"number with sign",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--workers=+4", "a", "b"},
       2,
       false,
       "vantexor-fetch: bad value '+4' for option '--workers' ..."},
      {"number missing",
       VANTEXOR_FETCH_TOOL,
       "",
       {"a", "b", "--workers"},
       2,
       false,
       "vantexor-fetch: option '--workers' needs a value; try 'vantexor-fetch --help'"},
      {"flag with value",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--quiet=yes", "a", "b"},
       2,
       false,
       "vantexor-fetch: option '--quiet' takes no value; try 'vantexor-fetch --help'"},
      {"operands missing",
       VANTEXOR_FETCH_TOOL,
       "",
       {"a"},
       2,
       false,
       "vantexor-fetch: a game information source and a folder are needed; try 'vantexor-fetch "
       "--help'"},
      {"operand after --",
       VANTEXOR_FETCH_TOOL,
       "",
       {"--", "--quiet", dir / "out"},
       3,
       false,
       "vantexor-fetch: game information --quiet: ..."},
      {"data like an option",
       VANTEXOR_REG_TOOL,
       "",
       {"--db", db, "set", "HKCU", "n", "REG_SZ", "-5"},
       0,
       true,
       ""},
      {"db after =", VANTEXOR_REG_TOOL, "", {"--db=" + db, "check"}, 0, true, db + ": ok"},
      {"db apart", VANTEXOR_REG_TOOL, "", {"--db", db, "check"}, 0, true, db + ": ok"},
      {"bad number",
       VANTEXOR_REG_TOOL,
       "",
       {"--db", db, "set", "HKCU", "n", "REG_DWORD", "12ab"},
       2,
       false,
       "vantexor-reg: not a REG_DWORD value: 12ab (a number from 0 to 4294967295, decimal or 0x "
       "hex)"},
      {"no command",
       VANTEXOR_SIGNER_TOOL,
       "",
       {},
       2,
       false,
       "vantexor-update-signer: a command is needed; try 'vantexor-update-signer --help'"},
      {"wrong count",
       VANTEXOR_SIGNER_TOOL,
       "",
       {"verify", "a"},
       2,
       false,
       "vantexor-update-signer: wrong number of arguments for 'verify'; try "
       "'vantexor-update-signer --help'"},
      {"port apart", VANTEXOR_DEMO_PORTAL, "", {"--port", "0", "extra"}, 2, false, portalExtra},
      {"port after =", VANTEXOR_DEMO_PORTAL, "", {"--port=0", "extra"}, 2, false, portalExtra},
      {"port too large",
       VANTEXOR_DEMO_PORTAL,
       "",
       {"--port=65536"},
       2,
       false,
       "vantexor-demo-portal: bad value '65536' for option '--port' (a number from 0 to 65535); "
       "try "
       "'vantexor-demo-portal --help'"},
      {"size with blank",
       VANTEXOR_DEMO_PORTAL,
       "",
       {"--large-size", " 5"},
       2,
       false,
       "vantexor-demo-portal: bad value ' 5' for option '--large-size' ..."},
      {"empty key allowed",
       VANTEXOR_DEMO_PORTAL,
       "",
       {"--update-key=", "extra"},
       2,
       false,
       portalExtra},
  };
  // Appended after the general cases and in their own order, which the registry cases need.
  cases.insert(cases.end(), particular.begin(), particular.end());

  // A new process runs for each case, one after the other, but all share the temporary folder, so
  // what one case writes there is seen by the later ones.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {c.tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess tool;
    // The environment is made from the temporary folder, which keeps the tools away from the real
    // user's folders. A failed start or wait ends the whole test, because without a finished
    // process there is no status or output to compare.
    ASSERT_TRUE(tool.Start(argv, UserFolderEnvironment(dir.Path())));
    ASSERT_TRUE(tool.Wait(30000)) << c.what << " " << c.tool;
    const std::string label = std::string(c.what) + ": " + c.tool;
    EXPECT_EQ(tool.ExitCode(), c.status) << label << "\n" << tool.Err();
    const std::string line = FirstLine(c.onStandardOutput ? tool.Out() : tool.Err());
    // The size test comes first because size() - 3 would wrap around for shorter text such as the
    // "" of the registry "set" case, and compare would then throw. A bare "..." is not taken as a
    // prefix either.
    if (c.firstLine.size() > 3 && c.firstLine.compare(c.firstLine.size() - 3, 3, "...") == 0) {
      // Both sides are cut to the length before the dots. "usage: vantexor-fetch ..." has 25
      // characters, so the first 22 are compared, including the blank after the name. A line
      // shorter than that stays whole and fails.
      EXPECT_EQ(line.substr(0, c.firstLine.size() - 3),
                c.firstLine.substr(0, c.firstLine.size() - 3))
          << label;
    } else {
      EXPECT_EQ(line, c.firstLine) << label;
    }
    // A refusal is one line and nothing on standard output.
    if (c.status == 2) {
      // The line was taken from standard error, so adding one newline must give back the entire
      // output. A second line, or a missing newline at the end, fails here.
      EXPECT_EQ(tool.Err(), line + "\n") << label;
      EXPECT_EQ(tool.Out(), "") << label;
    }
  }
}

}  // namespace
