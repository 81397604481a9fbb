#pragma once
// How busy the processors are at this moment: a plain read, any thread.

#include <cstdint>

namespace platform {

struct ProcessorLoad {
  uint32_t runnable = 0;    // tasks running or ready to run, the caller included
  uint32_t processors = 0;  // processors online
};

// False where the system does not tell.
bool ReadProcessorLoad(ProcessorLoad& load);

}  // namespace platform
