// The ZIP reader: the entries' places from the central directory, their data
// read straight from the file and unpacked (small deflated entries in one
// go, larger ones streamed through zlib), checked against the directory's
// size and CRC-32, and handed to the entry writer.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/archive.h"
#include "platform/common/zip_directory.h"
#include "platform/common/zip_system.h"

namespace platform {

using zip_detail::ZipEntryPlace;

namespace {

constexpr size_t kInputChunk = 256 * 1024;
// Deflated entries up to this size are unpacked in one go, in memory (once
// for each thread that unpacks); larger ones stream through zlib.
constexpr uint32_t kWholeEntryLimit = 2 * 1024 * 1024;
constexpr size_t kKeptBuffer = 512 * 1024;
// An entry whose local header and data fit in this many bytes is read in
// one call; the local header's name and extra field may be this much
// longer than the directory's name.
constexpr size_t kReadAtOnce = 64 * 1024;
constexpr size_t kLocalSlack = 256;

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// The compressed bytes of one entry, read in chunks from the archive.
class EntryInput {
 public:
  EntryInput(FileHandle file, uint64_t offset, uint64_t length)
      : m_file(file), m_offset(offset), m_left(length) {}
  // The bytes read already, with the entry's local header.
  EntryInput(const unsigned char* data, uint64_t length)
      : m_file(kInvalidFile), m_data(data), m_offset(0), m_left(length) {}
  bool AtEnd() const { return m_left == 0; }
  uint64_t Length() const { return m_left; }
  // Up to `capacity` bytes; -1 when the file ends early or cannot be read.
  int64_t Read(unsigned char* buffer, size_t capacity) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, m_left));
    if (m_data != nullptr) {
      std::memcpy(buffer, m_data + m_offset, want);
    } else if (!zip_detail::ReadZipBytes(m_file, m_offset, buffer, want)) {
      return -1;
    }
    m_offset += want;
    m_left -= want;
    return static_cast<int64_t>(want);
  }

 private:
  FileHandle m_file;
  const unsigned char* m_data = nullptr;
  uint64_t m_offset;
  uint64_t m_left;
};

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
      int64_t n = input.Read(in.data(), in.size());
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
  int64_t n = input.Read(output, bufferSize);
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

}  // namespace

// What one thread needs to unpack entries: its buffers, its decompressor
// and its entry writer.
struct ZipEntryWriter::Impl {
  EntryWriter entries;
  std::vector<unsigned char> ahead;  // a small entry read whole with its local header
  std::vector<unsigned char> input;
  std::vector<unsigned char> output;
  zip_detail::WholeInflater whole;  // for entries unpacked in one go

  // Writes one chunk of an entry, counts it in `written` and tells the
  // progress function.
  ZipExtract WriteChunk(const unsigned char* data, size_t length, uint64_t entrySize,
                        uint64_t& written, ZipProgress progress, void* arg, std::string* error) {
    ZipExtract step = entries.Write(data, length, error);
    if (step != ZipExtract::kDone) return step;
    written += length;
    if (progress != nullptr && !progress(entrySize, written, arg)) {
      SetError(error, "stopped");
      return ZipExtract::kStopped;
    }
    return ZipExtract::kDone;
  }
};

ZipEntryWriter::ZipEntryWriter() : m_impl(std::make_unique<Impl>()) {}
ZipEntryWriter::~ZipEntryWriter() = default;

struct ZipArchive::Impl {
  FileHandle fd = kInvalidFile;  // holds the archive and its lock
  std::vector<ZipEntryPlace> places;
  std::vector<ZipEntryHeader> headers;
  std::vector<bool> readable;  // the header could be read and its sizes fit
  ZipEntryWriter ownWriter;    // for the single-thread calls

  // One entry to its place below `destination`, in these steps.
  ZipExtract Extract(ZipEntryWriter::Impl& writer, uint32_t index, const std::string& destination,
                     ZipProgress progress, void* arg, uint32_t bufferSize,
                     std::string* error) const;
  ZipExtract CheckEntry(uint32_t index, std::vector<std::string>& parts, std::string* error) const;
  // Where the entry's data is: in the archive at `dataOffset`, or read
  // already into the writer's `ahead` (`dataAhead` set).
  ZipExtract LocateData(ZipEntryWriter::Impl& writer, uint32_t index,
                        const std::vector<std::string>& parts, uint64_t& dataOffset,
                        const unsigned char*& dataAhead, std::string* error) const;
  ZipExtract WriteFile(ZipEntryWriter::Impl& writer, uint32_t index, const std::string& destination,
                       const std::vector<std::string>& parts, uint64_t dataOffset,
                       const unsigned char* dataAhead, ZipProgress progress, void* arg,
                       uint32_t bufferSize, std::string* error) const;
  // The entry's data into the writer's file: small deflated entries in one
  // go, the others streamed piece by piece.
  ZipExtract WriteData(ZipEntryWriter::Impl& writer, EntryInput& input,
                       const ZipEntryHeader& header, uint32_t storedCrc, ZipProgress progress,
                       void* arg, uint32_t bufferSize, std::string* error) const;
  ZipExtract WriteStreamed(ZipEntryWriter::Impl& writer, EntryInput& input,
                           const ZipEntryHeader& header, uint32_t storedCrc, ZipProgress progress,
                           void* arg, uint32_t bufferSize, std::string* error) const;
  ZipExtract WriteWhole(ZipEntryWriter::Impl& writer, EntryInput& input,
                        const ZipEntryHeader& header, uint32_t storedCrc, ZipProgress progress,
                        void* arg, uint32_t bufferSize, std::string* error) const;
};

ZipArchive::ZipArchive() : m_impl(std::make_unique<Impl>()) {}

ZipArchive::~ZipArchive() {
  Close();
}

bool ZipArchive::IsOpen() const {
  return m_impl->fd != kInvalidFile;
}

void ZipArchive::Close() {
  if (m_impl->fd != kInvalidFile) zip_detail::CloseArchiveFile(m_impl->fd);  // releases the lock
  m_impl->fd = kInvalidFile;
  m_impl->places.clear();
  m_impl->headers.clear();
  m_impl->readable.clear();
  m_impl->ownWriter.m_impl->entries.Clear();
}

bool ZipArchive::Open(const std::string& path, std::string* error) {
  Close();
  uint64_t size = 0;
  FileHandle fd = zip_detail::OpenArchiveFile(path, size, error);
  if (fd == kInvalidFile) return false;
  if (!zip_detail::ReadEntries(fd, size, m_impl->places, m_impl->headers, m_impl->readable,
                               error)) {
    zip_detail::CloseArchiveFile(fd);
    m_impl->places.clear();
    m_impl->headers.clear();
    m_impl->readable.clear();
    return false;
  }
  m_impl->fd = fd;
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

bool ZipArchive::ClearReadOnlyTarget(const std::string& destination, const std::string& name) {
  return ClearReadOnlyTarget(m_impl->ownWriter, destination, name);
}

bool ZipArchive::ClearReadOnlyTarget(ZipEntryWriter& writer, const std::string& destination,
                                     const std::string& name) const {
  return writer.m_impl->entries.ClearReadOnlyTarget(destination, name);
}

void ZipArchive::RemoveTarget(ZipEntryWriter& writer, const std::string& destination,
                              const std::string& name) const {
  writer.m_impl->entries.RemoveTarget(destination, name);
}

uint64_t ZipArchive::BytesAtTargets(const std::string& destination) const {
  EntryWriter writer;
  uint64_t bytes = 0;
  for (size_t index = 0; index < m_impl->places.size(); ++index) {
    const ZipEntryHeader& header = m_impl->headers[index];
    if (!m_impl->readable[index] || header.isFolder) continue;
    bytes += writer.PlainFileBytesAt(destination, header.name);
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
    if (!EntryPathComponents(header.name, parts) || parts.size() > kMaxEntryDepth) return false;
    if (!header.isFolder && (parts.empty() || (header.method != 0 && header.method != 8))) {
      return false;
    }
    for (size_t i = 1; i <= parts.size(); ++i) {
      if (i < parts.size() || header.isFolder) folders.insert(EntryTargetKey(parts, i));
    }
    if (!(header.isFolder ? folderEntries : files)
             .insert(EntryTargetKey(parts, parts.size()))
             .second) {
      return false;
    }
  }
  for (const std::string& file : files) {
    if (folders.count(file) != 0) return false;
  }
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
  if (headers[index].isFolder) {
    return writer.entries.MakeFolder(destination, parts, headers[index].permissions, error);
  }
  uint64_t dataOffset = 0;
  const unsigned char* dataAhead = nullptr;
  step = LocateData(writer, index, parts, dataOffset, dataAhead, error);
  if (step != ZipExtract::kDone) return step;
  return WriteFile(writer, index, destination, parts, dataOffset, dataAhead, progress, arg,
                   bufferSize, error);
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
  if (!EntryPathComponents(header.name, parts)) {
    SetError(error, "parent-folder component");
    return ZipExtract::kUnsafe;
  }
  return ZipExtract::kDone;
}

// Where a file entry's data begins in the archive, once its method and name
// are usable and its data is its own.
ZipExtract ZipArchive::Impl::LocateData(ZipEntryWriter::Impl& writer, uint32_t index,
                                        const std::vector<std::string>& parts, uint64_t& dataOffset,
                                        const unsigned char*& dataAhead, std::string* error) const {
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
  // A small entry comes in one read with its local header: the read stops
  // at the entry's limit, which lies inside the file.
  const uint64_t span = std::min<uint64_t>(
      place.limit - place.localOffset,
      zip_detail::kZipLocalHeaderSize + place.nameLength + kLocalSlack + place.compressedSize);
  if (!overlaps && span >= zip_detail::kZipLocalHeaderSize && span <= kReadAtOnce) {
    std::vector<unsigned char>& ahead = writer.ahead;
    if (ahead.size() < span) ahead.resize(kReadAtOnce);
    if (!zip_detail::ReadZipBytes(fd, place.localOffset, ahead.data(), span) ||
        !zip_detail::IsZipLocalHeader(ahead.data())) {
      SetError(error, "no local header");
      return ZipExtract::kDamaged;
    }
    zip_detail::ParseZipLocalHeader(ahead.data(), place, dataOffset, overlaps);
    if (!overlaps && dataOffset + place.compressedSize <= place.localOffset + span) {
      dataAhead = ahead.data() + (dataOffset - place.localOffset);
    }
  } else if (!overlaps && !zip_detail::LocateZipEntryData(fd, place, dataOffset, overlaps)) {
    SetError(error, "no local header");
    return ZipExtract::kDamaged;
  }
  if (overlaps) {
    SetError(error, "data shared with another entry");
    return ZipExtract::kUnsafe;
  }
  return ZipExtract::kDone;
}

// A file entry: the file taken, the data written, the mode and time set.
ZipExtract ZipArchive::Impl::WriteFile(ZipEntryWriter::Impl& writer, uint32_t index,
                                       const std::string& destination,
                                       const std::vector<std::string>& parts, uint64_t dataOffset,
                                       const unsigned char* dataAhead, ZipProgress progress,
                                       void* arg, uint32_t bufferSize, std::string* error) const {
  const ZipEntryHeader& header = headers[index];
  const ZipEntryPlace& place = places[index];
  if (bufferSize == 0 || bufferSize > 65535) bufferSize = 65535;
  ZipExtract result = writer.entries.BeginFile(destination, parts, header.permissions, error);
  if (result != ZipExtract::kDone) return result;
  EntryInput input = dataAhead != nullptr ? EntryInput(dataAhead, place.compressedSize)
                                          : EntryInput(fd, dataOffset, place.compressedSize);
  result = WriteData(writer, input, header, place.crc, progress, arg, bufferSize, error);
  return writer.entries.EndFile(result, header.permissions, header.modified, error);
}

ZipExtract ZipArchive::Impl::WriteData(ZipEntryWriter::Impl& writer, EntryInput& input,
                                       const ZipEntryHeader& header, uint32_t storedCrc,
                                       ZipProgress progress, void* arg, uint32_t bufferSize,
                                       std::string* error) const {
  if (header.method == 8 && header.uncompressedSize <= kWholeEntryLimit &&
      input.Length() <= kWholeEntryLimit + kWholeEntryLimit / 8 && writer.whole.Usable()) {
    return WriteWhole(writer, input, header, storedCrc, progress, arg, bufferSize, error);
  }
  return WriteStreamed(writer, input, header, storedCrc, progress, arg, bufferSize, error);
}

// Piece by piece: each piece is checked against the stated size, counted
// in the checksum and written; the whole is checked at the end.
ZipExtract ZipArchive::Impl::WriteStreamed(ZipEntryWriter::Impl& writer, EntryInput& input,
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
    crc = zip_detail::Crc32(crc, output.data(), produced);
    step = writer.WriteChunk(output.data(), produced, header.uncompressedSize, written, progress,
                             arg, error);
    if (step != ZipExtract::kDone) return step;
  }
  return CheckLengthAndCrc(written, header.uncompressedSize, crc, storedCrc, error);
}

// A small entry is read and unpacked in one go, and checked before any of
// it is written.
ZipExtract ZipArchive::Impl::WriteWhole(ZipEntryWriter::Impl& writer, EntryInput& input,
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
  if (input.Read(in.data(), length) != static_cast<int64_t>(length)) {
    SetError(error, "read error");
    return ZipExtract::kDamaged;
  }
  size_t produced = 0;
  const zip_detail::WholeInflater::Result rc = writer.whole.Inflate(
      in.data(), length, output.data(), header.uncompressedSize + size_t{1}, produced);
  if (rc == zip_detail::WholeInflater::Result::kTooLong ||
      (rc == zip_detail::WholeInflater::Result::kOk && produced > header.uncompressedSize)) {
    SetError(error, "more data than the stated size");
    return ZipExtract::kDamaged;
  }
  if (rc != zip_detail::WholeInflater::Result::kOk) {
    SetError(error, "corrupt data");
    return ZipExtract::kDamaged;
  }
  ZipExtract checked =
      CheckLengthAndCrc(produced, header.uncompressedSize,
                        zip_detail::Crc32(0, output.data(), produced), storedCrc, error);
  if (checked != ZipExtract::kDone) return checked;
  uint64_t written = 0;
  while (written < produced) {
    const size_t chunk = std::min<size_t>(bufferSize, produced - written);
    ZipExtract step = writer.WriteChunk(output.data() + written, chunk, header.uncompressedSize,
                                        written, progress, arg, error);
    if (step != ZipExtract::kDone) return step;
  }
  return ZipExtract::kDone;
}

void zip_detail::SetKindAndMode(uint8_t system, uint32_t attributes, uint32_t umask,
                                ZipEntryHeader& header) {
  constexpr uint32_t kMostPermissions = 0755;
  constexpr uint32_t kTypeMask = 0170000;
  constexpr uint32_t kFolderType = 0040000;
  constexpr uint32_t kLinkType = 0120000;
  constexpr uint8_t kUnixSystem = 3;
  const uint32_t mode = attributes >> 16;
  const bool trailingSeparator = !header.name.empty() && header.name.back() == '/';
  if (system == kUnixSystem && mode != 0) {
    header.isSymlink = (mode & kTypeMask) == kLinkType;
    header.isFolder = (mode & kTypeMask) == kFolderType || trailingSeparator;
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
}

}  // namespace platform
