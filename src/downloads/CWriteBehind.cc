/*
 * Follows written ranges as growing spans and hands them to the system in two steps. Written
 * extends or opens a span; Start moves it from m_open to m_started, begins its write-back and then
 * releases the oldest started spans.
 */
#include "downloads/CWriteBehind.h"

#include <cstddef>

void CWriteBehind::Reset(platform::FileHandle file) {
  m_file = file;
  m_open.clear();
  m_started.clear();
  m_nStartedBytes = 0;
}

void CWriteBehind::Written(uint64_t offset, uint64_t length) {
  if (m_file == platform::kInvalidFile || length == 0) return;
  size_t at = 0;
  while (at < m_open.size() && m_open[at].offset + m_open[at].length != offset) ++at;
  if (at < m_open.size()) {
    m_open[at].length += length;
  } else {
    if (m_open.size() == kMostOpen) Start(0);
    m_open.push_back(Span{offset, length});
    at = m_open.size() - 1;
  }
  if (m_open[at].length >= kStartBytes) Start(at);
}

void CWriteBehind::Start(size_t open) {
  // Copied, because the erase below would invalidate a reference into m_open.
  Span span = m_open[open];
  m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(open));
  StartWriteBack(span.offset, span.length);
  m_started.push_back(span);
  m_nStartedBytes += span.length;
  // With nine spans of 8 MiB started the sum is 72 MiB, so the first is released and 64 MiB stay.
  while (m_nStartedBytes > kCachedBytes) {
    const Span& oldest = m_started.front();
    ReleaseCachedData(oldest.offset, oldest.length);
    m_nStartedBytes -= oldest.length;
    m_started.pop_front();
  }
}

void CWriteBehind::StartWriteBack(uint64_t offset, uint64_t length) {
  platform::StartWriteBack(m_file, offset, length);
}

void CWriteBehind::ReleaseCachedData(uint64_t offset, uint64_t length) {
  platform::ReleaseCachedData(m_file, offset, length);
}
