/*
 * Splits a command URL into its page name and its query pairs, in one left-to-right pass over a
 * private copy of the text. Each parse starts by emptying the members, and a lookup scans the
 * pairs in order.
 */
#include "bridge/CCommandUrl.h"

#include "bridge/UnescapeUrl.h"

void CCommandUrl::Clear() {
  m_strCopy.clear();
  m_params.clear();
  m_strPageName.clear();
}

bool CCommandUrl::Parse(const std::string& text) {
  Clear();
  m_strCopy = text;
  size_t question = m_strCopy.find('?');
  std::string_view address(m_strCopy.data(),
                           question == std::string::npos ? m_strCopy.size() : question);
  size_t slash = address.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == address.size()) {
    Clear();
    return false;
  }
  m_strPageName.assign(address.substr(slash + 1));
  if (question == std::string::npos) return true;

  size_t pos = question + 1;
  for (;;) {
    // The name runs to the next "=", even across an "&".
    size_t equals = m_strCopy.find('=', pos);
    if (equals == std::string::npos) {
      Clear();
      return false;
    }
    size_t amp = m_strCopy.find('&', equals + 1);
    bool last = amp == std::string::npos;
    // For "h/cmd?CMD=go&ID=7", pos is 6, equals 9 and amp 12: the name is "CMD", the value "go",
    // and the next pair starts at 13.
    std::string name = m_strCopy.substr(pos, equals - pos);
    std::string value = m_strCopy.substr(equals + 1, last ? std::string::npos : amp - equals - 1);
    // Decoded only after the split, so a "%26" in a value cannot act as a separator.
    UnescapeUrl(value);
    m_params.emplace_back(std::move(name), std::move(value));
    if (last) return true;
    // After a trailing "&" no further "=" is found, so the whole URL is rejected.
    pos = amp + 1;
  }
}

std::optional<std::string> CCommandUrl::GetParam(const std::string& name) const {
  for (const auto& [key, value] : m_params) {
    if (key == name) return value;
  }
  return std::nullopt;
}
