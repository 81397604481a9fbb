#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/StartupSequence.h"
#include "controller/UpdateSession.h"
#include "downloads/FileDigest.h"
#include "http/CHttpWorkData.h"
#include "platform/files.h"
#include "platform/signature.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/PngFixture.h"
#include "support/TempDir.h"

namespace {

// A configuration that lacks just the jsEventHandler property. Tests add kHandler for a complete
// one, or leave it out to see what a missing value does.
const char* const kElements =
    "<element type=\"sessionServer\" addr=\"127.0.0.1\" port=\"9100\" />"
    "<element type=\"bg\" src=\"http://127.0.0.1:1/bg.png\" transparentColor=\"0000FF\" />"
    "<element type=\"browser\" src=\"http://127.0.0.1:1/page.html\" x=\"1\" y=\"2\" cx=\"3\" "
    "cy=\"4\" />"
    "<element type=\"minimize\" x=\"5\" y=\"6\" cx=\"7\" cy=\"8\" />"
    "<element type=\"close\" x=\"9\" y=\"10\" cx=\"11\" cy=\"12\" />"
    "<element type=\"property\" name=\"gameInfoURL\" value=\"http://127.0.0.1:1/gi.aspx?x=1\" />"
    "<element type=\"property\" name=\"appCommandURL\" value=\"cmd.aspx\" />";
const char* const kHandler =
    "<element type=\"property\" name=\"jsEventHandler\" value=\"onEvent\" />";

// Files in the temporary folder whose names begin with "rgn".
std::set<std::string> RgnFiles() {
  std::set<std::string> names;
  std::string folder = platform::TempFolder();
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Names are returned with the folder in front, so a test can open or check them directly.
      if (name.rfind("rgn", 0) == 0) names.insert(folder + name);
    }
    closedir(dir);
  }
  return names;
}

class ConfigHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    m_dlg = std::make_unique<CVantexorDlg>(std::make_unique<platform::HeadlessWindow>());
    m_dlg->Startup().onStepPosted = [this](intptr_t code) { m_steps.push_back(code); };
    m_dlg->Shared().state = LauncherState::kConfiguration;
    m_dlg->Startup().StartupRetry() = 2;
    SetTraceSink([this](const std::string& line) {
      // "[%m/%d %H:%M:%S] " + message + CR LF
      size_t begin = line.find("] ");
      m_traces.push_back(line.substr(begin + 2, line.size() - begin - 4));
    });
  }
  void TearDown() override {
    SetTraceSink(nullptr);
    m_dlg.reset();
    SetSettingsPathForTests("");
  }

  void Config(const std::string& rootAttributes, const std::string& children,
              int32_t result = 200) {
    CHttpWorkData item;
    item.SetKind(WorkKind::kConfig);
    item.m_nResult = result;
    std::string body = "<config" + rootAttributes + ">" + children + "</config>";
    item.m_response.assign(body.begin(), body.end());
    item.m_response.insert(item.m_response.end(), 4, 0);
    m_dlg->Startup().OnConfigAnswer(item);
  }

  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    // Picks out the traced download requests, in the order they were made.
    for (const std::string& line : m_traces) {
      if (line.rfind("RequestHttp(", 0) == 0) out.push_back(line);
    }
    return out;
  }

  // The digest of the running test binary, which the version check compares with the md5 in the
  // configuration.
  std::string OwnDigest() {
    std::string digest;
    uint64_t size = 0;
    EXPECT_EQ(FileDigest(platform::ExecutablePath(), digest, size), kDigestOk);
    return digest;
  }

  TempDir m_dir;
  std::unique_ptr<CVantexorDlg> m_dlg;
  std::vector<intptr_t> m_steps;
  std::vector<std::string> m_traces;
};

TEST_F(ConfigHandlersTest, FailedRequestAndUnreadableDocumentAskAgain) {
  Config("", std::string(kElements) + kHandler, -3);
  EXPECT_EQ(m_traces, std::vector<std::string>{"CVantexorDlg::OnHttpXmlConfig"});
  EXPECT_EQ(m_steps, std::vector<intptr_t>{201});

  m_steps.clear();
  m_traces.clear();
  m_dlg->Shared().config.jsEventHandler = "earlier";
  Config("", kElements);  // no jsEventHandler
  EXPECT_EQ(m_traces, (std::vector<std::string>{"CVantexorDlg::OnHttpXmlConfig",
                                                "CVantexorDlg::OnHttpXmlConfig 1"}));
  EXPECT_EQ(m_steps, std::vector<intptr_t>{202});
  EXPECT_EQ(m_dlg->State(), LauncherState::kConfiguration);
  EXPECT_EQ(m_dlg->Startup().StartupRetry(), 2u);
  // What came before the missing value is stored, what it lacks is kept.
  EXPECT_EQ(m_dlg->Shared().config.gameInfoUrl, "127.0.0.1:1/gi.aspx?x=1");
  EXPECT_EQ(m_dlg->Shared().config.appCommandUrl, "cmd.aspx");
  EXPECT_EQ(m_dlg->Shared().config.jsEventHandler, "earlier");
}

TEST_F(ConfigHandlersTest, CompleteDocumentSetsTheControllerAndGoesOn) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", "[APP]\nNOVERSIONCHECK=1\n"));
  Config(" src=\"http://127.0.0.1:1/Vantexor.exe\" md5=\"00\"", std::string(kElements) + kHandler);
  EXPECT_EQ(m_steps, (std::vector<intptr_t>{300, 400}));
  EXPECT_EQ(m_dlg->State(), LauncherState::kLoadingPage);
  EXPECT_EQ(m_dlg->Startup().StartupRetry(), 0u);
  EXPECT_EQ(m_dlg->Shared().config.sessionServer, "127.0.0.1");
  EXPECT_EQ(m_dlg->Shared().config.sessionPort, 9100);
  EXPECT_EQ(m_dlg->Shared().config.bgUrl, "127.0.0.1:1/bg.png");
  EXPECT_EQ(m_dlg->Shared().config.transparentColor, 0xFF0000u);  // blue in the third byte
  EXPECT_EQ(m_dlg->Shared().config.launcherUrl, "127.0.0.1:1/page.html");
  EXPECT_EQ(m_dlg->Shared().config.browser, (platform::Rect{1, 2, 4, 6}));
  EXPECT_EQ(m_dlg->Shared().config.minimize, (platform::Rect{5, 6, 12, 14}));
  EXPECT_EQ(m_dlg->Shared().config.close, (platform::Rect{9, 10, 20, 22}));
  EXPECT_EQ(m_dlg->Shared().config.jsEventHandler, "onEvent");
  EXPECT_EQ(m_dlg->Shared().config.updateUrl, "127.0.0.1:1/Vantexor.exe");
  // NOVERSIONCHECK=1: no update whatever the digest.
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(m_dlg->Updates().ExpectedDigest(), "");
}

TEST_F(ConfigHandlersTest, UpdateRequestedOnlyForAnotherDigestAndWithAKey) {
  std::vector<uint8_t> privateKey, publicKey;
  ASSERT_TRUE(platform::GenerateEd25519Key(privateKey, publicKey));
  const std::string withKey = "[APP]\nUPDATEKEY=" + platform::EncodeBase64(publicKey) + "\n";
  struct Case {
    std::string md5;
    uint32_t selfUpdate;
    std::string settings;
    bool requested;
  };
  const Case cases[] = {
      {ToLowerAscii(OwnDigest()), 0, withKey, false},
      // the clean-up step of a self-update
      {"00112233445566778899AABBCCDDEEFF", 1, withKey, false},
      // an update that could never be applied is not fetched
      {"00112233445566778899AABBCCDDEEFF", 0, "", false},
      {"00112233445566778899AABBCCDDEEFF", 0, "[APP]\nUPDATEKEY=not a key\n", false},
      {"00112233445566778899aabbccddeeff", 0, withKey, true},
  };
  for (const Case& c : cases) {
    m_traces.clear();
    ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", c.settings));
    m_dlg->Updates().SetSelfUpdateFlag(c.selfUpdate);
    Config(" src=\"http://127.0.0.1:1/Vantexor.exe\" md5=\"" + c.md5 + "\"",
           std::string(kElements) + kHandler);
    EXPECT_EQ(Requests().size(), c.requested ? 1u : 0u) << c.md5;
    EXPECT_EQ(m_dlg->Updates().ExpectedDigest(), c.requested ? c.md5 : "");
  }
  EXPECT_EQ(Requests(), std::vector<std::string>{"RequestHttp(127.0.0.1:1/Vantexor.exe)"});
}

TEST_F(ConfigHandlersTest, BackgroundImageIntoANewRgnFile) {
  std::set<std::string> before = RgnFiles();
  m_dlg->Shared().config.bgUrl = "127.0.0.1:1/bg.png";
  m_dlg->Startup().RequestBackgroundImage();
  std::set<std::string> after = RgnFiles();
  ASSERT_EQ(after.size(), before.size() + 1);
  std::string created;
  for (const std::string& name : after) {
    if (before.count(name) == 0) created = name;
  }
  EXPECT_TRUE(platform::PathExists(created));
  EXPECT_EQ(Requests(), std::vector<std::string>{"RequestHttp(127.0.0.1:1/bg.png)"});

  // A failed download asks again and drops its file.
  CHttpWorkData item;
  item.SetKind(WorkKind::kBackground);
  item.m_strPath = created;
  item.m_nResult = -5;
  m_traces.clear();
  m_dlg->Startup().OnBackgroundAnswer(item);
  EXPECT_EQ(m_traces, std::vector<std::string>{"CVantexorDlg::OnHttpImgBg"});
  EXPECT_EQ(m_steps, std::vector<intptr_t>{301});
  EXPECT_FALSE(platform::PathExists(created));
  EXPECT_EQ(m_dlg->Startup().ImageReady(), 0u);

  // Success: the file becomes the background image.
  item.m_nResult = 1234;
  item.m_strPath = m_dir / "rgnTEST";
  ASSERT_TRUE(WriteFileBytes(item.m_strPath, BlackPng(8, 4)));
  m_traces.clear();
  m_dlg->Startup().OnBackgroundAnswer(item);
  EXPECT_EQ(m_traces,
            (std::vector<std::string>{"CVantexorDlg::OnHttpImgBg", "CVantexorDlg::OnHttpImgBg1"}));
  EXPECT_EQ(m_dlg->Startup().BackgroundFile(), m_dir / "rgnTEST");
  EXPECT_EQ(m_dlg->Startup().ImageReady(), 1u);
  EXPECT_EQ(m_steps, std::vector<intptr_t>{301});
}

// A download that arrived but cannot be decoded fails the image stage like
// a failed download: its file goes and the image is asked for again.
TEST_F(ConfigHandlersTest, ImageThatCannotBeDecodedIsAFailedImage) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", "\x89PNG not really a picture"},
      {"empty", ""},
      {"too large", BlackPng(16385, 1)},
      {"too many pixels", BlackPng(16384, 4097)},
  };
  for (const auto& c : cases) {
    m_steps.clear();
    CHttpWorkData item;
    item.SetKind(WorkKind::kBackground);
    item.m_nResult = static_cast<int32_t>(c.bytes.size());
    item.m_strPath = m_dir / "rgnBAD";
    ASSERT_TRUE(WriteFileBytes(item.m_strPath, c.bytes));
    m_dlg->Startup().OnBackgroundAnswer(item);
    EXPECT_EQ(m_steps, std::vector<intptr_t>{301}) << c.what;
    EXPECT_FALSE(platform::PathExists(item.m_strPath)) << c.what;
    EXPECT_EQ(m_dlg->Startup().ImageReady(), 0u) << c.what;
  }
}

}  // namespace
