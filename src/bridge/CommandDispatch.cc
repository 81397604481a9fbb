/*
 * Parses a URL into a CCommandUrl, accepts it when its page name matches, then passes CMD, ID and
 * a parameter look-up to the table.
 */
#include "bridge/CommandDispatch.h"

#include "base/Text.h"
#include "bridge/CCommandUrl.h"
#include "http/HttpUrl.h"

namespace {

bool ParseCommandUrl(const std::string& url, const std::string& commandPage, CCommandUrl& command) {
  if (url.empty()) return false;
  // The scheme comes off first because Parse expects text without it.
  return command.Parse(WithoutHttpScheme(url)) && EqualsNoCase(command.GetPageName(), commandPage);
}

}  // namespace

bool IsCommandUrl(const std::string& url, const std::string& commandPage) {
  CCommandUrl command;
  return ParseCommandUrl(url, commandPage, command);
}

bool DispatchCommandUrl(const std::string& url, const std::string& commandPage,
                        const CCommandTable& table) {
  CCommandUrl command;
  if (!ParseCommandUrl(url, commandPage, command)) return false;
  std::optional<std::string> cmd = command.GetParam("CMD");
  std::optional<std::string> id = command.GetParam("ID");
  if (!cmd || !id) return false;
  // The look-up refers to the local command, so the table must not keep it beyond this call.
  return table.Dispatch(*cmd, *id,
                        [&command](const std::string& name) { return command.GetParam(name); });
}
