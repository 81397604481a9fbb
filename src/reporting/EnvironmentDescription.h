#pragma once
// The description of the user's machine that the close report carries: five
// lines (OS, OSLANG, CPU, MEMORY, IEVER) joined by CR LF. It only reads
// system information and never fails as a whole: a piece that cannot be
// read stays empty (or 0).

#include <cstdint>
#include <string>

struct EnvironmentFacts {
  std::string os;
  uint16_t language = 0;
  std::string cpu;
  uint64_t memory = 0;
  std::string browserVersion;
};

// "OS:%s\r\nOSLANG:%d\r\nCPU:%s\r\nMEMORY:%I64d\r\nIEVER:%s"; a browser
// version longer than 15 characters is left out.
std::string FormatEnvironment(const EnvironmentFacts& facts);
// The OS line where the system gives no Windows version record: the
// distribution's name and the kernel, at most 127 bytes.
std::string LinuxOsDescription(const std::string& prettyName, const std::string& kernelRelease);
// This machine's description.
std::string DescribeEnvironment();
