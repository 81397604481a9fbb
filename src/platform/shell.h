#pragma once
// The desktop services of the system commands: starting a program from a
// command line, writing an application shortcut, the user's application
// menu folder and opening an address with the desktop's default handler.
// Called on the user-interface thread; nothing here blocks for long.

#include <string>

namespace platform::shell {

// Splits `commandLine` into words by POSIX shell quoting rules, without any
// expansion, and starts the first word (searched in PATH when it has no "/")
// with the caller's environment and current folder and no descriptors but
// 0 to 2. No shell is involved. Returns 0 and the process id, or the system
// error of the failure (oserror::kInvalid for a line that does not split
// into words).
// The process is reaped by the main loop when it ends; nobody waits for it.
int StartProcess(const std::string& commandLine, int* processId);

// Writes a desktop entry at `path`, replacing a file of that name:
// Type=Application, Name=`name`, Exec=`target` quoted as one argument, and
// Path=`folder` (the program's working folder), Icon=`icon` and
// Comment=`comment` when they are not empty.
bool WriteDesktopEntry(const std::string& path, const std::string& name, const std::string& target,
                       const std::string& folder, const std::string& icon,
                       const std::string& comment);

// The user's application menu folder: $XDG_DATA_HOME/applications, else
// ~/.local/share/applications. Not created here.
std::string ApplicationsFolder();

// Opens an address, or an absolute file path, with the desktop's default
// handler for it. False when no handler could be started.
bool OpenWithDefaultHandler(const std::string& address);

}  // namespace platform::shell
