#pragma once
// The byte spans of a file that are in its partial file already although
// the download state does not count them done: blocks an update took from
// the installed copy. The workers pass over them instead of fetching them.
// Built once before the workers start, then only read (any thread).

#include <cstdint>
#include <vector>

class PresentSpans {
 public:
  // Spans are added in increasing order; touching ones are merged.
  void Add(uint64_t first, uint64_t end);
  // Bytes present in a row from `offset` (0 when that byte is missing).
  uint64_t RunFrom(uint64_t offset) const;
  // The first present byte at or after `offset`, or UINT64_MAX.
  uint64_t NextFrom(uint64_t offset) const;
  uint64_t Bytes() const { return m_nBytes; }
  bool Empty() const { return m_spans.empty(); }

 private:
  struct Span {
    uint64_t first;
    uint64_t end;
  };
  // The span holding `offset` or the first after it.
  std::vector<Span>::const_iterator At(uint64_t offset) const;

  std::vector<Span> m_spans;
  uint64_t m_nBytes = 0;
};
