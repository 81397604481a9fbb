// The Windows forms of the services that differ most from Linux: putting a
// file over a running program, the sealed copy, the version stamp read from
// a program's resources, the named lock and what the machine tells about
// itself.

// Winsock first: the test servers below include it, and it must precede
// the rest of the system headers.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/install_file.h"
#include "platform/named_lock.h"
#include "platform/socket.h"
#include "platform/sysinfo.h"
#include "platform/version_note.h"
#include "support/LoopbackListen.h"
#include "support/TempDir.h"
#include "support/TestSockets.h"
#include "support/UserFolders.h"

namespace {

std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

// The build's path of a program, as the programs under wine see it.
std::string BuiltProgram(const char* unixPath) {
  std::string path = std::string("Z:") + unixPath;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<platform::FolderEntry> entries;
  platform::ListFolder(folder, entries);
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    if (entry.name.rfind(prefix, 0) == 0) names.push_back(entry.name);
  }
  return names;
}

// A copy of vantexor-fetch.exe that runs until it is ended: its server
// takes the connection and never answers.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& path) {
    m_listen = ListenLoopback(false, m_port, 4);
    std::wstring line = L"\"" + Wide(path) + L"\" --quiet --stall-timeout=0 http://127.0.0.1:" +
                        std::to_wstring(m_port) + L"/game.xml \"" +
                        Wide(path.substr(0, path.rfind('\\'))) + L"\\game\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    m_started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &m_process) != 0;
    if (m_started) CloseHandle(m_process.hThread);
  }
  ~RunningProgram() {
    if (m_started) {
      TerminateProcess(m_process.hProcess, 1);
      WaitForSingleObject(m_process.hProcess, 10000);
      CloseHandle(m_process.hProcess);
    }
    test_sockets::Close(m_listen);
  }
  bool Running() const {
    return m_started && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
  }
  void End() {
    TerminateProcess(m_process.hProcess, 1);
    WaitForSingleObject(m_process.hProcess, 10000);
  }

 private:
  int m_listen = -1;
  uint16_t m_port = 0;
  PROCESS_INFORMATION m_process{};
  bool m_started = false;
};

TEST(WindowsInstallFile, ARunningProgramGoesAsideAndItsLeftoverWithTheNextInstall) {
  TempDir dir;
  const std::string& folder = dir.Path();
  const std::string program = dir / "tool.exe";
  ASSERT_TRUE(
      CopyFileW(Wide(BuiltProgram(VANTEXOR_FETCH_EXE)).c_str(), Wide(program).c_str(), FALSE));
  std::string systemPath = program;
  for (char& c : systemPath) c = c == '/' ? '\\' : c;
  RunningProgram running(systemPath);
  ASSERT_TRUE(running.Running());
  Sleep(300);
  ASSERT_TRUE(running.Running());
  // What the system refuses: a running program is not replaced in place.
  ASSERT_TRUE(WriteFileBytes(dir / "new.exe", "the new version"));
  EXPECT_FALSE(
      MoveFileExW(Wide(dir / "new.exe").c_str(), Wide(program).c_str(), MOVEFILE_REPLACE_EXISTING));

  EXPECT_TRUE(platform::InstallFileOver(dir / "new.exe", program));
  EXPECT_EQ(ReadFileBytes(program), "the new version");
  EXPECT_EQ(ReadFileBytes(dir / "new.exe"), "the new version");  // the source stays
  // The old program still runs from its new name, which waits there.
  EXPECT_TRUE(running.Running());
  std::vector<std::string> aside = NamesStarting(folder, ".tool.exe.old-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_NE(GetFileAttributesW(Wide(dir / aside[0]).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(NamesStarting(folder, ".tool.exe.new-").empty());

  running.End();
  ASSERT_TRUE(WriteFileBytes(dir / "newer.exe", "the version after"));
  EXPECT_TRUE(platform::InstallFileOver(dir / "newer.exe", program));
  EXPECT_EQ(ReadFileBytes(program), "the version after");
  EXPECT_TRUE(NamesStarting(folder, ".tool.exe.old-").empty());
}

TEST(WindowsInstallFile, AFailedInstallLeavesTheTargetAndNoCopy) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "tool.exe", "old"));
  EXPECT_FALSE(platform::InstallFileOver(dir / "missing.exe", dir / "tool.exe"));
  EXPECT_FALSE(platform::InstallFileOver(dir / "tool.exe", dir / "no folder/tool.exe"));
  EXPECT_EQ(ReadFileBytes(dir / "tool.exe"), "old");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(dir.Path(), entries));
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_TRUE(platform::CanReplaceFile(dir / "tool.exe"));
  SetFileAttributesW(Wide(dir / "tool.exe").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(platform::CanReplaceFile(dir / "tool.exe"));
  SetFileAttributesW(Wide(dir / "tool.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsSealedCopy, KeepsItsBytesAndCannotBeChangedWhileHeld) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "update.exe", "signed bytes"));
  EXPECT_EQ(platform::SealedCopy::Make(dir / "update.exe", 5), nullptr);  // too large
  EXPECT_EQ(platform::SealedCopy::Make(dir / "missing.exe", 100), nullptr);
  EXPECT_EQ(platform::SealedCopy::Make(dir.Path(), 100), nullptr);
  std::string path;
  {
    auto copy = platform::SealedCopy::Make(dir / "update.exe", 100);
    ASSERT_NE(copy, nullptr);
    path = copy->Path();
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");  // still a program to start
    ASSERT_TRUE(WriteFileBytes(dir / "update.exe", "swapped bytes"));
    EXPECT_EQ(ReadFileBytes(path), "signed bytes");
    HANDLE writer = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(Wide(path).c_str()));
    EXPECT_FALSE(MoveFileW(Wide(path).c_str(), Wide(dir / "elsewhere.exe").c_str()));
  }
  EXPECT_EQ(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsVersionStamp, TheProgramsResourceGivesTheFourNumbers) {
  const std::string program = BuiltProgram(VANTEXOR_FETCH_EXE);
  std::optional<platform::VersionNote> note = platform::ReadVersionNote(program);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->numbers, (platform::VersionQuad{VANTEXOR_VERSION_QUAD}));
  // The offset names the fixed information's two version words.
  std::string bytes = ReadFileBytes(program);
  ASSERT_LE(note->offset + 8, bytes.size());
  uint32_t high, low;
  memcpy(&high, bytes.data() + note->offset, 4);
  memcpy(&low, bytes.data() + note->offset + 4, 4);
  EXPECT_EQ(high >> 16, note->numbers[0]);
  EXPECT_EQ(low & 0xFFFF, note->numbers[3]);

  // Files without the stamp, damaged or hostile ones give nothing.
  TempDir dir;
  std::string farHeader = bytes.substr(0, 0x40);
  farHeader[0x3C] = '\xF0';
  farHeader[0x3F] = '\x7F';  // the PE header far past the end
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"text", "not a program"},
      {"empty", ""},
      {"cut in its headers", bytes.substr(0, 700)},
      {"cut before its resources", bytes.substr(0, static_cast<size_t>(note->offset) - 64)},
      {"header offset past the end", farHeader},
  };
  for (const auto& [what, content] : cases) {
    ASSERT_TRUE(WriteFileBytes(dir / "case.exe", content));
    EXPECT_FALSE(platform::ReadVersionNote(dir / "case.exe").has_value()) << what;
  }
  EXPECT_FALSE(platform::ReadVersionNote(dir.Path()).has_value());
  EXPECT_FALSE(platform::ReadVersionNote(dir / "missing.exe").has_value());
}

TEST(WindowsNamedLock, ASecondHolderWaitsUntilTheFirstLetsGo) {
  const std::string name = "vantexor-test-lock-" + std::to_string(GetCurrentProcessId());
  platform::NamedLock first, second;
  bool held = true;
  ASSERT_TRUE(first.Create(name, held));
  EXPECT_FALSE(held);
  EXPECT_TRUE(first.IsHeld());
  ASSERT_TRUE(second.Create(name, held));
  EXPECT_TRUE(held);
  EXPECT_FALSE(second.IsHeld());
  EXPECT_FALSE(second.Acquire(50));
  first.Release();
  EXPECT_TRUE(second.Acquire(1000));
  EXPECT_FALSE(first.Acquire(0));
  second.Close();  // closing lets go too
  EXPECT_TRUE(first.Acquire(0));
}

// A wait for reading trusts the count of waiting bytes it asked for (each
// count is a round trip to wine's server) only for the bytes it found: once
// they are received, the next wait asks again, and waits.
TEST(WindowsSockets, AWaitTrustsACountOnlyForTheBytesItFound) {
  uint16_t port = 0;
  int listening = ListenLoopback(false, port, 4);
  ASSERT_GE(listening, 0);
  uint32_t loopback = 0;
  ASSERT_TRUE(platform::ParseIpv4("127.0.0.1", loopback));
  platform::SocketHandle client = platform::OpenTcpSocket();
  ASSERT_TRUE(platform::StartConnect(client, loopback, port));
  int server = test_sockets::Accept(listening);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(platform::WaitConnected(client, 5000));
  ASSERT_EQ(send(server, "0123456789", 10, 0), 10);
  platform::SleepMs(50);  // all ten there before the count

  char got[8] = {};
  ASSERT_EQ(platform::WaitReadable(client, 5000), platform::SocketWait::kReady);
  EXPECT_EQ(platform::RecvSocket(client, got, 6), 6);
  EXPECT_EQ(platform::WaitReadable(client, 0), platform::SocketWait::kReady);  // 4 left
  EXPECT_EQ(platform::RecvSocket(client, got, 8), 4);
  EXPECT_EQ(platform::WaitReadable(client, 100), platform::SocketWait::kTimedOut);
  ASSERT_EQ(send(server, "ab", 2, 0), 2);
  EXPECT_EQ(platform::WaitReadable(client, 5000), platform::SocketWait::kReady);
  EXPECT_EQ(platform::RecvSocket(client, got, 8), 2);

  // Another socket of the same thread is asked for itself.
  platform::SocketHandle other = platform::OpenTcpSocket();
  ASSERT_TRUE(platform::StartConnect(other, loopback, port));
  int otherServer = test_sockets::Accept(listening);
  ASSERT_TRUE(platform::WaitConnected(other, 5000));
  ASSERT_EQ(send(server, "cd", 2, 0), 2);
  ASSERT_EQ(platform::WaitReadable(client, 5000), platform::SocketWait::kReady);
  EXPECT_EQ(platform::WaitReadable(other, 100), platform::SocketWait::kTimedOut);
  platform::CloseSocket(other);
  platform::CloseSocket(client);
  test_sockets::Close(otherServer);
  test_sockets::Close(server);
  test_sockets::Close(listening);
}

// A writer's open beside the state's (the same file, for writing only)
// shares the state's handle: each open still closes on its own, and a path
// renamed meanwhile is not found through the handle it had.
TEST(WindowsFiles, AWriteOnlyOpenBesideAReadWriteOneWritesTheSameFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "data", "0123456789"));
  platform::FileHandle state =
      platform::OpenFile(dir / "data", true, true, platform::Disposition::kOpenExisting);
  platform::FileHandle writer =
      platform::OpenFile(dir / "data", false, true, platform::Disposition::kOpenExisting);
  ASSERT_NE(state, platform::kInvalidFile);
  ASSERT_NE(writer, platform::kInvalidFile);
  EXPECT_EQ(platform::WriteFileAt(writer, "ab", 2, 0), 2);
  platform::CloseFile(writer);  // the state's open goes on
  EXPECT_EQ(platform::WriteFileAt(state, "cd", 2, 8), 2);
  char back[10] = {};
  EXPECT_EQ(platform::ReadFileAt(state, back, sizeof back, 0), 10);
  EXPECT_EQ(std::string(back, sizeof back), "ab234567cd");

  // Opened again, closed in the other order.
  writer = platform::OpenFile(dir / "data", false, true, platform::Disposition::kOpenExisting);
  platform::CloseFile(state);
  EXPECT_EQ(platform::WriteFileAt(writer, "ef", 2, 4), 2);
  platform::CloseFile(writer);
  EXPECT_EQ(ReadFileBytes(dir / "data"), "ab23ef67cd");

  state = platform::OpenFile(dir / "data", true, true, platform::Disposition::kOpenExisting);
  ASSERT_TRUE(platform::RenameFile(dir / "data", dir / "moved"));
  EXPECT_EQ(platform::OpenFile(dir / "data", false, true, platform::Disposition::kOpenExisting),
            platform::kInvalidFile);
  platform::CloseFile(state);
}

// A game's files take their names at once: each pair gets its own result,
// an existing target is replaced, and two names the system takes for one
// file (they differ only in case) are renamed in their order.
TEST(WindowsFiles, ManyRenamesAtOnceEachWithItsResult) {
  TempDir dir;
  std::vector<platform::FileMove> moves;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(WriteFileBytes(dir / (name + ".part"), name));
    moves.push_back({dir / (name + ".part"), dir / name});
  }
  // Last, where the renames on several threads would meet.
  moves.push_back({dir / "first.part", dir / "Same.bin"});
  moves.push_back({dir / "second.part", dir / "same.BIN"});
  ASSERT_TRUE(WriteFileBytes(dir / "first.part", "first"));
  ASSERT_TRUE(WriteFileBytes(dir / "second.part", "second"));
  ASSERT_TRUE(WriteFileBytes(dir / "f7", "old"));  // replaced
  moves.insert(moves.begin() + 40, {dir / "missing.part", dir / "missing"});

  std::vector<bool> done = platform::RenameFiles(moves);
  ASSERT_EQ(done.size(), moves.size());
  for (size_t i = 0; i < moves.size(); ++i) EXPECT_EQ(done[i], i != 40) << moves[i].from;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f" + std::to_string(i);
    EXPECT_EQ(ReadFileBytes(dir / name), name);
    EXPECT_FALSE(platform::PathExists(dir / (name + ".part")));
  }
  EXPECT_EQ(ReadFileBytes(dir / "same.bin"), "second");
  EXPECT_FALSE(platform::PathExists(dir / "first.part"));
}

TEST(WindowsSystemInformation, TheVersionRecordAndTheUsersLocale) {
  platform::OsVersionRecord record;
  ASSERT_TRUE(platform::GetOsVersionRecord(record));
  EXPECT_GE(record.major, 6u);
  EXPECT_EQ(record.platformId, 2u);   // the NT platform
  EXPECT_EQ(record.architecture, 9);  // x64
  EXPECT_GT(record.build, 0u);
  EXPECT_GT(platform::TotalPhysicalMemory(), 16u * 1024 * 1024);
  EXPECT_EQ(platform::BrowserEngineVersion(), "");  // no browser control yet
  EXPECT_EQ(platform::KernelRelease(), "");

  ScopedEnv all("LC_ALL", "pl_PL"), messages("LC_MESSAGES", ""), lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(platform::UserLocaleName(), "pl_PL");
  SetTestVariable("LC_ALL", nullptr);
  EXPECT_EQ(platform::UserLocaleName(), "de_DE.UTF-8");  // set but empty: skipped
  SetTestVariable("LANG", nullptr);
  // None set: the user's locale setting of the system, "en-US" and the like.
  EXPECT_TRUE(
      std::regex_match(platform::UserLocaleName(), std::regex("[a-z]{2,3}(-[A-Za-z0-9]+)*")))
      << platform::UserLocaleName();
}

}  // namespace
