/*
 * Checks an update file against an Ed25519 signature and a configured public key, and derives the
 * address of that signature from the update's own. KeyPair makes real keys and signatures, so the
 * table's rows run the full check on one file on disk and vary only the signature and the key. The
 * expected codes tell apart a missing or malformed key, a signature of the wrong form, a
 * well-formed one that doesn't match, and an unreadable file.
 */
#include "downloads/UpdateSignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/signature.h"
#include "support/TempDir.h"

namespace {

struct KeyPair {
  KeyPair() { platform::GenerateEd25519Key(privateKey, publicKey); }
  std::string PublicText() const { return platform::EncodeBase64(publicKey); }
  // The string holds raw bytes, zeros possibly among them, so callers must pass its size along and
  // not treat it as C text.
  std::string Sign(const std::string& content) const {
    auto bytes = platform::SignEd25519(reinterpret_cast<const uint8_t*>(content.data()),
                                       content.size(), privateKey);
    return {bytes.begin(), bytes.end()};
  }
  std::vector<uint8_t> privateKey;
  std::vector<uint8_t> publicKey;
};

TEST(UpdateSignature, OnlyTheWholeFileSignedWithTheConfiguredKeyPasses) {
  TempDir dir;
  const std::string content = PatternBytes(500000);
  const std::string path = dir / "Vantexor.exe";
  ASSERT_TRUE(WriteFileBytes(path, content));
  KeyPair portal;
  KeyPair other;
  const std::string raw = portal.Sign(content);
  // The 64 raw bytes become 88 characters. The table cuts this text to 60 characters, which decode
  // to 45 bytes, and to 64, which have the length of a raw signature.
  const std::string text = platform::EncodeBase64({raw.begin(), raw.end()});
  std::string changed = content;
  changed[250000] ^= 1;  // outside the digest's three samples

  struct Case {
    const char* what;
    std::string signature;
    std::string key;
    int expected;
  };
  // Blanks around the key and a line end after a base64 signature are tolerated, while a key of
  // blanks alone counts as no key.
  const Case cases[] = {
      {"raw", raw, portal.PublicText(), kUpdateSigned},
      {"base64 with line end", text + "\r\n", " " + portal.PublicText() + " ", kUpdateSigned},
      {"other key", other.Sign(content), portal.PublicText(), kUpdateWrongSignature},
      {"checked with other key", raw, other.PublicText(), kUpdateWrongSignature},
      {"over other content", portal.Sign(changed), portal.PublicText(), kUpdateWrongSignature},
      {"no key", raw, "", kUpdateNoKey},
      {"blank key", raw, "   ", kUpdateNoKey},
      {"key not base64", raw, "not a key!", kUpdateBadKey},
      {"key of 31 bytes", raw, platform::EncodeBase64(std::vector<uint8_t>(31, 7)), kUpdateBadKey},
      {"empty signature", "", portal.PublicText(), kUpdateBadSignatureForm},
      {"63 bytes", raw.substr(0, 63), portal.PublicText(), kUpdateBadSignatureForm},
      {"base64 of 45 bytes", text.substr(0, 60), portal.PublicText(), kUpdateBadSignatureForm},
      // Exactly 64 bytes are always the raw form, whatever they look like.
      {"64 text bytes", text.substr(0, 64), portal.PublicText(), kUpdateWrongSignature},
      {"html error page", "<html>404</html>", portal.PublicText(), kUpdateBadSignatureForm},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckUpdateSignature(path, reinterpret_cast<const uint8_t*>(c.signature.data()),
                                   c.signature.size(), c.key),
              c.expected)
        << c.what;
  }
  // Signature and key are the matching pair here, so only the absent file can decide the result.
  EXPECT_EQ(CheckUpdateSignature(dir / "missing", reinterpret_cast<const uint8_t*>(raw.data()),
                                 raw.size(), portal.PublicText()),
            kUpdateUnreadable);
}

}  // namespace

namespace {

// The suffix extends the path, so it goes in before the first question mark; a later one belongs
// to the query and stays untouched.
TEST(UpdateSignature, SignatureLiesBesideTheUpdateBeforeAnyQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"host/vantexor/Vantexor.exe", "host/vantexor/Vantexor.exe.sig"},
      {"host:8080/get.aspx?v=5", "host:8080/get.aspx.sig?v=5"},
      {"host/get.aspx?a=1?b=2", "host/get.aspx.sig?a=1?b=2"},
  };
  for (const auto& [update, signature] : cases) EXPECT_EQ(SignatureUrlFor(update), signature);
}

}  // namespace
