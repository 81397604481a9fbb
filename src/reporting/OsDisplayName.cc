/*
 * Turns a Windows version record into a display name such as "Microsoft Windows XP Professional
 * (build 2600)". GetOsDisplayName picks the product name by major and minor version, adds an
 * edition from the product type, suite bits, architecture or product-info number, depending on the
 * branch, and ends with the service pack and build. The caller's text is assigned only at the end,
 * so a refused record leaves it untouched.
 */
#include "reporting/OsDisplayName.h"

#include <cstdio>

#include "base/Text.h"
#include "reporting/Utf8Cut.h"

namespace {

constexpr uint32_t kPlatformNt = 2;
constexpr uint8_t kWorkstation = 1;
constexpr uint16_t kArchX86 = 0;
constexpr uint16_t kArchItanium = 6;
constexpr uint16_t kArchX64 = 9;
constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDatacenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;
constexpr uint16_t kSuiteBlade = 0x0400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;

// Numbers without a case give an empty string, never null, so the caller can append the answer
// without a check.
const char* EditionOfProduct(uint32_t type) {
  switch (type) {
    case 1:
      return "Ultimate Edition";
    case 2:
      return "Home Basic Edition";
    case 3:
      return "Home Premium Edition";
    case 4:
      return "Enterprise Edition";
    case 6:
      return "Business Edition";
    case 7:
      return "Standard Edition";
    case 8:
      return "Datacenter Edition";
    case 9:
      return "Small Business Server";
    case 10:
      return "Enterprise Edition";
    case 11:
      return "Starter Edition";
    case 12:
      return "Datacenter Edition (core installation)";
    case 13:
      return "Standard Edition (core installation)";
    case 14:
      return "Enterprise Edition (core installation)";
    case 15:
      return "Enterprise Edition for Itanium-based Systems";
    case 17:
      return "Web Server Edition";
    case 18:
      return "Cluster Server Edition";
    case 25:
      return "Small Business Server Premium Edition";
    default:
      return "";
  }
}

// Several suite bits can be set together, so the order of the tests decides: a mask of 0x0082 on
// x64 gives "Datacenter x64 Edition", not the Enterprise one.
void AppendServer2003Edition(const platform::OsVersionRecord& r, std::string& text) {
  auto has = [&](uint16_t flag) { return (r.suiteMask & flag) != 0; };
  // This branch has no default: with neither bit set nothing is appended, unlike in the other two.
  if (r.architecture == kArchItanium) {
    if (has(kSuiteDatacenter))
      text += "Datacenter Edition for Itanium-based Systems";
    else if (has(kSuiteEnterprise))
      text += "Enterprise Edition for Itanium-based Systems";
  } else if (r.architecture == kArchX64) {
    if (has(kSuiteDatacenter))
      text += "Datacenter x64 Edition";
    else if (has(kSuiteEnterprise))
      text += "Enterprise x64 Edition";
    else
      text += "Standard x64 Edition";
  } else {
    // Reached for every architecture other than Itanium and x64, not just for x86.
    if (has(kSuiteComputeServer))
      text += "Compute Cluster Edition";
    else if (has(kSuiteDatacenter))
      text += "Datacenter Edition";
    else if (has(kSuiteEnterprise))
      text += "Enterprise Edition";
    else if (has(kSuiteBlade))
      text += "Web Edition";
    else
      text += "Standard Edition";
  }
}

}  // namespace

bool GetOsDisplayName(const platform::OsVersionRecord* record, std::string& text) {
  if (record == nullptr) return true;
  const platform::OsVersionRecord& r = *record;
  // DescribeEnvironment ignores the result; its text is still empty at that point, so a refused
  // system shows as an empty OS line.
  if (r.platformId != kPlatformNt || r.major < 5) {
    std::fputs("This sample does not support this version of Windows.\n", stdout);
    return false;
  }
  auto has = [&](uint16_t flag) { return (r.suiteMask & flag) != 0; };
  std::string name = "Microsoft ";
  if (r.major == 6 && (r.minor == 0 || r.minor == 1)) {
    if (r.minor == 1)
      name += "Windows7 ";
    else
      name += r.productType == kWorkstation ? "Windows Vista " : "Windows Server 2008 ";
    // Without the product-type query, neither an edition nor the bit width is added.
    if (r.hasProductInfo) {
      name += EditionOfProduct(r.productInfoType);
      if (r.architecture == kArchX64)
        name += ", 64-bit";
      else if (r.architecture == kArchX86)
        name += ", 32-bit";
    }
  } else if (r.major == 5 && r.minor == 2) {
    // R2 is tested first, so it takes precedence over the storage-server and workstation names.
    if (r.serverR2 != 0)
      name += "Windows Server 2003 R2, ";
    else if (r.suiteMask == kSuiteStorageServer)
      name += "Windows Storage Server 2003";
    else if (r.productType == kWorkstation && r.architecture == kArchX64)
      name += "Windows XP Professional x64 Edition";
    else
      name += "Windows Server 2003, ";
    // Workstations get no server edition; an x64 one already has its full name from the branch
    // above.
    if (r.productType != kWorkstation) AppendServer2003Edition(r, name);
  } else if (r.major == 5 && r.minor == 1) {
    name += "Windows XP ";
    name += has(kSuitePersonal) ? "Home Edition" : "Professional";
  } else if (r.major == 5 && r.minor == 0) {
    name += "Windows 2000 ";
    if (r.productType == kWorkstation)
      name += "Professional";
    else if (has(kSuiteDatacenter))
      name += "Datacenter Server";
    else if (has(kSuiteEnterprise))
      name += "Advanced Server";
    else
      name += "Server";
  }
  // The separating blank comes with the service pack, so a system without one gets no extra blank
  // before the build.
  if (!r.servicePack.empty()) name += " " + r.servicePack;
  name += Format(" (build %u)", r.build).substr(0, 79);
  // The limit applies to the assembled name, so an overlong one loses the build at its end first.
  text = CutUtf8(name, kMaxOsDisplayName);
  return true;
}
