#pragma once
// A file stream with 64-bit positions. Create takes the platform's open
// values; on Linux access maps to the descriptor's mode, disposition to the
// create and truncate flags, and share and attributes have no effect (there
// are no share locks, and the hidden attribute does not exist).

#include <cstdint>
#include <string>

#include "base/IBStream.h"
#include "platform/files.h"

// Access.
inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
// Share.
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE = 0x4;
// Disposition.
inline constexpr uint32_t CREATE_NEW = 1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t OPEN_ALWAYS = 4;
inline constexpr uint32_t TRUNCATE_EXISTING = 5;
// Attributes.
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

class CBFile : public IBStream {
 public:
  CBFile() = default;
  virtual ~CBFile();
  CBFile(const CBFile&) = delete;
  CBFile& operator=(const CBFile&) = delete;

  uint32_t Read(void* buffer, uint32_t length) override;
  uint32_t Write(const void* buffer, uint32_t length) override;

  // Does not close a file already held; callers use it on closed objects.
  bool Create(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
              uint32_t attributes);
  void Close();
  bool IsOpen() const { return m_file != platform::kInvalidFile; }
  bool Seek(uint64_t offset);
  // Makes the current position the end of the file, growing (sparse) or
  // truncating it.
  bool SetEnd();
  // Grows (sparse) or truncates the file to `size`; the position stays.
  bool SetSize(uint64_t size);
  uint64_t GetSize() const;
  platform::FileHandle GetHandle() const { return m_file; }

  // Positioned transfers that leave the stream position alone, so several
  // threads may write their own ranges of one file at once. Each repeats short
  // transfers until the whole length is done; false on any failure.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length);
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length);
  bool Flush();

 private:
  platform::FileHandle m_file = platform::kInvalidFile;
};
