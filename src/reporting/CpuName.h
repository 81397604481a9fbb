#pragma once
// The processor's brand text, read through its identification instruction
// (extended functions 0x80000002 to 0x80000004), with any blanks the
// processor puts before the name kept.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sysinfo.h"

using CpuidQuery = std::function<bool(uint32_t function, platform::CpuidRegisters& registers)>;

// The brand text the instruction answers through `query`: empty or cut
// short on a processor without those functions.
std::string CpuBrandText(const CpuidQuery& query);
// The brand text of this machine's processor.
std::string GetCpuName();
