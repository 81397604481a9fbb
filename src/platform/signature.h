#pragma once
// Ed25519 signatures (RFC 8032) over whole messages: key generation, signing
// and checking, plus the base64 text form keys and signatures travel in.
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr size_t kEd25519KeyLength = 32;
inline constexpr size_t kEd25519SignatureLength = 64;

// True when `signature` (64 bytes) was made over `message` with the private
// key belonging to `publicKey` (32 raw bytes). Wrong lengths give false.
bool VerifyEd25519(const uint8_t* message, size_t length, const std::vector<uint8_t>& signature,
                   const std::vector<uint8_t>& publicKey);

// A new key pair as 32 raw bytes each; false when the generator fails.
bool GenerateEd25519Key(std::vector<uint8_t>& privateKey, std::vector<uint8_t>& publicKey);
// The public half of a 32-byte private key; empty on failure.
std::vector<uint8_t> Ed25519PublicKey(const std::vector<uint8_t>& privateKey);
// The 64-byte signature of `message`; empty on failure.
std::vector<uint8_t> SignEd25519(const uint8_t* message, size_t length,
                                 const std::vector<uint8_t>& privateKey);

// Standard base64 with padding, no line breaks.
std::string EncodeBase64(const std::vector<uint8_t>& bytes);
// Decodes standard base64 (padding required to a multiple of four, no other
// characters); nothing on malformed text.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);
// A key as it is written in settings and key files: the base64 text of its
// 32 bytes, blanks and line ends around it allowed; nothing otherwise.
std::optional<std::vector<uint8_t>> DecodeKeyText(std::string_view text);

// A private key file's text: the base64 of 64 bytes, the 32-byte private
// key followed by its public key, which is checked, so that a public key
// can never pass for a private one. With `bareKeyToo`, the base64 of the
// 32-byte private key alone (the form of earlier key files) is taken as
// well. Gives the 32-byte private key; nothing otherwise.
std::optional<std::vector<uint8_t>> DecodePrivateKeyText(std::string_view text, bool bareKeyToo);
// The 64-byte form of a 32-byte private key, as base64; empty on failure.
std::string EncodePrivateKeyText(const std::vector<uint8_t>& privateKey);

}  // namespace platform
