// The hand-over of a self-update with the real binaries: the old launcher A
// runs from its installed path P, the new one is started from the download T
// with the command the old one starts on closing, replaces P once A has let
// go of its lock, and starts itself from P to delete T.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/CVantexorApp.h"
#include "platform/named_lock.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "system/CCreateProcess.h"
#include "system/RelaunchCommand.h"

namespace {

// The arguments a process was started with.
std::vector<std::string> CommandLineOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  for (size_t begin = 0; begin < all.size();) {
    size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  return words;
}

bool Alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The process running with exactly these arguments, or 0.
int FindProcess(const std::vector<std::string>& argv) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(name);
    if (CommandLineOf(pid) == argv && Alive(pid)) return pid;
  }
  return 0;
}

template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    ::usleep(20000);
  }
  return condition();
}

bool LockHeld() {
  platform::NamedLock probe;
  bool held = false;
  return probe.Create(CVantexorApp::kInstanceLockName, held) && held;
}

class SelfUpdateProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test starts the new launcher itself, so its environment is theirs.
    ASSERT_TRUE(std::filesystem::create_directory(m_dir / "run"));
    ASSERT_TRUE(std::filesystem::create_directory(m_dir / "tmp"));
    ::setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    ::setenv("VANTEXOR_SERVER", "127.0.0.1:9", 1);
    m_old = ReadFileBytes(VANTEXOR_BINARY);
    // Another build: the same program with other bytes at its end.
    m_new = m_old + "\nanother build of the launcher\n";
  }
  void TearDown() override {
    for (int pid : m_cleanUp) {
      if (pid > 0 && Alive(pid)) ::kill(pid, SIGTERM);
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
    ASSERT_TRUE(WaitFor(LockHeld, 5000));

    CCreateProcess start;
    ASSERT_TRUE(start.Init(RelaunchCommand(downloaded, "-v1", installed), 0));
    int replacer = start.ProcessInfo().dwProcessId;
    m_cleanUp.push_back(replacer);
    // The path arrives whole, blanks and quote included.
    ASSERT_TRUE(WaitFor([&] { return !CommandLineOf(replacer).empty(); }, 2000));
    EXPECT_EQ(CommandLineOf(replacer), (std::vector<std::string>{downloaded, "-v1", installed}));

    // While A still runs nothing is touched.
    ::usleep(closingMs * 1000);
    EXPECT_TRUE(launcherA.Running());
    EXPECT_EQ(ReadFileBytes(installed), m_old);
    EXPECT_TRUE(std::filesystem::exists(downloaded));

    launcherA.Signal(SIGTERM);
    ASSERT_TRUE(launcherA.Wait(10000));

    // C runs from P with T, deletes T and holds the lock as the launcher.
    const std::vector<std::string> cleanUpArgs = {installed, "-v2", downloaded};
    int launcherC = 0;
    ASSERT_TRUE(WaitFor([&] { return (launcherC = FindProcess(cleanUpArgs)) != 0; }, 10000));
    m_cleanUp.push_back(launcherC);
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(downloaded); }, 5000));
    EXPECT_TRUE(WaitFor(LockHeld, 5000));
    EXPECT_EQ(ReadFileBytes(installed), m_new);
    struct stat st {};
    ASSERT_EQ(::stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Only the new file is left beside P.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
      ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(Alive(replacer));

    ::kill(launcherC, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !Alive(launcherC); }, 10000));
    EXPECT_TRUE(WaitFor([] { return !LockHeld(); }, 5000));
  }

  TempDir m_dir;
  std::string m_old;
  std::string m_new;
  std::vector<int> m_cleanUp;
};

TEST_F(SelfUpdateProcess, OldLauncherTakingThreeSecondsToCloseStillEndsReplaced) {
  HandOver(m_dir / "installed", 3000);
}

TEST_F(SelfUpdateProcess, InstalledPathWithBlanksAndQuote) {
  HandOver(m_dir / "Program Files/it's  Vantexor", 300);
}

}  // namespace
