#include "base/CommandOptions.h"

#include <cstdio>

#include "base/Text.h"

void CommandOptions::Flag(const std::string& name, std::function<void()> set) {
  m_options.push_back({name, false,
                       [set = std::move(set)](const std::string&) {
                         set();
                         return true;
                       },
                       ""});
}

void CommandOptions::Value(const std::string& name, std::function<bool(const std::string&)> set) {
  m_options.push_back({name, true, std::move(set), ""});
}

void CommandOptions::Number(const std::string& name, uint64_t min, uint64_t max,
                            std::function<void(uint64_t)> set) {
  Value(name, [min, max, set = std::move(set)](const std::string& text) {
    uint64_t value = 0;
    if (!ParseDecimal(text, min, max, &value)) return false;
    set(value);
    return true;
  });
  m_options.back().expected =
      Format("a number from %llu to %llu", static_cast<unsigned long long>(min),
             static_cast<unsigned long long>(max));
}

const CommandOptions::Option* CommandOptions::Find(const std::string& name) const {
  for (const Option& option : m_options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

CommandOptions::Outcome CommandOptions::Parse(const std::vector<std::string>& args) {
  m_operands.clear();
  m_error.clear();
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      m_operands.push_back(arg);
      optionsEnded = optionsEnded || m_optionsFirst;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") return Outcome::kHelp;
    if (arg == "--version") return Outcome::kVersion;
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    const Option* option = name.compare(0, 2, "--") == 0 ? Find(name.substr(2)) : nullptr;
    if (option == nullptr) {
      m_error = Refusal("unknown option '" + name + "'");
      return Outcome::kBad;
    }
    std::string value;
    if (equals != std::string::npos) {
      if (!option->takesValue) {
        m_error = Refusal("option '" + name + "' takes no value");
        return Outcome::kBad;
      }
      value = arg.substr(equals + 1);
    } else if (option->takesValue) {
      if (i + 1 >= args.size()) {
        m_error = Refusal("option '" + name + "' needs a value");
        return Outcome::kBad;
      }
      value = args[++i];
    }
    if (!option->set(value)) {
      std::string expected = option->expected.empty() ? "" : " (" + option->expected + ")";
      m_error = Refusal("bad value '" + value + "' for option '" + name + "'" + expected);
      return Outcome::kBad;
    }
  }
  return Outcome::kRun;
}

std::string CommandOptions::Refusal(const std::string& what) const {
  return m_program + ": " + what + "; try '" + m_program + " --help'\n";
}

std::string CommandOptions::VersionLine() const {
  return Format("%s %d.%d.%d.%d\n", m_program.c_str(), VANTEXOR_VERSION_1, VANTEXOR_VERSION_2,
                VANTEXOR_VERSION_3, VANTEXOR_VERSION_4);
}

int CommandOptions::Finish(Outcome outcome, const std::string& usage) const {
  switch (outcome) {
    case Outcome::kHelp:
      std::fputs(usage.c_str(), stdout);
      return 0;
    case Outcome::kVersion:
      std::fputs(VersionLine().c_str(), stdout);
      return 0;
    case Outcome::kBad:
      std::fputs(m_error.c_str(), stderr);
      return 2;
    case Outcome::kRun:
      break;
  }
  return -1;
}

bool ParseDecimal(const std::string& text, uint64_t min, uint64_t max, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (number < min || number > max) return false;
  *value = number;
  return true;
}
