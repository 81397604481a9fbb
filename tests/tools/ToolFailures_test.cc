// What the tools say when something is wrong: each failure with its exit
// status and the words that tell what failed (the file, the status, the
// host, the numbers), and nothing made on disk by a command that only
// reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "downloads/FileDigest.h"
#include "support/Process.h"
#include "support/RangeServer.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

std::string Digest(const std::string& path) {
  std::string digest;
  uint64_t size = 0;
  FileDigest(path, digest, size);
  return digest;
}

// One file as the document announces it. The values need not be true, and several cases lie on
// purpose, with a digest of "00FF" or a length of 40 GiB.
struct DocFile {
  std::string url;
  std::string md5;
  uint64_t length;
};

// Writes the smallest game information the cases need, for a single host. An empty ip leaves the
// attribute out, so that the host name itself has to be looked up. Nothing is escaped, so the
// values must hold no quotes or markup.
std::string GameDocument(const std::string& host, const std::string& ip,
                         const std::vector<DocFile>& files) {
  std::string doc = "<config result=\"0\" id=\"5\" session=\"4\" status=\"Y\">\n  <files host=\"" +
                    host + "\"" + (ip.empty() ? "" : " ip=\"" + ip + "\"") + ">\n";
  for (const DocFile& f : files) {
    doc += "    <file url=\"" + f.url + "\" md5=\"" + f.md5 + "\" length=\"" +
           std::to_string(f.length) + "\"/>\n";
  }
  return doc + "  </files>\n</config>\n";
}

TEST(ToolFailures, EachFailureIsToldWithItsStatusAndWhatItIsAbout) {
  TempDir dir;
  // 3145739 bytes: three full MiB and 11 more, so the length is no multiple of a MiB, and the file
  // cannot fit on the 1 MiB disk below.
  const std::string content(3 * 1048576 + 11, 'g');
  ASSERT_TRUE(WriteFileBytes(dir / "game.bin", content));
  const std::string md5 = Digest(dir / "game.bin");
  RangeServer server;
  server.AddFile("/game.bin", content);
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  // Writes a document and returns its path, so a case can build its source within its own argument
  // list. All of them are on disk before the first tool runs, which is why each needs a name of
  // its own.
  auto document = [&](const std::string& name, const std::string& h, const std::string& ip,
                      const std::vector<DocFile>& files) {
    EXPECT_TRUE(WriteFileBytes(dir / name, GameDocument(h, ip, files)));
    return dir / name;
  };
  const DocFile good = {"/game.bin", md5, content.size()};
  // A port nobody listens on.
  uint16_t closed = 0;
  {
    // The port is read while the server lives. The server is destroyed at the end of the block,
    // which leaves a port number that was just free to use and has no listener.
    RangeServer gone;
    closed = gone.Port();
  }
  // Sized to make the download fail: 3158016 bytes needed less 1048576 free leaves the 2109440 in
  // the expected message.
  SmallDisk disk(1048576);
  // Two folder levels that do not exist, so if a reading command made any part of the path, the
  // check on "none" at the end would see it.
  const std::string missingDb = dir / "none/sub/registry.db";
  ASSERT_TRUE(WriteFileBytes(dir / "key", "not a key"));
  ChildProcess keygen;
  // Made beforehand so that the "sign a folder" case has a key file to name, and its failure can
  // be about the folder.
  ASSERT_TRUE(keygen.Start({VANTEXOR_SIGNER_TOOL, "keygen", dir / "priv.key", dir / "pub.key"}));
  ASSERT_TRUE(keygen.Wait(30000));

  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
    // A part of the message is enough; it may stand anywhere in the output.
    std::string words;  // on standard error
    bool needsMount = false;
  };
  // Each case is one way to fail. The top-level name .invalid is reserved and never resolves, so
  // "name.invalid" needs no network to fail. 40ull << 30 is 40 GiB, above the 32 GiB limit, and is
  // only announced, never stored. 0x100000000 is 4294967296, one more than a REG_DWORD can hold.
  const std::vector<Case> cases = {
      // A refused connection is a passing failure, asked again until the
      // stall time is over.
      {"download host refuses",
       {VANTEXOR_FETCH_TOOL, "--quiet", "--stall-timeout=2",
        document("refused.xml", "127.0.0.1:" + std::to_string(closed), "127.0.0.1", {good}),
        dir / "out1"},
       6,
       "connection refused (the download host 127.0.0.1:" + std::to_string(closed) + ")"},
      {"download host unknown",
       {VANTEXOR_FETCH_TOOL, "--quiet", document("unknown.xml", "name.invalid", "", {good}),
        dir / "out2"},
       7,
       "name not found"},
      {"typed scheme",
       {VANTEXOR_FETCH_TOOL, "htp://" + host + "/info.xml", dir / "out3"},
       2,
       "htp://" + host + "/info.xml is not an http:// or https:// address"},
      {"other scheme",
       {VANTEXOR_FETCH_TOOL, "ftp://" + host + "/info.xml", dir / "out3"},
       2,
       "ftp://" + host + "/info.xml is not an http:// or https:// address"},
      {"file not on the server",
       {VANTEXOR_FETCH_TOOL, "--quiet",
        document("404.xml", host, "127.0.0.1", {good, {"/gone.bin", md5, 5}}), dir / "out4"},
       9,
       "HTTP status 404: the server refused /gone.bin"},
      {"wrong digest",
       {VANTEXOR_FETCH_TOOL, "--quiet",
        document("digest.xml", host, "127.0.0.1", {{"/game.bin", "00FF", content.size()}}),
        dir / "out5"},
       10,
       "checksum mismatch: the bytes of /game.bin do not match its digest"},
      {"disk full",
       {VANTEXOR_FETCH_TOOL, "--quiet", document("full.xml", host, "127.0.0.1", {good}),
        disk.Path()},
       11,
       "disk full: 3158016 bytes needed, 1048576 free, 2109440 more needed",
       true},
      {"larger than a partial file tracks",
       {VANTEXOR_FETCH_TOOL, "--quiet",
        document("huge.xml", host, "127.0.0.1", {{"/huge.bin", md5, 40ull << 30}}), dir / "out6"},
       4,
       "/huge.bin is too large: more than 32 GiB cannot be downloaded"},
      {"name too long for the disk",
       {VANTEXOR_FETCH_TOOL, "--quiet",
        document("long.xml", host, "127.0.0.1", {{"/" + std::string(255, 'n'), md5, 5}}),
        dir / "out7"},
       4,
       "too long for the file system of the folder"},
      {"reg get from a missing database",
       {VANTEXOR_REG_TOOL, "--db", missingDb, "get", "HKCU\\Software", "x"},
       1,
       "vantexor-reg: " + missingDb + ": no such database"},
      {"reg list from a missing database",
       {VANTEXOR_REG_TOOL, "--db=" + missingDb, "list", "HKCU"},
       1,
       "vantexor-reg: " + missingDb + ": no such database"},
      {"reg negative dword",
       {VANTEXOR_REG_TOOL, "--db", dir / "reg.db", "set", "HKCU", "n", "REG_DWORD", "-5"},
       2,
       "vantexor-reg: not a REG_DWORD value: -5 (a number from 0 to 4294967295, decimal or 0x "
       "hex)"},
      {"reg dword past 32 bits",
       {VANTEXOR_REG_TOOL, "--db", dir / "reg.db", "set", "HKCU", "n", "REG_DWORD", "0x100000000"},
       2,
       "vantexor-reg: not a REG_DWORD value: 0x100000000 (a number from 0 to 4294967295"},
      {"sign a folder",
       {VANTEXOR_SIGNER_TOOL, "sign", dir / "priv.key", dir.Path()},
       1,
       "vantexor-update-signer: " + dir.Path() + " is a folder, not a file"},
      {"folder as the key",
       {VANTEXOR_SIGNER_TOOL, "sign", dir.Path(), dir / "key"},
       1,
       "vantexor-update-signer: " + dir.Path() + " is a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Skipped, not failed, because mounting depends on the rights of whoever runs the tests. The
    // other cases do not need the disk.
    if (c.needsMount && !disk.Mounted()) continue;  // no right to mount a small disk here
    ChildProcess tool;
    ASSERT_TRUE(tool.Start(c.argv, UserFolderEnvironment(dir.Path())));
    ASSERT_TRUE(tool.Wait(60000));
    EXPECT_EQ(tool.ExitCode(), c.status) << tool.Err();
    EXPECT_NE(tool.Err().find(c.words), std::string::npos) << tool.Err();
  }
  // Reading a database that is not there made nothing.
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
  // The refused values stored nothing.
  ChildProcess list;
  // The refused "set" commands named this same database and value. A missing database also gives
  // status 1, as a case above shows, so the check does not depend on whether a refused command
  // left an empty database behind.
  ASSERT_TRUE(list.Start({VANTEXOR_REG_TOOL, "--db", dir / "reg.db", "get", "HKCU", "n"}));
  ASSERT_TRUE(list.Wait(30000));
  EXPECT_EQ(list.ExitCode(), 1) << list.Out();
}

}  // namespace
