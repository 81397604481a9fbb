// The downloaded launcher update on a real HTTP work thread against a
// loopback server: digest, signature, and the hand-over on closing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/UpdateSession.h"
#include "controller/UpdateVersion.h"
#include "downloads/FileDigest.h"
#include "http/CHttpWork.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/signature.h"
#include "support/ElfFixture.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessList.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

// Each test offers an update on the loopback server, lets a fresh controller download it, and
// checks what was traced, which files were requested, and whether the launcher closed to start the
// new one. UseUpdate sets the bytes and their digest, ServeUpdate publishes them with a signature,
// and Run drives one download and gathers an Outcome. That order matters, because signing and
// serving both take the bytes that UseUpdate stored last. Trace lines also serve as the progress
// signal that Run waits on.
struct Outcome {
  std::vector<std::string> traces;
  std::vector<std::string> requests;
  std::string relaunch;
  bool ended = false;
};

class UpdateHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    platform::registry::SetStorePath(m_dir / "registry.db");  // the error queue
    SetTraceSink([this](const std::string& line) {
      // Keeps only the message: the text after the first "] ", without the two characters that end
      // the line. For "[t] done" plus those two, begin is 2 and the size 10, so 10 - 2 - 4 = 4
      // characters from position 4 give "done". The lock is needed because the work thread can
      // trace while the test reads.
      size_t begin = line.find("] ");
      std::lock_guard<std::mutex> guard(m_traceLock);
      m_traces.push_back(line.substr(begin + 2, line.size() - begin - 4));
    });
    // The quote and the space in the folder name make the relaunch command line depend on correct
    // quoting.
    ASSERT_TRUE(std::filesystem::create_directory(m_dir / "it's temp"));
    m_file = m_dir / "it's temp/Vantexor.exe";
    // A newer build than the one running.
    UseUpdate(ElfWithVersion(VersionAbove(BuildVersionNumbers()), 600000));
    ASSERT_TRUE(platform::GenerateEd25519Key(m_private, m_public));
  }
  // Replaces the update and its digest together. Call it before Sign and ServeUpdate, or the
  // signature or the served file belongs to the earlier bytes.
  void UseUpdate(const std::string& bytes) {
    m_new = bytes;
    uint64_t size = 0;
    ASSERT_TRUE(WriteFileBytes(m_dir / "new", m_new));
    ASSERT_EQ(FileDigest(m_dir / "new", m_digest, size), kDigestOk);
  }
  void TearDown() override {
    // The sink captures this fixture, so it must be gone before the fixture is destroyed.
    SetTraceSink(nullptr);
    SetSettingsPathForTests("");
    platform::registry::SetStorePath("");
  }

  std::string Sign(const std::vector<uint8_t>& key) const {
    auto bytes =
        platform::SignEd25519(reinterpret_cast<const uint8_t*>(m_new.data()), m_new.size(), key);
    return {bytes.begin(), bytes.end()};
  }
  std::string PublicKey() const { return platform::EncodeBase64(m_public); }

  size_t HandlerCalls() {
    std::lock_guard<std::mutex> guard(m_traceLock);
    size_t count = 0;
    // Compares the whole line, so the handler's "err" lines, which begin with the same text, do
    // not count as further results.
    for (const std::string& line : m_traces) count += line == "CVantexorDlg::OnHttpVersionApp";
    return count;
  }

  // Serves the update under `folder`, with `signature` beside it unless
  // there is none.
  void ServeUpdate(const std::string& folder, const std::optional<std::string>& signature) {
    m_server.Serve(folder + "/Vantexor.exe", "application/octet-stream", m_new);
    if (signature) m_server.Serve(folder + "/Vantexor.exe.sig", "text/plain", *signature);
  }

  // One update download from `folder` as the configuration reader asks for
  // it, handled until `handlerCalls` results have come back (or the
  // launcher closed).
  Outcome Run(const std::string& folder, const std::string& md5, size_t handlerCalls) {
    {
      std::lock_guard<std::mutex> guard(m_traceLock);
      m_traces.clear();
    }
    platform::RemoveFile(m_file);
    const std::string url = m_server.HostAndPath(folder + "/Vantexor.exe");
    Outcome outcome;
    {
      CVantexorDlg dlg(std::make_unique<platform::HeadlessWindow>());
      dlg.StartHttpWork();
      dlg.Shared().config.updateUrl = url;
      dlg.Updates().SetExpectedDigest(md5);
      dlg.RequestHttp(WorkKind::kUpdate, 0, url, nullptr, &m_file);
      platform::RunUiLoopUntil([&] { return dlg.HasEnded() || HandlerCalls() >= handlerCalls; },
                               10000);
      // Whatever follows the last result (the close, or nothing) has its turn.
      platform::RunUiLoopUntil([&] { return dlg.HasEnded(); }, 200);
      outcome.relaunch = dlg.Updates().Relaunch();
      outcome.ended = dlg.HasEnded();
    }
    std::lock_guard<std::mutex> guard(m_traceLock);
    outcome.traces = m_traces;
    for (const auto& request : m_server.RequestsTo(folder + "/")) {
      outcome.requests.push_back(request.target.substr(folder.size()));
    }
    return outcome;
  }

  static bool Traced(const Outcome& outcome, const std::string& line) {
    for (const std::string& traced : outcome.traces) {
      if (traced == line) return true;
    }
    return false;
  }

  TempDir m_dir;
  LoopbackHttpServer m_server;
  std::string m_new;
  std::string m_file;
  std::string m_digest;
  std::vector<uint8_t> m_private;
  std::vector<uint8_t> m_public;
  std::mutex m_traceLock;
  std::vector<std::string> m_traces;
};

TEST_F(UpdateHandlerTest, SignedUpdateStartsTheNewLauncherAndCloses) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\nUPDATEKEY=" + PublicKey() + "\n"));
  // A program that leaves a note of its arguments.
  UseUpdate(ReadFileBytes(ARGUMENT_RECORDER));
  ScopedEnv record("VANTEXOR_TEST_RECORD", m_dir / "started");
  const std::string raw = Sign(m_private);
  const std::string text = platform::EncodeBase64({raw.begin(), raw.end()}) + "\n";
  // Started from the private copy that was checked, not from the download.
  const std::string copy = "'/proc/" + std::to_string(::getpid()) + "/fd/";
  const std::string tail = "' -v1 '" + platform::ExecutablePath() + "'";
  for (const std::string& signature : {raw, text}) {
    const std::string folder = signature == raw ? "/raw" : "/text";
    platform::RemoveFile(m_dir / "started");
    ServeUpdate(folder, signature);
    // The announced digest in lower case matches the file's upper-case one.
    Outcome outcome = Run(folder, ToLowerAscii(m_digest), 2);
    EXPECT_EQ(outcome.requests, (std::vector<std::string>{"/Vantexor.exe", "/Vantexor.exe.sig"}));
    EXPECT_TRUE(outcome.relaunch.starts_with(copy) && outcome.relaunch.ends_with(tail))
        << outcome.relaunch;
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(platform::PathExists(m_file));
    EXPECT_FALSE(Traced(outcome, "fail CCreateProcess::Init()"));
    // Started once, with the option and the whole path as two arguments.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(m_dir / "started").empty(); }, 10000));
    EXPECT_EQ(ReadFileBytes(m_dir / "started"), "-v1|" + platform::ExecutablePath() + "|");
  }
}

// A verified update that cannot start does not close the launcher: the
// reason is traced, the file goes and the failure is reported.
TEST_F(UpdateHandlerTest, UpdateThatCannotStartIsDroppedReportedAndTheLauncherGoesOn) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\nUPDATEKEY=" + PublicKey() + "\n"));
  // The test's pattern bytes are no program: the start fails with ENOEXEC.
  ServeUpdate("/noprogram", Sign(m_private));
  Outcome outcome = Run("/noprogram", m_digest, 2);
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(outcome.relaunch, "");
  EXPECT_TRUE(Traced(outcome, "fail CCreateProcess::Init()"));
  EXPECT_TRUE(Traced(outcome, "8 = GetLastError()"));
  EXPECT_TRUE(
      Traced(outcome, "CVantexorDlg::OnHttpVersionApp err 7: the new launcher cannot be started"));
  EXPECT_TRUE(Traced(outcome, "CVantexorDlg::ReportError(701)"));
  EXPECT_FALSE(platform::PathExists(m_file));
}

TEST_F(UpdateHandlerTest, UpdateNotAppliedLeavesTheLauncherRunning) {
  std::vector<uint8_t> otherPrivate, otherPublic;
  ASSERT_TRUE(platform::GenerateEd25519Key(otherPrivate, otherPublic));
  const std::string mine = Sign(m_private);
  std::string damaged = mine;
  // One flipped bit keeps the length, so the signature fails on its content and not on its size.
  damaged[5] ^= 1;
  struct Case {
    const char* what;
    bool withKey;
    bool served;
    std::optional<std::string> signature;  // none: not served
    std::string md5;
    // Also the number of requests expected. It is 1 where the update is refused before the
    // signature is asked for, as with a missing key, and 2 where the .sig was requested, even if
    // the server has none.
    size_t handlerCalls;
    const char* trace;  // the reason traced, or nullptr
  };
  const Case cases[] = {
      {"digest differs", true, true, mine, "00112233445566778899AABBCCDDEEFF", 1, nullptr},
      {"download failed", true, false, mine, m_digest, 1, nullptr},
      {"no key", false, true, mine, m_digest, 1,
       "CVantexorDlg::OnHttpVersionApp err 1: no update key configured"},
      {"no signature", true, true, std::nullopt, m_digest, 2,
       "CVantexorDlg::OnHttpVersionApp err -6: signature not received"},
      {"other key", true, true, Sign(otherPrivate), m_digest, 2,
       "CVantexorDlg::OnHttpVersionApp err 5: signature does not match"},
      {"damaged", true, true, damaged, m_digest, 2,
       "CVantexorDlg::OnHttpVersionApp err 5: signature does not match"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Written anew for each case, so the key of the case before does not carry over into "no key".
    ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini",
                               c.withKey ? "[APP]\nUPDATEKEY=" + PublicKey() + "\n" : ""));
    const std::string folder = "/case" + std::to_string(++index);
    if (c.served) ServeUpdate(folder, c.signature);
    Outcome outcome = Run(folder, c.md5, c.handlerCalls);
    EXPECT_FALSE(outcome.ended) << c.what;
    EXPECT_EQ(outcome.relaunch, "") << c.what;
    EXPECT_EQ(outcome.requests.size(), c.handlerCalls) << c.what;  // the .sig only when asked
    if (c.trace != nullptr) {
      EXPECT_TRUE(Traced(outcome, c.trace)) << c.what;
    }
    EXPECT_FALSE(Traced(outcome, "fail CCreateProcess::Init()")) << c.what;
    EXPECT_FALSE(platform::PathExists(m_file)) << c.what << ": a refused update is not kept";
  }
}

TEST_F(UpdateHandlerTest, SignedUpdateThatIsNotNewerIsRefused) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\nUPDATEKEY=" + PublicKey() + "\n"));
  const VersionNumbers running = BuildVersionNumbers();
  const std::string runningText = VersionText(running);
  // Digest and signature are good in these cases, which leaves the version as the reason for
  // refusal. An equal version is refused too: the update must be strictly above the running build.
  struct Case {
    const char* what;
    std::string bytes;
    std::string trace;
  } cases[] = {
      {"older", ElfWithVersion(VersionBelow(running), 1000),
       "update version " + VersionText(VersionBelow(running)) + " not above " + runningText},
      {"the same", ElfWithVersion(running, 1000),
       "update version " + runningText + " not above " + runningText},
      {"no version", PatternBytes(5000, 3), "update carries no version"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Renews m_new and m_digest, which the serving, signing and Run below rely on.
    UseUpdate(c.bytes);
    const std::string folder = "/old" + std::to_string(++index);
    ServeUpdate(folder, Sign(m_private));
    Outcome outcome = Run(folder, m_digest, 2);
    EXPECT_FALSE(outcome.ended) << c.what;
    EXPECT_EQ(outcome.relaunch, "") << c.what;
    EXPECT_TRUE(Traced(outcome, "CVantexorDlg::OnHttpVersionApp err 8: " + c.trace)) << c.what;
    EXPECT_FALSE(platform::PathExists(m_file)) << c.what << ": a refused update is not kept";
  }
}

}  // namespace
