// The hand-over of a self-update with the real binaries: the old launcher A
// runs from its installed path P, the new one is started from the download T
// with the command the old one starts on closing, replaces P once A has let
// go of its lock, and starts itself from P to delete T.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CVantexorApp.h"
#include "platform/named_lock.h"
#include "support/Process.h"
#include "support/ProcessList.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"
#include "system/CCreateProcess.h"
#include "system/RelaunchCommand.h"

namespace {

// A portal that takes connections and never answers: the launcher stays in
// its start-up, running, until it is told to close.
class SilentServer {
 public:
  SilentServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(m_fd, 64) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
  }
  ~SilentServer() { ::close(m_fd); }
  const std::string& Host() const { return m_host; }

 private:
  int m_fd = -1;
  std::string m_host;
};

bool LockHeld() {
  platform::NamedLock probe;
  bool held = false;
  return probe.Create(CVantexorApp::kInstanceLockName, held) && held;
}

class SelfUpdateProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test starts the new launcher itself, so its environment is theirs.
    // Restored after the test: a later test in this process must not find
    // TMPDIR pointing at a folder that is gone.
    ASSERT_TRUE(std::filesystem::create_directory(m_dir / "tmp"));
    m_folders = std::make_unique<ScopedUserFolders>(m_dir.Path());
    m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", m_dir / "tmp");
    ASSERT_FALSE(m_portal.Host().empty());
    m_server = std::make_unique<ScopedEnv>("VANTEXOR_SERVER", m_portal.Host());
    m_old = ReadFileBytes(VANTEXOR_BINARY);
    // Another build: the same program with other bytes at its end.
    m_new = m_old + "\nanother build of the launcher\n";
  }
  void TearDown() override {
    for (int pid : m_cleanUp) {
      if (pid > 0 && ProcessAlive(pid)) ::kill(pid, SIGTERM);
    }
    // A launcher started by the hand-over after a failed check was never
    // recorded; left running it would hold the test's output open (CTest
    // then waits for it) until its start-up watchdog.
    for (const auto& args : m_lateLaunchers) {
      if (int pid = FindProcess(args); pid != 0) ::kill(pid, SIGKILL);
    }
  }

  // One hand-over with P in `folder`; A keeps its lock for `closingMs`
  // after the new launcher has started.
  void HandOver(const std::string& folder, int closingMs) {
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::string installed = folder + "/vantexor";
    const std::string downloaded = m_dir / "tmp/Vantexor.exe";
    ASSERT_TRUE(WriteFileBytes(installed, m_old));
    ASSERT_EQ(::chmod(installed.c_str(), 0750), 0);
    ASSERT_TRUE(WriteFileBytes(downloaded, m_new));
    ASSERT_EQ(::chmod(downloaded.c_str(), 0755), 0);

    ChildProcess launcherA;
    ASSERT_TRUE(launcherA.Start({installed}));
    ASSERT_TRUE(WaitUntil(LockHeld, 30000));

    CCreateProcess start;
    ASSERT_TRUE(start.Init(RelaunchCommand(downloaded, "-v1", installed), 0));
    int replacer = start.ProcessInfo().dwProcessId;
    m_cleanUp.push_back(replacer);
    // The path arrives whole, blanks and quote included.
    ASSERT_TRUE(WaitUntil([&] { return !CommandLineOf(replacer).empty(); }, 10000));
    EXPECT_EQ(CommandLineOf(replacer), (std::vector<std::string>{downloaded, "-v1", installed}));

    // While A still runs nothing is touched.
    ::usleep(closingMs * 1000);
    EXPECT_TRUE(launcherA.Running());
    EXPECT_EQ(ReadFileBytes(installed), m_old);
    EXPECT_TRUE(std::filesystem::exists(downloaded));

    launcherA.Signal(SIGTERM);
    ASSERT_TRUE(launcherA.Wait(30000));

    // C runs from P with T, deletes T and holds the lock as the launcher.
    const std::vector<std::string> cleanUpArgs = {installed, "-v2", downloaded};
    m_lateLaunchers.push_back(cleanUpArgs);
    int launcherC = 0;
    ASSERT_TRUE(WaitUntil([&] { return (launcherC = FindProcess(cleanUpArgs)) != 0; }, 30000));
    m_cleanUp.push_back(launcherC);
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(downloaded); }, 30000));
    EXPECT_TRUE(WaitUntil(LockHeld, 30000));
    EXPECT_EQ(ReadFileBytes(installed), m_new);
    struct stat st {};
    ASSERT_EQ(::stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Only the new file is left beside P.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
      ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(ProcessAlive(replacer));

    ::kill(launcherC, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(launcherC); }, 30000));
    EXPECT_TRUE(WaitUntil([] { return !LockHeld(); }, 30000));
  }

  TempDir m_dir;
  SilentServer m_portal;
  std::unique_ptr<ScopedUserFolders> m_folders;
  std::unique_ptr<ScopedEnv> m_tmpdir;
  std::unique_ptr<ScopedEnv> m_server;
  std::string m_old;
  std::string m_new;
  std::vector<int> m_cleanUp;
  std::vector<std::vector<std::string>> m_lateLaunchers;
};

TEST_F(SelfUpdateProcess, OldLauncherTakingThreeSecondsToCloseStillEndsReplaced) {
  HandOver(m_dir / "installed", 3000);
}

TEST_F(SelfUpdateProcess, InstalledPathWithBlanksAndQuote) {
  HandOver(m_dir / "Program Files/it's  Vantexor", 300);
}

}  // namespace
