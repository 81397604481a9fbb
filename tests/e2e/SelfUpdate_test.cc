// The self-update end to end: the installed launcher (A) against the demo
// portal announcing a newer, signed launcher; the new one replaces the
// installed file (B) and runs from there (C). The real binaries on the test
// display; what happened is seen in the portal's request list, the files
// and the processes.

#include <gtest/gtest.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/signature.h"
#include "support/DemoPortal.h"
#include "support/ProcessList.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A key pair in the files vantexor-update-signer writes.
struct KeyFiles {
  explicit KeyFiles(const std::string& privatePath) : path(privatePath) {
    std::vector<uint8_t> privateKey, publicKey;
    platform::GenerateEd25519Key(privateKey, publicKey);
    WriteFileBytes(path, platform::EncodeBase64(privateKey) + "\n");
    publicText = platform::EncodeBase64(publicKey);
  }
  std::string path;
  std::string publicText;
};

class SelfUpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    m_installed = m_dir / "Program Files/Vantexor Launcher/vantexor";
    // The update lands in the user's private folder inside TMPDIR.
    m_downloaded = m_dir / ("tmp/vantexor-" + std::to_string(::geteuid()) + "/Vantexor.exe");
    ASSERT_TRUE(std::filesystem::create_directories(m_dir / "Program Files/Vantexor Launcher"));
    ASSERT_TRUE(std::filesystem::create_directories(m_dir / "tmp"));
    m_old = ReadFileBytes(VANTEXOR_LAUNCHER);
    m_new = m_old + "\nanother build of the launcher\n";
    ASSERT_TRUE(WriteFileBytes(m_dir / "new-vantexor", m_new));
    ASSERT_TRUE(WriteFileBytes(m_installed, m_old));
    ASSERT_EQ(::chmod(m_installed.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (m_cleanUp > 0 && ProcessAlive(m_cleanUp)) ::kill(m_cleanUp, SIGTERM);
  }

  // The installed launcher with `updateKey` as its "UPDATEKEY".
  bool StartInstalled(ChildProcess& launcher, const DemoPortal& portal,
                      const std::string& updateKey) {
    if (!WriteFileBytes(m_dir / "Program Files/Vantexor Launcher/vantexor.ini",
                        "[APP]\nCONSOLEWINDOW=1\nUPDATEKEY=" + updateKey + "\n")) {
      return false;
    }
    std::vector<std::string> env = UserFolderEnvironment(m_dir.Path());
    env.insert(env.end(),
               {"VANTEXOR_SERVER=" + portal.Server(), "TMPDIR=" + (m_dir / "tmp"),
                "WEBKIT_DISABLE_COMPOSITING_MODE=1", "VANTEXOR_TEST_CONFIRM_DIALOGS_MS=500"});
    return launcher.Start({m_installed}, env);
  }
  static std::string Requests(const DemoPortal& portal) {
    return CurlRequest(portal.Url("/vantexor/requests.aspx")).body;
  }

  TempDir m_dir;
  std::string m_installed;
  std::string m_downloaded;
  std::string m_old;
  std::string m_new;
  int m_cleanUp = 0;
};

TEST_F(SelfUpdateEndToEnd, SignedUpdateReplacesTheInstalledLauncherWhichRunsWithoutACheck) {
  // The portal signs with the build's demo key unless told otherwise.
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--update-exe=" + (m_dir / "new-vantexor")}));
  ChildProcess launcher;
  ASSERT_TRUE(StartInstalled(launcher, portal, ReadFileBytes(DEMO_PUBLIC_KEY)));

  // A downloads, checks and closes on its own.
  ASSERT_TRUE(launcher.Wait(60000)) << launcher.Err();
  EXPECT_EQ(launcher.ExitCode(), 0);
  // It said goodbye to the portal before handing over.
  EXPECT_EQ(Count(CurlRequest(portal.Url("/vantexor/Log.aspx")).body, "TYPE=A"), 1);
  const std::vector<std::string> cleanUpArgs = {m_installed, "-v2", m_downloaded};
  ASSERT_TRUE(WaitUntil([&] { return (m_cleanUp = FindProcess(cleanUpArgs)) != 0; }, 20000))
      << launcher.Err();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(m_downloaded); }, 10000));
  EXPECT_EQ(ReadFileBytes(m_installed), m_new);

  // C gets through its start-up to the configuration and asks for no update.
  ASSERT_TRUE(
      WaitUntil([&] { return Count(Requests(portal), "GET /vantexor/config.aspx") >= 2; }, 30000))
      << Requests(portal);
  ::usleep(1000000);
  std::string requests = Requests(portal);
  EXPECT_EQ(Count(requests, "GET /vantexor/update/vantexor 200"), 1) << requests;
  EXPECT_EQ(Count(requests, "GET /vantexor/update/vantexor.sig 200"), 1) << requests;
  EXPECT_TRUE(ProcessAlive(m_cleanUp));

  ::kill(m_cleanUp, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(m_cleanUp); }, 10000));
}

TEST_F(SelfUpdateEndToEnd, UnsignedOrOtherKeysUpdateLeavesTheLauncherAsItWas) {
  KeyFiles portalKey(m_dir / "portal.key");
  KeyFiles otherKey(m_dir / "other.key");
  struct Case {
    const char* what;
    std::vector<std::string> portalArgs;
    std::string launcherKey;
    const char* trace;
  };
  const Case cases[] = {
      {"no signature", {"--update-key="}, portalKey.publicText, "err -6: signature not received"},
      {"other key",
       {"--update-key=" + otherKey.path},
       portalKey.publicText,
       "err 5: signature does not match"},
      {"no key configured", {"--update-key=" + portalKey.path}, "", "err 1: no update key"},
  };
  for (const Case& c : cases) {
    DemoPortal portal;
    std::vector<std::string> args = {"--quiet", "--update-exe=" + (m_dir / "new-vantexor")};
    args.insert(args.end(), c.portalArgs.begin(), c.portalArgs.end());
    ASSERT_TRUE(portal.Start(args)) << c.what;
    ChildProcess launcher;
    ASSERT_TRUE(StartInstalled(launcher, portal, c.launcherKey)) << c.what;
    // Wait reads the trace meanwhile; true only once the launcher has ended.
    ASSERT_TRUE(WaitUntil(
        [&] { return launcher.Wait(20) || launcher.Err().find(c.trace) != std::string::npos; },
        60000))
        << c.what;
    EXPECT_FALSE(launcher.Wait(1000)) << c.what << "\n" << launcher.Err();
    EXPECT_NE(launcher.Err().find(c.trace), std::string::npos) << c.what;
    EXPECT_EQ(ReadFileBytes(m_installed), m_old) << c.what;
    launcher.Signal(SIGTERM);
    EXPECT_TRUE(launcher.Wait(20000)) << c.what;
  }
}

}  // namespace
