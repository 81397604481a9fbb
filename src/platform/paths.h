#pragma once
// Path text as the system spells it: UTF-8 levels separated by "/" on Linux;
// on Windows by "\" (a "/" counts too), below a drive ("C:\") or a share
// ("\\server\share\"). Code above the platform takes paths apart only here.

#include <cstddef>
#include <string>

namespace platform::paths {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
inline bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
#else
inline constexpr char kSeparator = '/';
inline bool IsSeparator(char c) {
  return c == '/';
}
#endif

// Length of the root that starts `path` ("/", "C:\", "\\server\share\"), 0
// when it has none.
inline size_t RootLength(const std::string& path) {
#if defined(_WIN32)
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t level = 2, pos = 2;
    for (; pos < path.size(); ++pos) {
      if (IsSeparator(path[pos]) && ++level == 4) return pos + 1;
    }
    return level == 3 ? pos : 0;
  }
  return 0;
#else
  return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

// A full path: one that does not depend on the current folder.
inline bool IsAbsolute(const std::string& path) {
  return RootLength(path) > 0;
}

// A path that names the current folder's level first ("./x", "../x").
inline bool StartsAtCurrentFolder(const std::string& path) {
  return (path.size() >= 2 && path[0] == '.' && IsSeparator(path[1])) ||
         (path.size() >= 3 && path[0] == '.' && path[1] == '.' && IsSeparator(path[2]));
}

inline bool HasSeparator(const std::string& text) {
  for (char c : text) {
    if (IsSeparator(c)) return true;
  }
  return false;
}

// Position of the last separator, or npos.
inline size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) return i;
  }
  return std::string::npos;
}

// The last level ("b" of "/a/b"); the whole text when it has no separator.
inline std::string FileName(const std::string& path) {
  size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that holds the last level, without a trailing separator unless
// it is the root ("/" for "/x", "/a" for "/a/b"); empty when there is none.
inline std::string Parent(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return "";
  size_t root = RootLength(path);
  return path.substr(0, slash < root ? root : slash);
}

// `folder` and `name` with one separator between them.
inline std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + kSeparator + name;
}

}  // namespace platform::paths
