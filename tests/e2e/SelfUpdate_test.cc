// The self-update end to end: the installed launcher (A) against the demo
// portal announcing a newer, signed launcher; the new one replaces the
// installed file (B) and runs from there (C). The real binaries on the test
// display; what happened is seen in the portal's request list, the files
// and the processes.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/signature.h"
#include "platform/version_note.h"
#include "support/DemoPortal.h"
#include "support/ElfFixture.h"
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
    std::optional<platform::VersionNote> note = platform::ReadVersionNote(VANTEXOR_LAUNCHER);
    ASSERT_TRUE(note);
    m_running = note->numbers;
    m_noteOffset = note->offset;
    // A newer build: the version it carries is above the running one's.
    m_new = WithVersion(m_old, m_noteOffset, VersionAbove(m_running)) +
            "\nanother build of the launcher\n";
    ASSERT_TRUE(WriteFileBytes(m_dir / "new-vantexor", m_new));
    ASSERT_TRUE(WriteFileBytes(m_installed, m_old));
    ASSERT_EQ(::chmod(m_installed.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (m_cleanUp > 0 && ProcessAlive(m_cleanUp)) ::kill(m_cleanUp, SIGTERM);
  }

  // The installed launcher with `updateKey` as its "UPDATEKEY", started by
  // `wrapper` (its path the wrapper's last argument) when one is given.
  bool StartInstalled(ChildProcess& launcher, const DemoPortal& portal,
                      const std::string& updateKey, std::vector<std::string> wrapper = {}) {
    if (!WriteFileBytes(m_dir / "Program Files/Vantexor Launcher/vantexor.ini",
                        "[APP]\nCONSOLEWINDOW=1\nUPDATEKEY=" + updateKey + "\n")) {
      return false;
    }
    std::vector<std::string> env = UserFolderEnvironment(m_dir.Path());
    env.insert(env.end(),
               {"VANTEXOR_SERVER=" + portal.Server(), "TMPDIR=" + (m_dir / "tmp"),
                "WEBKIT_DISABLE_COMPOSITING_MODE=1", "VANTEXOR_TEST_CONFIRM_DIALOGS_MS=500"});
    wrapper.push_back(m_installed);
    return launcher.Start(wrapper, env);
  }
  static std::string Requests(const DemoPortal& portal) {
    return CurlRequest(portal.Url("/vantexor/requests.aspx")).body;
  }

  TempDir m_dir;
  std::string m_installed;
  std::string m_downloaded;
  std::string m_old;
  std::string m_new;
  platform::VersionQuad m_running{};
  uint64_t m_noteOffset = 0;
  int m_cleanUp = 0;
};

// B runs from the private copy A verified, which has no path of its own:
// the clean-up step has nothing to delete (A removed the download).
constexpr const char* kVerifiedImage = "/memfd:vantexor-update (deleted)";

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
  const std::vector<std::string> cleanUpArgs = {m_installed, "-v2", kVerifiedImage};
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

// Someone who can write the temporary folder puts an unsigned program in
// place of the downloaded update, over and over: once the download is
// written (before the launcher looks at it), and from the launcher's first
// reading on (while it checks, starts and hands over). The first is
// refused by the digest; the second has no effect. The swapped program
// never runs and never becomes the installed launcher.
TEST_F(SelfUpdateEndToEnd, UpdateSwappedAtAnyStepNeverRunsNorIsInstalled) {
  const std::string folder = m_downloaded.substr(0, m_downloaded.rfind('/'));
  const std::string marker = m_dir / "swapped-program-ran";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  const std::string script = "#!/bin/sh\ntouch '" + marker + "'\n";
  enum class From { kWritten, kFirstRead };
  for (From from : {From::kWritten, From::kFirstRead}) {
    const char* what = from == From::kWritten ? "swapped once written" : "swapped once read";
    ASSERT_TRUE(WriteFileBytes(m_installed, m_old));
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ::inotify_add_watch(watch, folder.c_str(),
                          IN_CLOSE_WRITE | IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_DELETE);
      bool written = false;
      bool swapping = false;
      auto swap = [&] {
        const std::string temp = folder + "/.swap";
        if (WriteFileBytes(temp, script) && ::chmod(temp.c_str(), 0755) == 0 &&
            ::rename(temp.c_str(), m_downloaded.c_str()) == 0) {
          ++swaps;
        }
      };
      while (!stop) {
        pollfd poll{watch, POLLIN, 0};
        ::poll(&poll, 1, 5);
        alignas(inotify_event) char buffer[4096];
        ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
          auto* event = reinterpret_cast<inotify_event*>(buffer + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          if (event->len == 0 || std::string(event->name) != "Vantexor.exe") continue;
          if (!written && (event->mask & IN_CLOSE_WRITE) != 0) {
            written = true;
            if (from == From::kWritten) swapping = true;
          } else if (written && (event->mask & IN_OPEN) != 0 && from == From::kFirstRead) {
            swapping = true;
          }
          if (swapping) swap();
        }
        if (swapping) swap();  // and between the events, every few milliseconds
      }
      ::close(watch);
    });
    DemoPortal portal;
    ASSERT_TRUE(portal.Start({"--quiet", "--update-exe=" + (m_dir / "new-vantexor")})) << what;
    ChildProcess launcher;
    ASSERT_TRUE(StartInstalled(launcher, portal, ReadFileBytes(DEMO_PUBLIC_KEY))) << what;
    // Swapped before the launcher read it, the update is refused and the
    // start-up goes on; swapped later, it is the verified update that
    // hands over. A swap written just as the launcher opens the file may
    // fall either way.
    auto pageEvents = [&] { return CurlRequest(portal.Url("/vantexor/pageevents.aspx")).body; };
    ASSERT_TRUE(WaitUntil(
        [&] {
          return launcher.Wait(20) || pageEvents().find("0\t\tinit\t\n") != std::string::npos;
        },
        60000))
        << what;
    const bool handedOver = launcher.Wait(500);
    if (from == From::kFirstRead) {
      EXPECT_TRUE(handedOver) << what << "\n" << launcher.Err();
    }
    if (handedOver) {
      const std::vector<std::string> cleanUpArgs = {m_installed, "-v2", kVerifiedImage};
      EXPECT_TRUE(WaitUntil([&] { return (m_cleanUp = FindProcess(cleanUpArgs)) != 0; }, 20000))
          << what;
      stop = true;
      swapper.join();
      EXPECT_EQ(ReadFileBytes(m_installed), m_new) << what;
      if (m_cleanUp > 0) ::kill(m_cleanUp, SIGTERM);
      EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(m_cleanUp); }, 10000));
    } else {
      launcher.Signal(SIGTERM);
      EXPECT_TRUE(launcher.Wait(20000)) << what;
      stop = true;
      swapper.join();
      EXPECT_EQ(ReadFileBytes(m_installed), m_old) << what;
    }
    EXPECT_GT(swaps.load(), 0) << what;
    ::usleep(300000);
    EXPECT_FALSE(std::filesystem::exists(marker)) << what;
  }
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

// A verified update that is no program: the launcher traces why it cannot
// hand over, drops the file, reports 701 and finishes its start-up.
TEST_F(SelfUpdateEndToEnd, UpdateThatCannotStartLeavesTheLauncherRunningAndReports) {
  // Newer by its version note, so that only the start fails.
  ASSERT_TRUE(WriteFileBytes(
      m_dir / "no-program",
      ElfWithVersion(VersionAbove(m_running)) + "these bytes are signed but are no program\n"));
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--update-exe=" + (m_dir / "no-program")}));
  ChildProcess launcher;
  ASSERT_TRUE(StartInstalled(launcher, portal, ReadFileBytes(DEMO_PUBLIC_KEY)));

  auto pageEvents = [&] { return CurlRequest(portal.Url("/vantexor/pageevents.aspx")).body; };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return launcher.Wait(20) ||
               (launcher.Err().find("err 7: the new launcher cannot be started") !=
                    std::string::npos &&
                pageEvents().find("0\t\tinit\t\n") != std::string::npos);
      },
      60000))
      << launcher.Err();
  EXPECT_FALSE(launcher.Wait(500)) << launcher.Err();
  EXPECT_FALSE(std::filesystem::exists(m_downloaded));
  EXPECT_EQ(ReadFileBytes(m_installed), m_old);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return CurlRequest(portal.Url("/vantexor/Log.aspx")).body.find("&TYPE=E&ETYPE=701&") !=
               std::string::npos;
      },
      20000));
  // It still answers the page.
  EXPECT_NE(pageEvents().find("\tgetVersion\t{ver:\""), std::string::npos);
  launcher.Signal(SIGTERM);
  EXPECT_TRUE(launcher.Wait(20000));
}

// A packaged install: the launcher's folder is one this user may not write
// (a read-only mount stands for root's /usr/bin, as the tests run as root).
// No update is fetched, and the start-up goes on to "init".
TEST_F(SelfUpdateEndToEnd, InstallTheUserCannotReplaceIsLeftToThePackageManager) {
  ChildProcess probe;
  ASSERT_TRUE(
      probe.Start({"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount --bind -o ro / /mnt"}));
  ASSERT_TRUE(probe.Wait(10000));
  if (probe.ExitCode() != 0) GTEST_SKIP() << "no private read-only mount here: " << probe.Err();

  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--update-exe=" + (m_dir / "new-vantexor")}));
  const std::string folder = m_dir / "Program Files/Vantexor Launcher";
  ChildProcess launcher;
  ASSERT_TRUE(StartInstalled(launcher, portal, ReadFileBytes(DEMO_PUBLIC_KEY),
                             {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                              "mount --bind -o ro \"$1\" \"$1\" && exec \"$2\"", "sh", folder}));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return launcher.Wait(20) ||
               CurlRequest(portal.Url("/vantexor/pageevents.aspx")).body.find("0\t\tinit\t\n") !=
                   std::string::npos;
      },
      60000))
      << launcher.Err();
  EXPECT_TRUE(launcher.Running()) << launcher.Err();
  EXPECT_NE(launcher.Err().find(
                "cannot be replaced by this user: updates come through the package manager"),
            std::string::npos)
      << launcher.Err();
  std::string requests = Requests(portal);
  EXPECT_EQ(Count(requests, "GET /vantexor/update/"), 0) << requests;
  EXPECT_EQ(ReadFileBytes(m_installed), m_old);
  launcher.Signal(SIGTERM);
  EXPECT_TRUE(launcher.Wait(20000));
}

// The system's temporary folder allows no programs: the update goes to the
// private folder in the user's cache and the hand-over works from there.
TEST_F(SelfUpdateEndToEnd, NoexecTemporaryFolderUpdatesFromTheCache) {
  if (::mount("tmpfs", (m_dir / "tmp").c_str(), "tmpfs", MS_NOEXEC, "size=64m") != 0) {
    GTEST_SKIP() << "no right to mount a file system here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{m_dir / "tmp"};
  m_downloaded = m_dir / "cache/vantexor-tmp/Vantexor.exe";
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--update-exe=" + (m_dir / "new-vantexor")}));
  ChildProcess launcher;
  ASSERT_TRUE(StartInstalled(launcher, portal, ReadFileBytes(DEMO_PUBLIC_KEY)));
  ASSERT_TRUE(launcher.Wait(60000)) << launcher.Err();
  const std::vector<std::string> cleanUpArgs = {m_installed, "-v2", kVerifiedImage};
  ASSERT_TRUE(WaitUntil([&] { return (m_cleanUp = FindProcess(cleanUpArgs)) != 0; }, 20000))
      << launcher.Err();
  EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(m_downloaded); }, 10000));
  EXPECT_EQ(ReadFileBytes(m_installed), m_new);
}

TEST_F(SelfUpdateEndToEnd, SignedUpdateThatIsNotNewerIsRefusedAndTheLauncherStartsNormally) {
  auto text = [](const platform::VersionQuad& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
  };
  struct Case {
    const char* what;
    std::string update;
    std::string trace;
  };
  const Case cases[] = {
      {"older", WithVersion(m_old, m_noteOffset, VersionBelow(m_running)) + "\nan older build\n",
       "err 8: update version " + text(VersionBelow(m_running)) + " not above " + text(m_running)},
      {"the same", m_old + "\nthe same version again\n",
       "err 8: update version " + text(m_running) + " not above " + text(m_running)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(m_dir / "old-vantexor", c.update));
    // Signed with the very key the launcher trusts.
    DemoPortal portal;
    ASSERT_TRUE(portal.Start({"--quiet", "--update-exe=" + (m_dir / "old-vantexor")})) << c.what;
    ChildProcess launcher;
    ASSERT_TRUE(StartInstalled(launcher, portal, ReadFileBytes(DEMO_PUBLIC_KEY))) << c.what;
    ASSERT_TRUE(WaitUntil(
        [&] { return launcher.Wait(20) || launcher.Err().find(c.trace) != std::string::npos; },
        60000))
        << c.what << "\n"
        << launcher.Err();
    // It goes on to the launcher page, the update deleted, the installed
    // file as it was.
    EXPECT_TRUE(WaitUntil(
        [&] {
          return CurlRequest(portal.Url("/vantexor/pageevents.aspx")).body.find("\tinit\t") !=
                 std::string::npos;
        },
        60000))
        << c.what;
    EXPECT_FALSE(launcher.Wait(1000)) << c.what << "\n" << launcher.Err();
    EXPECT_NE(Count(Requests(portal), "GET /vantexor/update/vantexor.sig 200"), 0) << c.what;
    EXPECT_FALSE(std::filesystem::exists(m_downloaded)) << c.what;
    EXPECT_EQ(ReadFileBytes(m_installed), m_old) << c.what;
    launcher.Signal(SIGTERM);
    EXPECT_TRUE(launcher.Wait(20000)) << c.what;
  }
}

}  // namespace
