#pragma once
// Retries a system call interrupted by a signal, so no caller sees EINTR.

#include <cerrno>

namespace platform::linux_detail {

template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace platform::linux_detail
