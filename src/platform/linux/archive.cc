#include "platform/archive.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/files.h"
#include "platform/linux/retry.h"
#include "platform/linux/zip_directory.h"

namespace platform {

using linux_detail::RetryOnEintr;
using linux_detail::ZipEntryPlace;

namespace {

// Zip64 archives may hold more than 65,535 entries; the bound keeps the
// directory read into memory (about 200 bytes an entry) reasonable.
constexpr uint64_t kMaxEntries = 1048576;
constexpr size_t kInputChunk = 256 * 1024;
// Deflated entries up to this size are unpacked in one go, in memory (once
// for each thread that unpacks); larger ones stream through zlib.
constexpr uint32_t kWholeEntryLimit = 2 * 1024 * 1024;
constexpr size_t kKeptBuffer = 512 * 1024;
constexpr size_t kEndRecordSize = 22;  // the smallest archive: an empty directory
// Deeper target paths are refused: each level holds a descriptor open.
constexpr size_t kMaxFolderDepth = 128;
constexpr uint32_t kMostPermissions = 0755;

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

// What a failed file-system call means for the entry: a full disk, a link
// in the way (refused, it could lead out), or a plain write failure. Sets
// `error` from `code`.
ZipExtract FileFailure(int code, const char* what, std::string* error) {
  SetError(error, std::string(what) + ": " + std::strerror(code));
  if (code == ENOSPC || code == EDQUOT) return ZipExtract::kNoSpace;
  if (code == ELOOP) return ZipExtract::kUnsafe;
  return ZipExtract::kWriteFailed;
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

std::atomic<int64_t> g_freeSpaceForTests{-1};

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
  // set; -1 on failure, with its cause in `failure`.
  int Descend(const std::string& destination, const std::vector<std::string>& parts, size_t count,
              bool create, ZipExtract& failure, std::string* error) {
    failure = ZipExtract::kWriteFailed;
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
        failure = FileFailure(errno, "create destination", error);
        return -1;
      }
      int fd =
          RetryOnEintr([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
      if (fd < 0) {
        failure = FileFailure(errno, "open destination", error);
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
          failure = FileFailure(errno, "create folder", error);
          return -1;
        }
        fd = RetryOnEintr([&] {
          return ::openat(m_fds.back(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
      }
      // O_NOFOLLOW: a link in the way (or a file) stops the walk instead of
      // leading out of the destination.
      if (fd < 0) {
        const int code = errno;
        struct stat st;
        const bool link =
            ::fstatat(m_fds.back(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        failure = FileFailure(link ? ELOOP : code, "open folder", error);
        return -1;
      }
      m_fds.push_back(fd);
      m_names.push_back(parts[i]);
    }
    return m_fds.back();
  }

  // The folder that holds the file an entry named `name` goes to, when it
  // exists already; `parts` gets the name's components. -1 otherwise.
  int ExistingParent(const std::string& destination, const std::string& name,
                     std::vector<std::string>& parts) {
    if (!ZipRelativeComponents(name, parts) || parts.empty()) return -1;
    ZipExtract failure = ZipExtract::kDone;
    return Descend(destination, parts, parts.size() - 1, false, failure, nullptr);
  }

 private:
  std::string m_root;
  std::vector<std::string> m_names;
  std::vector<int> m_fds;  // m_fds[0]: the destination; m_fds[i]: m_names[i - 1]
};

// Writes everything; 0 when done, else the errno of the failed write.
int WriteAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = RetryOnEintr([&] { return ::write(fd, data, length); });
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// The compressed bytes of one entry, read in chunks from the archive.
class EntryInput {
 public:
  EntryInput(int fd, uint64_t offset, uint64_t length)
      : m_fd(fd), m_offset(offset), m_left(length) {}
  bool AtEnd() const { return m_left == 0; }
  uint64_t Length() const { return m_left; }
  // Up to `capacity` bytes; -1 when the file ends early or cannot be read.
  ssize_t Read(unsigned char* buffer, size_t capacity) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, m_left));
    if (!linux_detail::ReadZipBytes(m_fd, m_offset, buffer, want)) return -1;
    m_offset += want;
    m_left -= want;
    return static_cast<ssize_t>(want);
  }

 private:
  int m_fd;
  uint64_t m_offset;
  uint64_t m_left;
};

// Writes one chunk of an entry, counts it in `written` and tells the
// progress function.
ZipExtract WriteChunk(int out, const unsigned char* data, size_t length, uint64_t entrySize,
                      uint64_t& written, ZipProgress progress, void* arg, std::string* error) {
  if (int code = WriteAll(out, data, length); code != 0) return FileFailure(code, "write", error);
  written += length;
  if (progress != nullptr && !progress(entrySize, written, arg)) {
    SetError(error, "stopped");
    return ZipExtract::kStopped;
  }
  return ZipExtract::kDone;
}

// Inflates the next piece of a deflated entry into `output`, reading input
// as it needs it: the whole buffer is filled, so every piece but the last
// is full. `ended` at the end of the deflate stream.
ZipExtract InflatePiece(z_stream& stream, EntryInput& input, std::vector<unsigned char>& in,
                        unsigned char* output, uint32_t bufferSize, size_t& produced, bool& ended,
                        std::string* error) {
  stream.next_out = output;
  stream.avail_out = bufferSize;
  while (stream.avail_out > 0 && !ended) {
    if (stream.avail_in == 0 && !input.AtEnd()) {
      ssize_t n = input.Read(in.data(), in.size());
      if (n < 0) {
        SetError(error, "read error");
        return ZipExtract::kDamaged;
      }
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(n);
    }
    int rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended = true;
    } else if (rc == Z_BUF_ERROR && stream.avail_in == 0 && !input.AtEnd()) {
      // needs more input
    } else if (rc != Z_OK) {
      SetError(error, rc == Z_BUF_ERROR ? "truncated data" : "corrupt data");
      return ZipExtract::kDamaged;
    }
  }
  produced = bufferSize - stream.avail_out;
  return ZipExtract::kDone;
}

// The next piece of a stored entry; `ended` once nothing is left.
ZipExtract ReadStoredPiece(EntryInput& input, unsigned char* output, uint32_t bufferSize,
                           size_t& produced, bool& ended, std::string* error) {
  ssize_t n = input.Read(output, bufferSize);
  if (n < 0) {
    SetError(error, "read error");
    return ZipExtract::kDamaged;
  }
  produced = static_cast<size_t>(n);
  ended = n == 0;
  return ZipExtract::kDone;
}

// The unpacked data, whole, against the directory's size and checksum.
ZipExtract CheckLengthAndCrc(uint64_t length, uint64_t statedSize, uint32_t crc, uint32_t storedCrc,
                             std::string* error) {
  if (length != statedSize) {
    SetError(error, "less data than the stated size");
    return ZipExtract::kDamaged;
  }
  if (crc != storedCrc) {
    SetError(error, "crc mismatch");
    return ZipExtract::kDamaged;
  }
  return ZipExtract::kDone;
}

// Gives the written file the entry's mode and time and closes it.
ZipExtract FinishFile(ScopedFd& out, const ZipEntryHeader& header, std::string* error) {
  ::fchmod(out.Get(), header.permissions);
  if (header.modified != 0) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(header.modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens(out.Get(), times);
  }
  if (::close(out.Release()) != 0) return FileFailure(errno, "close", error);
  return ZipExtract::kDone;
}

// Opens the file `leaf` in the folder `dir` for writing and locks it:
// created new, or an existing plain file (`existed`), left unchanged until
// it is locked. Others may read the file while it is written, not write it.
ZipExtract TakeFile(int dir, const char* leaf, ScopedFd& out, bool& existed, std::string* error) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  out.Reset(RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_CREAT | O_EXCL, 0600); }));
  existed = out.Get() < 0 && errno == EEXIST;
  // What is there already is opened without waiting (a pipe would block
  // until someone reads it) and written only when it is a plain file.
  if (existed) out.Reset(RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_NONBLOCK); }));
  if (out.Get() < 0) return FileFailure(errno, "create file", error);
  if (existed) {
    struct stat target;
    if (::fstat(out.Get(), &target) != 0 || !S_ISREG(target.st_mode)) {
      SetError(error, "create file: not a plain file");
      return ZipExtract::kWriteFailed;
    }
    ::fcntl(out.Get(), F_SETFL, ::fcntl(out.Get(), F_GETFL) & ~O_NONBLOCK);
  }
  if (RetryOnEintr([&] { return ::flock(out.Get(), LOCK_EX | LOCK_NB); }) != 0) {
    return FileFailure(errno, "take file", error);
  }
  return ZipExtract::kDone;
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

bool FreeSpaceAt(const std::string& path, uint64_t& bytes) {
  const int64_t stand_in = g_freeSpaceForTests.load();
  if (stand_in >= 0) {
    bytes = static_cast<uint64_t>(stand_in);
    return true;
  }
  std::string probe = TrimTrailingSeparators(path);
  if (probe.empty()) probe = ".";
  for (;;) {
    const int64_t available = FreeDiskBytes(probe);
    if (available >= 0) {
      bytes = static_cast<uint64_t>(available);
      return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) {
      if (probe == ".") return false;
      probe = ".";
    } else {
      probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
  }
}

void SetFreeSpaceForTests(std::optional<uint64_t> bytes) {
  g_freeSpaceForTests.store(bytes ? static_cast<int64_t>(*bytes) : -1);
}

// What one thread needs to unpack entries: its buffers, its decompressor
// and the folders of the last target it wrote.
struct ZipEntryWriter::Impl {
  Impl() : whole(libdeflate_alloc_decompressor()) {}
  ~Impl() {
    if (whole != nullptr) libdeflate_free_decompressor(whole);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::vector<unsigned char> input;
  std::vector<unsigned char> output;
  libdeflate_decompressor* whole;  // for entries unpacked in one go
  FolderStack folders;
};

ZipEntryWriter::ZipEntryWriter() : m_impl(std::make_unique<Impl>()) {}
ZipEntryWriter::~ZipEntryWriter() = default;

struct ZipArchive::Impl {
  int fd = -1;  // holds the archive and its lock
  zip_t* zip = nullptr;
  std::vector<ZipEntryPlace> places;
  std::vector<ZipEntryHeader> headers;
  std::vector<bool> readable;  // the header could be read and its sizes fit 32 bits
  ZipEntryWriter ownWriter;    // for the single-thread calls

  bool ReadHeaders(std::string* error);
  // One entry to its place below `destination`, in these steps.
  ZipExtract Extract(ZipEntryWriter::Impl& writer, uint32_t index, const std::string& destination,
                     ZipProgress progress, void* arg, uint32_t bufferSize,
                     std::string* error) const;
  ZipExtract CheckEntry(uint32_t index, std::vector<std::string>& parts, std::string* error) const;
  ZipExtract MakeFolder(ZipEntryWriter::Impl& writer, const std::string& destination,
                        const std::vector<std::string>& parts, const ZipEntryHeader& header,
                        std::string* error) const;
  ZipExtract LocateData(uint32_t index, const std::vector<std::string>& parts, uint64_t& dataOffset,
                        std::string* error) const;
  ZipExtract WriteFile(ZipEntryWriter::Impl& writer, uint32_t index, const std::string& destination,
                       const std::vector<std::string>& parts, uint64_t dataOffset,
                       ZipProgress progress, void* arg, uint32_t bufferSize,
                       std::string* error) const;
  // The entry's data into `out`: small deflated entries in one go, the
  // others streamed piece by piece.
  ZipExtract WriteData(ZipEntryWriter::Impl& writer, EntryInput& input, int out,
                       const ZipEntryHeader& header, uint32_t storedCrc, ZipProgress progress,
                       void* arg, uint32_t bufferSize, std::string* error) const;
  ZipExtract WriteStreamed(ZipEntryWriter::Impl& writer, EntryInput& input, int out,
                           const ZipEntryHeader& header, uint32_t storedCrc, ZipProgress progress,
                           void* arg, uint32_t bufferSize, std::string* error) const;
  ZipExtract WriteWhole(ZipEntryWriter::Impl& writer, EntryInput& input, int out,
                        const ZipEntryHeader& header, uint32_t storedCrc, ZipProgress progress,
                        void* arg, uint32_t bufferSize, std::string* error) const;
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
  m_impl->places.clear();
  m_impl->headers.clear();
  m_impl->readable.clear();
  m_impl->ownWriter.m_impl->folders.Clear();
}

bool ZipArchive::ClearReadOnlyTarget(const std::string& destination, const std::string& name) {
  return ClearReadOnlyTarget(m_impl->ownWriter, destination, name);
}

bool ZipArchive::ClearReadOnlyTarget(ZipEntryWriter& writer, const std::string& destination,
                                     const std::string& name) const {
  std::vector<std::string> parts;
  int dir = writer.m_impl->folders.ExistingParent(destination, name, parts);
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

void ZipArchive::RemoveTarget(ZipEntryWriter& writer, const std::string& destination,
                              const std::string& name) const {
  std::vector<std::string> parts;
  int dir = writer.m_impl->folders.ExistingParent(destination, name, parts);
  struct stat st;
  if (dir >= 0 && ::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    ::unlinkat(dir, parts.back().c_str(), 0);
  }
}

uint64_t ZipArchive::BytesAtTargets(const std::string& destination) const {
  ZipEntryWriter writer;
  uint64_t bytes = 0;
  std::vector<std::string> parts;
  for (size_t index = 0; index < m_impl->places.size(); ++index) {
    const ZipEntryHeader& header = m_impl->headers[index];
    if (!m_impl->readable[index] || header.isFolder) continue;
    int dir = writer.m_impl->folders.ExistingParent(destination, header.name, parts);
    struct stat st;
    if (dir >= 0 && ::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
  }
  return bytes;
}

bool ZipArchive::EntriesAreIndependent() const {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folderEntries;
  std::unordered_set<std::string> folders;  // every folder some entry goes through or names
  std::vector<std::string> parts;
  for (size_t index = 0; index < m_impl->places.size(); ++index) {
    const ZipEntryHeader& header = m_impl->headers[index];
    if (!m_impl->readable[index] || header.isEncrypted || m_impl->places[index].overlaps) {
      return false;
    }
    if (!ZipRelativeComponents(header.name, parts) || parts.size() > kMaxFolderDepth) return false;
    if (!header.isFolder && (parts.empty() || (header.method != 0 && header.method != 8))) {
      return false;
    }
    std::string path;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) path += '/';
      path += parts[i];
      if (i + 1 < parts.size() || header.isFolder) folders.insert(path);
    }
    if (!(header.isFolder ? folderEntries : files).insert(path).second) return false;
  }
  for (const std::string& file : files) {
    if (folders.count(file) != 0) return false;
  }
  return true;
}

bool ZipArchive::Open(const std::string& path, std::string* error) {
  Close();
  ScopedFd fd(RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }));
  if (fd.Get() < 0) {
    SetError(error, std::string("open: ") + std::strerror(errno));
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
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries) {
    zip_discard(zip);
    SetError(error, "too many entries");
    return false;
  }
  // The entries' places come from a reading of our own: the data is read
  // straight from the file, and entries that share data are found.
  std::vector<ZipEntryPlace> places;
  if (!linux_detail::ReadZipDirectory(fd.Get(), static_cast<uint64_t>(st.st_size), places, error)) {
    zip_discard(zip);
    return false;
  }
  if (places.size() != static_cast<size_t>(count)) {
    zip_discard(zip);
    SetError(error, "inconsistent central directory");
    return false;
  }
  m_impl->fd = fd.Release();
  m_impl->zip = zip;
  m_impl->places = std::move(places);
  if (!m_impl->ReadHeaders(error)) {
    Close();
    return false;
  }
  return true;
}

// Reads every entry's header once, so that reading one later needs no call
// into the library, and checks that both readings of the directory agree.
bool ZipArchive::Impl::ReadHeaders(std::string* error) {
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
    uint32_t mode = attributes >> 16;
    bool trailingSeparator = !header.name.empty() && header.name.back() == '/';
    if (system == ZIP_OPSYS_UNIX && mode != 0) {
      header.isSymlink = S_ISLNK(mode);
      header.isFolder = S_ISDIR(mode) || trailingSeparator;
      header.permissions = mode & kMostPermissions;  // never writable by others, never set-id
    } else {
      header.isFolder = (attributes & 0x10) != 0 || trailingSeparator;
      header.permissions = header.isFolder ? 0755 : ((attributes & 0x01) ? 0444 : 0644);
    }
    if (header.isSymlink && !header.isFolder) {
      header.permissions = 0644;  // written as a plain file holding the link text
    }
    header.permissions &= ~umask;
    if (header.isFolder) {
      header.isSymlink = false;
      header.permissions |= 0700;  // later entries must still be able to go inside
    }
    readable[index] = true;
  }
  return true;
}

uint32_t ZipArchive::EntryCount() const {
  return static_cast<uint32_t>(m_impl->places.size());
}

bool ZipArchive::GetEntryHeader(uint32_t index, ZipEntryHeader& header) const {
  if (index >= m_impl->places.size() || !m_impl->readable[index]) {
    header = ZipEntryHeader();
    return false;
  }
  header = m_impl->headers[index];
  return true;
}

ZipExtract ZipArchive::ExtractEntry(uint32_t index, const std::string& destination,
                                    ZipProgress progress, void* arg, uint32_t bufferSize,
                                    std::string* error) {
  return m_impl->Extract(*m_impl->ownWriter.m_impl, index, destination, progress, arg, bufferSize,
                         error);
}

ZipExtract ZipArchive::ExtractEntry(ZipEntryWriter& writer, uint32_t index,
                                    const std::string& destination, ZipProgress progress, void* arg,
                                    uint32_t bufferSize, std::string* error) const {
  return m_impl->Extract(*writer.m_impl, index, destination, progress, arg, bufferSize, error);
}

ZipExtract ZipArchive::Impl::Extract(ZipEntryWriter::Impl& writer, uint32_t index,
                                     const std::string& destination, ZipProgress progress,
                                     void* arg, uint32_t bufferSize, std::string* error) const {
  std::vector<std::string> parts;
  ZipExtract step = CheckEntry(index, parts, error);
  if (step != ZipExtract::kDone) return step;
  if (headers[index].isFolder) return MakeFolder(writer, destination, parts, headers[index], error);
  uint64_t dataOffset = 0;
  step = LocateData(index, parts, dataOffset, error);
  if (step != ZipExtract::kDone) return step;
  return WriteFile(writer, index, destination, parts, dataOffset, progress, arg, bufferSize, error);
}

// An entry that exists, is not encrypted and stays below the destination;
// `parts` gets its name's components.
ZipExtract ZipArchive::Impl::CheckEntry(uint32_t index, std::vector<std::string>& parts,
                                        std::string* error) const {
  if (index >= places.size() || !readable[index]) {
    SetError(error, "no such entry");
    return ZipExtract::kDamaged;
  }
  const ZipEntryHeader& header = headers[index];
  if (header.isEncrypted) {
    SetError(error, "encrypted");
    return ZipExtract::kDamaged;
  }
  if (!ZipRelativeComponents(header.name, parts)) {
    SetError(error, "parent-folder component");
    return ZipExtract::kUnsafe;
  }
  return ZipExtract::kDone;
}

// A folder entry: the folder and those above it, with the entry's mode
// (the destination itself keeps its own).
ZipExtract ZipArchive::Impl::MakeFolder(ZipEntryWriter::Impl& writer,
                                        const std::string& destination,
                                        const std::vector<std::string>& parts,
                                        const ZipEntryHeader& header, std::string* error) const {
  ZipExtract failure = ZipExtract::kWriteFailed;
  int dir = writer.folders.Descend(destination, parts, parts.size(), true, failure, error);
  if (dir < 0) return failure;
  if (!parts.empty()) ::fchmod(dir, header.permissions);
  return ZipExtract::kDone;
}

// Where a file entry's data begins in the archive, once its method and name
// are usable and its data is its own.
ZipExtract ZipArchive::Impl::LocateData(uint32_t index, const std::vector<std::string>& parts,
                                        uint64_t& dataOffset, std::string* error) const {
  const ZipEntryHeader& header = headers[index];
  const ZipEntryPlace& place = places[index];
  if (header.method != 0 && header.method != 8) {
    SetError(error, "unsupported method " + std::to_string(header.method));
    return ZipExtract::kDamaged;
  }
  if (parts.empty()) {
    SetError(error, "empty name");
    return ZipExtract::kDamaged;
  }
  bool overlaps = place.overlaps;
  if (!overlaps && !linux_detail::LocateZipEntryData(fd, place, dataOffset, overlaps)) {
    SetError(error, "no local header");
    return ZipExtract::kDamaged;
  }
  if (overlaps) {
    SetError(error, "data shared with another entry");
    return ZipExtract::kUnsafe;
  }
  return ZipExtract::kDone;
}

// A file entry: its folders, the file taken, the data written, the mode and
// time set. A failure once the file is taken removes it.
ZipExtract ZipArchive::Impl::WriteFile(ZipEntryWriter::Impl& writer, uint32_t index,
                                       const std::string& destination,
                                       const std::vector<std::string>& parts, uint64_t dataOffset,
                                       ZipProgress progress, void* arg, uint32_t bufferSize,
                                       std::string* error) const {
  const ZipEntryHeader& header = headers[index];
  const ZipEntryPlace& place = places[index];
  if (bufferSize == 0 || bufferSize > 65535) bufferSize = 65535;
  ZipExtract failure = ZipExtract::kWriteFailed;
  int dir = writer.folders.Descend(destination, parts, parts.size() - 1, true, failure, error);
  if (dir < 0) return failure;
  const char* leaf = parts.back().c_str();
  ScopedFd out;
  bool existed = false;
  ZipExtract result = TakeFile(dir, leaf, out, existed, error);
  if (result != ZipExtract::kDone) return result;
  // From here on the file is the entry's: a failure takes it away again,
  // so no half-written file is left to pass for the entry.
  if (existed && RetryOnEintr([&] { return ::ftruncate(out.Get(), 0); }) != 0) {
    result = FileFailure(errno, "take file", error);
  }
  if (result == ZipExtract::kDone) {
    EntryInput input(fd, dataOffset, place.compressedSize);
    result =
        WriteData(writer, input, out.Get(), header, place.crc, progress, arg, bufferSize, error);
  }
  if (result == ZipExtract::kDone) result = FinishFile(out, header, error);
  if (result != ZipExtract::kDone && result != ZipExtract::kStopped) ::unlinkat(dir, leaf, 0);
  return result;
}

ZipExtract ZipArchive::Impl::WriteData(ZipEntryWriter::Impl& writer, EntryInput& input, int out,
                                       const ZipEntryHeader& header, uint32_t storedCrc,
                                       ZipProgress progress, void* arg, uint32_t bufferSize,
                                       std::string* error) const {
  if (header.method == 8 && header.uncompressedSize <= kWholeEntryLimit &&
      input.Length() <= kWholeEntryLimit + kWholeEntryLimit / 8 && writer.whole != nullptr) {
    return WriteWhole(writer, input, out, header, storedCrc, progress, arg, bufferSize, error);
  }
  return WriteStreamed(writer, input, out, header, storedCrc, progress, arg, bufferSize, error);
}

// Piece by piece: each piece is checked against the stated size, counted
// in the checksum and written; the whole is checked at the end.
ZipExtract ZipArchive::Impl::WriteStreamed(ZipEntryWriter::Impl& writer, EntryInput& input, int out,
                                           const ZipEntryHeader& header, uint32_t storedCrc,
                                           ZipProgress progress, void* arg, uint32_t bufferSize,
                                           std::string* error) const {
  const bool deflated = header.method == 8;
  std::vector<unsigned char>& in = writer.input;
  std::vector<unsigned char>& output = writer.output;
  if (output.size() < bufferSize) output.resize(bufferSize);
  if (in.size() < kInputChunk) in.resize(kInputChunk);
  z_stream stream{};
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    SetError(error, "inflate init");
    return ZipExtract::kDamaged;
  }
  struct InflateEnd {
    z_stream* stream;
    bool active;
    ~InflateEnd() {
      if (active) inflateEnd(stream);
    }
  } inflateEndGuard{&stream, deflated};

  uint32_t crc = 0;
  uint64_t written = 0;
  bool streamEnded = false;
  while (!streamEnded) {
    size_t produced = 0;
    ZipExtract step =
        deflated ? InflatePiece(stream, input, in, output.data(), bufferSize, produced, streamEnded,
                                error)
                 : ReadStoredPiece(input, output.data(), bufferSize, produced, streamEnded, error);
    if (step != ZipExtract::kDone) return step;
    if (produced == 0) continue;
    // The directory's size bounds what is written.
    if (produced > header.uncompressedSize - written) {
      SetError(error, "more data than the stated size");
      return ZipExtract::kDamaged;
    }
    crc = libdeflate_crc32(crc, output.data(), produced);
    step = WriteChunk(out, output.data(), produced, header.uncompressedSize, written, progress, arg,
                      error);
    if (step != ZipExtract::kDone) return step;
  }
  return CheckLengthAndCrc(written, header.uncompressedSize, crc, storedCrc, error);
}

// A small entry is read and unpacked in one go, and checked before any of
// it is written.
ZipExtract ZipArchive::Impl::WriteWhole(ZipEntryWriter::Impl& writer, EntryInput& input, int out,
                                        const ZipEntryHeader& header, uint32_t storedCrc,
                                        ZipProgress progress, void* arg, uint32_t bufferSize,
                                        std::string* error) const {
  std::vector<unsigned char>& in = writer.input;
  std::vector<unsigned char>& output = writer.output;
  // Buffers grown for a large entry are not kept for the small ones after.
  struct Trim {
    std::vector<unsigned char>& in;
    std::vector<unsigned char>& output;
    ~Trim() {
      if (in.size() > kKeptBuffer) std::vector<unsigned char>().swap(in);
      if (output.size() > kKeptBuffer) std::vector<unsigned char>().swap(output);
    }
  } trim{in, output};
  const size_t length = static_cast<size_t>(input.Length());
  if (in.size() < length) in.resize(length);
  // One byte more than stated, so that a longer stream shows as such.
  if (output.size() < header.uncompressedSize + size_t{1})
    output.resize(header.uncompressedSize + 1);
  if (input.Read(in.data(), length) != static_cast<ssize_t>(length)) {
    SetError(error, "read error");
    return ZipExtract::kDamaged;
  }
  size_t produced = 0;
  libdeflate_result rc =
      libdeflate_deflate_decompress(writer.whole, in.data(), length, output.data(),
                                    header.uncompressedSize + size_t{1}, &produced);
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE ||
      (rc == LIBDEFLATE_SUCCESS && produced > header.uncompressedSize)) {
    SetError(error, "more data than the stated size");
    return ZipExtract::kDamaged;
  }
  if (rc != LIBDEFLATE_SUCCESS) {
    SetError(error, "corrupt data");
    return ZipExtract::kDamaged;
  }
  ZipExtract checked =
      CheckLengthAndCrc(produced, header.uncompressedSize,
                        libdeflate_crc32(0, output.data(), produced), storedCrc, error);
  if (checked != ZipExtract::kDone) return checked;
  uint64_t written = 0;
  while (written < produced) {
    const size_t chunk = std::min<size_t>(bufferSize, produced - written);
    ZipExtract step = WriteChunk(out, output.data() + written, chunk, header.uncompressedSize,
                                 written, progress, arg, error);
    if (step != ZipExtract::kDone) return step;
  }
  return ZipExtract::kDone;
}

}  // namespace platform
