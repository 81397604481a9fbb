/*
 * Starts a program through platform::shell::StartProcess and records its process id; a failed
 * start is put into words for the trace, with the system's own text for codes not singled out
 * here.
 */
#include "system/CCreateProcess.h"

#include "base/Trace.h"
#include "platform/shell.h"
#include "platform/system_error.h"

namespace {

// Why a start failed, in the words a player or a page author can act on.
std::string StartFailureText(int error) {
  namespace e = platform::oserror;
  if (error == e::kNotFound) return "not found";
  if (error == e::kNotFolder) return "not found (a part of its path is not a folder)";
  if (error == e::kAccessDenied) {
    return "not executable (no execute permission for the file or a folder on its path, or a "
           "folder)";
  }
  if (error == e::kNotExecutable) return "not a program this system can run";
  if (error == e::kBusy) return "busy: the file is still open for writing";
  if (error == e::kInvalid) return "the command line cannot be split into words";
  if (error == e::kTooBig || error == e::kNameTooLong) {
    return "the command line or a name in it is too long";
  }
  return platform::SystemErrorText(error);
}

}  // namespace

bool CCreateProcess::Init(const std::string& commandLine, uint32_t /*creationFlags*/,
                          const StartupInfo* startupInfo) {
  m_startupInfo = StartupInfo{};
  m_startupInfo.cb = kStartupInfoSize;
  // The caller's structure replaces the defaults whole, cb included. It is only stored:
  // StartProcess gets nothing but the command line.
  if (startupInfo) m_startupInfo = *startupInfo;
  // Cleared before the start, so that after a failed Init the process id reads 0 and not that of
  // an earlier program.
  m_processInfo = ProcessInformation{};

  int processId = 0;
  int error = platform::shell::StartProcess(commandLine, &processId);
  if (error != 0) {
    Trace("fail CCreateProcess::Init()");
    Trace("%u = GetLastError()", static_cast<unsigned>(error));
    Trace("%s", commandLine.c_str());
    Trace("CCreateProcess::Init: %s", StartFailureText(error).c_str());
    return false;
  }
  m_processInfo.dwProcessId = processId;
  return true;
}
