#include "support/ProcessList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// What could be read; a process that ends meanwhile makes the read fail
// (ESRCH), which a stream would throw as an exception.
std::string ReadProcFile(int pid, const char* name) {
  std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

}  // namespace

std::vector<std::string> CommandLineOf(int pid) {
  std::string all = ReadProcFile(pid, "cmdline");
  std::vector<std::string> words;
  // Each argument ends in a NUL: "a\0\0b\0" gives "a", "" and "b", so empty arguments are kept.
  for (size_t begin = 0; begin < all.size();) {
    size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  return words;
}

bool ProcessAlive(int pid) {
  // "pid (name) S ...": the state follows the last parenthesis.
  std::string stat = ReadProcFile(pid, "stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

int FindProcess(const std::vector<std::string>& argv) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename();
    // /proc also holds names such as "meminfo", on which stoi would throw.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(name);
    if (CommandLineOf(pid) == argv && ProcessAlive(pid)) return pid;
  }
  return 0;
}

int FindChildProcess(int parent, const std::string& program) {
  const std::string name = program.substr(0, 15);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string id = entry.path().filename();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(id);
    // "pid (name) S ppid ...": the name may hold blanks and parentheses.
    std::string stat = ReadProcFile(pid, "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    if (stat.substr(open + 1, close - open - 1) != name || stat[close + 2] == 'Z') continue;
    if (std::atoi(stat.c_str() + close + 4) == parent) return pid;
  }
  return 0;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    ::usleep(20000);
  }
  // One more check covers the last sleep, and a timeout of 0 still tests once.
  return condition();
}
