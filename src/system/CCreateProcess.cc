#include "system/CCreateProcess.h"

#include "base/Trace.h"
#include "platform/shell.h"

bool CCreateProcess::Init(const std::string& commandLine, uint32_t /*creationFlags*/,
                          const StartupInfo* startupInfo) {
  m_startupInfo = StartupInfo{};
  m_startupInfo.cb = kStartupInfoSize;
  if (startupInfo) m_startupInfo = *startupInfo;
  m_processInfo = ProcessInformation{};

  int processId = 0;
  int error = platform::shell::StartProcess(commandLine, &processId);
  if (error != 0) {
    Trace("fail CCreateProcess::Init()");
    Trace("%u = GetLastError()", static_cast<unsigned>(error));
    Trace("%s", commandLine.c_str());
    return false;
  }
  m_processInfo.dwProcessId = processId;
  return true;
}
