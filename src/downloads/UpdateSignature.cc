/*
 * Decides whether a downloaded update may be run. The key text is checked first, then the form of
 * the signature, and only then is the file read into memory and verified, so the cheap refusals
 * come before the large read. The first step to fail gives the result code. The address of the
 * signature is derived here too, from that of the update.
 */
#include "downloads/UpdateSignature.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/Text.h"
#include "platform/files.h"
#include "platform/signature.h"

namespace {

bool IsTextSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::optional<std::vector<uint8_t>> DecodeSignature(const uint8_t* data, size_t length) {
  // Exactly 64 bytes are taken as they are, untrimmed, since a raw signature may well begin or end
  // with a byte equal to a blank.
  if (length == platform::kEd25519SignatureLength) {
    return std::vector<uint8_t>(data, data + length);
  }
  // The text form: 88 base64 characters, with blanks or a line end around.
  size_t begin = 0;
  size_t end = length;
  while (begin < end && IsTextSpace(data[begin])) ++begin;
  while (end > begin && IsTextSpace(data[end - 1])) --end;
  std::string_view text(reinterpret_cast<const char*>(data) + begin, end - begin);
  auto signature = platform::DecodeBase64(text);
  if (!signature || signature->size() != platform::kEd25519SignatureLength) return std::nullopt;
  return signature;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  platform::FileHandle file =
      platform::OpenFile(path, true, false, platform::Disposition::kOpenExisting);
  if (file == platform::kInvalidFile) return false;
  int64_t size = platform::FileSize(file);
  // The limit is tested before the buffer is sized, so an oversized file takes up no memory.
  bool ok = size >= 0 && static_cast<uint64_t>(size) <= kMaxSignedUpdateSize;
  if (ok) bytes.resize(static_cast<size_t>(size));
  for (size_t done = 0; ok && done < bytes.size();) {
    int64_t got = platform::ReadFileAt(file, bytes.data() + done, bytes.size() - done, done);
    // A read of nothing before the full size is reached is a failure too, so a shortened file is
    // never verified with zeros at its end.
    ok = got > 0;
    if (ok) done += static_cast<size_t>(got);
  }
  platform::CloseFile(file);
  return ok;
}

}  // namespace

int CheckUpdateKey(const std::string& keyText) {
  if (TrimBlanks(keyText).empty()) return kUpdateNoKey;
  return platform::DecodeKeyText(keyText) ? kUpdateSigned : kUpdateBadKey;
}

int CheckUpdateSignature(const std::string& path, const uint8_t* signature, size_t length,
                         const std::string& keyText) {
  if (int keyCode = CheckUpdateKey(keyText); keyCode != kUpdateSigned) return keyCode;
  // CheckUpdateKey has just decoded this same text, so there is a value to take.
  std::vector<uint8_t> key = *platform::DecodeKeyText(keyText);
  auto decoded = DecodeSignature(signature, length);
  if (!decoded) return kUpdateBadSignatureForm;
  std::vector<uint8_t> content;
  if (!ReadWhole(path, content)) return kUpdateUnreadable;
  return platform::VerifyEd25519(content.data(), content.size(), *decoded, key)
             ? kUpdateSigned
             : kUpdateWrongSignature;
}

const char* UpdateSignatureText(int code) {
  switch (code) {
    case kUpdateSigned:
      return "signed";
    case kUpdateNoKey:
      return "no update key configured";
    case kUpdateBadKey:
      return "update key unusable";
    case kUpdateBadSignatureForm:
      return "signature malformed";
    case kUpdateUnreadable:
      return "update file unreadable";
    case kUpdateWrongSignature:
      return "signature does not match";
    default:
      return "unknown";
  }
}

std::string SignatureUrlFor(const std::string& updateUrl) {
  size_t query = updateUrl.find('?');
  if (query == std::string::npos) return updateUrl + ".sig";
  // "a/setup.exe?v=2" becomes "a/setup.exe.sig?v=2".
  return updateUrl.substr(0, query) + ".sig" + updateUrl.substr(query);
}
