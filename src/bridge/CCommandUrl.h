#pragma once
// A parsed app command URL: the page name (the last path segment before the
// query) and the query's parameters in URL order, their values decoded.
// Parsing never throws; a text that is not a command URL gives false.

#include <optional>
#include <string>
#include <utility>
#include <vector>

class CCommandUrl {
 public:
  // `text` comes without a leading "http://". The address part (before the
  // first "?") must hold a "/" and end in a non-empty page name; every
  // parameter of the query needs an "=". On failure nothing is kept.
  bool Parse(const std::string& text);
  const std::string& GetPageName() const { return m_strPageName; }
  // The value of the first parameter named exactly `name`.
  std::optional<std::string> GetParam(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& Params() const { return m_params; }

 private:
  void Clear();

  std::string m_strCopy;
  std::vector<std::pair<std::string, std::string>> m_params;
  std::string m_strPageName;
};
