// vantexor-reg: the registry store's command-line tool.

#include <cstdio>

#include "platform/arguments.h"
#include "system/RegistryTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  std::string out, err;
  int status = RunRegistryTool(args, &out, &err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
