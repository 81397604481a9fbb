/*
 * Spawns a child with its output and error on pipes and its input from /dev/null. Running reaps
 * the child and stores its status in m_exitCode; Signal and the destructor check that field so
 * that they don't signal a pid the system may have reused. The pipes are read only during Wait, so
 * a child that fills one blocks until Wait is called.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && m_exitCode < 0) {
    ::kill(m_pid, SIGKILL);
    Wait(5000);
  }
  if (m_outFd >= 0) ::close(m_outFd);
  if (m_errFd >= 0) ::close(m_errFd);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 1 and
  // 2 stay open.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& add : env) {
      // Names are compared with their '=', so "PATH=/a" matches "PATH=/b" but not "PATHX=/b".
      if (entry.substr(0, entry.find('=') + 1) == add.substr(0, add.find('=') + 1)) replaced = true;
    }
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& add : env) environment.push_back(add);
  // These arrays point into the strings, which must stay unchanged until posix_spawn returns.
  std::vector<char*> envp, args;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);

  int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
  // The parent also gives up its write ends, or the pipes would not reach end of file after the
  // child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  m_outFd = out[0];
  m_errFd = err[0];
  if (rc != 0) {
    m_pid = -1;
    return false;
  }
  return true;
}

void ChildProcess::Drain(int timeoutMs) {
  // poll skips negative descriptors, so a stream already closed takes no further part.
  pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) (i == 0 ? m_out : m_err).append(buffer, static_cast<size_t>(n));
    if (n == 0) {
      ::close(fds[i].fd);
      (i == 0 ? m_outFd : m_errFd) = -1;
    }
  }
}

bool ChildProcess::Running() {
  if (m_pid <= 0 || m_exitCode >= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(m_pid, &status, WNOHANG);
  if (r == m_pid) {
    // An exit with 3 gives 3; death by SIGKILL gives 128 + 9 = 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

bool ChildProcess::Wait(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (m_outFd >= 0 || m_errFd >= 0) {
      Drain(10);
    } else {
      ::usleep(5000);
    }
  }
  // A grandchild may still hold the pipes open, so reading stops at the first round that adds no
  // bytes instead of insisting on end of file.
  while (m_outFd >= 0 || m_errFd >= 0) {
    size_t before = m_out.size() + m_err.size();
    Drain(50);
    if (m_out.size() + m_err.size() == before) break;
  }
  return true;
}

void ChildProcess::Signal(int signal) {
  if (m_pid > 0 && m_exitCode < 0) ::kill(m_pid, signal);
}
