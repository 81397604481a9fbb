// The launcher binary as a user starts it: command-line forms, the single
// instance, the trace console, and closing on SIGTERM.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/Settings.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

// True when a connection to "host:port" is taken.
bool PortAnswers(const std::string& hostPort) {
  size_t colon = hostPort.rfind(':');
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
  ::inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr);
  bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return taken;
}

// True when process `pid` holds a flock (the single-instance lock), as the
// kernel lists it; looking does not disturb the lock.
bool HoldsFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner;
    fields >> number >> kind >> mode >> access >> owner;
    if (kind == "FLOCK" && owner == std::to_string(pid)) return true;
  }
  return false;
}

// Starting the launcher (loading its libraries) takes a while, more so in
// a sanitizer build on a busy machine: wait until it holds the lock, when
// it also handles the termination signals.
bool WaitForLock(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (HoldsFlock(pid)) return true;
    ::usleep(10000);
  }
  return false;
}

class LauncherProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy beside its own settings file: the settings path follows the
    // executable's real path.
    m_binary = m_dir / "vantexor";
    std::filesystem::copy_file(VANTEXOR_BINARY, m_binary);
    m_env = UserFolderEnvironment(m_dir.Path());
    m_env.push_back("VANTEXOR_SERVER=127.0.0.1:9");
  }
  std::string LockFile() const { return m_dir / "VANTEXO-LOADER.lock"; }

  TempDir m_dir;
  std::string m_binary;
  std::vector<std::string> m_env;
};

TEST_F(LauncherProcess, OtherCommandLinesEndAtOnceSilentlyWithoutLock) {
  const std::vector<std::vector<std::string>> forms = {
      {"-x"}, {"-V1", "/tmp/a"}, {"-v1/tmp/a"}, {"-v1"}, {"/tmp/a"}};
  for (const auto& form : forms) {
    std::vector<std::string> argv = {m_binary};
    argv.insert(argv.end(), form.begin(), form.end());
    ChildProcess child;
    ASSERT_TRUE(child.Start(argv, m_env));
    ASSERT_TRUE(child.Wait(5000)) << form[0];
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(child.Out(), "");
    EXPECT_EQ(child.Err(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

TEST_F(LauncherProcess, SecondLauncherEndsAtOnceFirstUnaffected) {
  ChildProcess first;
  ASSERT_TRUE(first.Start({m_binary}, m_env));
  ASSERT_TRUE(WaitForLock(first.Pid()));
  ASSERT_TRUE(std::filesystem::exists(LockFile()));
  ::usleep(100000);

  ChildProcess second;
  ASSERT_TRUE(second.Start({m_binary}, m_env));
  ASSERT_TRUE(second.Wait(5000));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.Err(), "");
  EXPECT_TRUE(first.Running());

  // SIGTERM closes the first through its closing sequence.
  first.Signal(SIGTERM);
  ASSERT_TRUE(first.Wait(10000));
  EXPECT_EQ(first.ExitCode(), 0);

  // With the first gone, a new launcher starts and holds the lock.
  ChildProcess third;
  ASSERT_TRUE(third.Start({m_binary}, m_env));
  ASSERT_TRUE(WaitForLock(third.Pid()));
  EXPECT_FALSE(third.Wait(500));
  third.Signal(SIGINT);
  ASSERT_TRUE(third.Wait(10000));
  EXPECT_EQ(third.ExitCode(), 0);
}

TEST_F(LauncherProcess, ConsoleWindowSettingTracesLinesWithTimeStampsAndCrLf) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\nCONSOLEWINDOW=1\n"));
  ChildProcess child;
  ASSERT_TRUE(child.Start({m_binary}, m_env));
  ASSERT_TRUE(WaitForLock(child.Pid()));
  EXPECT_FALSE(child.Wait(500));
  child.Signal(SIGTERM);
  ASSERT_TRUE(child.Wait(10000));
  const std::string& err = child.Err();
  std::regex bare(R"(^\[\d\d/\d\d \d\d:\d\d:\d\d\] \r\n)");
  EXPECT_TRUE(std::regex_search(err, bare)) << err;
  EXPECT_NE(err.find("] CVantexorDlg::OnInitDialog()\r\n"), std::string::npos) << err;
  // Every line is a whole trace line; a message may hold a line feed of
  // its own (the document-complete line puts the address on a second line).
  std::regex line(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] [^\r]*\r\n)");
  EXPECT_TRUE(std::regex_replace(err, line, "").empty()) << err;
}

TEST_F(LauncherProcess, WithoutADisplaySaysSoExitsWithOneAndFreesTheLock) {
  std::vector<std::string> env = m_env;
  env.push_back("DISPLAY=");
  env.push_back("WAYLAND_DISPLAY=");
  ChildProcess child;
  ASSERT_TRUE(child.Start({m_binary}, env));
  ASSERT_TRUE(child.Wait(10000));
  EXPECT_EQ(child.ExitCode(), 1);
  EXPECT_EQ(child.Out(), "");
  // One line, whatever else the toolkit might have said.
  EXPECT_TRUE(
      std::regex_match(child.Err(), std::regex("vantexor: cannot open the display[^\n]*\n")))
      << child.Err();
  // The next launcher, with a display, takes the lock.
  ChildProcess next;
  ASSERT_TRUE(next.Start({m_binary}, m_env));
  ASSERT_TRUE(WaitForLock(next.Pid()));
  next.Signal(SIGTERM);
  ASSERT_TRUE(next.Wait(10000));
  EXPECT_EQ(next.ExitCode(), 0);
}

TEST_F(LauncherProcess, NoTraceWithoutSettingsOrWithNonNumericValue) {
  for (const char* settings : {"", "[APP]\nCONSOLEWINDOW=abc\n"}) {
    if (*settings != '\0') {
      ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", settings));
    }
    ChildProcess child;
    ASSERT_TRUE(child.Start({m_binary}, m_env));
    ASSERT_TRUE(WaitForLock(child.Pid()));
    EXPECT_FALSE(child.Wait(300));
    child.Signal(SIGTERM);
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_EQ(child.Err(), "") << settings;
  }
}

// No portal answers: after the message box the launcher says on standard
// error (and in the trace) which address it tried and where that came from,
// and ends with status 3.
TEST_F(LauncherProcess, StartupFailureNamesThePortalTriedAndWhereItCameFrom) {
  const std::string ini = m_dir / "vantexor.ini";
  struct Case {
    const char* settings;
    bool environment;  // VANTEXOR_SERVER=127.0.0.1:9
    std::string named;
  } cases[] = {
      {"", true, "127.0.0.1:9, from VANTEXOR_SERVER"},
      {"SERVER=127.0.0.1:9\n", false, "127.0.0.1:9, from SERVER in " + ini},
      {"", false,
       std::string(kDefaultAppServer) +
           ", from the built-in default (no VANTEXOR_SERVER, no SERVER in " + ini + ")"},
  };
  for (const Case& c : cases) {
    if (!c.environment && *c.settings == '\0' && PortAnswers(kDefaultAppServer)) {
      std::printf("skipped: something listens at the built-in default %s\n", kDefaultAppServer);
      continue;
    }
    ASSERT_TRUE(WriteFileBytes(ini, std::string("[APP]\nCONSOLEWINDOW=1\n") + c.settings));
    std::vector<std::string> env = UserFolderEnvironment(m_dir.Path());
    env.push_back("VANTEXOR_TEST_CONFIRM_DIALOGS_MS=100");
    if (c.environment) env.push_back("VANTEXOR_SERVER=127.0.0.1:9");
    ChildProcess child;
    ASSERT_TRUE(child.Start({m_binary}, env));
    ASSERT_TRUE(child.Wait(60000)) << c.named;
    EXPECT_EQ(child.ExitCode(), 3) << c.named;
    const std::string& err = child.Err();
    EXPECT_NE(err.find("message box: Sorry, we're experiencing difficulties"), std::string::npos)
        << err;
    EXPECT_NE(err.find("] CVantexorDlg::FatalStartupError 101: portal " + c.named + "\r\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(err.ends_with("\nvantexor: the start-up failed (error 101) with the portal at " +
                              c.named + "\n"))
        << err;
  }
}

}  // namespace
