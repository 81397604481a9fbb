/*
 * Checks Ed25519 signing and Base64 coding through the platform functions. Fixed keys and
 * signatures pin the exact bytes, while freshly generated keys show that altered input is refused.
 * Keys, signatures and messages travel as byte vectors, with failure shown by false or an empty
 * result. The Base64 test covers both directions and malformed text.
 */
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads two digits at a time, so "0aff" gives 10 and 255. An odd last digit is dropped without
// notice, and std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Copies the characters without a terminating zero, so the zero is not part of what gets signed or
// encoded.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The first test vector of RFC 8032 (empty message): fixes the key and
// signature byte layout against an independent source.
TEST(Signature, KnownVectorSignsAndVerifies) {
  // The private key is the 32-byte seed alone, without the public key appended as some libraries
  // do.
  auto privateKey = Hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
  auto publicKey = Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto signature = Hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
      "b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_EQ(platform::Ed25519PublicKey(privateKey), publicKey);
  // An empty message may be passed as a null pointer with length 0. Ed25519 uses no random input
  // when signing, so the result can be compared with fixed bytes.
  EXPECT_EQ(platform::SignEd25519(nullptr, 0, privateKey), signature);
  EXPECT_TRUE(platform::VerifyEd25519(nullptr, 0, signature, publicKey));
}

// A message longer than 64 KiB (an update file is): the signature the
// Linux build makes, fixed here, is the one the Windows build makes, and
// each verifies it.
TEST(Signature, LongMessageHasTheSameSignatureOnEverySystem) {
  auto privateKey = Hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
  auto publicKey = Hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::vector<uint8_t> message(100000);
  // A repeatable pattern that wraps at 256: index 36 gives 255 and index 37 gives 6.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
  auto signature = Hex(
      "23b1f87e44676ff1df0a69db045feee88402809976c5256508d96f9114ca1c3af667691bb8e7c3d0724c24138fae"
      "830e3f5d471efd8cb729dae7420d12f02f0d");
  EXPECT_EQ(platform::SignEd25519(message.data(), message.size(), privateKey), signature);
  EXPECT_TRUE(platform::VerifyEd25519(message.data(), message.size(), signature, publicKey));
  // Index 70000 lies past the first 65536 bytes, so a verifier that stopped there would miss this
  // change.
  message[70000] ^= 1;
  EXPECT_FALSE(platform::VerifyEd25519(message.data(), message.size(), signature, publicKey));
}

TEST(Signature, VerifyRejectsEveryChange) {
  std::vector<uint8_t> privateKey, publicKey, otherPrivate, otherPublic;
  ASSERT_TRUE(platform::GenerateEd25519Key(privateKey, publicKey));
  ASSERT_TRUE(platform::GenerateEd25519Key(otherPrivate, otherPublic));
  ASSERT_NE(publicKey, otherPublic);
  auto message = Bytes("new launcher build");
  auto signature = platform::SignEd25519(message.data(), message.size(), privateKey);
  ASSERT_EQ(signature.size(), platform::kEd25519SignatureLength);
  EXPECT_TRUE(platform::VerifyEd25519(message.data(), message.size(), signature, publicKey));

  auto changed = message;
  changed.back() ^= 1;
  EXPECT_FALSE(platform::VerifyEd25519(changed.data(), changed.size(), signature, publicKey));
  EXPECT_FALSE(platform::VerifyEd25519(message.data(), message.size(), signature, otherPublic));
  auto flipped = signature;
  flipped[10] ^= 0x80;
  EXPECT_FALSE(platform::VerifyEd25519(message.data(), message.size(), flipped, publicKey));
  // Signature and key are each cut by one byte: a wrong length must give a plain refusal.
  auto shortSignature = signature;
  shortSignature.pop_back();
  EXPECT_FALSE(platform::VerifyEd25519(message.data(), message.size(), shortSignature, publicKey));
  auto shortKey = publicKey;
  shortKey.pop_back();
  EXPECT_FALSE(platform::VerifyEd25519(message.data(), message.size(), signature, shortKey));
  // The 31-byte key is refused for its length, and the empty result is how signing reports
  // failure.
  EXPECT_TRUE(platform::SignEd25519(message.data(), message.size(), shortKey).empty());
}

TEST(Signature, Base64RoundTripsAndRejectsMalformedText) {
  // Lengths 0 to 6 pass through each padding case: none, two signs and one.
  for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string encoded = platform::EncodeBase64(Bytes(text));
    auto decoded = platform::DecodeBase64(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, Bytes(text));
  }
  EXPECT_EQ(platform::EncodeBase64(Bytes("foobar")), "Zm9vYmFy");
  EXPECT_EQ(platform::EncodeBase64(Bytes("fo")), "Zm8=");
  // Uses the last two characters of the alphabet: 62, 63 and 60 join to the bits 11111011
  // 11111111, the two bytes expected.
  auto high = platform::DecodeBase64("+/8=");
  ASSERT_TRUE(high);
  EXPECT_EQ(*high, (std::vector<uint8_t>{0xFB, 0xFF}));
  // Missing, misplaced or excess padding, a blank, the URL alphabet's "-" and a closing newline:
  // the decoder skips nothing and repairs nothing.
  for (const char* bad : {"Zm8", "Zm8=Zm8=", "Zm=8", "Z===", "Zm 8", "Zm-8", "Zm8\n"}) {
    EXPECT_FALSE(platform::DecodeBase64(bad)) << bad;
  }
}

}  // namespace
