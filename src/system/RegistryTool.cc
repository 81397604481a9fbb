#include "system/RegistryTool.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "base/CommandOptions.h"
#include "base/Text.h"
#include "platform/files.h"
#include "system/CBRegKey.h"
#include "system/RegistryPath.h"
#include "system/RegistrySubtree.h"

using namespace platform::registry;

namespace {

const char* const kUsage =
    "usage: vantexor-reg [--db=FILE] COMMAND ...\n"
    "  list KEY                 subkeys and values of KEY\n"
    "  get KEY [NAME]           one value (without NAME the default value)\n"
    "  set KEY NAME TYPE DATA   TYPE: REG_SZ, REG_DWORD (0 to 4294967295,\n"
    "                           decimal or 0x hex),\n"
    "                           REG_BINARY (hex digits); the key must exist\n"
    "  create KEY               the key and every missing key on its path\n"
    "  delete KEY [NAME]        the value NAME, or without NAME the key and\n"
    "                           everything below it\n"
    "  check                    the database's consistency check\n"
    "KEY: a root key (HKEY_CURRENT_USER or HKCU, ...), then \\ and the subkey path.\n"
    "FILE: the database, by default $XDG_CONFIG_HOME/vantexor/registry.db; only\n"
    "set and create make it when it is missing.\n"
    "Options come before COMMAND; --help and --version tell about the tool.\n"
    "Exit status: 0 done, 1 the operation failed, 2 a bad command line.\n";

std::string ErrorText(long code) {
  switch (code) {
    case kErrorFileNotFound:
      return "not found";
    case kErrorAccessDenied:
      return "access denied";
    case kErrorInvalidHandle:
      return "invalid key";
    case kErrorInvalidParameter:
      return "name or data out of bounds";
    case kErrorBadPathname:
      return "empty level in the key path";
    case kErrorBusy:
      return "the database is busy in another process";
    case kErrorMoreData:
      return "data too large";
    case kErrorBadDb:
      return "the database is damaged";
    case kErrorRegistryIoFailed:
      return "the database cannot be read or written";
    case kErrorKeyDeleted:
      return "the key was deleted";
    case kErrorKeyHasChildren:
      return "the key has subkeys";
    default:
      return "error";
  }
}

std::string TypeName(uint32_t type) {
  switch (type) {
    case kRegNone:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    case kRegQword:
      return "REG_QWORD";
    default:
      return Format("type %u", type);
  }
}

// Stored texts are shown as they are, except for control characters, which
// a terminal would act on.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    // A tab becomes \x09, so a name cannot add a column or a line to the tab-separated output.
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
    if (c < 0x20 || c == 0x7F) {
      shown += Format("\\x%02x", c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string DataText(uint32_t type, const std::vector<uint8_t>& data) {
  if (type == kRegSz || type == kRegExpandSz) {
    std::string text(data.begin(), data.end());
    return Printable(text.substr(0, text.find('\0')));
  }
  if (type == kRegDword && data.size() == 4) {
    uint32_t value = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                     uint32_t{data[3]} << 24;
    return Format("%u (0x%08x)", value, value);
  }
  std::string hex;
  for (uint8_t byte : data) hex += Format("%02x", byte);
  return hex;
}

// The tool's key form: a root's full or short name in any letter case,
// alone or followed by "\" and the subkey path.
bool ParseKey(const std::string& text, KeyHandle* root, std::string* subKey) {
  size_t slash = text.find('\\');
  std::string rootName = text.substr(0, slash);
  for (const RegistryRoot& candidate : RegistryRoots()) {
    if (EqualsNoCase(rootName, candidate.name) || EqualsNoCase(rootName, candidate.shortName)) {
      *root = candidate.key;
      *subKey = slash == std::string::npos ? std::string() : text.substr(slash + 1);
      return true;
    }
  }
  return false;
}

// What a refused value of `type` should have been.
std::string TypeHint(const std::string& type) {
  if (type == "REG_DWORD") return " (a number from 0 to 4294967295, decimal or 0x hex)";
  if (type == "REG_BINARY") return " (pairs of hexadecimal digits)";
  if (type == "REG_SZ") return " (a text without NUL)";
  return " (the type is REG_SZ, REG_DWORD or REG_BINARY)";
}

bool ParseData(const std::string& type, const std::string& text, uint32_t* code,
               std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (type == "REG_SZ") {
    *code = kRegSz;
    bytes->assign(text.begin(), text.end());
    bytes->push_back(0);
    return text.find('\0') == std::string::npos;
  }
  if (type == "REG_DWORD") {
    *code = kRegDword;
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Decimal, or hexadecimal after "0x"; a leading zero is no octal mark.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    // No blanks or signs where strtoll would allow them.
    if (!std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
    long long value = std::strtoll(digits, &end, hex ? 16 : 10);
    // The type holds 0 to 4294967295: a negative number is refused, not
    // stored as its two's complement.
    if (*end != '\0' || errno != 0 || value < 0 || value > 4294967295LL) return false;
    auto word = static_cast<uint32_t>(value);
    *bytes = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    return true;
  }
  if (type == "REG_BINARY") {
    *code = kRegBinary;
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
      char* end = nullptr;
      std::string pair = text.substr(i, 2);
      long byte = std::strtol(pair.c_str(), &end, 16);
      if (*end != '\0' || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') return false;
      bytes->push_back(static_cast<uint8_t>(byte));
    }
    return true;
  }
  return false;
}

class Tool {
 public:
  Tool(std::string* out, std::string* err) : m_out(out), m_err(err) {}

  int Run(const std::vector<std::string>& commandLine) {
    CommandOptions options("vantexor-reg");
    options.OptionsBeforeCommandOnly();
    std::string db;
    options.Value("db", [&db](const std::string& path) {
      db = path;
      return !path.empty();
    });
    switch (options.Parse(commandLine)) {
      case CommandOptions::Outcome::kHelp:
        return Usage(false);
      case CommandOptions::Outcome::kVersion:
        *m_out += options.VersionLine();
        return 0;
      case CommandOptions::Outcome::kBad:
        *m_err += options.Error();
        return 2;
      case CommandOptions::Outcome::kRun:
        break;
    }
    if (!db.empty()) SetStorePath(db);
    std::vector<std::string> args = options.Operands();
    if (args.empty()) return Usage(true);
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "check" && args.empty()) return Check();
    if (args.empty() || args.size() > 4) return Usage(true);
    KeyHandle root = 0;
    std::string subKey;
    if (!ParseKey(args[0], &root, &subKey)) {
      *m_err += "vantexor-reg: not a key: " + args[0] + "\n";
      return 2;
    }
    if (command == "list" && args.size() == 1) return List(root, subKey);
    if (command == "get" && args.size() <= 2)
      return Get(root, subKey, args.size() == 2 ? args[1] : std::string());
    if (command == "set" && args.size() == 4) return Set(root, subKey, args[1], args[2], args[3]);
    if (command == "create" && args.size() == 1) return Create(root, subKey);
    if (command == "delete" && args.size() == 1) return DeleteKey(root, subKey);
    if (command == "delete" && args.size() == 2) return DeleteValue(root, subKey, args[1]);
    return Usage(true);
  }

 private:
  int Usage(bool wrong) {
    *(wrong ? m_err : m_out) += kUsage;
    return wrong ? 2 : 0;
  }
  int Fail(const std::string& what, long code) {
    *m_err +=
        "vantexor-reg: " + Printable(what) + ": " + ErrorText(code) + Format(" (%ld)\n", code);
    return 1;
  }
  static std::string KeyText(KeyHandle root, const std::string& subKey) {
    std::string text = FindRegistryRoot(root)->name;
    return subKey.empty() ? text : text + "\\" + subKey;
  }
  // Only set and create may bring a database into being: reading one that
  // is not there must not leave an empty one (and its folders) behind.
  bool StoreMissing() {
    if (platform::PathExists(StorePath())) return false;
    *m_err += "vantexor-reg: " + Printable(StorePath()) + ": no such database\n";
    return true;
  }
  bool OpenKey(CBRegKey& key, KeyHandle root, const std::string& subKey) {
    if (key.Open(root, subKey)) return true;
    Fail(KeyText(root, subKey), key.Error());
    return false;
  }

  int List(KeyHandle root, const std::string& subKey) {
    if (StoreMissing()) return 1;
    CBRegKey key;
    if (!OpenKey(key, root, subKey)) return 1;
    std::string name;
    long rc;
    for (uint32_t i = 0; (rc = EnumRegKey(key.Handle(), i, &name)) == kErrorSuccess; ++i)
      *m_out += "key\t" + Printable(name) + "\n";
    if (rc != kErrorNoMoreItems) return Fail(KeyText(root, subKey), rc);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; (rc = EnumRegValue(key.Handle(), i, &name, &type, &data)) == kErrorSuccess;
         ++i)
      *m_out +=
          "value\t" + Printable(name) + "\t" + TypeName(type) + "\t" + DataText(type, data) + "\n";
    if (rc != kErrorNoMoreItems) return Fail(KeyText(root, subKey), rc);
    return 0;
  }

  int Get(KeyHandle root, const std::string& subKey, const std::string& name) {
    if (StoreMissing()) return 1;
    CBRegKey key;
    if (!OpenKey(key, root, subKey)) return 1;
    uint32_t type = 0, size = 0;
    long rc = QueryRegValue(key.Handle(), name, &type, nullptr, &size);
    std::vector<uint8_t> data(size);
    if (rc == kErrorSuccess) rc = QueryRegValue(key.Handle(), name, &type, data.data(), &size);
    if (rc != kErrorSuccess) return Fail(KeyText(root, subKey) + " value " + name, rc);
    data.resize(size);
    *m_out += TypeName(type) + "\t" + DataText(type, data) + "\n";
    return 0;
  }

  int Set(KeyHandle root, const std::string& subKey, const std::string& name,
          const std::string& type, const std::string& text) {
    uint32_t code = 0;
    std::vector<uint8_t> data;
    if (!ParseData(type, text, &code, &data)) {
      *m_err +=
          "vantexor-reg: not a " + type + " value: " + Printable(text) + TypeHint(type) + "\n";
      return 2;
    }
    CBRegKey key;
    if (!OpenKey(key, root, subKey)) return 1;
    long rc =
        SetRegValue(key.Handle(), name, code, data.data(), static_cast<uint32_t>(data.size()));
    return rc == kErrorSuccess ? 0 : Fail(KeyText(root, subKey) + " value " + name, rc);
  }

  int Create(KeyHandle root, const std::string& subKey) {
    CBRegKey key;
    return key.Create(root, subKey) ? 0 : Fail(KeyText(root, subKey), key.Error());
  }

  int DeleteKey(KeyHandle root, const std::string& subKey) {
    std::string path = subKey;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    if (path.empty()) {
      *m_err += "vantexor-reg: a root key is not deleted\n";
      return 2;
    }
    if (StoreMissing()) return 1;
    if (DeleteRegistrySubtree(root, subKey)) return 0;
    // Tell why: the key itself may be missing, or a step failed halfway.
    CBRegKey key;
    if (!key.Open(root, subKey)) return Fail(KeyText(root, subKey), key.Error());
    *m_err += "vantexor-reg: " + Printable(KeyText(root, subKey)) +
              ": not everything could be deleted; what was deleted stays deleted\n";
    return 1;
  }

  int DeleteValue(KeyHandle root, const std::string& subKey, const std::string& name) {
    if (StoreMissing()) return 1;
    CBRegKey key;
    if (!OpenKey(key, root, subKey)) return 1;
    long rc = DeleteRegValue(key.Handle(), name);
    return rc == kErrorSuccess ? 0 : Fail(KeyText(root, subKey) + " value " + name, rc);
  }

  int Check() {
    if (StoreMissing()) return 1;
    std::string report;
    long rc = CheckStore(&report);
    if (rc == kErrorSuccess) {
      *m_out += StorePath() + ": ok\n";
      return 0;
    }
    *m_err +=
        "vantexor-reg: " + StorePath() + ": " + ErrorText(rc) + "\n" + Printable(report) + "\n";
    return 1;
  }

  std::string* m_out;
  std::string* m_err;
};

}  // namespace

int RunRegistryTool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  // Problems with the database itself belong on the tool's error output.
  SetProblemSink([err](const std::string& text) { *err += "vantexor-reg: " + text + "\n"; });
  int status = Tool(out, err).Run(args);
  // The sink holds the caller's `err` pointer, so it is removed before that string can go away.
  SetProblemSink(nullptr);
  return status;
}
