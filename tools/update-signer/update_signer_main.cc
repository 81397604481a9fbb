// vantexor-update-signer: the portal side of signed launcher updates.
//
//   vantexor-update-signer keygen PRIVATE PUBLIC [--force]
//       writes a new key pair: PRIVATE (mode 0600, the base64 text of the
//       32 private key bytes followed by the 32 public ones) and PUBLIC (the
//       base64 text of the 32 public key bytes, the launcher's "UPDATEKEY"
//       setting). An existing file is kept unless --force is given.
//   vantexor-update-signer sign PRIVATE FILE [SIGNATURE] [--base64]
//       writes the signature of FILE's whole content to SIGNATURE (default
//       FILE.sig): 64 raw bytes, or their base64 text with --base64.
//   vantexor-update-signer pubkey PRIVATE
//       prints the public key of PRIVATE.
//   vantexor-update-signer verify PUBLIC FILE SIGNATURE
//       checks SIGNATURE over FILE as the launcher does.
//   vantexor-update-signer version FILE
//       prints the launcher version FILE carries ("1.0.0.1"); a launcher
//       installs an update only when its version is above its own.
//   vantexor-update-signer digest FILE
//       prints FILE's digest as the launcher computes it (32 upper-case
//       hexadecimal digits), the configuration's "md5" of the update.
//
// A public key (or any other file) where a private one is needed is
// refused; --legacy-key takes a private key file of an earlier signer (the
// 32 private bytes alone). Exit status 0 on success, 1 on a failure (told on
// standard error; for verify a signature that does not match), 2 on a bad
// command line.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/CommandOptions.h"
#include "downloads/FileDigest.h"
#include "downloads/UpdateSignature.h"
#include "platform/files.h"
#include "platform/signature.h"
#include "platform/version_note.h"

namespace {

constexpr const char* kProgram = "vantexor-update-signer";
const char* const kUsage =
    "usage: vantexor-update-signer keygen PRIVATE PUBLIC [--force]\n"
    "       vantexor-update-signer sign PRIVATE FILE [SIGNATURE] [--base64]\n"
    "       vantexor-update-signer pubkey PRIVATE\n"
    "       vantexor-update-signer verify PUBLIC FILE SIGNATURE\n"
    "       vantexor-update-signer version FILE\n"
    "       vantexor-update-signer digest FILE\n"
    "  --force       keygen replaces existing key files\n"
    "  --base64      sign writes the signature as base64 text\n"
    "  --legacy-key  PRIVATE is a key file of an earlier signer (32 bytes)\n"
    "  --help, --version\n"
    "Exit status: 0 done, 1 failed (verify: no match), 2 a bad command line.\n";

// Options the subcommands share.
struct Flags {
  bool base64 = false;
  bool force = false;
  bool legacyKey = false;
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "vantexor-update-signer: %s\n", what.c_str());
  return 1;
}

// A folder opens as a stream but fails its first read, by an exception.
bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  if (platform::IsDirectory(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;
  }
  return !in.bad();
}

std::string CannotRead(const std::string& path) {
  return platform::IsDirectory(path) ? path + " is a folder, not a file" : "cannot read " + path;
}

// Writes through a new file renamed into place, so a key or signature is
// never seen half-written. A private key is created 0600 from the start.
// Without `replace` an existing file is kept and false returned.
bool WriteAll(const std::string& path, const void* data, size_t length, bool secret,
              bool replace = true) {
  std::string temp = path + ".part";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, secret ? 0600 : 0644);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = true;
  for (size_t done = 0; ok && done < length;) {
    ssize_t put = ::write(fd, bytes + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // link() fails on an existing name: nothing is replaced by a race either.
  if (ok && !replace)
    ok = ::link(temp.c_str(), path.c_str()) == 0 && ::unlink(temp.c_str()) == 0;
  else
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool WriteText(const std::string& path, const std::string& text, bool secret, bool replace = true) {
  std::string line = text + "\n";
  return WriteAll(path, line.data(), line.size(), secret, replace);
}

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The private key of PRIVATE; false with the reason told.
bool ReadPrivateKey(const std::string& path, const Flags& flags, std::vector<uint8_t>& key) {
  std::vector<uint8_t> text;
  if (!ReadAll(path, text)) {
    Fail(CannotRead(path));
    return false;
  }
  std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  auto decoded = platform::DecodePrivateKeyText(view, flags.legacyKey);
  if (decoded) {
    key = *decoded;
    return true;
  }
  if (platform::DecodeKeyText(view)) {
    Fail(path +
         " holds 32 bytes: a public key, not a private one (a private key file of an "
         "earlier signer needs --legacy-key)");
  } else {
    Fail(path + " is not a private key file");
  }
  return false;
}

int KeyGen(const std::string& privatePath, const std::string& publicPath, const Flags& flags) {
  for (const std::string& path : {privatePath, publicPath}) {
    if (!flags.force && Exists(path)) return Fail(path + " exists; --force replaces it");
  }
  std::vector<uint8_t> privateKey;
  std::vector<uint8_t> publicKey;
  if (!platform::GenerateEd25519Key(privateKey, publicKey)) return Fail("key generation failed");
  std::string privateText = platform::EncodePrivateKeyText(privateKey);
  if (privateText.empty()) return Fail("key generation failed");
  if (!WriteText(privatePath, privateText, true, flags.force)) {
    return Fail("cannot write " + privatePath);
  }
  if (!WriteText(publicPath, platform::EncodeBase64(publicKey), false, flags.force)) {
    return Fail("cannot write " + publicPath);
  }
  return 0;
}

int Sign(const std::string& privatePath, const std::string& filePath,
         const std::string& signaturePath, const Flags& flags) {
  std::vector<uint8_t> key;
  if (!ReadPrivateKey(privatePath, flags, key)) return 1;
  std::vector<uint8_t> content;
  if (!ReadAll(filePath, content)) return Fail(CannotRead(filePath));
  std::vector<uint8_t> signature = platform::SignEd25519(content.data(), content.size(), key);
  if (signature.empty()) return Fail("signing failed");
  bool written = flags.base64 ? WriteText(signaturePath, platform::EncodeBase64(signature), false)
                              : WriteAll(signaturePath, signature.data(), signature.size(), false);
  return written ? 0 : Fail("cannot write " + signaturePath);
}

int PublicKey(const std::string& privatePath, const Flags& flags) {
  std::vector<uint8_t> key;
  if (!ReadPrivateKey(privatePath, flags, key)) return 1;
  std::vector<uint8_t> publicKey = platform::Ed25519PublicKey(key);
  if (publicKey.empty()) return Fail("unusable private key");
  std::printf("%s\n", platform::EncodeBase64(publicKey).c_str());
  return 0;
}

// The launcher's own check, so that what passes here passes there.
int Verify(const std::string& publicPath, const std::string& filePath,
           const std::string& signaturePath) {
  std::vector<uint8_t> keyText, signature;
  if (!ReadAll(publicPath, keyText)) return Fail(CannotRead(publicPath));
  std::string key(keyText.begin(), keyText.end());
  if (CheckUpdateKey(key) != kUpdateSigned) {
    return Fail(publicPath + " is not a public key (the text of 32 bytes in base64)");
  }
  if (!ReadAll(signaturePath, signature)) return Fail(CannotRead(signaturePath));
  int code = CheckUpdateSignature(filePath, signature.data(), signature.size(), key);
  if (code != kUpdateSigned) return Fail(filePath + ": " + UpdateSignatureText(code));
  std::printf("%s: signature good\n", filePath.c_str());
  return 0;
}

int Version(const std::string& filePath) {
  std::optional<platform::VersionNote> note = platform::ReadVersionNote(filePath);
  if (!note) return Fail(filePath + " carries no launcher version");
  std::printf("%u.%u.%u.%u\n", note->numbers[0], note->numbers[1], note->numbers[2],
              note->numbers[3]);
  return 0;
}

// The configuration announces an update by this digest, not by a plain MD5
// of the file: sampled above 384 KiB.
int Digest(const std::string& filePath) {
  std::string digest;
  uint64_t size = 0;
  if (FileDigest(filePath, digest, size) != kDigestOk) return Fail("cannot read " + filePath);
  std::printf("%s\n", digest.c_str());
  return 0;
}

// One subcommand: its name, how many operands it takes and what it does.
struct Command {
  const char* name;
  size_t minOperands, maxOperands;
  int (*run)(const std::vector<std::string>& operands, const Flags& flags);
};

const Command kCommands[] = {
    {"keygen", 2, 2,
     [](const std::vector<std::string>& a, const Flags& f) { return KeyGen(a[0], a[1], f); }},
    {"sign", 2, 3,
     [](const std::vector<std::string>& a, const Flags& f) {
       return Sign(a[0], a[1], a.size() == 3 ? a[2] : a[1] + ".sig", f);
     }},
    {"pubkey", 1, 1,
     [](const std::vector<std::string>& a, const Flags& f) { return PublicKey(a[0], f); }},
    {"verify", 3, 3,
     [](const std::vector<std::string>& a, const Flags&) { return Verify(a[0], a[1], a[2]); }},
    {"version", 1, 1,
     [](const std::vector<std::string>& a, const Flags&) { return Version(a[0]); }},
    {"digest", 1, 1, [](const std::vector<std::string>& a, const Flags&) { return Digest(a[0]); }},
};

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  CommandOptions options(kProgram);
  options.Flag("base64", [&] { flags.base64 = true; });
  options.Flag("force", [&] { flags.force = true; });
  options.Flag("legacy-key", [&] { flags.legacyKey = true; });
  int finished = options.Finish(options.Parse({argv + 1, argv + argc}), kUsage);
  if (finished >= 0) return finished;
  std::vector<std::string> operands = options.Operands();
  if (operands.empty()) {
    std::fputs(options.Refusal("a command is needed").c_str(), stderr);
    return 2;
  }
  std::string name = operands.front();
  operands.erase(operands.begin());
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    if (operands.size() < command.minOperands || operands.size() > command.maxOperands) {
      std::fputs(options.Refusal("wrong number of arguments for '" + name + "'").c_str(), stderr);
      return 2;
    }
    return command.run(operands, flags);
  }
  std::fputs(options.Refusal("unknown command '" + name + "'").c_str(), stderr);
  return 2;
}
