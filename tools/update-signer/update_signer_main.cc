// vantexor-update-signer: the portal side of signed launcher updates.
//
//   vantexor-update-signer keygen PRIVATE PUBLIC
//       writes a new key pair: PRIVATE (mode 0600) and PUBLIC, each the
//       base64 text of the 32 raw key bytes; PUBLIC is the launcher's
//       "UPDATEKEY" setting.
//   vantexor-update-signer sign PRIVATE FILE [SIGNATURE] [--base64]
//       writes the signature of FILE's whole content to SIGNATURE (default
//       FILE.sig): 64 raw bytes, or their base64 text with --base64.
//   vantexor-update-signer pubkey PRIVATE
//       prints the public key of PRIVATE.
//   vantexor-update-signer version FILE
//       prints the launcher version FILE carries ("1.0.0.1"); a launcher
//       installs an update only when its version is above its own.
//
// Exit code 0 on success, 1 on a failure (told on standard error), 2 on bad
// usage.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/signature.h"
#include "platform/version_note.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vantexor-update-signer keygen PRIVATE PUBLIC\n"
               "       vantexor-update-signer sign PRIVATE FILE [SIGNATURE] [--base64]\n"
               "       vantexor-update-signer pubkey PRIVATE\n"
               "       vantexor-update-signer version FILE\n");
  return 2;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "vantexor-update-signer: %s\n", what.c_str());
  return 1;
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes through a new file renamed into place, so a key or signature is
// never seen half-written. A private key is created 0600 from the start.
bool WriteAll(const std::string& path, const void* data, size_t length, bool secret) {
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
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool WriteText(const std::string& path, const std::string& text, bool secret) {
  std::string line = text + "\n";
  return WriteAll(path, line.data(), line.size(), secret);
}

bool ReadPrivateKey(const std::string& path, std::vector<uint8_t>& key) {
  std::vector<uint8_t> text;
  if (!ReadAll(path, text)) return false;
  auto decoded = platform::DecodeKeyText(std::string(text.begin(), text.end()));
  if (!decoded) return false;
  key = *decoded;
  return true;
}

int KeyGen(const std::string& privatePath, const std::string& publicPath) {
  std::vector<uint8_t> privateKey;
  std::vector<uint8_t> publicKey;
  if (!platform::GenerateEd25519Key(privateKey, publicKey)) return Fail("key generation failed");
  if (!WriteText(privatePath, platform::EncodeBase64(privateKey), true)) {
    return Fail("cannot write " + privatePath);
  }
  if (!WriteText(publicPath, platform::EncodeBase64(publicKey), false)) {
    return Fail("cannot write " + publicPath);
  }
  return 0;
}

int Sign(const std::string& privatePath, const std::string& filePath,
         const std::string& signaturePath, bool base64) {
  std::vector<uint8_t> key;
  if (!ReadPrivateKey(privatePath, key))
    return Fail("cannot read a private key from " + privatePath);
  std::vector<uint8_t> content;
  if (!ReadAll(filePath, content)) return Fail("cannot read " + filePath);
  std::vector<uint8_t> signature = platform::SignEd25519(content.data(), content.size(), key);
  if (signature.empty()) return Fail("signing failed");
  bool written = base64 ? WriteText(signaturePath, platform::EncodeBase64(signature), false)
                        : WriteAll(signaturePath, signature.data(), signature.size(), false);
  return written ? 0 : Fail("cannot write " + signaturePath);
}

int PublicKey(const std::string& privatePath) {
  std::vector<uint8_t> key;
  if (!ReadPrivateKey(privatePath, key))
    return Fail("cannot read a private key from " + privatePath);
  std::vector<uint8_t> publicKey = platform::Ed25519PublicKey(key);
  if (publicKey.empty()) return Fail("unusable private key");
  std::printf("%s\n", platform::EncodeBase64(publicKey).c_str());
  return 0;
}

int Version(const std::string& filePath) {
  std::optional<platform::VersionNote> note = platform::ReadVersionNote(filePath);
  if (!note) return Fail(filePath + " carries no launcher version");
  std::printf("%u.%u.%u.%u\n", note->numbers[0], note->numbers[1], note->numbers[2],
              note->numbers[3]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool base64 = false;
  std::erase_if(args, [&](const std::string& arg) {
    if (arg != "--base64") return false;
    base64 = true;
    return true;
  });
  if (args.size() == 3 && args[0] == "keygen") return KeyGen(args[1], args[2]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "sign") {
    return Sign(args[1], args[2], args.size() == 4 ? args[3] : args[2] + ".sig", base64);
  }
  if (args.size() == 2 && args[0] == "pubkey") return PublicKey(args[1]);
  if (args.size() == 2 && args[0] == "version") return Version(args[1]);
  return Usage();
}
