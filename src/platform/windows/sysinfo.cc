#include "platform/sysinfo.h"

#include <windows.h>

#include <cpuid.h>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// The true version: GetVersionEx answers what the program's manifest
// declares it knows of, not what runs.
bool TrueVersion(OSVERSIONINFOEXW& version) {
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  auto call = reinterpret_cast<RtlGetVersionCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return call != nullptr && call(&version) == 0;
}

}  // namespace

bool GetOsVersionRecord(OsVersionRecord& record) {
  OSVERSIONINFOEXW version;
  if (!TrueVersion(version)) return false;
  record = {};
  record.major = version.dwMajorVersion;
  record.minor = version.dwMinorVersion;
  record.build = version.dwBuildNumber;
  record.platformId = version.dwPlatformId;
  record.servicePack = windows::Narrow(version.szCSDVersion, wcsnlen(version.szCSDVersion, 128));
  record.suiteMask = version.wSuiteMask;
  record.productType = version.wProductType;
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  record.architecture = system.wProcessorArchitecture;
  // The product-type query exists from version 6.0 on, which this build
  // needs anyway.
  record.hasProductInfo = true;
  DWORD product = 0;
  if (GetProductInfo(6, 0, 0, 0, &product)) record.productInfoType = product;
  record.serverR2 = GetSystemMetrics(SM_SERVERR2);
  return true;
}

// Windows is described through its version record.
std::string OsPrettyName() {
  return "";
}

std::string KernelRelease() {
  return "";
}

// The locale variables first, as elsewhere (a test or a user may set them);
// else the user's locale setting ("fr-FR").
std::string UserLocaleName() {
  for (const wchar_t* variable : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    std::string value = windows::Environment(variable);
    if (!value.empty()) return value;
  }
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  return n > 1 ? windows::Narrow(name, static_cast<size_t>(n - 1)) : "";
}

bool QueryCpuid(uint32_t function, CpuidRegisters& registers) {
  __cpuid(function, registers.eax, registers.ebx, registers.ecx, registers.edx);
  return true;
}

uint64_t TotalPhysicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

// No browser control runs in the Windows build yet.
std::string BrowserEngineVersion() {
  return "";
}

}  // namespace platform
