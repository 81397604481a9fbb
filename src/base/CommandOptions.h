#pragma once
// The command-line conventions every tool of the launcher follows: options
// are "--name" or "--name=value" or "--name value", "--" ends them, every
// other word is an operand (in order), also between options. "--help" and "-h" ask for the usage,
// "--version" for the version; a word the tool does not know, a missing or
// a bad value is refused with one line that names it and points to --help.
// Numbers are plain decimal digits within the option's bounds.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CommandOptions {
 public:
  explicit CommandOptions(std::string program) : m_program(std::move(program)) {}

  // An option without a value.
  void Flag(const std::string& name, std::function<void()> set);
  // An option with a value; `set` returns false for a value it refuses.
  void Value(const std::string& name, std::function<bool(const std::string&)> set);
  // A numeric option in [min, max].
  void Number(const std::string& name, uint64_t min, uint64_t max,
              std::function<void(uint64_t)> set);

  // Options only before the first operand (a command word): what follows
  // it is all operands, even when it begins with "-" (a negative number).
  void OptionsBeforeCommandOnly() { m_optionsFirst = true; }

  enum class Outcome { kRun, kHelp, kVersion, kBad };
  // `args` without the program name.
  Outcome Parse(const std::vector<std::string>& args);
  const std::vector<std::string>& Operands() const { return m_operands; }

  // The one line for a refused command line, "PROGRAM: WHAT; try 'PROGRAM
  // --help'", with its newline.
  std::string Refusal(const std::string& what) const;
  // "PROGRAM 1.0.0.1" and a newline.
  std::string VersionLine() const;
  // The refusal of the last Parse that gave kBad.
  const std::string& Error() const { return m_error; }

  // The usual handling of an outcome: the usage or the version on standard
  // output (0), the refusal on standard error (2); -1 to go on with kRun.
  int Finish(Outcome outcome, const std::string& usage) const;

 private:
  struct Option {
    std::string name;
    bool takesValue;
    std::function<bool(const std::string&)> set;
    std::string expected;  // told with a refused value
  };
  const Option* Find(const std::string& name) const;

  std::string m_program;
  bool m_optionsFirst = false;
  std::vector<Option> m_options;
  std::vector<std::string> m_operands;
  std::string m_error;
};

// Plain decimal digits (no sign, no blanks) within [min, max].
bool ParseDecimal(const std::string& text, uint64_t min, uint64_t max, uint64_t* value);
