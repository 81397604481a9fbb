#pragma once
// Writes a small ZIP archive in memory: stored or deflated entries, Unix
// permissions in the central directory, no ZIP64. Enough for the demo
// portal's archive game.

#include <cstdint>
#include <string>

class ZipWriter {
 public:
  // A name ending in "/" is a folder entry.
  void Add(const std::string& name, const std::string& data, bool deflate, uint32_t mode = 0644);
  std::string Finish();

 private:
  std::string m_local;
  std::string m_central;
  uint16_t m_count = 0;
};
