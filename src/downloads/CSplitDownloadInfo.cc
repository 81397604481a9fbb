#include "downloads/CSplitDownloadInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Trace.h"

using namespace splitlayout;

namespace {

// The tag as the header stores it: up to the first NUL, at most 255 bytes.
std::string CutTag(const char* text, size_t length) {
  size_t n = strnlen(text, length < kMaxTagLength ? length : kMaxTagLength);
  return std::string(text, n);
}
std::string CutTag(const std::string& tag) {
  return CutTag(tag.c_str(), tag.size());
}

uint32_t TableCount(const uint8_t* header, uint32_t entry) {
  return GetU32(header + kTableOffset + entry * 8 + 4);
}
uint32_t TableBlock(const uint8_t* header, uint32_t entry) {
  return GetU32(header + kTableOffset + entry * 8);
}

uint32_t BitmapBytes(uint32_t blocks) {
  return (blocks + 31) / 32 * 4;
}

}  // namespace

bool CSplitDownloadInfo::Prepare(uint64_t size, uint32_t workers) {
  if (size == 0) {
    Trace("CSplitDownloadInfo::Init err 1");
    return false;
  }
  if (workers < 1 || workers > kMaxWorkers) {
    Trace("CSplitDownloadInfo::Init err 2");
    return false;
  }
  // The bitmap area holds 32768 blocks; a larger file cannot be tracked.
  if (BlockCount(size) > kMaxBlocks) {
    Trace("CSplitDownloadInfo::Init err 6");
    return false;
  }
  m_nWorkers = workers;
  m_nSize = size;
  m_nStateOffset = StateOffset(size);
  m_nBlocks = static_cast<uint32_t>(BlockCount(size));
  return true;
}

bool CSplitDownloadInfo::Init(const std::string& path, uint64_t size, const std::string& tag,
                              uint32_t workers, bool create) {
  Reset();
  if (!Prepare(size, workers)) return false;

  bool opened =
      create ? m_file.Create(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN)
             : m_file.Create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL);
  if (!opened) {
    Trace(create ? "CSplitDownloadInfo::Init err 3" : "CSplitDownloadInfo::Init err 4");
    Reset();
    return false;
  }
  if (!Validate(tag)) {
    if (!create) {
      Trace("CSplitDownloadInfo::Init err 5");
      Reset();
      return false;
    }
    // A state area that cannot be written could never record progress.
    if (!StartAfresh(tag)) {
      Trace("CSplitDownloadInfo::Init err 7");
      Reset();
      return false;
    }
  }
  m_assigned = m_done;
  m_bInitialised = 1;
  return true;
}

bool CSplitDownloadInfo::InitUnwritten(const std::string& path, uint64_t size,
                                       const std::string& tag, uint32_t workers) {
  Reset();
  if (!Prepare(size, workers)) return false;
  m_strPath = path;
  ImageAfresh(tag);
  m_assigned = m_done;
  m_bUnwritten = 1;
  m_bInitialised = 1;
  return true;
}

bool CSplitDownloadInfo::WriteState() {
  if (m_bUnwritten == 0) return true;
  if (!m_file.Create(m_strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN)) {
    Trace("CSplitDownloadInfo::Init err 3");
    return false;
  }
  m_nFoundSize = m_file.GetSize();
  if (!WriteWholeArea()) {
    Trace("CSplitDownloadInfo::Init err 7");
    return false;
  }
  m_bUnwritten = 0;
  return true;
}

bool CSplitDownloadInfo::Validate(const std::string& tag) {
  m_resume.clear();
  m_nPartialCount = 0;
  m_nFoundSize = m_file.GetSize();
  if (m_nFoundSize != FileSize(m_nSize)) return false;
  std::array<uint8_t, kHeaderSize> header{};
  if (!m_file.ReadAt(m_nStateOffset, header.data(), kHeaderSize)) return false;
  if (GetU64(header.data() + kSizeOffset) != m_nSize) return false;
  if (CutTag(reinterpret_cast<const char*>(header.data()), kTagSize) != CutTag(tag)) return false;
  std::vector<uint8_t> bitmap(BitmapBytes(m_nBlocks));
  if (!m_file.ReadAt(m_nStateOffset + kBitmapOffset, bitmap.data(),
                     static_cast<uint32_t>(bitmap.size()))) {
    return false;
  }
  m_done.FromBytes(bitmap.data(), m_nBlocks);

  uint32_t lastLength = static_cast<uint32_t>(m_nSize - (m_nBlocks - 1) * kBlockSize);
  uint32_t entries = 0;
  for (; entries < kTableEntries; ++entries) {
    uint32_t bytes = TableCount(header.data(), entries);
    if (bytes == 0) break;
    uint32_t block = TableBlock(header.data(), entries);
    if (bytes >= kBlockSize || block >= m_nBlocks) return false;
    // Entries the launcher never writes: a block listed twice, a block that
    // is also done, a last block counted at its full length. Taking them
    // would hand one block to two workers or count bytes twice.
    if (m_done.Test(block) || InResumeList(block)) return false;
    if (block == m_nBlocks - 1 && bytes >= lastLength) return false;
    m_resume.push_back({block, bytes});
  }
  m_header = header;
  m_nPartialCount = entries;
  // Whatever follows the end of the table must not join it when the table
  // grows later.
  std::memset(m_header.data() + kTableOffset + entries * 8, 0, (kTableEntries - entries) * 8);
  return true;
}

bool CSplitDownloadInfo::StartAfresh(const std::string& tag) {
  // The data area of a grown file is sparse; Linux needs no flag for that.
  // A file just made grows with the write of the state area below.
  ImageAfresh(tag);
  return WriteWholeArea();
}

bool CSplitDownloadInfo::WriteWholeArea() {
  if (m_nFoundSize != 0 && !m_file.SetSize(FileSize(m_nSize))) return false;
  // The whole state area in one write, as the state now is (the header and
  // the bitmap of any block done), so that no byte of an older file
  // survives between them.
  std::vector<uint8_t> area(kStateAreaSize, 0);
  std::memcpy(area.data(), m_header.data(), kHeaderSize);
  std::vector<uint8_t> bitmap = m_done.ToBytes();
  std::memcpy(area.data() + kBitmapOffset, bitmap.data(),
              std::min<size_t>(bitmap.size(), kBitmapArea));
  return m_file.WriteAt(m_nStateOffset, area.data(), static_cast<uint32_t>(area.size()));
}

void CSplitDownloadInfo::ImageAfresh(const std::string& tag) {
  m_nPartialCount = 0;
  m_resume.clear();
  m_header.fill(0);
  std::string cut = CutTag(tag);
  std::memcpy(m_header.data(), cut.data(), cut.size());
  PutU64(m_header.data() + kSizeOffset, m_nSize);
  m_done.Init(m_nBlocks);
}

bool CSplitDownloadInfo::AllocRange(CSplitRange& range) {
  range = CSplitRange{0, 0, 0, 0};
  if (m_assigned.ClearCount() == 0) return false;
  uint32_t start;
  if (m_resume.empty()) {
    start = m_assigned.FindClear();
    if (start == CBlockBitmap::kNone) return false;
  } else {
    start = m_resume.front().block;
    range.offset = m_resume.front().bytes;
    m_resume.pop_front();
  }
  m_assigned.Set(start);
  range.block = start;
  range.count = 1;
  ++m_nActiveRanges;

  uint32_t longest = m_nWorkers == 1 ? m_done.ClearCount() : m_done.ClearCount() / 2 / m_nWorkers;
  if (longest < 1) longest = 1;
  if (start == m_nBlocks - 1) {
    range.shortfall = ShortfallOf(start);
    return true;
  }
  for (uint32_t k = 1; k < longest; ++k) {
    uint32_t b = start + k;
    if (m_assigned.Test(b) || InResumeList(b)) return true;
    m_assigned.Set(b);
    ++range.count;
    if (b == m_nBlocks - 1) {
      range.shortfall = ShortfallOf(b);
      return true;
    }
  }
  return true;
}

bool CSplitDownloadInfo::Advance(CSplitRange& range, uint32_t bytes) {
  if (range.block == CSplitRange::kNoBlock) return true;
  uint64_t offset = static_cast<uint64_t>(range.offset) + bytes;
  bool recorded = true;
  while (range.count > 0) {
    // A server that sends more than the range asked for must not push the
    // accounting past the range's end.
    if (range.count == 1 && offset > kBlockSize - range.shortfall)
      offset = kBlockSize - range.shortfall;
    if (offset < kBlockSize) break;
    recorded = MarkBlockDone(range.block) && recorded;
    offset -= kBlockSize;
    --range.count;
    ++range.block;
  }
  range.offset = range.count > 0 ? static_cast<uint32_t>(offset) : 0;
  return recorded;
}

bool CSplitDownloadInfo::MarkBlockDone(uint32_t block) {
  // The header goes first: a stop between the two writes leaves a block
  // that is neither done nor listed, which the next run fetches again.
  bool written = true;
  for (uint32_t i = 0; i < m_nPartialCount; ++i) {
    if (TableBlock(m_header.data(), i) != block) continue;
    uint8_t* table = m_header.data() + kTableOffset;
    std::memmove(table + i * 8, table + (i + 1) * 8, (m_nPartialCount - i - 1) * 8);
    std::memset(table + (m_nPartialCount - 1) * 8, 0, 8);
    --m_nPartialCount;
    written = WriteHeader();
    break;
  }
  m_done.Set(block);
  m_assigned.Set(block);
  return WriteBitmap() && written;
}

bool CSplitDownloadInfo::ReleaseRange(CSplitRange& range) {
  if (range.block == CSplitRange::kNoBlock) return false;
  if (m_nActiveRanges > 0) --m_nActiveRanges;
  // A record that cannot be written here is lost progress only: the next
  // run fetches those bytes again, and the range ends either way.
  if (range.count == 1 && range.offset >= kBlockSize - range.shortfall) {
    (void)MarkBlockDone(range.block);
  } else if (range.count > 0 && range.offset != 0) {
    (void)RecordProgress(range.block, range.offset);
  }
  range.block = CSplitRange::kNoBlock;
  return true;
}

bool CSplitDownloadInfo::RecordProgress(uint32_t block, uint32_t bytes, bool write) {
  // A done block listed as well would make the whole file invalid.
  if (block >= m_nBlocks || m_done.Test(block)) return true;
  uint8_t* table = m_header.data() + kTableOffset;
  uint32_t entry = 0;
  while (entry < m_nPartialCount && TableBlock(m_header.data(), entry) != block) ++entry;
  if (entry == m_nPartialCount) {
    // The table holds 32 entries. A block that finds it full loses only its
    // progress: it is neither done nor listed, so the next run fetches it
    // from its start.
    if (m_nPartialCount == kTableEntries) {
      Trace("CSplitDownloadInfo::ReleaseRange table full (%u)", block);
      return true;
    }
    ++m_nPartialCount;
  }
  PutU32(table + entry * 8, block);
  PutU32(table + entry * 8 + 4, bytes);
  return !write || WriteHeader();
}

bool CSplitDownloadInfo::SaveProgress(const CSplitRange* const* ranges, uint32_t count) {
  if (m_bInitialised == 0) return true;
  for (uint32_t i = 0; i < count; ++i) {
    const CSplitRange& range = *ranges[i];
    if (range.block != CSplitRange::kNoBlock && range.count > 0 && range.offset != 0) {
      RecordProgress(range.block, range.offset, false);  // the image only; written below
    }
  }
  return WriteHeader();
}

void CSplitDownloadInfo::ReopenUnfinished(uint32_t workers) {
  if (m_bInitialised == 0 || m_nActiveRanges != 0) return;
  m_nWorkers = ClampWorkers(workers);
  m_assigned = m_done;
  m_resume.clear();
  for (uint32_t i = 0; i < m_nPartialCount; ++i) {
    m_resume.push_back({TableBlock(m_header.data(), i), TableCount(m_header.data(), i)});
  }
}

void CSplitDownloadInfo::RangeToBytes(const CSplitRange& range, uint64_t& first, uint64_t& last) {
  first = static_cast<uint64_t>(range.block) * kBlockSize + range.offset;
  last = (static_cast<uint64_t>(range.block) + range.count) * kBlockSize - range.shortfall - 1;
}

bool CSplitDownloadInfo::IsRangeReceived(const CSplitRange& range) {
  return range.count == 0 || (range.count == 1 && range.offset >= kBlockSize - range.shortfall);
}

uint64_t CSplitDownloadInfo::GetDoneBytes() const {
  if (m_bInitialised == 0) return 0;
  uint64_t partial = 0;
  for (const Partial& p : m_resume) partial += p.bytes;
  return DoneBytes(m_nSize, m_done.SetCount(), m_done.Test(m_nBlocks - 1), partial);
}

bool CSplitDownloadInfo::CutToDataAndClose() {
  if (m_bUnwritten != 0) return true;
  bool cut = m_file.SetSize(m_nSize);
  m_file.Close();
  return cut;
}

void CSplitDownloadInfo::Reset() {
  m_nActiveRanges = 0;
  m_nFoundSize = 0;
  m_pWriter = nullptr;
  m_nSize = 0;
  m_nStateOffset = 0;
  m_nBlocks = 0;
  m_bInitialised = 0;
  m_bUnwritten = 0;
  m_strPath.clear();
  m_nPartialCount = 0;
  m_resume.clear();
  m_done.Clear();
  m_assigned.Clear();
  m_file.Close();
}

bool CSplitDownloadInfo::InResumeList(uint32_t block) const {
  for (const Partial& p : m_resume) {
    if (p.block == block) return true;
  }
  return false;
}

uint32_t CSplitDownloadInfo::ShortfallOf(uint32_t block) const {
  if (block != m_nBlocks - 1 || m_nSize % kBlockSize == 0) return 0;
  return static_cast<uint32_t>(kBlockSize - m_nSize % kBlockSize);
}

bool CSplitDownloadInfo::WriteHeader() {
  if (m_bUnwritten != 0) return true;  // nothing on disk to keep in step
  if (m_pWriter != nullptr)
    return m_pWriter->SubmitRecord(m_nStateOffset, m_header.data(), kHeaderSize);
  return m_file.WriteAt(m_nStateOffset, m_header.data(), kHeaderSize);
}

bool CSplitDownloadInfo::WriteBitmap() {
  if (m_bUnwritten != 0) return true;
  std::vector<uint8_t> bytes = m_done.ToBytes();
  if (m_pWriter != nullptr) {
    return m_pWriter->SubmitRecord(m_nStateOffset + kBitmapOffset, bytes.data(),
                                   static_cast<uint32_t>(bytes.size()));
  }
  return m_file.WriteAt(m_nStateOffset + kBitmapOffset, bytes.data(),
                        static_cast<uint32_t>(bytes.size()));
}

bool CSplitDownloadInfo::Inspect(const std::string& path, uint64_t& size, uint64_t& doneBytes,
                                 std::string& tag) {
  CBFile file;
  if (!file.Create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL)) {
    return false;
  }
  uint64_t fileSize = file.GetSize();
  if (fileSize < kStateAreaSize) return false;
  uint64_t stateOffset = fileSize - kStateAreaSize;
  if (stateOffset % kAlignment != 0) return false;
  std::array<uint8_t, kHeaderSize> header{};
  if (!file.ReadAt(stateOffset, header.data(), kHeaderSize)) return false;
  size = GetU64(header.data() + kSizeOffset);
  // The stored size rounded up to 4096 must be where the header is; compared
  // without rounding so that no size can overflow.
  if (size > stateOffset || stateOffset - size >= kAlignment) return false;
  uint64_t blocks = BlockCount(size);
  if (blocks > kMaxBlocks) return false;
  CBlockBitmap done;
  std::vector<uint8_t> bitmap(BitmapBytes(static_cast<uint32_t>(blocks)));
  if (!bitmap.empty() && !file.ReadAt(stateOffset + kBitmapOffset, bitmap.data(),
                                      static_cast<uint32_t>(bitmap.size()))) {
    return false;
  }
  done.FromBytes(bitmap.data(), static_cast<uint32_t>(blocks));
  uint64_t partial = 0;
  for (uint32_t i = 0; i < kTableEntries; ++i) {
    uint32_t bytes = TableCount(header.data(), i);
    if (bytes == 0) break;
    partial += bytes;
  }
  tag = CutTag(reinterpret_cast<const char*>(header.data()), kTagSize);
  bool lastDone = blocks > 0 && done.Test(static_cast<uint32_t>(blocks - 1));
  doneBytes = DoneBytes(size, done.SetCount(), lastDone, partial);
  return true;
}
