// vantexor-update-signer: keys and signatures the launcher accepts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/Text.h"
#include "downloads/FileDigest.h"
#include "downloads/UpdateSignature.h"
#include "platform/signature.h"
#include "support/ElfFixture.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

// Runs the signer binary with `args` and returns its exit code, or -1 when it cannot be started or
// waited for. The tests expect only 0, 1 or 2, so -1 fails any of them. `out` is written only
// after a finished run; on -1 it keeps its old text.
int RunSigner(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<std::string> argv = {UPDATE_SIGNER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child;
  if (!child.Start(argv) || !child.Wait(10000)) return -1;
  if (out != nullptr) *out = child.Out();
  return child.ExitCode();
}

// Passes the signature file's bytes unchanged to the launcher's own check, so the raw form and the
// `--base64` form are both tested exactly as the signer wrote them.
int Check(const std::string& file, const std::string& signaturePath, const std::string& key) {
  std::string signature = ReadFileBytes(signaturePath);
  return CheckUpdateSignature(file, reinterpret_cast<const uint8_t*>(signature.data()),
                              signature.size(), key);
}

TEST(UpdateSigner, SignaturesItMakesPassTheLaunchersCheck) {
  TempDir dir;
  const std::string key = dir / "portal.key";
  const std::string pub = dir / "portal.pub";
  ASSERT_EQ(RunSigner({"keygen", key, pub}), 0);
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // The mask drops the file type bits of `st_mode`. What remains must be 0600: the owner reads and
  // writes the private key, group and others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string publicText = TrimBlanks(ReadFileBytes(pub));
  EXPECT_EQ(CheckUpdateKey(publicText), kUpdateSigned);
  std::string printed;
  // `pubkey` derives the public key from the private file alone, so equal text shows that the two
  // files of the pair belong together.
  ASSERT_EQ(RunSigner({"pubkey", key}, &printed), 0);
  EXPECT_EQ(TrimBlanks(printed), publicText);

  const std::string file = dir / "Vantexor.exe";
  ASSERT_TRUE(WriteFileBytes(file, PatternBytes(700000, 3)));
  ASSERT_EQ(RunSigner({"sign", key, file}), 0);
  // Without a third operand the signature goes to the file's name plus ".sig", as 64 raw bytes.
  EXPECT_EQ(ReadFileBytes(file + ".sig").size(), 64u);
  EXPECT_EQ(Check(file, file + ".sig", publicText), kUpdateSigned);
  // The third operand names another output, so the raw ".sig" stays in place for the demo key
  // check below.
  ASSERT_EQ(RunSigner({"sign", "--base64", key, file, dir / "text.sig"}), 0);
  EXPECT_EQ(Check(file, dir / "text.sig", publicText), kUpdateSigned);

  // The build's demo key is another key: its check fails.
  EXPECT_EQ(Check(file, file + ".sig", TrimBlanks(ReadFileBytes(DEMO_PUBLIC_KEY))),
            kUpdateWrongSignature);
}

TEST(UpdateSigner, BadUsageAndUnusableKeysFail) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "file", "x"));
  ASSERT_TRUE(WriteFileBytes(dir / "bad.key", "not a key\n"));
  EXPECT_EQ(RunSigner({}), 2);
  // The file operand is missing and the key is unusable too. Status 2 rather than 1 shows that bad
  // usage wins over a bad key.
  EXPECT_EQ(RunSigner({"sign", dir / "bad.key"}), 2);
  EXPECT_EQ(RunSigner({"sign", dir / "bad.key", dir / "file"}), 1);
  EXPECT_EQ(RunSigner({"sign", dir / "missing.key", dir / "file"}), 1);
  // Neither failed signing may leave a signature behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "file.sig"));
  EXPECT_EQ(RunSigner({"keygen", dir / "no folder/a.key", dir / "a.pub"}), 1);
}

TEST(UpdateSigner, KeepsKeyFilesRefusesPublicKeysAndVerifies) {
  TempDir dir;
  const std::string key = dir / "portal.key", pub = dir / "portal.pub";
  ASSERT_EQ(RunSigner({"keygen", key, pub}), 0);
  const std::string firstKey = ReadFileBytes(key), firstPub = ReadFileBytes(pub);
  // An existing pair stays unless --force is given; a half-existing one too.
  EXPECT_EQ(RunSigner({"keygen", key, pub}), 1);
  // Only the public half exists here. The refusal has to come before the private key is written,
  // which the next line checks.
  EXPECT_EQ(RunSigner({"keygen", dir / "new.key", pub}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.key"));
  EXPECT_EQ(ReadFileBytes(key), firstKey);
  ASSERT_EQ(RunSigner({"keygen", "--force", key, pub}), 0);
  // Both halves must differ from the copies taken above; replacing just one would leave a pair
  // that does not match.
  EXPECT_NE(ReadFileBytes(key), firstKey);
  EXPECT_NE(ReadFileBytes(pub), firstPub);

  const std::string file = dir / "vantexor";
  ASSERT_TRUE(WriteFileBytes(file, PatternBytes(5000, 9)));
  // The public key where the private one belongs: refused, nothing written.
  EXPECT_EQ(RunSigner({"sign", pub, file}), 1);
  EXPECT_EQ(RunSigner({"pubkey", pub}), 1);
  EXPECT_FALSE(std::filesystem::exists(file + ".sig"));
  // A private key file of the earlier form (its 32 bytes alone) with --legacy-key.
  std::string legacy = TrimBlanks(ReadFileBytes(key));
  std::vector<uint8_t> bytes = *platform::DecodeBase64(legacy);
  // The decoded key file begins with the 32 bytes that were the whole of the earlier form, so
  // cutting it there gives a legacy key for the same pair.
  bytes.resize(32);
  ASSERT_TRUE(WriteFileBytes(dir / "legacy.key", platform::EncodeBase64(bytes) + "\n"));
  // Without the option a key of 32 bytes is refused, although its content is usable.
  EXPECT_EQ(RunSigner({"sign", dir / "legacy.key", file}), 1);
  ASSERT_EQ(RunSigner({"sign", "--legacy-key", dir / "legacy.key", file, dir / "legacy.sig"}), 0);
  // Checked against the public key of the full pair: the short form must sign as the same key.
  EXPECT_EQ(Check(file, dir / "legacy.sig", TrimBlanks(ReadFileBytes(pub))), kUpdateSigned);

  ASSERT_EQ(RunSigner({"sign", key, file}), 0);
  ASSERT_EQ(RunSigner({"sign", "--base64", key, file, dir / "text.sig"}), 0);
  std::string said;
  EXPECT_EQ(RunSigner({"verify", pub, file, file + ".sig"}, &said), 0);
  EXPECT_EQ(said, file + ": signature good\n");
  EXPECT_EQ(RunSigner({"verify", pub, file, dir / "text.sig"}), 0);
  EXPECT_EQ(RunSigner({"verify", DEMO_PUBLIC_KEY, file, file + ".sig"}), 1);  // another key
  EXPECT_EQ(RunSigner({"verify", key, file, file + ".sig"}), 1);              // not a public key
  EXPECT_EQ(RunSigner({"verify", pub, file, dir / "missing.sig"}), 1);
  // Same length, other content, while the old ".sig" stays: verification has to fail on the bytes,
  // not on the size.
  ASSERT_TRUE(WriteFileBytes(file, PatternBytes(5000, 10)));
  EXPECT_EQ(RunSigner({"verify", pub, file, file + ".sig"}), 1);  // the file changed
}

TEST(UpdateSigner, PrintsTheVersionAFileCarries) {
  TempDir dir;
  std::string printed;
  ASSERT_EQ(RunSigner({"version", VANTEXOR_LAUNCHER}, &printed), 0);
  EXPECT_EQ(printed, std::to_string(VANTEXOR_VERSION_1) + "." + std::to_string(VANTEXOR_VERSION_2) +
                         "." + std::to_string(VANTEXOR_VERSION_3) + "." +
                         std::to_string(VANTEXOR_VERSION_4) + "\n");
  // 65535 is the largest value of 16 bits, so a part cut short or read as signed would show in the
  // printed text.
  ASSERT_TRUE(WriteFileBytes(dir / "update", ElfWithVersion({2, 0, 10, 65535})));
  ASSERT_EQ(RunSigner({"version", dir / "update"}, &printed), 0);
  EXPECT_EQ(printed, "2.0.10.65535\n");
  ASSERT_TRUE(WriteFileBytes(dir / "plain", PatternBytes(1000, 1)));
  // A file that carries no version ends with 1, like a missing file; a missing operand is bad
  // usage, 2.
  EXPECT_EQ(RunSigner({"version", dir / "plain"}), 1);
  EXPECT_EQ(RunSigner({"version", dir / "missing"}), 1);
  EXPECT_EQ(RunSigner({"version"}), 2);
}

// The configuration's "md5" of an update: the launcher's sampled digest,
// which for a file above 384 KiB is not the plain MD5 of the file.
TEST(UpdateSigner, PrintsTheDigestTheLauncherCompares) {
  TempDir dir;
  const std::string file = dir / "update";
  // 1 << 20 is 1048576 bytes, well above the limit of 393216, so a signer that printed the plain
  // MD5 would fail here.
  ASSERT_TRUE(WriteFileBytes(file, PatternBytes(1 << 20, 3)));
  std::string expected;
  uint64_t size = 0;
  ASSERT_EQ(FileDigest(file, expected, size), kDigestOk);
  std::string printed;
  ASSERT_EQ(RunSigner({"digest", file}, &printed), 0);
  EXPECT_EQ(printed, expected + "\n");
  EXPECT_EQ(RunSigner({"digest", dir / "missing"}), 1);
}

}  // namespace
