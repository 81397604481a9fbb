/*
 * Turns a block signature into a partly filled download. FetchSignature collects the signature
 * through BoundedBody, which caps its length. PrepareDeltaUpdate parses it, opens the download
 * state and the partial file, marks in `have` the blocks already there, lets FindBlocks place more
 * from the old copy, and finally folds `have` into done state blocks and PresentSpans. Signature
 * blocks and state blocks differ in size, so that last step has to translate between them.
 */
#include "downloads/DeltaUpdate.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

#include "base/CBFile.h"
#include "base/IBStream.h"
#include "base/Trace.h"
#include "downloads/BlockSignature.h"
#include "downloads/CSplitDownloadInfo.h"
#include "http/CIHttpSession.h"
#include "platform/files.h"

namespace {

// Takes a body of at most `limit` bytes; a longer one is refused.
class BoundedBody : public IBReceiver {
 public:
  explicit BoundedBody(uint64_t limit) : m_limit(limit) {}
  uint8_t* Lend(uint32_t& length) override {
    // Commit keeps m_bytes within m_limit, so the subtraction cannot wrap. With a limit of 100 and
    // 90 bytes held, at most 11 are lent; if all 11 arrive, Commit sees 101 and refuses.
    uint64_t room = m_limit - m_bytes.size();
    // Room for one byte past the limit, so that a longer body is seen.
    length = static_cast<uint32_t>(std::min<uint64_t>(length, room + 1));
    m_piece.resize(length);
    return m_piece.data();
  }
  bool Commit(uint32_t count) override {
    if (m_bytes.size() + count > m_limit) return false;
    m_bytes.append(reinterpret_cast<const char*>(m_piece.data()), count);
    return true;
  }
  std::string& Bytes() { return m_bytes; }

 private:
  uint64_t m_limit;
  std::vector<uint8_t> m_piece;
  std::string m_bytes;
};

}  // namespace

bool FetchSignature(CIHttpSession& session, const std::string& url, uint32_t address, uint64_t size,
                    std::string& bytes) {
  BoundedBody body(SignatureFileSize(size));
  int32_t result = session.GetFile(url, "", body, 0, 0, nullptr, address);
  if (result != 0) {
    Trace("DeltaUpdate: the signature %s is not to be had (%d, status %d)", url.c_str(), result,
          session.LastStatus());
    return false;
  }
  // Reached on success only, so a failed fetch leaves the caller's `bytes` as they were.
  bytes = std::move(body.Bytes());
  return true;
}

bool PrepareDeltaUpdate(const DeltaRequest& request, const std::string& signatureBytes,
                        DeltaOutcome& outcome, const std::function<bool()>& keepGoing) {
  outcome = DeltaOutcome{};
  BlockSignature signature;
  if (!ParseBlockSignature(signatureBytes, request.size, signature)) {
    Trace("DeltaUpdate: the signature for %s is damaged or of another file",
          request.partialPath.c_str());
    return false;
  }
  // Asked before Init prepares the path: a partial file that was not there yet has nothing worth
  // hashing, and the loop below then skips the reads.
  bool existed = platform::PathExists(request.partialPath);
  CSplitDownloadInfo state;
  if (!state.Init(request.partialPath, request.size, request.digest, request.workers, true)) {
    Trace("DeltaUpdate: %s cannot be prepared", request.partialPath.c_str());
    return false;
  }
  CBFile data;
  if (!data.Create(request.partialPath, GENERIC_READ | GENERIC_WRITE,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)) {
    Trace("DeltaUpdate: %s cannot be opened", request.partialPath.c_str());
    return false;
  }
  // With 64 KiB signature blocks and 1 MiB state blocks this is 16, and signature block 35 belongs
  // to state block 2. The mapping is exact only when the signature's block size divides kBlockSize
  // evenly.
  const uint32_t perStateBlock =
      static_cast<uint32_t>(splitlayout::kBlockSize / signature.blockSize);
  auto stateBlockOf = [&](uint32_t block) { return block / perStateBlock; };

  // What is there already: done blocks, and blocks an earlier run wrote
  // (fetched or taken) beyond what its state recorded.
  std::vector<bool> have(signature.BlockCount(), false);
  std::vector<uint8_t> piece(signature.blockSize);
  for (uint32_t block = 0; block < signature.BlockCount(); ++block) {
    if (state.IsDone(stateBlockOf(block))) {
      have[block] = true;
      continue;
    }
    if (!existed) continue;
    if ((block & 255) == 0 && !keepGoing()) return false;
    uint32_t n = signature.BlockLength(block);
    // The strong hash is computed only when the weak one matches. A failed read or a mismatch
    // leaves the block false, so FindBlocks still looks for it.
    if (data.ReadAt(signature.BlockOffset(block), piece.data(), n) &&
        WeakHash(piece.data(), n) == signature.weak[block] &&
        StrongHash(piece.data(), n) == signature.strong[block]) {
      have[block] = true;
    }
  }
  // Kept apart from `searched`, so that a failed write can be told from a search that ended for
  // another reason.
  bool written = true;
  bool searched = FindBlocks(
      signature, request.oldPath, have,
      [&](uint32_t block, const uint8_t* bytes) {
        written = data.WriteAt(signature.BlockOffset(block), bytes, signature.BlockLength(block));
        return written;
      },
      keepGoing);
  data.Close();
  if (!written) {
    Trace("DeltaUpdate: %s cannot be written", request.partialPath.c_str());
    return false;
  }
  // A search cut short keeps what it placed; the spans tell only what it
  // counted, so nothing unwritten is ever passed over.
  if (!searched && !keepGoing()) return false;

  auto spans = std::make_shared<PresentSpans>();
  uint64_t doneBytes = 0;
  uint32_t stateBlocks = static_cast<uint32_t>(splitlayout::BlockCount(request.size));
  for (uint32_t sb = 0; sb < stateBlocks; ++sb) {
    uint32_t firstBlock = sb * perStateBlock;
    // The last state block can be short: 2.5 MiB in 64 KiB blocks is 40 signature blocks, so state
    // block 2 covers 32 to 39 and adds 0.5 MiB to doneBytes.
    uint32_t endBlock = std::min(firstBlock + perStateBlock, signature.BlockCount());
    bool whole =
        std::all_of(have.begin() + firstBlock, have.begin() + endBlock, [](bool b) { return b; });
    // When the state cannot record the block, its parts are added as spans below instead, so its
    // bytes still count as present, and only once.
    if (whole && !state.IsDone(sb) && !state.MarkPresent(sb)) whole = false;
    if (whole) {
      doneBytes += std::min<uint64_t>(splitlayout::kBlockSize,
                                      request.size - uint64_t{sb} * splitlayout::kBlockSize);
      continue;
    }
    for (uint32_t block = firstBlock; block < endBlock; ++block) {
      if (!have[block]) continue;
      spans->Add(signature.BlockOffset(block),
                 signature.BlockOffset(block) + signature.BlockLength(block));
    }
  }
  outcome.blocks = signature.BlockCount();
  outcome.blocksReused = static_cast<uint32_t>(std::count(have.begin(), have.end(), true));
  outcome.presentBytes = doneBytes + spans->Bytes();
  outcome.present = std::move(spans);
  Trace("DeltaUpdate: %s has %u of %u blocks, %" PRIu64 " bytes", request.partialPath.c_str(),
        outcome.blocksReused, outcome.blocks, outcome.presentBytes);
  return true;
}
