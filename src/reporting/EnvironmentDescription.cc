/*
 * Gathers the facts about the machine and formats them into one text. DescribeEnvironment asks for
 * each piece in turn, chooses the OS wording by whether a Windows version record exists, and hands
 * the filled facts to FormatEnvironment. Pieces that could not be read go through as empty or 0.
 */
#include "reporting/EnvironmentDescription.h"

#include <cinttypes>

#include "base/Text.h"
#include "platform/sysinfo.h"
#include "reporting/CpuName.h"
#include "reporting/LanguageId.h"
#include "reporting/OsDisplayName.h"
#include "reporting/Utf8Cut.h"

namespace {

// The version text was read into room for 15 characters and a zero.
constexpr size_t kMaxBrowserVersion = 15;

}  // namespace

std::string FormatEnvironment(const EnvironmentFacts& facts) {
  // Both outcomes yield a temporary string, which this reference keeps alive until the function
  // returns, so the c_str() below stays valid.
  const std::string& version =
      facts.browserVersion.size() > kMaxBrowserVersion ? std::string() : facts.browserVersion;
  return Format("OS:%s\r\nOSLANG:%d\r\nCPU:%s\r\nMEMORY:%" PRId64 "\r\nIEVER:%s", facts.os.c_str(),
                facts.language, facts.cpu.c_str(), static_cast<int64_t>(facts.memory),
                version.c_str());
}

std::string LinuxOsDescription(const std::string& prettyName, const std::string& kernelRelease) {
  if (prettyName.empty() && kernelRelease.empty()) return "";
  std::string text = prettyName;
  if (!kernelRelease.empty()) text += " (kernel " + kernelRelease + ")";
  // The cut comes after the kernel is appended, so an overlong text loses the end of the kernel
  // part first.
  return CutUtf8(text, kMaxOsDisplayName);
}

std::string DescribeEnvironment() {
  EnvironmentFacts facts;
  facts.browserVersion = platform::BrowserEngineVersion();
  platform::OsVersionRecord record;
  if (platform::GetOsVersionRecord(record)) {
    GetOsDisplayName(&record, facts.os);
  } else {
    facts.os = LinuxOsDescription(platform::OsPrettyName(), platform::KernelRelease());
  }
  facts.language = LanguageIdFromLocale(platform::UserLocaleName());
  facts.cpu = GetCpuName();
  facts.memory = platform::TotalPhysicalMemory();
  return FormatEnvironment(facts);
}
