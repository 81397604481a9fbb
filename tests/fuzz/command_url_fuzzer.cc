// Feeds arbitrary text to the page bridge's readers of command URLs: the
// value decoder, the URL parser with the dispatcher over the whole command
// table, and the host check that decides whether a document may command.
// Checks what each promises about its result.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/CCommandTable.h"
#include "bridge/CCommandUrl.h"
#include "bridge/CommandDispatch.h"
#include "bridge/CommandSource.h"
#include "bridge/PortalHost.h"
#include "bridge/UnescapeUrl.h"

namespace {

const CCommandTable& Table() {
  static CCommandTable* table = [] {
    auto* t = new CCommandTable();
    const CCommandTable names;
    for (const CCommandTable::Command& command : names.Commands()) {
      const std::vector<std::string> listed = command.params;
      t->Register(command.name, [listed](const CommandArgs& args) {
        if (args.Count() != listed.size()) __builtin_trap();
        for (const std::string& name : listed) {
          if (!args.Has(name)) __builtin_trap();
        }
      });
    }
    return t;
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string value = text;
  size_t decoded = UnescapeUrl(value);
  if (decoded > value.size()) __builtin_trap();

  CCommandUrl url;
  if (url.Parse(text)) {
    if (url.GetPageName().empty()) __builtin_trap();
    for (const auto& [name, param] : url.Params()) {
      if (!url.GetParam(name)) __builtin_trap();
    }
  } else if (!url.Params().empty() || !url.GetPageName().empty()) {
    __builtin_trap();  // a failed parse keeps nothing
  }
  bool command = IsCommandUrl(text, "cmd.aspx");
  bool ran = DispatchCommandUrl(text, "cmd.aspx", Table());
  if (ran && !command) __builtin_trap();

  // The same text as a document's address, the launcher page's and the
  // server's: a document is always the portal's own when it is the page.
  std::string host = UrlHost(text);
  if (!host.empty() && !IsPortalDocument(text, text, "")) __builtin_trap();
  if (RefusedCommandHost(text, text, "http://127.0.0.1:8780/vantexor/launcher.aspx",
                         "127.0.0.1:8780") == std::nullopt) {
    if (UrlHost(text) != "127.0.0.1:8780") __builtin_trap();
  }
  return 0;
}
