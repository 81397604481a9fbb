// The text forms of keys and signatures, the same on every system.
#include "platform/signature.h"

namespace platform {

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t group = static_cast<uint32_t>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) group |= static_cast<uint32_t>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) group |= bytes[at + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += at + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += at + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int padding = 0;
    uint32_t group = 0;
    for (size_t i = 0; i < 4; ++i) {
      char c = text[at + i];
      int value = Base64Value(c);
      if (c == '=' && last && i >= 2) {
        ++padding;
        value = 0;
      } else if (value < 0 || padding > 0) {
        return std::nullopt;  // a foreign character, or data after padding
      }
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<uint8_t>(group));
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> DecodeKeyText(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  auto key = DecodeBase64(text);
  if (!key || key->size() != kEd25519KeyLength) return std::nullopt;
  return key;
}

std::optional<std::vector<uint8_t>> DecodePrivateKeyText(std::string_view text, bool bareKeyToo) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  auto bytes = DecodeBase64(text);
  if (!bytes) return std::nullopt;
  if (bytes->size() == kEd25519KeyLength) {
    if (!bareKeyToo) return std::nullopt;
    return bytes;
  }
  if (bytes->size() != 2 * kEd25519KeyLength) return std::nullopt;
  std::vector<uint8_t> key(bytes->begin(), bytes->begin() + kEd25519KeyLength);
  std::vector<uint8_t> publicKey(bytes->begin() + kEd25519KeyLength, bytes->end());
  if (Ed25519PublicKey(key) != publicKey) return std::nullopt;
  return key;
}

std::string EncodePrivateKeyText(const std::vector<uint8_t>& privateKey) {
  std::vector<uint8_t> publicKey = Ed25519PublicKey(privateKey);
  if (publicKey.empty()) return {};
  std::vector<uint8_t> both = privateKey;
  both.insert(both.end(), publicKey.begin(), publicKey.end());
  return EncodeBase64(both);
}

}  // namespace platform
