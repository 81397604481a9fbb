#pragma once
// The signature a launcher update must carry before it is run: Ed25519 over
// the whole downloaded file, checked against the portal's public key from
// the settings file. The signature arrives as its 64 raw bytes or as their
// base64 text; the key is the base64 text of its 32 raw bytes.
// Stateless; the controller calls it on the user-interface thread.

#include <cstddef>
#include <cstdint>
#include <string>

// Result codes, 0 meaning the file may be run.
enum : int {
  kUpdateSigned = 0,
  kUpdateNoKey = 1,             // no "UPDATEKEY" configured
  kUpdateBadKey = 2,            // not base64 of 32 bytes
  kUpdateBadSignatureForm = 3,  // neither 64 bytes nor base64 of 64 bytes
  kUpdateUnreadable = 4,        // the file cannot be read whole (or is too large)
  kUpdateWrongSignature = 5,    // not made over this file with this key
};

// Largest file read for the check; a launcher is far below it.
inline constexpr uint64_t kMaxSignedUpdateSize = 256ull * 1024 * 1024;

// Whether `keyText` is a usable public key; the other codes need a file.
int CheckUpdateKey(const std::string& keyText);
int CheckUpdateSignature(const std::string& path, const uint8_t* signature, size_t length,
                         const std::string& keyText);
// A few words for the trace.
const char* UpdateSignatureText(int code);

// Where the signature of the update at `updateUrl` lies: beside it, ".sig"
// after the path and before any query.
std::string SignatureUrlFor(const std::string& updateUrl);
