#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "controller/CVantexorDlg.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/registry.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/TempDir.h"
#include "system/DownloadFolder.h"

namespace {

// Notes whether the window took input while it was asked a question, and
// runs `m_whileOpen` inside each dialog, as page script runs in a dialog's
// own loop.
class FolderWindow : public platform::HeadlessWindow {
 public:
  // The window's state is noted before the hook can change it. The base class is asked last, so a
  // close run by the hook comes before the queued answer is taken and can still turn a queued Yes
  // into a No.
  bool AskYesNo(const std::string& text) override {
    m_sensitiveWhileAsked.push_back(m_sensitive);
    if (m_whileOpen) m_whileOpen();
    return HeadlessWindow::AskYesNo(text);
  }
  bool ChooseFolder(const std::string& title, const std::string& initial,
                    std::string& chosen) override {
    if (m_whileOpen) m_whileOpen();
    return HeadlessWindow::ChooseFolder(title, initial, chosen);
  }
  std::vector<bool> m_sensitiveWhileAsked;
  // Empty means nothing runs. The tests' hooks capture locals by reference, so no dialog may open
  // once the test body has returned.
  std::function<void()> m_whileOpen;
};

class FolderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsPathForTests(m_dir / "vantexor.ini");
    platform::registry::SetStorePath(m_dir / "registry.db");
    NewController();
    m_old = m_dir / "old";
    m_new = m_dir / "new";
    ASSERT_TRUE(platform::MakeDirectory(m_old));
    ASSERT_TRUE(platform::MakeDirectory(m_new));
  }
  void TearDown() override {
    m_dlg.reset();
    platform::registry::SetStorePath("");
    SetSettingsPathForTests("");
  }
  // A ready controller with a page, in a fresh window.
  void NewController() {
    m_dlg.reset();
    m_dlg = NewHeadlessController(m_window);
    ListenOnPage(*m_dlg, m_window->m_browser, "onEvent");
    m_dlg->Shared().state = LauncherState::kReady;
  }
  // Runs a command and gives the data of its one answer.
  std::string Run(const std::string& cmd) {
    size_t before = m_window->m_browser.m_calls.size();
    EXPECT_TRUE(m_dlg->Commands().Dispatch(
        cmd, "9", [](const std::string&) { return std::optional<std::string>(); }));
    const auto& calls = m_window->m_browser.m_calls;
    EXPECT_EQ(calls.size(), before + 1);
    if (calls.size() != before + 1) return "";
    EXPECT_EQ(calls.back().function, "onEvent");
    EXPECT_EQ(calls.back().args[0], "0");
    EXPECT_EQ(calls.back().args[1], "9");
    EXPECT_EQ(calls.back().args[2], cmd);
    return calls.back().args[3];
  }
  std::string& Folder() { return m_dlg->Shared().downloadFolder; }
  static std::string Path(const std::string& folder) { return "{path:\"" + folder + "\"}"; }

  TempDir m_dir;
  FolderWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
  std::string m_old;
  std::string m_new;
};

TEST_F(FolderCommandsTest, GetFolderForgetsAFolderThatIsGoneButKeepsTheStoredValue) {
  EXPECT_EQ(Run("getFolder"), Path(""));
  Folder() = m_old;
  SaveDownloadPath(m_old);
  EXPECT_EQ(Run("getFolder"), Path(m_old));
  ASSERT_EQ(rmdir(m_old.c_str()), 0);
  EXPECT_EQ(Run("getFolder"), Path(""));
  EXPECT_EQ(Folder(), "");
  // The stored value goes only at the next load.
  platform::registry::KeyHandle key = 0;
  ASSERT_EQ(platform::registry::OpenRegKey(platform::registry::kHkeyCurrentUser,
                                           "SOFTWARE\\Vantexo\\Vantexor", &key),
            0);
  uint32_t type = 0, size = 0;
  EXPECT_EQ(platform::registry::QueryRegValue(key, "DownloadPath", &type, nullptr, &size), 0);
  platform::registry::CloseRegKey(key);
}

TEST_F(FolderCommandsTest, ChangeFolderMovesOnlyTheDownloadFilesAndAsksBeforeReplacing) {
  Folder() = m_old;
  std::map<std::string, std::string> files = {
      {"game.bin.vantexo", "partial"}, {"game.bin.vantexo2", "finished"},
      {"other.VANTEXO", "upper"},      {"keep.txt", "mine"},
      {"game.bin", "final"},           {"clash.vantexo", "new clash"},
      {"kept.vantexo", "declined"},
  };
  for (const auto& [name, bytes] : files) ASSERT_TRUE(WriteFileBytes(m_old + "/" + name, bytes));
  ASSERT_TRUE(platform::MakeDirectory(m_old + "/sub.vantexo"));
  ASSERT_TRUE(WriteFileBytes(m_new + "/clash.vantexo", "old clash"));
  ASSERT_TRUE(WriteFileBytes(m_new + "/kept.vantexo", "was there"));
  m_window->m_folderAnswers.push_back(m_new);
  // Replace clash.vantexo, keep kept.vantexo: the questions come in the
  // order the file system lists the files.
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(m_old, entries));
  for (const auto& entry : entries) {
    if (entry.name == "clash.vantexo") m_window->m_yesNoAnswers.push_back(true);
    if (entry.name == "kept.vantexo") m_window->m_yesNoAnswers.push_back(false);
  }

  EXPECT_EQ(Run("changeFolder"), Path(m_new));
  EXPECT_EQ(m_window->m_folderInitials, std::vector<std::string>{m_old});
  EXPECT_EQ(m_window->m_questions.size(), 2u);
  EXPECT_EQ(m_window->m_sensitiveWhileAsked, (std::vector<bool>{false, false}));
  EXPECT_TRUE(m_window->m_sensitive);
  EXPECT_GE(m_window->m_invalidations, 1);

  EXPECT_EQ(ReadFileBytes(m_new + "/game.bin.vantexo"), "partial");
  EXPECT_EQ(ReadFileBytes(m_new + "/game.bin.vantexo2"), "finished");
  EXPECT_EQ(ReadFileBytes(m_new + "/other.VANTEXO"), "upper");
  EXPECT_EQ(ReadFileBytes(m_new + "/clash.vantexo"), "new clash");
  EXPECT_EQ(ReadFileBytes(m_new + "/kept.vantexo"), "was there");
  EXPECT_EQ(ReadFileBytes(m_old + "/kept.vantexo"), "declined");
  EXPECT_EQ(ReadFileBytes(m_old + "/keep.txt"), "mine");
  EXPECT_EQ(ReadFileBytes(m_old + "/game.bin"), "final");
  EXPECT_FALSE(platform::PathExists(m_new + "/keep.txt"));
  EXPECT_FALSE(platform::PathExists(m_old + "/game.bin.vantexo"));
  EXPECT_TRUE(platform::IsDirectory(m_old + "/sub.vantexo"));

  std::string stored;
  EXPECT_TRUE(LoadDownloadPath(stored));
  EXPECT_EQ(stored, m_new);
}

TEST_F(FolderCommandsTest, ChangeFolderThatChangesNothing) {
  ASSERT_TRUE(WriteFileBytes(m_old + "/a.vantexo", "x"));
  struct Case {
    const char* name;
    LauncherState state;
    std::string answer;  // "" cancels
    std::string result;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"during a download", LauncherState::kDownloading, m_new, m_old, false},
      {"while preparing one", LauncherState::kPreparingDownload, m_new, m_old, false},
      {"cancelled", LauncherState::kReady, "", m_old, false},
      // The same folder however written: nothing moves, the chosen form is kept.
      {"same folder written otherwise", LauncherState::kReady, m_old + "/.", m_old + "/.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::registry::SetStorePath(m_dir / (std::string(c.name) + ".db"));
    Folder() = m_old;
    m_dlg->Shared().state = c.state;
    m_window->m_folderAnswers = {c.answer};
    m_window->m_folderInitials.clear();
    EXPECT_EQ(Run("changeFolder"), Path(c.result));
    // During a download no dialog is shown at all.
    EXPECT_EQ(m_window->m_folderInitials.size(), c.state == LauncherState::kReady ? 1u : 0u);
    EXPECT_TRUE(m_window->m_questions.empty());
    EXPECT_TRUE(platform::PathExists(m_old + "/a.vantexo"));
    EXPECT_FALSE(platform::PathExists(m_new + "/a.vantexo"));
    std::string stored;
    EXPECT_EQ(LoadDownloadPath(stored), c.stored);
  }
}

TEST_F(FolderCommandsTest, NoDownloadOrSecondChangeStartsWhileTheFolderChanges) {
  Folder() = m_old;
  ASSERT_TRUE(WriteFileBytes(m_old + "/a.vantexo", "partial"));
  ASSERT_TRUE(WriteFileBytes(m_new + "/a.vantexo", "there"));
  m_window->m_folderAnswers = {m_new};
  m_window->m_yesNoAnswers = {true};
  auto& calls = m_window->m_browser.m_calls;
  std::vector<std::string> answers;  // event and result of each nested command
  m_window->m_whileOpen = [&] {
    for (const char* cmd : {"downloadStart", "changeFolder"}) {
      size_t before = calls.size();
      m_dlg->Commands().Dispatch(cmd, "7", [](const std::string& name) {
        return std::optional<std::string>(name == "GID" ? "12" : "N");
      });
      for (size_t i = before; i < calls.size(); ++i) {
        answers.push_back(calls[i].args[2] + " " + calls[i].args[0] + " " + calls[i].args[3]);
      }
    }
  };
  ASSERT_TRUE(m_dlg->Commands().Dispatch(
      "changeFolder", "9", [](const std::string&) { return std::optional<std::string>(); }));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args[3], Path(m_new));
  // Once in the chooser and once in the question: refused both times, the
  // nested change without a dialog of its own.
  const std::string refused = "downloadStarted 1 ";
  const std::string unchanged = "changeFolder 0 " + Path(m_old);
  EXPECT_EQ(answers, (std::vector<std::string>{refused, unchanged, refused, unchanged}));
  EXPECT_EQ(m_window->m_folderInitials.size(), 1u);
  EXPECT_EQ(m_dlg->Shared().state, LauncherState::kReady);
  EXPECT_EQ(ReadFileBytes(m_new + "/a.vantexo"), "partial");
}

// A close that runs inside the chooser's or the question's loop (a SIGTERM)
// answers them as cancelled; the command then ends without a page event
// and starts nothing.
TEST_F(FolderCommandsTest, ClosedWhileADialogIsOpen) {
  struct Case {
    const char* name;
    const char* cmd;
    std::string folder;  // before the command
    int closeIn;         // the dialog, counted from 1, whose loop closes
    std::string stored;  // afterwards, "" for none
  };
  const std::vector<Case> cases = {
      {"change, in the chooser", "changeFolder", m_old, 1, ""},
      // The files not asked about have moved: the new folder is the one.
      {"change, in the replace question", "changeFolder", m_old, 2, m_new},
      {"download without a folder, in the chooser", "downloadStart", "", 1, ""},
  };
  ASSERT_TRUE(WriteFileBytes(m_new + "/a.vantexo", "there"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::registry::SetStorePath(m_dir / (std::string(c.name) + ".db"));
    NewController();
    Folder() = c.folder;
    ASSERT_TRUE(WriteFileBytes(m_old + "/a.vantexo", "partial"));
    ASSERT_TRUE(WriteFileBytes(m_old + "/b.vantexo", "moves"));
    m_window->m_folderAnswers = {m_new};
    m_window->m_yesNoAnswers = {true};
    int dialogs = 0;
    m_window->m_whileOpen = [&] {
      if (++dialogs == c.closeIn) m_dlg->OnClose();
    };
    size_t before = m_window->m_browser.m_calls.size();
    m_dlg->Commands().Dispatch(c.cmd, "7", [](const std::string& name) {
      return std::optional<std::string>(name == "GID" ? "12" : "N");
    });
    EXPECT_TRUE(m_dlg->HasEnded());
    EXPECT_EQ(m_window->m_browser.m_calls.size(), before);
    EXPECT_EQ(m_dlg->Shared().state, LauncherState::kReady);
    // Answered No: the clashing file stays where it was.
    EXPECT_EQ(ReadFileBytes(m_old + "/a.vantexo"), "partial");
    EXPECT_EQ(ReadFileBytes(m_new + "/a.vantexo"), "there");
    EXPECT_EQ(platform::PathExists(m_new + "/b.vantexo"), c.closeIn == 2);
    std::string stored;
    LoadDownloadPath(stored);
    EXPECT_EQ(stored, c.stored);
    platform::RemoveFile(m_new + "/b.vantexo");
  }
}

TEST_F(FolderCommandsTest, ChangeFolderWithoutAFolderStartsInTheUsersHome) {
  // An empty folder and one that does not exist must both lead to the home folder. The second pass
  // also has m_new in the registry from the first, which must not be used instead.
  for (const std::string& current : {std::string(), m_dir / "gone"}) {
    Folder() = current;
    m_window->m_folderInitials.clear();
    m_window->m_folderAnswers = {m_new};
    EXPECT_EQ(Run("changeFolder"), Path(m_new));
    EXPECT_EQ(m_window->m_folderInitials, std::vector<std::string>{platform::HomeFolder()});
    EXPECT_EQ(m_window->m_folderTitles.back(), kFolderChooserTitle);
  }
}

// A path the player typed into the chooser: made when it is not there,
// refused with a message when it cannot be a download folder. Only an
// existing folder is ever stored.
TEST_F(FolderCommandsTest, ChangeFolderToATypedPath) {
  ASSERT_TRUE(WriteFileBytes(m_dir / "a file", "x"));
  // In the last row each name is shorter than the 255 bytes Linux allows for one name, so what
  // gets refused is the length of the whole path, at least 261 characters before m_dir is counted.
  const struct {
    const char* what;
    std::string typed;
    bool taken;
  } cases[] = {
      {"missing, two levels", m_dir / "typed/games", true},
      {"under a file", m_dir / "a file/games", false},
      {"a file", m_dir / "a file", false},
      {"relative", "games", false},
      {"too long", m_dir / std::string(250, 'x') + "/" + std::string(10, 'y'), false},
  };
  for (const auto& c : cases) {
    Folder() = m_old;
    // Both copies start out as m_old, so a refusal can be seen to leave the controller's folder
    // and the stored one alone.
    SaveDownloadPath(m_old);
    m_window->m_messages.clear();
    m_window->m_folderAnswers = {c.typed};
    std::string answer = Run("changeFolder");
    std::string stored;
    LoadDownloadPath(stored);
    if (c.taken) {
      EXPECT_EQ(answer, Path(c.typed)) << c.what;
      EXPECT_TRUE(platform::IsDirectory(c.typed)) << c.what;
      EXPECT_EQ(stored, c.typed) << c.what;
      EXPECT_TRUE(m_window->m_messages.empty()) << c.what;
    } else {
      EXPECT_EQ(answer, Path(m_old)) << c.what;
      EXPECT_EQ(stored, m_old) << c.what;
      // ASSERT rather than EXPECT, because the next line reads the first message.
      ASSERT_EQ(m_window->m_messages.size(), 1u) << c.what;
      EXPECT_NE(m_window->m_messages[0].find(c.typed), std::string::npos) << c.what;
      EXPECT_FALSE(platform::IsDirectory(c.typed) && c.typed != m_dir / "a file") << c.what;
    }
  }
}

}  // namespace

namespace {

TEST_F(FolderCommandsTest, InitialisationTakesTheStoredFolder) {
  SaveDownloadPath(m_new);
  // The controller from SetUp has not been initialised yet, so the path saved just above is picked
  // up here. The folder has to exist, as a stored path to a missing one is dropped on loading.
  ASSERT_TRUE(m_dlg->OnInitDialog());
  EXPECT_EQ(Folder(), m_new);
}

}  // namespace
