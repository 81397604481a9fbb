#include "platform/processor_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool ReadProcessorLoad(ProcessorLoad& load) {
  static const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  // "0.52 0.58 0.59 3/421 2394": the fourth field's first number counts
  // the tasks that run or wait for a processor now.
  int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0 || processors <= 0) return false;
  text[n] = '\0';
  unsigned runnable = 0;
  if (std::sscanf(text, "%*f %*f %*f %u/", &runnable) != 1) return false;
  load.runnable = runnable;
  load.processors = static_cast<uint32_t>(processors);
  return true;
}

}  // namespace platform
