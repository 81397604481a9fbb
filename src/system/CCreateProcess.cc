/*
 * Init hands the command line to the platform's shell helper and records the process id, or traces
 * why the start failed. The startup information is only stored and has no effect on the start.
 */
#include "system/CCreateProcess.h"

#include <cerrno>
#include <cstring>

#include "base/Trace.h"
#include "platform/shell.h"

namespace {

// Why a start failed, in the words a player or a page author can act on.
std::string StartFailureText(int error) {
  switch (error) {
    case ENOENT:
      return "not found";
    case ENOTDIR:
      return "not found (a part of its path is not a folder)";
    case EACCES:
      return "not executable (no execute permission for the file or a folder on its path, or a "
             "folder)";
    case ENOEXEC:
      return "not a program this system can run";
    case ETXTBSY:
      return "busy: the file is still open for writing";
    case EINVAL:
      return "the command line cannot be split into words";
    case E2BIG:
    case ENAMETOOLONG:
      return "the command line or a name in it is too long";
    default:
      // strerror may return a shared buffer; the returned string holds its own copy of the text.
      return std::strerror(error);
  }
}

}  // namespace

bool CCreateProcess::Init(const std::string& commandLine, uint32_t /*creationFlags*/,
                          const StartupInfo* startupInfo) {
  // Without a caller's record the defaults stay, with `cb` set to 68; a given record replaces all
  // of it, `cb` included.
  m_startupInfo = StartupInfo{};
  m_startupInfo.cb = kStartupInfoSize;
  if (startupInfo) m_startupInfo = *startupInfo;
  // Cleared before the attempt, so after a failed start the process id reads 0 and not that of an
  // earlier program.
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
