#include "base/CBFile.h"

#include <limits>

CBFile::~CBFile() {
  Close();
}

uint32_t CBFile::Read(void* buffer, uint32_t length) {
  if (!IsOpen()) return kStreamError;
  int64_t n = platform::ReadFile(m_file, buffer, length);
  return n < 0 ? kStreamError : static_cast<uint32_t>(n);
}

uint32_t CBFile::Write(const void* buffer, uint32_t length) {
  if (!IsOpen()) return kStreamError;
  int64_t n = platform::WriteFile(m_file, buffer, length);
  return n < 0 ? kStreamError : static_cast<uint32_t>(n);
}

bool CBFile::Create(const std::string& path, uint32_t access, uint32_t /*share*/,
                    uint32_t disposition, uint32_t /*attributes*/) {
  platform::Disposition how;
  switch (disposition) {
    case CREATE_NEW:
      how = platform::Disposition::kCreateNew;
      break;
    case CREATE_ALWAYS:
      how = platform::Disposition::kCreateAlways;
      break;
    case OPEN_EXISTING:
      how = platform::Disposition::kOpenExisting;
      break;
    case OPEN_ALWAYS:
      how = platform::Disposition::kOpenAlways;
      break;
    case TRUNCATE_EXISTING:
      how = platform::Disposition::kTruncateExisting;
      break;
    default:
      // An unknown disposition fails before m_file is touched.
      return false;
  }
  bool read = (access & GENERIC_READ) != 0;
  bool write = (access & GENERIC_WRITE) != 0;
  if (!read && !write) read = true;  // attribute-only access still needs a descriptor
  m_file = platform::OpenFile(path, read, write, how);
  return IsOpen();
}

void CBFile::Close() {
  if (IsOpen()) platform::CloseFile(m_file);
  // Resetting the handle makes a second Close, such as the destructor's, do nothing.
  m_file = platform::kInvalidFile;
}

bool CBFile::Seek(uint64_t offset) {
  return IsOpen() && platform::SeekFile(m_file, offset);
}

bool CBFile::SetEnd() {
  if (!IsOpen()) return false;
  // The new end is wherever the stream stands: after Seek(1000) the file becomes 1000 bytes long.
  int64_t position = platform::FilePosition(m_file);
  return position >= 0 && platform::TruncateFile(m_file, static_cast<uint64_t>(position));
}

bool CBFile::SetSize(uint64_t size) {
  return IsOpen() && platform::TruncateFile(m_file, size);
}

uint64_t CBFile::GetSize() const {
  if (!IsOpen()) return 0;
  int64_t size = platform::FileSize(m_file);
  // A closed file, a failed query and an empty file all give 0, so callers cannot tell them apart
  // by the size.
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

bool CBFile::ReadAt(uint64_t offset, void* buffer, uint32_t length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    // Checked by subtraction because offset + length itself could wrap. With length 10, offsets
    // above 2^64 - 11 are refused. A length of 0 skips the loop and succeeds even on a closed
    // file.
    if (!IsOpen() || offset > std::numeric_limits<uint64_t>::max() - length) return false;
    int64_t n = platform::ReadFileAt(m_file, bytes, length, offset);
    // Zero means the end of the file, so a range reaching past it fails, although the buffer may
    // already hold its first part.
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint32_t>(n);
  }
  return true;
}

bool CBFile::WriteAt(uint64_t offset, const void* buffer, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    if (!IsOpen() || offset > std::numeric_limits<uint64_t>::max() - length) return false;
    int64_t n = platform::WriteFileAt(m_file, bytes, length, offset);
    // Pieces written before a failure stay in the file; false does not mean it is unchanged.
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint32_t>(n);
  }
  return true;
}

bool CBFile::Flush() {
  return IsOpen() && platform::SyncFile(m_file);
}
