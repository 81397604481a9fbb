#include "platform/archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/linux/retry.h"

namespace platform {

using linux_detail::RetryOnEintr;

namespace {

constexpr uint32_t kMaxEntries = 65535;
constexpr size_t kInputChunk = 64 * 1024;
constexpr size_t kEndRecordSize = 22;  // the smallest archive: an empty directory
// Deeper target paths are refused: each level holds a descriptor open.
constexpr size_t kMaxFolderDepth = 128;

// A descriptor closed when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : m_fd(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string TrimTrailingSeparators(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed;
}

// The open folders of the last target path, from the destination down, so
// that entries of the same folder (or of a sibling) do not walk again. Each
// level is opened from the one above without following links, so every
// descriptor names a folder inside the destination.
class FolderStack {
 public:
  FolderStack() = default;
  ~FolderStack() { Clear(); }
  FolderStack(const FolderStack&) = delete;
  FolderStack& operator=(const FolderStack&) = delete;

  void Clear() {
    for (int fd : m_fds) ::close(fd);
    m_fds.clear();
    m_names.clear();
    m_root.clear();
  }

  // The descriptor (owned here) of the folder below `destination` named by
  // the first `count` of `parts`, creating missing folders when `create` is
  // set; -1 on failure.
  int Descend(const std::string& destination, const std::vector<std::string>& parts, size_t count,
              bool create, std::string* error) {
    std::string root = TrimTrailingSeparators(destination);
    if (root.empty()) {
      SetError(error, "no destination folder");
      return -1;
    }
    if (count > kMaxFolderDepth) {
      SetError(error, "path too deep");
      return -1;
    }
    if (m_fds.empty() || root != m_root) {
      Clear();
      if (create && !CreateDirectories(root)) {
        SetError(error, ErrnoText("create destination"));
        return -1;
      }
      int fd =
          RetryOnEintr([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (fd < 0) {
        SetError(error, ErrnoText("open destination"));
        return -1;
      }
      m_root = root;
      m_fds.push_back(fd);
    }
    size_t common = 0;
    while (common < m_names.size() && common < count && m_names[common] == parts[common]) ++common;
    while (m_names.size() > common) {
      ::close(m_fds.back());
      m_fds.pop_back();
      m_names.pop_back();
    }
    for (size_t i = common; i < count; ++i) {
      const char* name = parts[i].c_str();
      int fd = RetryOnEintr([&] {
        return ::openat(m_fds.back(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
      if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(m_fds.back(), name, 0755) != 0 && errno != EEXIST) {
          SetError(error, ErrnoText("create folder"));
          return -1;
        }
        fd = RetryOnEintr([&] {
          return ::openat(m_fds.back(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
      }
      // O_NOFOLLOW: a link in the way (or a file) stops the walk instead of
      // leading out of the destination.
      if (fd < 0) {
        SetError(error, ErrnoText("open folder"));
        return -1;
      }
      m_fds.push_back(fd);
      m_names.push_back(parts[i]);
    }
    return m_fds.back();
  }

 private:
  std::string m_root;
  std::vector<std::string> m_names;
  std::vector<int> m_fds;  // m_fds[0]: the destination; m_fds[i]: m_names[i - 1]
};

bool WriteAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = RetryOnEintr([&] { return ::write(fd, data, length); });
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ZipRelativeComponents(const std::string& name, std::vector<std::string>& components) {
  components.clear();
  size_t pos = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    pos = 2;  // drive part
  }
  std::string part;
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") components.push_back(part);
    part.clear();
    return true;
  };
  for (; pos < name.size(); ++pos) {
    char c = name[pos];
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush();
}

struct ZipArchive::Impl {
  int fd = -1;  // holds the archive and its lock
  zip_t* zip = nullptr;
  uint32_t count = 0;
  std::vector<unsigned char> input;
  std::vector<unsigned char> output;
  FolderStack folders;

  ZipExtract WriteEntry(zip_file_t* file, int out, const ZipEntryHeader& header, uint32_t storedCrc,
                        ZipProgress progress, void* arg, uint32_t bufferSize, std::string* error);
};

ZipArchive::ZipArchive() : m_impl(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() {
  Close();
}

bool ZipArchive::IsOpen() const {
  return m_impl->zip != nullptr;
}

void ZipArchive::Close() {
  if (m_impl->zip != nullptr) zip_discard(m_impl->zip);  // never writes the archive
  m_impl->zip = nullptr;
  if (m_impl->fd >= 0) ::close(m_impl->fd);  // releases the lock
  m_impl->fd = -1;
  m_impl->count = 0;
  m_impl->folders.Clear();
}

bool ZipArchive::ClearReadOnlyTarget(const std::string& destination, const std::string& name) {
  std::vector<std::string> parts;
  if (!ZipRelativeComponents(name, parts) || parts.empty()) return false;
  int dir = m_impl->folders.Descend(destination, parts, parts.size() - 1, false, nullptr);
  if (dir < 0) return false;
  // Read-only means the owner may not write, whatever the others may. The
  // file is opened, not named, so a link or a pipe put there meanwhile is
  // neither followed nor waited on.
  ScopedFd fd(RetryOnEintr([&] {
    return ::openat(dir, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }));
  struct stat st;
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) != 0) return false;
  return ::fchmod(fd.Get(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool ZipArchive::Open(const std::string& path, std::string* error) {
  Close();
  ScopedFd fd(RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }));
  if (fd.Get() < 0) {
    SetError(error, ErrnoText("open"));
    return false;
  }
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, "not a regular file");
    return false;
  }
  // A read-only archive is refused even where the open above succeeds
  // regardless of permissions.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    SetError(error, "read-only file");
    return false;
  }
  if (RetryOnEintr([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); }) != 0) {
    SetError(error, "held by another writer");
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) < kEndRecordSize) {
    SetError(error, "not a zip archive");
    return false;
  }
  // libzip takes a duplicate: it shares the lock, which lasts until our own
  // descriptor closes.
  int copy = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    SetError(error, ErrnoText("dup"));
    return false;
  }
  int code = 0;
  zip_t* zip = zip_fdopen(copy, 0, &code);
  if (zip == nullptr) {
    ::close(copy);
    SetError(error, ZipErrorText(code));
    return false;
  }
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || count > kMaxEntries) {
    zip_discard(zip);
    SetError(error, "too many entries");
    return false;
  }
  m_impl->fd = fd.Release();
  m_impl->zip = zip;
  m_impl->count = static_cast<uint32_t>(count);
  return true;
}

uint32_t ZipArchive::EntryCount() const {
  return m_impl->count;
}

bool ZipArchive::GetEntryHeader(uint16_t index, ZipEntryHeader& header) const {
  header = ZipEntryHeader();
  if (m_impl->zip == nullptr || index >= m_impl->count) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(m_impl->zip, index, 0, &st) != 0) return false;
  if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
  if (st.size > 0xFFFFFFFFu || ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > 0xFFFFFFFFu)) {
    return false;  // sizes of more than 32 bits are not supported
  }
  header.name = st.name;
  for (char& c : header.name) {
    if (c == '\\') c = '/';
  }
  header.uncompressedSize = static_cast<uint32_t>(st.size);
  header.modified = (st.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(st.mtime) : 0;
  header.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<uint16_t>(st.comp_method) : 0;
  header.isEncrypted =
      (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_file_get_external_attributes(m_impl->zip, index, 0, &system, &attributes);
  uint32_t mode = attributes >> 16;
  bool trailingSeparator = !header.name.empty() && header.name.back() == '/';
  if (system == ZIP_OPSYS_UNIX && mode != 0) {
    header.isSymlink = S_ISLNK(mode);
    header.isFolder = S_ISDIR(mode) || trailingSeparator;
    header.permissions = mode & 0777;  // set-id and sticky bits are not restored
  } else {
    header.isFolder = (attributes & 0x10) != 0 || trailingSeparator;
    header.permissions = header.isFolder ? 0755 : ((attributes & 0x01) ? 0444 : 0644);
  }
  if (header.isFolder) {
    header.isSymlink = false;
    header.permissions |= 0700;  // later entries must still be able to go inside
  } else if (header.isSymlink) {
    header.permissions = 0644;  // written as a plain file holding the link text
  }
  return true;
}

ZipExtract ZipArchive::Impl::WriteEntry(zip_file_t* file, int out, const ZipEntryHeader& header,
                                        uint32_t storedCrc, ZipProgress progress, void* arg,
                                        uint32_t bufferSize, std::string* error) {
  if (output.size() < bufferSize) output.resize(bufferSize);
  if (input.size() < kInputChunk) input.resize(kInputChunk);
  const bool deflated = header.method == 8;
  z_stream stream{};
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    SetError(error, "inflate init");
    return ZipExtract::kFailed;
  }
  struct InflateEnd {
    z_stream* stream;
    bool active;
    ~InflateEnd() {
      if (active) inflateEnd(stream);
    }
  } inflateEndGuard{&stream, deflated};

  uLong crc = crc32(0L, Z_NULL, 0);
  uint32_t written = 0;
  bool inputEnded = false;
  bool streamEnded = false;
  while (!streamEnded) {
    size_t produced = 0;
    if (deflated) {
      // Fill the whole buffer, so every chunk but the last is full.
      stream.next_out = output.data();
      stream.avail_out = bufferSize;
      while (stream.avail_out > 0 && !streamEnded) {
        if (stream.avail_in == 0 && !inputEnded) {
          zip_int64_t n = zip_fread(file, input.data(), input.size());
          if (n < 0) {
            SetError(error, "read error");
            return ZipExtract::kFailed;
          }
          inputEnded = n == 0;
          stream.next_in = input.data();
          stream.avail_in = static_cast<uInt>(n);
        }
        int rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          streamEnded = true;
        } else if (rc == Z_BUF_ERROR && stream.avail_in == 0 && !inputEnded) {
          // needs more input
        } else if (rc != Z_OK) {
          SetError(error, rc == Z_BUF_ERROR ? "truncated data" : "corrupt data");
          return ZipExtract::kFailed;
        }
      }
      produced = bufferSize - stream.avail_out;
    } else {
      zip_int64_t n = zip_fread(file, output.data(), bufferSize);
      if (n < 0) {
        SetError(error, "read error");
        return ZipExtract::kFailed;
      }
      produced = static_cast<size_t>(n);
      streamEnded = n == 0;
    }
    if (produced == 0) continue;
    // The directory's size bounds what is written.
    if (produced > header.uncompressedSize - written) {
      SetError(error, "more data than the stated size");
      return ZipExtract::kFailed;
    }
    if (!WriteAll(out, output.data(), produced)) {
      SetError(error, ErrnoText("write"));
      return ZipExtract::kFailed;
    }
    crc = crc32(crc, output.data(), static_cast<uInt>(produced));
    written += static_cast<uint32_t>(produced);
    if (progress != nullptr && !progress(header.uncompressedSize, written, arg)) {
      SetError(error, "stopped");
      return ZipExtract::kRefused;
    }
  }
  if (written != header.uncompressedSize) {
    SetError(error, "less data than the stated size");
    return ZipExtract::kFailed;
  }
  if (static_cast<uint32_t>(crc) != storedCrc) {
    SetError(error, "crc mismatch");
    return ZipExtract::kFailed;
  }
  return ZipExtract::kDone;
}

ZipExtract ZipArchive::ExtractEntry(uint16_t index, const std::string& destination,
                                    ZipProgress progress, void* arg, uint32_t bufferSize,
                                    std::string* error) {
  ZipEntryHeader header;
  if (!GetEntryHeader(index, header)) {
    SetError(error, "no such entry");
    return ZipExtract::kFailed;
  }
  if (header.isEncrypted) {
    SetError(error, "encrypted");
    return ZipExtract::kRefused;
  }
  std::vector<std::string> parts;
  if (!ZipRelativeComponents(header.name, parts)) {
    SetError(error, "parent-folder component");
    return ZipExtract::kRefused;
  }
  if (header.isFolder) {
    int dir = m_impl->folders.Descend(destination, parts, parts.size(), true, error);
    if (dir < 0) return ZipExtract::kFailed;
    if (!parts.empty()) ::fchmod(dir, header.permissions);
    return ZipExtract::kDone;
  }
  if (header.method != 0 && header.method != 8) {
    SetError(error, "unsupported method " + std::to_string(header.method));
    return ZipExtract::kFailed;
  }
  if (parts.empty()) {
    SetError(error, "empty name");
    return ZipExtract::kFailed;
  }
  if (bufferSize == 0 || bufferSize > 65535) bufferSize = 65535;

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(m_impl->zip, index, 0, &st) != 0 || (st.valid & ZIP_STAT_CRC) == 0) {
    SetError(error, "no crc");
    return ZipExtract::kFailed;
  }
  int dir = m_impl->folders.Descend(destination, parts, parts.size() - 1, true, error);
  if (dir < 0) return ZipExtract::kFailed;
  // Others may read the file while it is written, not write it; an existing
  // file is truncated only once it is ours, so a held file keeps its bytes.
  const char* leaf = parts.back().c_str();
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  ScopedFd out(RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_CREAT | O_EXCL, 0600); }));
  const bool existed = out.Get() < 0 && errno == EEXIST;
  // What is there already is opened without waiting (a pipe would block
  // until someone reads it) and written only when it is a plain file.
  if (existed) out.Reset(RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_NONBLOCK); }));
  if (out.Get() < 0) {
    SetError(error, ErrnoText("create file"));
    return ZipExtract::kFailed;
  }
  if (existed) {
    struct stat target;
    if (::fstat(out.Get(), &target) != 0 || !S_ISREG(target.st_mode)) {
      SetError(error, "create file: not a plain file");
      return ZipExtract::kFailed;
    }
    ::fcntl(out.Get(), F_SETFL, ::fcntl(out.Get(), F_GETFL) & ~O_NONBLOCK);
  }
  if (RetryOnEintr([&] { return ::flock(out.Get(), LOCK_EX | LOCK_NB); }) != 0 ||
      (existed && RetryOnEintr([&] { return ::ftruncate(out.Get(), 0); }) != 0)) {
    SetError(error, ErrnoText("take file"));
    return ZipExtract::kFailed;
  }
  zip_file_t* file = zip_fopen_index(m_impl->zip, index, ZIP_FL_COMPRESSED);
  if (file == nullptr) {
    SetError(error, zip_strerror(m_impl->zip));
    return ZipExtract::kFailed;
  }
  ZipExtract result =
      m_impl->WriteEntry(file, out.Get(), header, st.crc, progress, arg, bufferSize, error);
  zip_fclose(file);
  if (result != ZipExtract::kDone) return result;
  ::fchmod(out.Get(), header.permissions);
  if (header.modified != 0) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(header.modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens(out.Get(), times);
  }
  if (::close(out.Release()) != 0) {
    SetError(error, ErrnoText("close"));
    return ZipExtract::kFailed;
  }
  return ZipExtract::kDone;
}

}  // namespace platform
