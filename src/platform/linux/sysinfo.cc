/*
 * Answers separate questions about the host: system name, kernel, locale, processor, memory and
 * WebKitGTK version. The functions share no state, and an answer that cannot be had comes back as
 * an empty string, 0 or false.
 */
#include "platform/sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

bool ReadWholeFile(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The files are a few lines long; more than this is not a description.
  text.assign(65536, 0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream in a failed state, yet gcount still holds the
  // bytes read: a 400-byte file leaves 400 characters.
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

}  // namespace

bool GetOsVersionRecord(OsVersionRecord&) {
  return false;
}

std::string OsPrettyName() {
  std::string text;
  // The file in /etc takes precedence; the one in /usr/lib is tried only if the first cannot be
  // opened.
  if (!ReadWholeFile("/etc/os-release", text) && !ReadWholeFile("/usr/lib/os-release", text)) {
    return "";
  }
  return PrettyNameFromOsRelease(text);
}

std::string KernelRelease() {
  struct utsname names {};
  if (uname(&names) != 0) return "";
  return names.release;
}

std::string UserLocaleName() {
  // This is the precedence POSIX gives these variables. An empty one counts as unset, so an empty
  // LC_ALL falls through to the next.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != 0) return value;
  }
  return "";
}

bool QueryCpuid(uint32_t function, CpuidRegisters& registers) {
#if defined(__i386__) || defined(__x86_64__)
  __cpuid(function, registers.eax, registers.ebx, registers.ecx, registers.edx);
  return true;
#else
  (void)function;
  registers = {};
  return false;
#endif
}

uint64_t TotalPhysicalMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // The total is counted in blocks of mem_unit bytes: 2097152 blocks of 4096 make 8 GiB. Widening
  // first keeps the product from overflowing where long has 32 bits.
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

// The version of the engine library in use, not of the headers built against.
std::string BrowserEngineVersion() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace platform
