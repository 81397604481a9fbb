#include "platform/processor_load.h"

namespace platform {

// The system has no cheap count of ready threads: the machine is taken as
// quiet.
bool ReadProcessorLoad(ProcessorLoad&) {
  return false;
}

}  // namespace platform
