#pragma once
// Writes a new file whose bytes are all in memory so that it appears under
// its name only whole: a kill at any moment leaves either nothing of it or
// the whole file, never a part under that name. Where the system can make
// a file without a name, it is written unnamed and then given its name;
// elsewhere it is written under a staging name first and renamed. Any
// thread.

#include <cstddef>
#include <string>

namespace platform {

enum class WholeFileResult {
  kWritten,    // `path` holds the bytes
  kNameTaken,  // something of the name `path` is there already (only without `replace`)
  kFailed,     // the file could not be written; LastSystemError tells why
};

// Writes `length` bytes at `data` to the new file `path` in `folder` (the
// folder `path` is in), mode 0644 less the umask. With `replace` a file
// already at `path` is replaced in one step; without, nothing there is
// touched. `staging` (in the same folder) is the name used where no
// unnamed file can be made; a failure removes what it wrote there.
WholeFileResult WriteWholeFile(const std::string& folder, const std::string& path,
                               const std::string& staging, const void* data, size_t length,
                               bool replace);

}  // namespace platform
