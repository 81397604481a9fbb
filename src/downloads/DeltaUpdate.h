#pragma once
// An update by changed blocks: when the check pass finds an installed file
// whose digest no longer matches and its entry names a block signature, it
// fetches the signature (FetchSignature), then PrepareDeltaUpdate fills the
// file's partial download with every block of the new file that the
// installed copy (or what an earlier run left in the partial file) already
// holds, at any offset. Whole 1 MiB blocks so filled are done in the
// download state; the rest are PresentSpans the workers pass over, so only
// the missing bytes are fetched. The installed copy is only read: it is
// replaced by the usual rename once the new copy is complete and verified.
// Runs on the check thread, before any worker holds a range of the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "downloads/PresentSpans.h"

class CIHttpSession;

struct DeltaRequest {
  std::string oldPath;      // the installed copy
  std::string partialPath;  // "<name>.vantexo"
  uint64_t size = 0;
  std::string digest;  // the state file's tag
  uint32_t workers = 1;
};

struct DeltaOutcome {
  std::shared_ptr<const PresentSpans> present;  // beyond the done blocks
  uint64_t presentBytes = 0;                    // done blocks and spans
  uint32_t blocksReused = 0;                    // signature blocks in place
  uint32_t blocks = 0;
};

// Fetches the signature of a file of `size` bytes into `bytes`; false
// (traced) when it cannot be had whole: not found, cut short or longer
// than a signature of that size can be.
bool FetchSignature(CIHttpSession& session, const std::string& url, uint32_t address, uint64_t size,
                    std::string& bytes);

// False (traced) when the signature is unusable or the partial file cannot
// be prepared: the file is then downloaded whole, as without a signature.
bool PrepareDeltaUpdate(const DeltaRequest& request, const std::string& signatureBytes,
                        DeltaOutcome& outcome, const std::function<bool()>& keepGoing);
