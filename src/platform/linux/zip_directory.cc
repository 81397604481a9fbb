/*
 * Reads an archive's central directory into memory and works out how far each entry may reach.
 * ReadZipDirectory first has FindDirectoryEnd search backwards for the end record, then walks the
 * directory's records, takes deferred 64-bit values through ApplyZip64Extra, and finally has
 * MarkOverlaps compare the entries. LocateZipEntryData is for afterwards: it needs the limit set
 * by that last step and repeats the bounds check with the local header's own lengths. File access
 * goes through ReadZipBytes, which uses pread, so the descriptor's file position is neither used
 * nor moved.
 */
#include "platform/linux/zip_directory.h"

#include <unistd.h>

#include <algorithm>
#include <numeric>

#include "platform/linux/retry.h"

namespace platform::linux_detail {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// The end record's comment length is a 16-bit field, so the record starts at most 22 + 65,535
// bytes before the end of the file.
constexpr size_t kMaxComment = 65535;
// 65,535 entries with long names and extra fields stay well below this.
constexpr uint64_t kMaxDirectorySize = 64ull * 1024 * 1024;

// Assembled byte by byte, so neither alignment nor the host's byte order matters: 0x34 0x12 gives
// 0x1234.
uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

uint64_t Le64(const unsigned char* p) {
  return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

void SetError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

struct DirectoryEnd {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The end record nearest the end of the file whose directory lies before
// it, and its Zip64 form where the record defers to one.
bool FindDirectoryEnd(int fd, uint64_t fileSize, DirectoryEnd& end, std::string* error) {
  // Also keeps the subtraction of kEndSize from the tail's size below from wrapping.
  if (fileSize < kEndSize) {
    SetError(error, "no end of central directory");
    return false;
  }
  const uint64_t tailStart =
      fileSize > kEndSize + kMaxComment ? fileSize - kEndSize - kMaxComment : 0;
  std::vector<unsigned char> tail(fileSize - tailStart);
  if (!ReadZipBytes(fd, tailStart, tail.data(), tail.size())) {
    SetError(error, "read error");
    return false;
  }
  // Counts down with an unsigned index: the test sees pos before the decrement, so position 0 is
  // tried too. A 22-byte tail gives exactly one pass.
  for (size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
    const unsigned char* p = tail.data() + pos;
    if (Le32(p) != kEndSignature) continue;
    const uint64_t at = tailStart + pos;
    end.count = Le16(p + 10);
    end.size = Le32(p + 12);
    end.offset = Le32(p + 16);
    if (end.count == 0xFFFF || end.size == 0xFFFFFFFF || end.offset == 0xFFFFFFFF) {
      unsigned char locator[kZip64LocatorSize];
      unsigned char record[kZip64EndSize];
      // The locator sits directly before the end record; the first test keeps at -
      // kZip64LocatorSize from wrapping.
      if (at < kZip64LocatorSize ||
          !ReadZipBytes(fd, at - kZip64LocatorSize, locator, sizeof locator) ||
          Le32(locator) != kZip64LocatorSignature) {
        if (end.offset + end.size <= at) return true;  // a plain record after all
        continue;
      }
      const uint64_t recordAt = Le64(locator + 8);
      if (recordAt > at || !ReadZipBytes(fd, recordAt, record, sizeof record) ||
          Le32(record) != kZip64EndSignature) {
        continue;
      }
      end.count = Le64(record + 32);
      end.size = Le64(record + 40);
      end.offset = Le64(record + 48);
      // These are full 64-bit values from the file, so their sum could wrap; the subtraction
      // cannot, once the offset is known to be no larger. The 32-bit pair above is added in 64
      // bits and needs no such care.
      if (end.offset <= recordAt && end.size <= recordAt - end.offset) return true;
      continue;
    }
    if (end.offset + end.size <= at) return true;
  }
  SetError(error, "no end of central directory");
  return false;
}

// Reads the Zip64 extra field's values for the fields the record marks as
// deferred (0xFFFFFFFF), in the order the format gives them.
bool ApplyZip64Extra(const unsigned char* extra, size_t length, bool wantSize, bool wantCompressed,
                     bool wantOffset, ZipEntryPlace& place) {
  size_t pos = 0;
  while (pos + 4 <= length) {
    const uint16_t id = Le16(extra + pos);
    const uint16_t size = Le16(extra + pos + 2);
    if (pos + 4 + size > length) return false;
    if (id == 0x0001) {
      const unsigned char* field = extra + pos + 4;
      size_t left = size;
      auto take = [&](uint64_t& value) {
        if (left < 8) return false;
        value = Le64(field);
        field += 8;
        left -= 8;
        return true;
      };
      // Only deferred values are present, packed without gaps, so the order of these calls
      // matters. With just the offset deferred, the field's first 8 bytes are the offset.
      if (wantSize && !take(place.uncompressedSize)) return false;
      if (wantCompressed && !take(place.compressedSize)) return false;
      if (wantOffset && !take(place.localOffset)) return false;
      return true;
    }
    pos += 4 + size;
  }
  return !(wantSize || wantCompressed || wantOffset);
}

// Sets each entry's limit and marks those that reach into another: sorted by
// offset, an entry overlaps when it starts before an earlier one has ended
// (and that earlier one overlaps too).
void MarkOverlaps(std::vector<ZipEntryPlace>& places, uint64_t directoryOffset) {
  std::vector<size_t> order(places.size());
  std::iota(order.begin(), order.end(), 0);
  // Entries with equal offsets are both marked: the earlier one's limit is its own offset, and the
  // later one starts before the earlier has ended.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return places[a].localOffset < places[b].localOffset;
  });
  // The furthest end so far, not the previous entry's end, is what counts. With entries spanning 0
  // to 1000, 100 to 200 and 500 to 600, the third clears the second but still lies inside the
  // first, so it and the first are marked.
  uint64_t furthestEnd = 0;
  size_t furthest = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    ZipEntryPlace& place = places[order[k]];
    place.limit = k + 1 < order.size() ? places[order[k + 1]].localOffset : directoryOffset;
    place.limit = std::min(place.limit, directoryOffset);
    // The local header's extra field is not counted, as its length is not read here;
    // LocateZipEntryData includes it.
    const uint64_t statedEnd =
        place.localOffset + kLocalSize + place.nameLength + place.compressedSize;
    if (place.localOffset >= directoryOffset || statedEnd > place.limit) place.overlaps = true;
    if (k > 0 && place.localOffset < furthestEnd) {
      place.overlaps = true;
      places[order[furthest]].overlaps = true;
    }
    if (statedEnd > furthestEnd) {
      furthestEnd = statedEnd;
      furthest = k;
    }
  }
}

}  // namespace

bool ReadZipBytes(int fd, uint64_t offset, unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = RetryOnEintr([&] { return ::pread(fd, data, length, static_cast<off_t>(offset)); });
    // Zero means the file ended before the requested length; a short read merely goes round again
    // for the rest.
    if (n <= 0) return false;
    data += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadZipDirectory(int fd, uint64_t fileSize, std::vector<ZipEntryPlace>& places,
                      std::string* error) {
  // A failure while walking the records leaves the entries read so far, with their limits still 0,
  // so the list is usable only after true.
  places.clear();
  DirectoryEnd end;
  if (!FindDirectoryEnd(fd, fileSize, end, error)) return false;
  // Checked before anything is allocated from these numbers. A record takes at least 46 bytes, so
  // a directory of 100 bytes can hold no more than 2.
  if (end.size > kMaxDirectorySize || end.count > end.size / kCentralSize) {
    SetError(error, "damaged central directory");
    return false;
  }
  std::vector<unsigned char> directory(end.size);
  if (!ReadZipBytes(fd, end.offset, directory.data(), directory.size())) {
    SetError(error, "read error");
    return false;
  }
  places.reserve(end.count);
  size_t pos = 0;
  for (uint64_t i = 0; i < end.count; ++i) {
    const unsigned char* p = directory.data() + pos;
    // The remaining length is tested first, since p may already stand at the end of the buffer.
    if (directory.size() - pos < kCentralSize || Le32(p) != kCentralSignature) {
      SetError(error, "damaged central directory");
      return false;
    }
    const size_t nameLength = Le16(p + 28);
    const size_t extraLength = Le16(p + 30);
    const size_t commentLength = Le16(p + 32);
    const size_t recordSize = kCentralSize + nameLength + extraLength + commentLength;
    if (directory.size() - pos < recordSize) {
      SetError(error, "damaged central directory");
      return false;
    }
    ZipEntryPlace place;
    place.method = Le16(p + 10);
    place.crc = Le32(p + 16);
    place.compressedSize = Le32(p + 20);
    place.uncompressedSize = Le32(p + 24);
    place.nameLength = static_cast<uint16_t>(nameLength);
    place.localOffset = Le32(p + 42);
    const bool wantSize = place.uncompressedSize == 0xFFFFFFFF;
    const bool wantCompressed = place.compressedSize == 0xFFFFFFFF;
    const bool wantOffset = place.localOffset == 0xFFFFFFFF;
    if ((wantSize || wantCompressed || wantOffset) &&
        !ApplyZip64Extra(p + kCentralSize + nameLength, extraLength, wantSize, wantCompressed,
                         wantOffset, place)) {
      SetError(error, "damaged zip64 field");
      return false;
    }
    // Nothing of an entry can lie beyond the file; this also keeps the
    // sums below from wrapping.
    if (place.localOffset > fileSize || place.compressedSize > fileSize) {
      SetError(error, "entry beyond the end of the file");
      return false;
    }
    places.push_back(place);
    pos += recordSize;
  }
  // Needs the complete list, because an entry's limit comes from its neighbour in file order,
  // which may differ from directory order.
  MarkOverlaps(places, end.offset);
  return true;
}

bool LocateZipEntryData(int fd, const ZipEntryPlace& place, uint64_t& dataOffset, bool& overlaps) {
  unsigned char header[kLocalSize];
  if (!ReadZipBytes(fd, place.localOffset, header, sizeof header) ||
      Le32(header) != kLocalSignature) {
    return false;
  }
  // The name and extra lengths come from the local header, whose extra field may differ from the
  // directory's. A header at 100 with an 8-byte name and 28 extra bytes puts the data at 166.
  dataOffset = place.localOffset + kLocalSize + Le16(header + 26) + Le16(header + 28);
  // The first test keeps the subtraction from wrapping. With data at 166 and a limit of 200, up to
  // 34 compressed bytes fit.
  overlaps = dataOffset > place.limit || place.compressedSize > place.limit - dataOffset;
  return true;
}

}  // namespace platform::linux_detail
