/*
 * Keeps sorted, separate byte spans and finds them by binary search. Add compares only with the
 * last span, so calls must come in increasing order or the search breaks.
 */
#include "downloads/PresentSpans.h"

#include <algorithm>

void PresentSpans::Add(uint64_t first, uint64_t end) {
  if (end <= first) return;
  if (!m_spans.empty() && m_spans.back().end >= first) {
    uint64_t grown = std::max(m_spans.back().end, end);
    m_nBytes += grown - m_spans.back().end;
    m_spans.back().end = grown;
    return;
  }
  m_spans.push_back({first, end});
  m_nBytes += end - first;
}

std::vector<PresentSpans::Span>::const_iterator PresentSpans::At(uint64_t offset) const {
  // Ends are exclusive: with spans 0-10 and 20-30, offset 10 finds the second, so RunFrom gives 0
  // and NextFrom 20.
  return std::upper_bound(m_spans.begin(), m_spans.end(), offset,
                          [](uint64_t value, const Span& span) { return value < span.end; });
}

uint64_t PresentSpans::RunFrom(uint64_t offset) const {
  auto span = At(offset);
  if (span == m_spans.end() || span->first > offset) return 0;
  return span->end - offset;
}

uint64_t PresentSpans::NextFrom(uint64_t offset) const {
  auto span = At(offset);
  if (span == m_spans.end()) return UINT64_MAX;
  return std::max(span->first, offset);
}
