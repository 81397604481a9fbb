#pragma once
// The state of one partial-download file ("<name>.vantexo"): which 1 MiB
// blocks are complete and how far each partly written block got, kept in an
// 8 KiB area after the data so that a download stopped at any moment resumes
// where it stopped. While a download runs the object owns the file's state
// area and hands out ranges of blocks to the workers.
//
// No lock of its own: AllocRange, Advance and ReleaseRange run on worker
// threads under the owning downloader's lock; Init and Reset run while no
// worker holds a range of the file (for a pool's file, on the worker that
// opens it, under the same lock). Inspect is static and only reads.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "base/CBFile.h"
#include "downloads/CBlockBitmap.h"
#include "downloads/CFileWriter.h"
#include "downloads/CSplitRange.h"
#include "downloads/SplitDownloadLayout.h"

class CSplitDownloadInfo {
 public:
  CSplitDownloadInfo() = default;
  ~CSplitDownloadInfo() { Reset(); }
  CSplitDownloadInfo(const CSplitDownloadInfo&) = delete;
  CSplitDownloadInfo& operator=(const CSplitDownloadInfo&) = delete;

  // Opens (create: or creates) the file at `path` for a download of `size`
  // bytes whose expected digest is `tag`, and validates its state. With
  // create, a file that fails validation starts afresh; without, the file is
  // only read and never changed.
  bool Init(const std::string& path, uint64_t size, const std::string& tag, uint32_t workers,
            bool create);
  // As Init with create for a file that is not there, but nothing is made
  // yet: the state lives in memory (its records are not written) until
  // WriteState. For a small file that is to be written whole, once, with
  // no state area at all.
  bool InitUnwritten(const std::string& path, uint64_t size, const std::string& tag,
                     uint32_t workers);
  // The partial file is made at the path InitUnwritten was given, its state
  // area written as the state now is (a file already there is taken over
  // as a new one). True when the state was on disk already.
  bool WriteState();
  bool IsUnwritten() const { return m_bUnwritten != 0; }
  // The next assignment; false when every block is done or handed out.
  bool AllocRange(CSplitRange& range);
  // Accounts `bytes` received for the range (below 1 MiB at a time); false
  // when a block it completed could not be recorded in the state area.
  bool Advance(CSplitRange& range, uint32_t bytes);
  // Ends the range and records its progress; false when it held no block.
  bool ReleaseRange(CSplitRange& range);
  // Bounds of the HTTP Range header for what the range still lacks.
  static void RangeToBytes(const CSplitRange& range, uint64_t& first, uint64_t& last);
  // True when the range has received every byte it covers.
  static bool IsRangeReceived(const CSplitRange& range);
  uint64_t GetDoneBytes() const;
  void Reset();
  // From now until Reset, the header and bitmap are written by `writer`
  // (open on the same file) between its data runs instead of at once. Its
  // records go in the order of their offsets, the header before the
  // bitmap: a block is dropped from the header's table before the bitmap
  // tells it done, so no state on disk lists a done block.
  void WriteThrough(CFileWriter* writer) { m_pWriter = writer; }
  // Cuts the file to the download's size (the data alone) through the
  // state's own handle, and closes it: the state is gone. (Unwritten: there
  // is nothing to cut.)
  bool CutToDataAndClose();
  // Records how far each of the `count` ranges got in the header and writes
  // it once, so that a kill loses only what came after. The ranges keep
  // going. False when the header could not be written.
  bool SaveProgress(const CSplitRange* const* ranges, uint32_t count);
  // With no range out: every block not done may be handed out again, the
  // partly written ones from their recorded progress; later ranges are cut
  // for `workers` workers.
  void ReopenUnfinished(uint32_t workers);

  // An update's preparation placed every byte of `block` in the file: it
  // is done. Only while no range is out. False when it cannot be recorded.
  bool MarkPresent(uint32_t block) { return MarkBlockDone(block); }
  bool IsDone(uint32_t block) const { return m_done.Test(block); }

  bool IsInitialised() const { return m_bInitialised != 0; }
  uint32_t DoneClearCount() const { return m_done.ClearCount(); }
  // Blocks that no range has been given yet in this run.
  uint32_t UnassignedCount() const { return m_assigned.ClearCount(); }
  uint32_t ActiveRanges() const { return m_nActiveRanges; }
  uint64_t Size() const { return m_nSize; }
  uint32_t PartialCount() const { return m_nPartialCount; }

  // Reads the state of a partial file without taking it over. `size` is set
  // as soon as the header is read, also when a later check fails.
  static bool Inspect(const std::string& path, uint64_t& size, uint64_t& doneBytes,
                      std::string& tag);

 private:
  struct Partial {
    uint32_t block;
    uint32_t bytes;
  };

  bool Validate(const std::string& tag);
  // False when the new state area could not be written.
  bool StartAfresh(const std::string& tag);
  // The header image and done blocks of a new download.
  void ImageAfresh(const std::string& tag);
  // Grows a file found with bytes in it to the download's layout, and
  // writes the whole state area from the images; false on a refusal.
  bool WriteWholeArea();
  // The validity checks of Init and InitUnwritten, and the file's numbers.
  bool Prepare(uint64_t size, uint32_t workers);
  // The write results: false when the state area refused a write.
  bool MarkBlockDone(uint32_t block);
  // Updates the header image; written when `write`.
  bool RecordProgress(uint32_t block, uint32_t bytes, bool write = true);
  bool InResumeList(uint32_t block) const;
  uint32_t ShortfallOf(uint32_t block) const;
  bool WriteHeader();
  bool WriteBitmap();

  uint32_t m_bInitialised = 0;
  uint32_t m_bUnwritten = 0;  // the state is in memory only (InitUnwritten)
  std::string m_strPath;      // where WriteState makes the file
  CBlockBitmap m_assigned;
  CBlockBitmap m_done;
  CBFile m_file;
  uint64_t m_nStateOffset = 0;  // M
  uint64_t m_nFoundSize = 0;    // the file's size when opened
  CFileWriter* m_pWriter = nullptr;
  uint64_t m_nSize = 0;  // T
  uint32_t m_nBlocks = 0;
  std::deque<Partial> m_resume;
  std::array<uint8_t, splitlayout::kHeaderSize> m_header{};
  uint32_t m_nPartialCount = 0;
  uint32_t m_nWorkers = 0;
  uint32_t m_nActiveRanges = 0;
};
