/*
 * Makes a new folder under the system's temporary directory and deletes it with the object that
 * made it. The free functions beside it write and read whole files in binary and generate
 * repeatable test data.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

TempDir::TempDir() {
#if defined(_WIN32)
  std::random_device seed;
  for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("vantexor-test-" + std::to_string(seed()));
    std::error_code error;
    // False without an error means the name is already taken, so the loop draws another; m_path
    // names a folder this call created.
    if (std::filesystem::create_directory(candidate, error)) m_path = candidate.string();
  }
  if (m_path.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string base = std::filesystem::temp_directory_path().string() + "/vantexor-test-XXXXXX";
  std::vector<char> buffer(base.begin(), base.end());
  // mkdtemp needs a terminated, writable buffer, since it replaces the X's in place.
  buffer.push_back('\0');
  char* made = ::mkdtemp(buffer.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = made;
#endif
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string ReadFileBytes(const std::string& path) {
  // One read of the whole file: tests compare files of many megabytes, and
  // a character at a time is slow under the sanitizers.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  // Opened at its end, the stream's position is the file's length.
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string PatternBytes(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  // The + 1 lets seed 0 start from 1, because a zero state would stay zero through the shifts. Its
  // first byte is then 0x21 (x = 0x42021).
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}
