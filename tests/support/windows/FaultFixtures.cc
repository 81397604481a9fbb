// The fixtures that stand on Linux's own services (a process's file size
// limit, a file lease, a tmpfs mount, posix_spawn and signals, the system's
// nginx) have no form in the Windows build yet. A test that uses one fails
// saying so, unless tests/windows.cmake leaves it out with its reason; a
// small disk and nginx are never had there, so their tests skip as they do
// on a Linux machine without the right to mount or without nginx.

#include <gtest/gtest.h>

#include "support/FailingWrite.h"
#include "support/FileLease.h"
#include "support/LoopDisk.h"
#include "support/NginxServer.h"
#include "support/Process.h"
#include "support/SmallDisk.h"

FailingWrite::FailingWrite(uint64_t, bool) {
  ADD_FAILURE() << "no write limit in the Windows build";
}

FailingWrite::~FailingWrite() = default;

int FailingWrite::Hits() const {
  return 0;
}

FileLease::FileLease(const std::string&) {
  ADD_FAILURE() << "no file lease in the Windows build";
}

FileLease::~FileLease() = default;

bool FileLease::SomeoneWaits() const {
  return false;
}

void FileLease::Release() {}

SmallDisk::SmallDisk(uint64_t) {}

SmallDisk::~SmallDisk() = default;

bool SmallDisk::Grow(uint64_t) {
  return false;
}

// No loop-mounted ext4 disk: the tests that need one skip.
LoopDisk::LoopDisk(uint64_t) {}

LoopDisk::~LoopDisk() = default;

ChildProcess::~ChildProcess() = default;

bool ChildProcess::Start(const std::vector<std::string>&, const std::vector<std::string>&) {
  ADD_FAILURE() << "no child process fixture in the Windows build";
  return false;
}

bool ChildProcess::Wait(int) {
  return false;
}

bool ChildProcess::Running() {
  return false;
}

void ChildProcess::Signal(int) {}

bool NginxServer::Available() {
  return false;
}

bool NginxServer::Start(const std::string&, const std::string&) {
  return false;
}

NginxServer::~NginxServer() = default;

uint64_t NginxServer::BodyBytesSent() const {
  return 0;
}

size_t NginxServer::Connections() const {
  return 0;
}
