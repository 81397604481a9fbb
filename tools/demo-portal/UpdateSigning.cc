/*
 * Reads the private key file, signs the content in memory and returns the signature as one line of
 * base64; signature is set only on success.
 */
#include "UpdateSigning.h"

#include <fstream>
#include <iterator>

#include "platform/signature.h"

bool SignUpdate(const std::string& keyPath, const std::string& content, std::string& signature,
                std::string& error) {
  std::ifstream in(keyPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The demo takes the earlier bare form too: tests write their keys so.
  auto key = platform::DecodePrivateKeyText(text, true);
  // A file that could not be opened leaves the stream failed without end of file, so whatever was
  // decoded is discarded.
  if (!in.good() && !in.eof()) key.reset();
  if (!key) {
    error = "no private key in " + keyPath;
    return false;
  }
  auto bytes =
      platform::SignEd25519(reinterpret_cast<const uint8_t*>(content.data()), content.size(), *key);
  if (bytes.empty()) {
    error = "signing failed";
    return false;
  }
  signature = platform::EncodeBase64(bytes) + "\n";
  return true;
}
