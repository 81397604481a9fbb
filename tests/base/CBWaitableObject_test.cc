#include "base/CBWaitableObject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

TEST(CBEvent, AutoResetWakesOneWaitAndResets) {
  CBEvent event;
  EXPECT_EQ(event.Wait(0), WAIT_FAILED);  // no handle yet
  ASSERT_TRUE(event.Create(false, false));
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  // The delay makes it likely that the main thread is already waiting; a Set that came first would
  // be kept for the wait.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);  // consumed by the wait
}

TEST(CBEvent, ManualResetStaysSignalled) {
  CBEvent event;
  ASSERT_TRUE(event.Create(true, true));
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  event.Reset();
  EXPECT_EQ(event.Wait(10), WAIT_TIMEOUT);
  event.Unlock();  // Unlock is Set
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  event.Close();
  EXPECT_FALSE(event.HasHandle());
}

class CBMutexTest : public ::testing::Test {
 protected:
  TempDir m_dir;
  // Declared after the folder whose path it uses, and so destroyed before that folder.
  ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path()};
};

// Whether another process finds the named mutex existing.
bool ExistsInChild(const std::string& name) {
  pid_t pid = fork();
  if (pid == 0) {
    CBMutex other;
    bool created = other.Create(false, 0, name);
    // Leaves at once, so the child neither goes on with the copied test run nor cleans up the
    // parent's folder. Code 0 stands for a new mutex as well as for a failed Create.
    _exit(created && other.AlreadyExisted() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(CBMutexTest, WithoutARuntimeFolderAnotherUsersFileCannotBlockIt) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string name = "VANTEXO-TEST-" + std::to_string(::getpid());
  // Something else sits where a shared-folder lock of that name would be.
  const std::string shared = std::filesystem::temp_directory_path().string() + "/" + name + "-" +
                             std::to_string(::getuid()) + ".lock";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  {
    CBMutex mutex;
    EXPECT_TRUE(mutex.Create(false, 0, name));
    EXPECT_FALSE(mutex.AlreadyExisted());
    EXPECT_TRUE(ExistsInChild(name));
  }
  const std::string own = platform::TempFolder() + name + ".lock";
  EXPECT_TRUE(platform::PathExists(own));
  platform::RemoveFile(own);
  ::rmdir(shared.c_str());
}

TEST_F(CBMutexTest, SecondCreatorSeesItExistUntilClosed) {
  CBMutex first;
  ASSERT_TRUE(first.Create(false, 0, "VANTEXO-TEST"));
  EXPECT_FALSE(first.AlreadyExisted());
  EXPECT_TRUE(ExistsInChild("VANTEXO-TEST"));
  EXPECT_FALSE(ExistsInChild("VANTEXO-OTHER"));
  first.Close();
  EXPECT_FALSE(ExistsInChild("VANTEXO-TEST"));
}

TEST_F(CBMutexTest, WaitTakesOwnershipOnceReleased) {
  CBMutex first;
  ASSERT_TRUE(first.Create(false, 0, "VANTEXO-TEST"));
  pid_t pid = fork();
  if (pid == 0) {
    CBMutex waiter;
    // A separate exit code for each step shows in the parent which one failed.
    if (!waiter.Create(false, 0, "VANTEXO-TEST") || !waiter.AlreadyExisted()) _exit(2);
    if (waiter.Wait(50) != WAIT_TIMEOUT) _exit(3);
    _exit(waiter.Wait(5000) == WAIT_OBJECT_0 ? 0 : 4);
  }
  // The child's 50 ms wait is meant to run out within these 200 ms, and Unlock then to fall into
  // its 5000 ms wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  first.Unlock();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
