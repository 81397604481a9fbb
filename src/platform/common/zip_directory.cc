/*
 * Finds a ZIP archive's central directory, turns its records into places in the file, and works
 * out whether an entry's bytes run into those of a neighbour. Control runs from the search for the
 * end record at the file's tail, through one bulk read of the directory, to a pass over the
 * offsets in sorted order that sets limits and overlap marks. Locating an entry's data relies on
 * those limits, so the directory has to be read first. The name and time helpers at the end work
 * on the stored raw values and do no file access.
 */
#include "platform/common/zip_directory.h"

#include <algorithm>
#include <ctime>
#include <numeric>

namespace platform::zip_detail {

namespace {

// Signatures as Le32 reads them: the bytes 50 4B 05 06 on disk give 0x06054b50.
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
// The comment's length is a 16-bit field, which bounds how far from the end of the file the end
// record can start.
constexpr size_t kMaxComment = 65535;
// 65,535 entries with long names and extra fields stay well below this.
constexpr uint64_t kMaxDirectorySize = 64ull * 1024 * 1024;

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: 34 12 gives 0x1234. The caller must have checked that the bytes are there.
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

// Fields are 64 bits wide so that the plain and the Zip64 record fill the same structure.
struct DirectoryEnd {
  uint64_t count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The end record nearest the end of the file whose directory lies before
// it, and its Zip64 form where the record defers to one.
bool FindDirectoryEnd(FileHandle fd, uint64_t fileSize, DirectoryEnd& end, std::string* error) {
  if (fileSize < kEndSize) {
    SetError(error, "no end of central directory");
    return false;
  }
  // The tail is at most 65,557 bytes: the fixed record plus the longest comment. A shorter file is
  // read from its start.
  const uint64_t tailStart =
      fileSize > kEndSize + kMaxComment ? fileSize - kEndSize - kMaxComment : 0;
  std::vector<unsigned char> tail(fileSize - tailStart);
  if (!ReadZipBytes(fd, tailStart, tail.data(), tail.size())) {
    SetError(error, "read error");
    return false;
  }
  // Scans backwards from the last position where a whole record fits. The decrement sits in the
  // condition, so position 0 is still tried and the unsigned index ends the loop without wrapping;
  // a 22-byte file tries just position 0.
  for (size_t pos = tail.size() - kEndSize + 1; pos-- > 0;) {
    const unsigned char* p = tail.data() + pos;
    if (Le32(p) != kEndSignature) continue;
    const uint64_t at = tailStart + pos;
    end.count = Le16(p + 10);
    end.size = Le32(p + 12);
    end.offset = Le32(p + 16);
    // An all-ones value in any of the three fields means the real one may be in the Zip64 record,
    // whose locator sits directly before this record.
    if (end.count == 0xFFFF || end.size == 0xFFFFFFFF || end.offset == 0xFFFFFFFF) {
      unsigned char locator[kZip64LocatorSize];
      unsigned char record[kZip64EndSize];
      if (at < kZip64LocatorSize ||
          !ReadZipBytes(fd, at - kZip64LocatorSize, locator, sizeof locator) ||
          Le32(locator) != kZip64LocatorSignature) {
        // With no locator the all-ones value is taken literally, as in an archive of exactly
        // 65,535 entries. The directory must still end at or before this record.
        if (end.offset + end.size <= at) return true;  // a plain record after all
        continue;
      }
      const uint64_t recordAt = Le64(locator + 8);
      if (recordAt > at || !ReadZipBytes(fd, recordAt, record, sizeof record) ||
          Le32(record) != kZip64EndSignature) {
        // The signature bytes can also occur by chance, for instance inside the comment, so a
        // failed candidate moves the search further back instead of ending it.
        continue;
      }
      end.count = Le64(record + 32);
      end.size = Le64(record + 40);
      end.offset = Le64(record + 48);
      // Compared by subtraction because these are full 64-bit values whose sum could wrap; the
      // first test keeps the subtraction from going below zero.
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
  // Walks the extra blocks, each a 2-byte id and a 2-byte size followed by that many bytes, until
  // the one with id 1.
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
      // Deferred values alone are stored, packed without gaps, so a field that was not deferred
      // must not be taken. If just the offset is deferred, it is the first 8 bytes of the block.
      if (wantSize && !take(place.uncompressedSize)) return false;
      if (wantCompressed && !take(place.compressedSize)) return false;
      if (wantOffset && !take(place.localOffset)) return false;
      return true;
    }
    pos += 4 + size;
  }
  // No Zip64 block was found, which is a failure as soon as one field depends on it.
  return !(wantSize || wantCompressed || wantOffset);
}

// Sets each entry's limit and marks those that reach into another: sorted by
// offset, an entry overlaps when it starts before an earlier one has ended
// (and that earlier one overlaps too).
void MarkOverlaps(std::vector<ZipEntryPlace>& places, uint64_t directoryOffset) {
  // Sorts indexes rather than the entries, so the caller's list keeps the directory's order.
  std::vector<size_t> order(places.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return places[a].localOffset < places[b].localOffset;
  });
  uint64_t furthestEnd = 0;
  size_t furthest = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    ZipEntryPlace& place = places[order[k]];
    // Two entries with the same offset give the first a limit equal to its own start, so it is
    // marked below.
    place.limit = k + 1 < order.size() ? places[order[k + 1]].localOffset : directoryOffset;
    place.limit = std::min(place.limit, directoryOffset);
    // A lower bound: the local header's extra field is not known here. An entry at 0 with a 5-byte
    // name and 100 bytes of data ends at 135; if the next starts at 120, both are marked.
    const uint64_t statedEnd =
        place.localOffset + kLocalSize + place.nameLength + place.compressedSize;
    if (place.localOffset >= directoryOffset || statedEnd > place.limit) place.overlaps = true;
    if (k > 0 && place.localOffset < furthestEnd) {
      place.overlaps = true;
      places[order[furthest]].overlaps = true;
    }
    // Keeps the furthest end so far, not the previous entry's, so a long entry is still compared
    // with later ones after a short one lies inside it.
    if (statedEnd > furthestEnd) {
      furthestEnd = statedEnd;
      furthest = k;
    }
  }
}

}  // namespace

// ReadFileAt may return fewer bytes than asked, so the loop continues from where it stopped. Zero
// or a negative result fails the whole read, and the buffer may then be partly filled. A length of
// 0 succeeds without reading.
bool ReadZipBytes(FileHandle fd, uint64_t offset, unsigned char* data, size_t length) {
  while (length > 0) {
    const int64_t n = ReadFileAt(fd, data, length, offset);
    if (n <= 0) return false;
    data += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadZipDirectory(FileHandle fd, uint64_t fileSize, std::vector<ZipEntryPlace>& places,
                      std::string* error) {
  places.clear();
  DirectoryEnd end;
  if (!FindDirectoryEnd(fd, fileSize, end, error)) return false;
  // Checked before anything is allocated from these values. A record takes at least 46 bytes, so a
  // 92-byte directory can hold no more than 2; dividing avoids a product that could wrap.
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
    // `pos` never passes the directory's size, so the subtraction cannot wrap, and the length test
    // must come before the signature is read.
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
    place.system = p[5];
    place.flags = Le16(p + 8);
    place.method = Le16(p + 10);
    place.dosTime = Le16(p + 12);
    place.dosDate = Le16(p + 14);
    place.externalAttributes = Le32(p + 38);
    place.name.assign(reinterpret_cast<const char*>(p + kCentralSize), nameLength);
    place.crc = Le32(p + 16);
    place.compressedSize = Le32(p + 20);
    place.uncompressedSize = Le32(p + 24);
    place.nameLength = static_cast<uint16_t>(nameLength);
    place.localOffset = Le32(p + 42);
    // Noted before ApplyZip64Extra runs, since it overwrites the very fields that carry the marks.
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
  // Has to wait until all entries are in, as a limit depends on whichever entry comes next in the
  // file, not in the directory. On the failures above, `places` may hold the entries read so far,
  // without limits.
  MarkOverlaps(places, end.offset);
  return true;
}

bool LocateZipEntryData(FileHandle fd, const ZipEntryPlace& place, uint64_t& dataOffset,
                        bool& overlaps) {
  unsigned char header[kLocalSize];
  if (!ReadZipBytes(fd, place.localOffset, header, sizeof header) ||
      Le32(header) != kLocalSignature) {
    return false;
  }
  ParseZipLocalHeader(header, place, dataOffset, overlaps);
  return true;
}

void ParseZipLocalHeader(const unsigned char* header, const ZipEntryPlace& place,
                         uint64_t& dataOffset, bool& overlaps) {
  // The name and extra lengths come from the local header, whose extra field may differ from the
  // directory's. An entry at 100 with a 5-byte name and 4 extra bytes has its data at 139. The
  // signature is not checked here; that is left to the caller.
  dataOffset = place.localOffset + kLocalSize + Le16(header + 26) + Le16(header + 28);
  // The first test guards the subtraction in the second. With data at 139 and a limit of 200, up
  // to 61 compressed bytes fit.
  overlaps = dataOffset > place.limit || place.compressedSize > place.limit - dataOffset;
}

bool IsZipLocalHeader(const unsigned char* header) {
  return Le32(header) == kLocalSignature;
}

namespace {

// The upper half of code page 437, as Unicode code points.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Checks that lead bytes are followed by the right number of continuation bytes. An `extra` of 4
// stands for a byte that cannot start a character, and a sequence cut off by the end of the text
// fails too.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t extra = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : 4;
    if (extra == 4 || text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// Three bytes are enough because the code points passed in come from ASCII or a 16-bit table.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Plain ASCII passes the UTF-8 test and comes back unchanged. A lone byte 0x82 fails it, maps to
// 0x00E9 in the table and is written as C3 A9.
std::string ZipNameText(const ZipEntryPlace& place) {
  if ((place.flags & 0x0800) != 0 || IsUtf8(place.name)) return place.name;
  std::string text;
  for (char c : place.name) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(text, byte < 0x80 ? byte : kCp437High[byte - 0x80]);
  }
  return text;
}

int64_t ZipDosTime(uint16_t date, uint16_t time) {
  if (date == 0 && time == 0) return 0;
  std::tm tm{};
  // The date packs 7 bits of years since 1980, 4 of month and 5 of day, while tm counts years from
  // 1900 and months from 0. 0x5821 gives year 124, month 0, day 1: 1 January 2024.
  tm.tm_year = ((date >> 9) & 0x7F) + 80;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = (time >> 11) & 0x1F;
  tm.tm_min = (time >> 5) & 0x3F;
  // Seconds are stored halved to fit 5 bits, so odd seconds are lost.
  tm.tm_sec = (time & 0x1F) * 2;
  // Lets mktime decide whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  // A time mktime cannot represent gives the same 0 as an entry without a date.
  return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(seconds);
}

}  // namespace platform::zip_detail
