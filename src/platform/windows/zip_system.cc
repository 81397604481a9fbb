// The ZIP reader's Windows pieces: the archive held by its sharing mode,
// the headers read from the project's own reading of the central directory,
// small entries unpacked by zlib in one call.

#include <windows.h>
#include <zlib.h>

#include <algorithm>

#include "platform/common/zip_system.h"
#include "platform/system_error.h"
#include "platform/windows/wide.h"

namespace platform::zip_detail {

using windows::FromHandle;
using windows::ToHandle;
using windows::Wide;

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

FileHandle OpenArchiveFile(const std::string& path, uint64_t& size, std::string* error) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetError(error, "open: " + SystemErrorText(static_cast<int>(GetLastError())));
    return kInvalidFile;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetError(error, "not a regular file");
    return kInvalidFile;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetError(error, "read-only file");
    return kInvalidFile;
  }
  // Shared for reading only: no other writer while it is open, this
  // reader's kind included.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    SetError(error, code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                        ? std::string("held by another writer")
                        : "open: " + SystemErrorText(static_cast<int>(code)));
    return kInvalidFile;
  }
  LARGE_INTEGER length{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
    CloseHandle(handle);
    SetError(error, "not a regular file");
    return kInvalidFile;
  }
  if (static_cast<uint64_t>(length.QuadPart) < kEndRecordSize) {
    CloseHandle(handle);
    SetError(error, "not a zip archive");
    return kInvalidFile;
  }
  size = static_cast<uint64_t>(length.QuadPart);
  return FromHandle(handle);
}

void CloseArchiveFile(FileHandle file) {
  CloseHandle(ToHandle(file));
}

bool ReadEntries(FileHandle file, uint64_t size, std::vector<ZipEntryPlace>& places,
                 std::vector<ZipEntryHeader>& headers, std::vector<bool>& readable,
                 std::string* error) {
  if (!ReadZipDirectory(file, size, places, error)) return false;
  if (places.size() > kMaxEntries) {
    SetError(error, "too many entries");
    return false;
  }
  const uint32_t umask = CurrentUmask();
  headers.assign(places.size(), ZipEntryHeader());
  readable.assign(places.size(), true);
  for (size_t index = 0; index < places.size(); ++index) {
    const ZipEntryPlace& place = places[index];
    ZipEntryHeader& header = headers[index];
    header.name = ZipNameText(place);
    for (char& c : header.name) {
      if (c == '\\') c = '/';
    }
    header.uncompressedSize = place.uncompressedSize;
    header.modified = ZipDosTime(place.dosDate, place.dosTime);
    header.method = place.method;
    header.isEncrypted = (place.flags & 0x0001) != 0;
    SetKindAndMode(place.system, place.externalAttributes, umask, header);
  }
  return true;
}

WholeInflater::WholeInflater() : m_state(new z_stream{}) {
  if (inflateInit2(static_cast<z_stream*>(m_state), -MAX_WBITS) != Z_OK) {
    delete static_cast<z_stream*>(m_state);
    m_state = nullptr;
  }
}

WholeInflater::~WholeInflater() {
  if (m_state == nullptr) return;
  inflateEnd(static_cast<z_stream*>(m_state));
  delete static_cast<z_stream*>(m_state);
}

WholeInflater::Result WholeInflater::Inflate(const unsigned char* input, size_t length,
                                             unsigned char* output, size_t capacity,
                                             size_t& produced) {
  z_stream& stream = *static_cast<z_stream*>(m_state);
  produced = 0;
  if (inflateReset(&stream) != Z_OK) return Result::kCorrupt;
  stream.next_in = const_cast<unsigned char*>(input);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(capacity);
  const int rc = inflate(&stream, Z_FINISH);
  produced = capacity - stream.avail_out;
  if (rc == Z_STREAM_END) return Result::kOk;
  if ((rc == Z_BUF_ERROR || rc == Z_OK) && stream.avail_out == 0) return Result::kTooLong;
  return Result::kCorrupt;
}

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t length) {
  while (length > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, data, piece));
    data += piece;
    length -= piece;
  }
  return crc;
}

}  // namespace platform::zip_detail
