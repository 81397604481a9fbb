#pragma once
// Reading the reference's tables and the code's own lists for the drift
// tests. A table of docs/ is the Markdown table that follows a line
// "<!-- table: NAME -->"; its rows are split into trimmed cells.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace doctables {

inline std::filesystem::path SourceDir() {
  return VANTEXOR_SOURCE_DIR;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The body rows of table `name` in docs/`file`; empty (and a failure) when
// the marker or the table is missing.
inline std::vector<std::vector<std::string>> Table(const std::string& file,
                                                   const std::string& name) {
  std::istringstream in(ReadText(SourceDir() / "docs" / file));
  const std::string marker = "<!-- table: " + name + " -->";
  std::string line;
  while (std::getline(in, line) && Trim(line) != marker) {
  }
  std::vector<std::vector<std::string>> rows;
  int seen = 0;  // the heading and its rule come first
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() && seen == 0) continue;
    if (line.empty() || line[0] != '|') break;
    if (seen++ < 2) continue;
    std::vector<std::string> cells;
    // Cells are split at "|" outside backticks, so that `a|b` stays one.
    std::string cell;
    bool quoted = false;
    for (size_t i = 1; i < line.size(); ++i) {
      char c = line[i];
      if (c == '`') quoted = !quoted;
      if (c == '|' && !quoted) {
        cells.push_back(Trim(cell));
        cell.clear();
      } else {
        cell += c;
      }
    }
    rows.push_back(cells);
  }
  EXPECT_FALSE(rows.empty()) << "docs/" << file << " has no table \"" << name << "\"";
  return rows;
}

// The texts written in backticks in a cell, in order.
inline std::vector<std::string> Backticked(const std::string& cell) {
  std::vector<std::string> words;
  static const std::regex kWord("`([^`]*)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), kWord), end; it != end; ++it)
    words.push_back((*it)[1]);
  return words;
}

// The numbers in the first column of a table; a row may hold several ("5,
// 6") or a range written "101, 102".
inline std::set<long> NumbersOfFirstColumn(const std::string& file, const std::string& name) {
  std::set<long> numbers;
  static const std::regex kNumber("-?\\d+");
  for (const auto& row : Table(file, name)) {
    if (row.empty()) continue;
    const std::string& cell = row[0];
    for (std::sregex_iterator it(cell.begin(), cell.end(), kNumber), end; it != end; ++it)
      numbers.insert(std::stol(it->str()));
  }
  return numbers;
}

// Every match of `pattern` in the sources under src/ (.cc and .h): the
// first group of each, with the file it was found in.
struct Found {
  std::string value;
  std::string file;
};
inline std::vector<Found> ScanSources(const std::string& pattern, int group = 1) {
  std::vector<Found> found;
  const std::regex re(pattern);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceDir() / "src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cc" && ext != ".h")) continue;
    const std::string text = ReadText(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
      found.push_back({(*it)[group], entry.path().lexically_relative(SourceDir()).string()});
    }
  }
  return found;
}

// Every name the code uses (`found`, none at all being the scan's failure)
// has a row in docs/`file`.
inline void ExpectDocumented(const std::vector<Found>& found, const std::set<std::string>& rows,
                             const std::string& what, const std::string& file) {
  ASSERT_FALSE(found.empty()) << "no " << what << " found in src/: the scan is out of date";
  for (const Found& use : found) {
    EXPECT_TRUE(rows.count(use.value))
        << what << " " << use.value << " (in " << use.file << ") has no row in docs/" << file;
  }
}

// The values of "kName = N" in one source file (enumerators and constants),
// of the names that begin with `prefix`.
inline std::set<long> NumberedNames(const std::string& sourceFile,
                                    const std::string& prefix = "k") {
  std::set<long> numbers;
  const std::string text = ReadText(SourceDir() / sourceFile);
  const std::regex named("\\b" + prefix + "\\w*\\s*=\\s*(-?\\d+)\\s*[,;]");
  for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
    numbers.insert(std::stol((*it)[1]));
  return numbers;
}

inline std::string Join(const std::set<long>& numbers) {
  std::string text;
  for (long n : numbers) text += (text.empty() ? "" : " ") + std::to_string(n);
  return text;
}

}  // namespace doctables
