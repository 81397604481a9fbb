#pragma once
// Processes the tests did not start themselves but must find and end: the
// programs a launcher starts in turn. Read from /proc.

#include <functional>
#include <string>
#include <vector>

// The arguments `pid` was started with; empty when it is gone.
std::vector<std::string> CommandLineOf(int pid);
// Running and not a zombie.
bool ProcessAlive(int pid);
// A live process started with exactly `argv`, or 0.
int FindProcess(const std::vector<std::string>& argv);
// A live child of `parent` whose program file is named `program` (the
// kernel's name of the process, which it cuts to 15 characters), or 0.
int FindChildProcess(int parent, const std::string& program);
// Polls `condition` every 20 ms up to `timeoutMs`; its last answer.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
