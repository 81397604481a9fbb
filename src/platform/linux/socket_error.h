#pragma once
// The per-thread error of the last failed socket call, shared by the plain
// and the TLS transfers so that LastSocketError() tells about either.

namespace platform::linux_detail {

void SetLastSocketError(int error);

}  // namespace platform::linux_detail
