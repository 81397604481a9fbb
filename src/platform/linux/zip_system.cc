// The ZIP reader's Linux pieces: the archive held with flock, the headers
// read through libzip (and checked against the project's own reading of the
// directory), small entries unpacked by libdeflate.

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "platform/common/zip_system.h"
#include "platform/linux/retry.h"

namespace platform::zip_detail {

using linux_detail::RetryOnEintr;

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Reads every entry's header once, so that reading one later needs no call
// into the library, and checks that both readings of the directory agree.
bool ReadHeaders(zip_t* zip, const std::vector<ZipEntryPlace>& places,
                 std::vector<ZipEntryHeader>& headers, std::vector<bool>& readable,
                 std::string* error) {
  const uint32_t umask = CurrentUmask();
  headers.assign(places.size(), ZipEntryHeader());
  readable.assign(places.size(), false);
  for (size_t index = 0; index < places.size(); ++index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0) continue;
    if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) continue;
    const ZipEntryPlace& place = places[index];
    if (((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size != place.compressedSize) ||
        st.size != place.uncompressedSize || ((st.valid & ZIP_STAT_CRC) && st.crc != place.crc)) {
      SetError(error, "inconsistent central directory");
      return false;
    }
    ZipEntryHeader& header = headers[index];
    header.name = st.name;
    for (char& c : header.name) {
      if (c == '\\') c = '/';
    }
    header.uncompressedSize = st.size;
    header.modified = (st.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(st.mtime) : 0;
    header.method = place.method;
    header.isEncrypted =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, index, 0, &system, &attributes);
    SetKindAndMode(system, attributes, umask, header);
    readable[index] = true;
  }
  return true;
}

}  // namespace

FileHandle OpenArchiveFile(const std::string& path, uint64_t& size, std::string* error) {
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); });
  if (fd < 0) {
    SetError(error, std::string("open: ") + std::strerror(errno));
    return kInvalidFile;
  }
  auto fail = [&](const char* text) {
    SetError(error, text);
    ::close(fd);
    return kInvalidFile;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
  // A read-only archive is refused even where the open above succeeds
  // regardless of permissions.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail("read-only file");
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    return fail("held by another writer");
  }
  if (static_cast<uint64_t>(st.st_size) < kEndRecordSize) return fail("not a zip archive");
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

void CloseArchiveFile(FileHandle file) {
  ::close(static_cast<int>(file));
}

bool ReadEntries(FileHandle file, uint64_t size, std::vector<ZipEntryPlace>& places,
                 std::vector<ZipEntryHeader>& headers, std::vector<bool>& readable,
                 std::string* error) {
  const int fd = static_cast<int>(file);
  // libzip takes a duplicate: it shares the lock, which lasts until our own
  // descriptor closes.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    SetError(error, std::string("dup: ") + std::strerror(errno));
    return false;
  }
  int code = 0;
  zip_t* zip = zip_fdopen(copy, 0, &code);
  if (zip == nullptr) {
    ::close(copy);
    SetError(error, ZipErrorText(code));
    return false;
  }
  struct Discard {  // never writes the archive
    zip_t* zip;
    ~Discard() { zip_discard(zip); }
  } discard{zip};
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries) {
    SetError(error, "too many entries");
    return false;
  }
  // The entries' places come from a reading of our own: the data is read
  // straight from the file, and entries that share data are found.
  if (!ReadZipDirectory(file, size, places, error)) return false;
  if (places.size() != static_cast<size_t>(count)) {
    SetError(error, "inconsistent central directory");
    return false;
  }
  return ReadHeaders(zip, places, headers, readable, error);
}

WholeInflater::WholeInflater() : m_state(libdeflate_alloc_decompressor()) {}

WholeInflater::~WholeInflater() {
  if (m_state != nullptr)
    libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(m_state));
}

WholeInflater::Result WholeInflater::Inflate(const unsigned char* input, size_t length,
                                             unsigned char* output, size_t capacity,
                                             size_t& produced) {
  produced = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress(
      static_cast<libdeflate_decompressor*>(m_state), input, length, output, capacity, &produced);
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return Result::kTooLong;
  return rc == LIBDEFLATE_SUCCESS ? Result::kOk : Result::kCorrupt;
}

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t length) {
  return libdeflate_crc32(crc, data, length);
}

}  // namespace platform::zip_detail
