/*
 * Builds the demo games and serves any byte range of their files without keeping large content in
 * memory. A generated file is just a seed and a size: GenerateBytes computes its bytes from the
 * seed and the offset, and DemoFile::Read lays the changed ranges of version 2 over them. Scripts
 * and the archive are held as fixed bytes. The constructor builds version 1, copies and alters it
 * for version 2, and computes the digests last, through the same Read that delivers the content.
 * The Find methods then look up either version.
 */
#include "GameCatalog.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "ZipWriter.h"

namespace {

// Must stay a multiple of 8, since Block writes 8 bytes at a time.
constexpr uint64_t kBlock = 4096;
constexpr uint64_t kSample = 131072;

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The state starts from the seed and the block's index, so a block can be made without the ones
// before it. That is what makes reads at any offset cheap.
void Block(uint64_t seed, uint64_t index, uint8_t out[kBlock]) {
  uint64_t state = seed * 0x100000001B3ull ^ index;
  for (uint64_t i = 0; i < kBlock; i += 8) {
    uint64_t v = SplitMix(state);
    std::memcpy(out + i, &v, 8);
  }
}

std::string Script(const std::string& title) {
  // It leaves "<script>.ran" beside itself, so that a test (or a person)
  // sees that the launcher started it.
  return "#!/bin/sh\n"
         "# Demo game started by the launcher.\n"
         "echo \"" +
         title +
         " is running from $(dirname \"$0\")\" | tee \"$0.ran\"\n"
         "exit 0\n";
}

DemoFile Generated(const std::string& name, uint64_t size, uint64_t seed) {
  DemoFile f;
  f.name = name;
  f.size = size;
  f.seed = seed;
  return f;
}

DemoFile Fixed(const std::string& name, std::string bytes, bool execute = false) {
  DemoFile f;
  f.name = name;
  f.size = bytes.size();
  f.bytes = std::move(bytes);
  f.execute = execute;
  return f;
}

// Appends whole lines and cuts the last to reach exactly `size`; `line` must not be empty, or the
// loop would not end. The map's line has 24 characters, so 300000 bytes take 12500 lines with
// nothing cut.
std::string Repeated(const std::string& line, size_t size) {
  std::string text;
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

std::string DemoArchive() {
  ZipWriter zip;
  zip.Add("readme.txt", "Demo archive of the Vantexor portal.\n", false);
  zip.Add("data/", "", false);
  zip.Add("data/level1.map", Repeated("row of tiles 0123456789 ", 300000), true);
  std::string noise(65536, '\0');
  GenerateBytes(77, 0, noise.size(), noise.data());
  zip.Add("data/noise.bin", noise, false);
  zip.Add("bin/start.sh", Script("Archive Quest"), true, 0755);
  return zip.Finish();
}

}  // namespace

// Goes block by block, since a range may begin and end inside one. Offset 5000 with length 4000
// takes 3192 bytes from position 904 of block 1, then 808 from the start of block 2.
void GenerateBytes(uint64_t seed, uint64_t offset, size_t length, char* out) {
  uint8_t block[kBlock];
  while (length > 0) {
    uint64_t index = offset / kBlock;
    size_t inBlock = static_cast<size_t>(offset % kBlock);
    size_t n = std::min<size_t>(length, kBlock - inBlock);
    Block(seed, index, block);
    std::memcpy(out, block + inBlock, n);
    out += n;
    offset += n;
    length -= n;
  }
}

// The caller keeps the range within `size`; nothing here checks it, and fixed content is copied
// straight from `bytes`.
void DemoFile::Read(uint64_t offset, size_t length, char* out) const {
  // An empty fixed file also lands here, but its size is 0, so a range within it generates
  // nothing.
  if (bytes.empty()) {
    GenerateBytes(seed, offset, length, out);
  } else {
    std::memcpy(out, bytes.data() + offset, length);
  }
  for (const auto& [first, end] : changes) {
    // Cuts the change to the part inside the read. A change [1000, 2000) and a read of 1000 bytes
    // at 1500 give 1500 to 2000, so the first 500 bytes of `out` are overwritten.
    uint64_t from = std::max(first, offset), to = std::min(end, offset + length);
    if (from < to)
      GenerateBytes(changeSeed, from, static_cast<size_t>(to - from), out + (from - offset));
  }
}

namespace {

void HashRegion(GChecksum* checksum, const DemoFile& file, uint64_t offset, uint64_t length) {
  // Reads in pieces of at most 1 MiB, so hashing a huge file needs little memory.
  std::string piece(static_cast<size_t>(std::min<uint64_t>(length, 1 << 20)), '\0');
  while (length > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
    file.Read(offset, n, piece.data());
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(piece.data()), n);
    offset += n;
    length -= n;
  }
}

}  // namespace

std::string WholeFileSha256(const DemoFile& file) {
  GChecksum* sha = g_checksum_new(G_CHECKSUM_SHA256);
  HashRegion(sha, file, 0, file.size);
  // The text belongs to the checksum, so it is copied before the free.
  std::string text = g_checksum_get_string(sha);
  g_checksum_free(sha);
  return text;
}

std::string PortalDigest(const DemoFile& file) {
  GChecksum* md5 = g_checksum_new(G_CHECKSUM_MD5);
  auto hash = [&](uint64_t offset, uint64_t length) { HashRegion(md5, file, offset, length); };
  if (file.size <= 3 * kSample) {
    hash(0, file.size);
  } else {
    hash(0, kSample);
    // A file of 393217 bytes is the first to be sampled: the samples start at 0, 131072 and
    // 262145, which leaves out the single byte at 262144.
    hash((file.size - kSample) / 2, kSample);
    hash(file.size - kSample, kSample);
  }
  std::string text = g_checksum_get_string(md5);
  g_checksum_free(md5);
  for (char& c : text) c = static_cast<char>(g_ascii_toupper(c));
  return text;
}

GameCatalog::GameCatalog(uint64_t largeSize) {
  DemoGame large{"1001", "Big World", 1001, 8, true, {}};
  large.files.push_back(Generated("bigworld.pak", largeSize, 1001));
  large.files.push_back(Fixed("bigworld.sh", Script("Big World"), true));

  DemoGame small{"1002", "Small Pieces", 1002, 4, true, {}};
  // Covers a single byte, exactly one block, and both sides of the digest's limit: 393216 is
  // hashed whole, 393217 by samples.
  const uint64_t sizes[] = {1, 4096, 100000, 393216, 393217, 1500000};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    small.files.push_back(
        Generated("pieces/part" + std::to_string(i + 1) + ".dat", sizes[i], 2000 + i));
  }
  small.files.push_back(Fixed("pieces/play.sh", Script("Small Pieces"), true));

  DemoGame archive{"1003", "Archive Quest", 1003, 2, true, {}};
  archive.files.push_back(Fixed("archive-quest.zip", DemoArchive()));

  DemoGame closed{"1004", "Closed Beta", 1004, 4, false, {}};
  closed.files.push_back(Generated("beta.pak", 1000, 4000));

  // Names as servers' file systems have them: blanks and "#" (sent
  // escaped), and a file of no bytes.
  DemoGame odd{"1005", "Odd Files", 1005, 2, true, {}};
  odd.files.push_back(Generated("odd/a b#c.dat", 1500000, 5000));
  odd.files.push_back(Fixed("odd/empty.cfg", ""));
  odd.files.push_back(Fixed("odd/run me.sh", Script("Odd Files"), true));

  m_games = {std::move(large), std::move(small), std::move(archive), std::move(closed),
             std::move(odd)};
  m_second = m_games;
  for (DemoGame& game : m_second) {
    for (DemoFile& file : game.files) {
      if (file.execute) {
        // Built anew because the longer title changes the size as well as the bytes.
        file = Fixed(file.name, Script(game.title + " (version 2)"), true);
      } else if (file.bytes.empty() && file.size > 0) {
        // Three runs of 64 KiB (less in small files) at a fifth, the middle
        // and four fifths of the file.
        uint64_t run = std::max<uint64_t>(1, std::min<uint64_t>(65536, file.size / 8));
        // A file of 1000 bytes has runs of 125: [200, 325), [500, 625) and [800, 925). With 1 byte
        // the run is raised to 1 and all three ranges are [0, 1). The size stays that of version
        // 1.
        for (uint64_t at : {file.size / 5, file.size / 2, file.size * 4 / 5})
          file.changes.push_back({at, std::min(file.size, at + run)});
        file.changeSeed = file.seed + 500000;
      }
    }
  }
  // Has to come after the changes, or version 2 would carry the digests of version 1.
  for (auto* games : {&m_games, &m_second}) {
    for (DemoGame& game : *games) {
      for (DemoFile& file : game.files) file.digest = PortalDigest(file);
    }
  }
}

// The pointer leads into the catalog's own vector and stays valid as long as the catalog lives
// unchanged; null when no game has this `gid`.
const DemoGame* GameCatalog::FindGame(const std::string& gid, bool second) const {
  for (const DemoGame& game : second ? m_second : m_games) {
    if (game.gid == gid) return &game;
  }
  return nullptr;
}

const DemoFile* GameCatalog::FindFile(const std::string& gid, const std::string& name,
                                      bool second) const {
  const DemoGame* game = FindGame(gid, second);
  if (game == nullptr) return nullptr;
  for (const DemoFile& file : game->files) {
    // Names are compared as stored, blanks and "#" included, so an escaped name must be decoded
    // before the lookup.
    if (file.name == name) return &file;
  }
  return nullptr;
}
