#pragma once
// Helpers shared by the download tests: sizes and the portal digest of
// content held in memory or in a file.

#include <cstdint>
#include <string>

#include "downloads/FileDigest.h"
#include "support/TempDir.h"

inline constexpr uint64_t kMiB = 1048576;

inline std::string DigestOfFile(const std::string& path) {
  std::string digest;
  uint64_t size = 0;
  FileDigest(path, digest, size);
  return digest;
}

inline std::string DigestOf(const std::string& bytes) {
  TempDir dir;
  WriteFileBytes(dir / "f", bytes);
  return DigestOfFile(dir / "f");
}

inline std::string Sha256Of(const std::string& bytes) {
  TempDir dir;
  WriteFileBytes(dir / "f", bytes);
  std::string hex;
  FileSha256(dir / "f", hex, nullptr);
  return hex;
}
