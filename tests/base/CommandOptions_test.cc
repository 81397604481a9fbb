// The option parser every tool shares.

#include "base/CommandOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandOptions, FormsOperandsAndRefusals) {
  struct Case {
    std::vector<std::string> args;
    CommandOptions::Outcome outcome;
    uint64_t count;
    std::string name;
    std::vector<std::string> operands;
    std::string error;
  };
  using O = CommandOptions::Outcome;
  const std::string hint = "; try 't --help'\n";
  // A bare "--" ends the options, and a single "-" is an operand. Help stops the parsing where it
  // stands: "a" before it is kept, and "--bogus" after it is not reported. In "--count -1" the
  // second word is taken as the value, so the message speaks of a bad value and not of an unknown
  // option.
  const Case cases[] = {
      {{"--count=3", "a", "--name", "x", "b"}, O::kRun, 3, "x", {"a", "b"}, ""},
      {{"--name=", "--count", "0"}, O::kRun, 0, "", {}, ""},
      {{"--", "--count=3", "-"}, O::kRun, 9, "?", {"--count=3", "-"}, ""},
      {{"a", "--help", "--bogus"}, O::kHelp, 9, "?", {"a"}, ""},
      {{"--version"}, O::kVersion, 9, "?", {}, ""},
      {{"--bogus=1"}, O::kBad, 9, "?", {}, "t: unknown option '--bogus'" + hint},
      {{"-x"}, O::kBad, 9, "?", {}, "t: unknown option '-x'" + hint},
      {{"--count"}, O::kBad, 9, "?", {}, "t: option '--count' needs a value" + hint},
      {{"--count=11"},
       O::kBad,
       9,
       "?",
       {},
       "t: bad value '11' for option '--count' (a number from 0 to 10)" + hint},
      {{"--count=99999999999999999999"},
       O::kBad,
       9,
       "?",
       {},
       "t: bad value '99999999999999999999' for option '--count' (a number from 0 to 10)" + hint},
      {{"--count", "-1"},
       O::kBad,
       9,
       "?",
       {},
       "t: bad value '-1' for option '--count' (a number from 0 to 10)" + hint},
      {{"--flag=1"}, O::kBad, 9, "?", {}, "t: option '--flag' takes no value" + hint},
  };
  for (const Case& c : cases) {
    // No row passes 9 or "?", so finding them afterwards proves that the callbacks did not run,
    // whereas 0 and an empty name are real results.
    uint64_t count = 9;
    std::string name = "?";
    bool flag = false;
    CommandOptions options("t");
    // Both bounds belong to the range. 11 is refused, and so is a number too large for 64 bits,
    // which must not wrap round into the range.
    options.Number("count", 0, 10, [&](uint64_t n) { count = n; });
    options.Value("name", [&](const std::string& v) {
      name = v;
      return true;
    });
    options.Flag("flag", [&] { flag = true; });
    // Needs at least one argument in each row.
    std::string label = c.args.front();
    EXPECT_EQ(options.Parse(c.args), c.outcome) << label;
    EXPECT_EQ(count, c.count) << label;
    EXPECT_EQ(name, c.name) << label;
    EXPECT_EQ(options.Operands(), c.operands) << label;
    EXPECT_EQ(options.Error(), c.error) << label;
  }
}

TEST(CommandOptions, OptionsBeforeTheCommandOnly) {
  CommandOptions options("t");
  std::string db;
  options.Value("db", [&](const std::string& v) {
    db = v;
    return true;
  });
  options.OptionsBeforeCommandOnly();
  // The first operand, "set", ends the options here: "-5" is not refused as unknown, and "--db=g"
  // stays an operand, so db keeps "f".
  ASSERT_EQ(options.Parse({"--db", "f", "set", "-5", "--db=g"}), CommandOptions::Outcome::kRun);
  EXPECT_EQ(db, "f");
  EXPECT_EQ(options.Operands(), (std::vector<std::string>{"set", "-5", "--db=g"}));
}

TEST(CommandOptions, DecimalNumbersOnly) {
  uint64_t v = 0;
  EXPECT_TRUE(ParseDecimal("18446744073709551615", 0, UINT64_MAX, &v));
  EXPECT_EQ(v, UINT64_MAX);
  // One above the largest 64-bit value is refused, as are signs, blanks, hexadecimal and exponent
  // forms; "-0" fails for its sign although its value would fit.
  for (const char* bad : {"", "18446744073709551616", "+1", " 1", "1 ", "0x10", "1e3", "-0"}) {
    EXPECT_FALSE(ParseDecimal(bad, 0, UINT64_MAX, &v)) << bad;
  }
}

}  // namespace
