#pragma once
// vantexor-reg: lists, reads, sets and deletes keys and values of the
// launcher's registry store from a terminal, so that what the page stored
// can be seen and repaired. The whole tool is this function; the program
// only hands it the command line. Output is tab-separated, one line per
// item, with control characters shown as \xNN.

#include <string>
#include <vector>

// `args` without the program name. Returns the exit status: 0 done, 1 the
// operation failed, 2 the command line is wrong.
int RunRegistryTool(const std::vector<std::string>& args, std::string* out, std::string* err);
