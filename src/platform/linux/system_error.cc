/*
 * Reads errno and turns error numbers into the C library's text.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

int LastSystemError() {
  return errno;
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

}  // namespace platform
