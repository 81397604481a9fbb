#pragma once
// What the machine tells about itself: the operating system, the user's
// locale, the processor's identification, the physical memory and the
// embedded browser engine's version. Every query is a plain read that may
// be made on any thread; a piece that cannot be read comes back empty or 0.

#include <cstdint>
#include <string>

namespace platform {

// The extended version record of the Windows version interfaces, with the
// related facts the description of that system needs.
struct OsVersionRecord {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;  // 2: the NT platform
  std::string servicePack;
  uint16_t suiteMask = 0;
  uint8_t productType = 0;       // 1: workstation
  uint16_t architecture = 0;     // 0 x86, 6 Itanium, 9 x64
  bool hasProductInfo = false;   // the product-type query exists
  uint32_t productInfoType = 0;  // its answer for version 6.0
  int serverR2 = 0;              // the "server R2" system metric
};

// False on systems without such a record (every system but Windows).
bool GetOsVersionRecord(OsVersionRecord& record);

// PRETTY_NAME of /etc/os-release (else /usr/lib/os-release); "Linux" when
// the files name none, empty when neither can be read.
std::string OsPrettyName();
// PRETTY_NAME of an os-release text, its quoting undone; "Linux" when absent.
std::string PrettyNameFromOsRelease(const std::string& text);
// The running kernel's release ("6.1.0-27-amd64"), or empty.
std::string KernelRelease();

// The locale name the user's messages follow: the first set of LC_ALL,
// LC_MESSAGES and LANG, or empty.
std::string UserLocaleName();

// The four result registers of the processor's identification instruction.
struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};
// False where the processor has no such instruction.
bool QueryCpuid(uint32_t function, CpuidRegisters& registers);

// Total physical memory in bytes, or 0.
uint64_t TotalPhysicalMemory();

// The embedded browser engine's version, "major.minor.micro".
std::string BrowserEngineVersion();

}  // namespace platform
