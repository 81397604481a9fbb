#pragma once
// CCreateProcess starts one program from a command line and keeps what is
// known of the last started process. The started process is never waited
// for or stopped by the launcher. A failed start writes four trace lines:
// the operation, the system's error code, the command line and the reason
// in words (not found, not executable, ...).
// User-interface thread.

#include <cstdint>
#include <string>

class CCreateProcess {
 public:
  // How the program's first window should appear. Kept for callers that
  // pass one; on Linux a program is started the same way whatever it says.
  struct StartupInfo {
    uint32_t cb = 0;
    uint32_t dwFlags = 0;
    uint16_t wShowWindow = 0;
  };
  struct ProcessInformation {
    int dwProcessId = 0;
  };
  static constexpr uint32_t kStartupInfoSize = 68;

  CCreateProcess() = default;
  CCreateProcess(const CCreateProcess&) = delete;
  CCreateProcess& operator=(const CCreateProcess&) = delete;

  // `commandLine` holds the program and its arguments, quoted by POSIX shell
  // rules; the program is searched in PATH. `creationFlags` have no meaning
  // on Linux. True when the program was started.
  bool Init(const std::string& commandLine, uint32_t creationFlags,
            const StartupInfo* startupInfo = nullptr);

  const ProcessInformation& ProcessInfo() const { return m_processInfo; }

 private:
  StartupInfo m_startupInfo;
  ProcessInformation m_processInfo;
};
