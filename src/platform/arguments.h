#pragma once
// The program's command-line arguments as UTF-8 text, without the program's
// own name. On Linux they are main's; on Windows they are read from the
// system's UTF-16 command line, since main's would be in the ANSI code page.

#include <string>
#include <vector>

namespace platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace platform
