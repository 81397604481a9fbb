#pragma once
// Starting the real binaries from tests: a child process with its own
// environment additions, its standard output and error collected.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // `env` entries are "NAME=value", added to (or replacing in) the test's own.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  // Waits up to `timeoutMs`; true when the child has ended. Output is read
  // meanwhile.
  bool Wait(int timeoutMs);
  bool Running();
  void Signal(int signal);
  int ExitCode() const { return m_exitCode; }  // -1 until ended, 128+N for signals
  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }
  pid_t Pid() const { return m_pid; }

 private:
  void Drain(int timeoutMs);
  pid_t m_pid = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  int m_exitCode = -1;
  std::string m_out;
  std::string m_err;
};
