/*
 * Checks the launcher's command line in two steps: a table of whole lines, each with the mode and
 * path it must give, and the joining of argv into one such line.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Mode = CommandLine::Mode;

TEST(CommandLine, Forms) {
  struct Case {
    const char* text;
    Mode mode;
    const char* path;
  } cases[] = {
      {"", Mode::kNormal, ""},
      {"-v1 /tmp/a", Mode::kReplace, "/tmp/a"},
      {"-v2 /tmp/a", Mode::kCleanUp, "/tmp/a"},
      {"-v1 /home/x/My Games/vantexor", Mode::kReplace, "/home/x/My Games/vantexor"},
      {"-v2  two blanks", Mode::kCleanUp, " two blanks"},
      {"-x", Mode::kInvalid, ""},
      {"-V1 /tmp/a", Mode::kInvalid, ""},
      {"-v1/tmp/a", Mode::kInvalid, ""},
      {"-v1", Mode::kInvalid, ""},
      {"-v1 ", Mode::kInvalid, ""},
      {"/tmp/a", Mode::kInvalid, ""},
      {"-v3 /tmp/a", Mode::kInvalid, ""},
  };
  // One blank ends the option and the rest is the path as it stands, so "-v2  two blanks" keeps
  // its second blank.
  for (const Case& c : cases) {
    CommandLine parsed = ParseCommandLine(c.text);
    EXPECT_EQ(parsed.mode, c.mode) << '"' << c.text << '"';
    EXPECT_EQ(parsed.path, c.path) << '"' << c.text << '"';
  }
}

TEST(CommandLine, ArgumentsJoinedWithSingleBlanks) {
  char a0[] = "vantexor", a1[] = "-v1", a2[] = "/tmp/My", a3[] = "Games";
  char* argv[] = {a0, a1, a2, a3};
  // A path split at its blank comes back whole; with the program name alone the line is empty.
  EXPECT_EQ(JoinArguments(4, argv), "-v1 /tmp/My Games");
  EXPECT_EQ(JoinArguments(1, argv), "");
}

}  // namespace
