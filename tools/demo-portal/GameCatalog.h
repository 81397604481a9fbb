#pragma once
// The demo games the portal offers: their files, generated deterministically
// so that every run serves the same bytes, and the portal's file digest of
// each (MD5 of the whole file up to 384 KiB, of three 128 KiB samples above).
// Built once at start-up and then only read, on the server's loop thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DemoFile {
  std::string name;  // path below the game's folder
  uint64_t size = 0;
  uint64_t seed = 0;  // generated content when `bytes` is empty
  std::string bytes;  // fixed content (archive, script)
  bool execute = false;
  std::string digest;  // 32 upper-case hex digits
  // Version 2 of a generated file: these ranges [first, end) come from
  // `changeSeed` instead.
  std::vector<std::pair<uint64_t, uint64_t>> changes;
  uint64_t changeSeed = 0;

  // Copies [offset, offset + length) of the file into `out`.
  void Read(uint64_t offset, size_t length, char* out) const;
};

struct DemoGame {
  std::string gid;
  std::string title;
  uint32_t id = 0;
  uint32_t sessions = 4;  // parallel connections per file
  bool available = true;
  std::vector<DemoFile> files;
};

class GameCatalog {
 public:
  // `largeSize` is the size of the large game's big file.
  explicit GameCatalog(uint64_t largeSize);
  const std::vector<DemoGame>& Games() const { return m_games; }
  // `second`: the game's version 2, a few blocks of each generated file
  // and its script changed (the archive stays as it was).
  const DemoGame* FindGame(const std::string& gid, bool second = false) const;
  const DemoFile* FindFile(const std::string& gid, const std::string& name,
                           bool second = false) const;

 private:
  std::vector<DemoGame> m_games;
  std::vector<DemoGame> m_second;
};

// Pseudo-random bytes that depend only on the seed and the offset.
void GenerateBytes(uint64_t seed, uint64_t offset, size_t length, char* out);
// The portal's digest of a file of `size` bytes read through `file`.
std::string PortalDigest(const DemoFile& file);
// The SHA-256 of the whole file, 64 lower-case hex digits (the game
// information's optional "sha256").
std::string WholeFileSha256(const DemoFile& file);
