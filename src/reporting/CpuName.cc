/*
 * Builds the processor's brand text from identification registers fetched through a query the
 * caller supplies, so the decoding does not depend on the real instruction, which GetCpuName plugs
 * in.
 */
#include "reporting/CpuName.h"

#include <cstring>

namespace {

constexpr uint32_t kHighestExtended = 0x80000000u;
constexpr uint32_t kFirstBrand = 0x80000002u;
constexpr uint32_t kLastBrand = 0x80000004u;

}  // namespace

std::string CpuBrandText(const CpuidQuery& query) {
  platform::CpuidRegisters regs;
  if (!query(kHighestExtended, regs)) return "";
  // Functions past the brand's last carry nothing the text needs.
  uint32_t highest = regs.eax < kLastBrand ? regs.eax : kLastBrand;
  char brand[64] = {};
  for (uint32_t function = kHighestExtended; function <= highest; ++function) {
    if (!query(function, regs)) break;
    if (function < kFirstBrand) continue;
    uint32_t words[4] = {regs.eax, regs.ebx, regs.ecx, regs.edx};
    // Each function fills 16 bytes, the low byte of each register first, so 0x80000003 lands at
    // offset 16. At most 48 of the 64 zeroed bytes are written, which leaves a zero behind the
    // text.
    char* at = brand + 16 * (function - kFirstBrand);
    for (int i = 0; i < 4; ++i) {
      for (int b = 0; b < 4; ++b) at[4 * i + b] = static_cast<char>(words[i] >> (8 * b));
    }
  }
  return std::string(brand, strnlen(brand, sizeof brand));
}

std::string GetCpuName() {
  return CpuBrandText(platform::QueryCpuid);
}
