// The desktop commands on real files and processes: programs started from
// command lines, desktop entries written, menu folders created below a
// per-test $XDG_DATA_HOME.

#include "system/ShellCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/AppId.h"
#include "base/Trace.h"
#include "platform/uiloop.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace fs = std::filesystem;

namespace {

// A program that writes its arguments, one a line, to its own path + ".ran".
void WriteRecorder(const std::string& path) {
  // The folders above the script are made here, so callers can name a nested path at once.
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(WriteFileBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.ran\"\n"));
  ::chmod(path.c_str(), 0755);
}

std::string WaitForFile(const std::string& path) {
  // The shell creates the output file before printf fills it, so existence alone is not enough; a
  // size above zero is needed too. The UI loop keeps running during the wait.
  platform::RunUiLoopUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }, 5000);
  return ReadFileBytes(path);
}

// The trace lines written meanwhile, without time stamps and line ends.
class TraceLines {
 public:
  // The sink captures this object by pointer, so the object has to stay in place while the sink is
  // set.
  TraceLines() {
    SetTraceSink([this](const std::string& line) {
      // Drops everything up to and including the first "] ", which ends the time stamp; the next
      // line cuts the two characters of the line end.
      std::string text = line.substr(line.find("] ") + 2);
      m_lines.push_back(text.substr(0, text.size() - 2));
    });
  }
  // Takes the sink out before m_lines goes, or a later trace would write into a destroyed vector.
  ~TraceLines() { SetTraceSink(nullptr); }
  std::vector<std::string> m_lines;
};

TEST(AppExecute, StartsTheQuotedProgramWithItsArgumentsUnexpanded) {
  TempDir dir;
  const std::string program = dir / "my dir/prog";
  WriteRecorder(program);
  TraceLines trace;
  // Double quotes hold the program path with its blank together and single quotes do the same for
  // an argument. No shell sees the line, so $HOME, *, ~ and a;b arrive as typed.
  EXPECT_EQ(AppExecute("\"" + program + "\" one 'two words' $HOME '*' ~ a;b"), "0");
  EXPECT_EQ(WaitForFile(program + ".ran"), "one\ntwo words\n$HOME\n*\n~\na;b\n");
  EXPECT_TRUE(trace.m_lines.empty());
}

TEST(AppExecute, UnquotedBlankEndsTheProgramPartAndPathIsSearched) {
  TempDir dir;
  WriteRecorder(dir / "my");
  WriteRecorder(dir / "my dir/prog");
  // The path has a blank and no quotes, so it splits into the program ".../my" and the argument
  // "dir/prog". Both programs exist, and whichever one ran leaves its own .ran file, which tells
  // the two readings apart.
  EXPECT_EQ(AppExecute(dir / "my dir/prog"), "0");
  EXPECT_EQ(WaitForFile(dir / "my.ran"), "dir/prog\n");
  EXPECT_FALSE(fs::exists(dir / "my dir/prog.ran"));

  WriteRecorder(dir / "bin/vantexor-recorder");
  const char* path = std::getenv("PATH");
  // The new value is put together before the variable changes, while the pointer from getenv still
  // holds. The test folder comes first and the former search path stays behind it.
  ScopedEnv searchPath("PATH", dir / "bin:" + (path ? path : "/usr/bin"));
  EXPECT_EQ(AppExecute("vantexor-recorder found"), "0");
  EXPECT_EQ(WaitForFile(dir / "bin/vantexor-recorder.ran"), "found\n");
}

TEST(AppExecute, FailedStartAnswersOneAndTracesWhyEmptyAnswersNothing) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "plain", "#!/bin/sh\n"));
  ::chmod((dir / "plain").c_str(), 0644);
  // The execute bit is set below, but the bytes are neither a script header nor a program format,
  // so the start gets past the permission check and fails on the contents.
  ASSERT_TRUE(WriteFileBytes(dir / "junk", "\x01\x02 not a program"));
  ::chmod((dir / "junk").c_str(), 0755);
  // The codes are Linux errno numbers: 2 is ENOENT, 22 EINVAL, 13 EACCES and 8 ENOEXEC. The return
  // value is "1" for each of them, so only the trace tells the causes apart.
  const struct {
    std::string commandLine;
    std::string code;
    std::string why;
  } failures[] = {
      {"/nonexistent/program --flag", "2", "not found"},
      {"\"unbalanced quote", "22", "the command line cannot be split into words"},
      {"  ", "22", "the command line cannot be split into words"},
      {dir / "plain", "13",
       "not executable (no execute permission for the file or a folder on its path, or a folder)"},
      {dir / "junk", "8", "not a program this system can run"}};
  for (const auto& c : failures) {
    // A new collector for each row, so that the comparison covers exactly the four lines of this
    // one start.
    TraceLines trace;
    EXPECT_EQ(AppExecute(c.commandLine), "1") << c.commandLine;
    EXPECT_EQ(trace.m_lines,
              (std::vector<std::string>{"fail CCreateProcess::Init()", c.code + " = GetLastError()",
                                        c.commandLine, "CCreateProcess::Init: " + c.why}));
  }
  TraceLines trace;
  EXPECT_EQ(AppExecute(""), std::nullopt);
  // The explicit length of 10 keeps the leading NUL and the nine characters after it. The command
  // line counts as ended at the NUL, so /bin/true is not started.
  EXPECT_EQ(AppExecute(std::string("\0/bin/true", 10)), std::nullopt);
  EXPECT_TRUE(trace.m_lines.empty());
}

TEST(AppCreateShortCut, WritesADesktopEntryWithTheTargetQuoted) {
  TempDir dir;
  const std::string link = dir / "My Game.desktop";
  // The old contents must be replaced as a whole, not appended to or partly overwritten.
  ASSERT_TRUE(WriteFileBytes(link, "old contents that must go\n"));
  EXPECT_EQ(AppCreateShortCut("/opt/My Games/run $x \"q\" `c` \\ 100%", link, "Play it\nnow"), "0");
  EXPECT_EQ(ReadFileBytes(link),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=My Game\n"
            "Exec=\"/opt/My Games/run \\\\$x \\\\\"q\\\\\" \\\\`c\\\\` \\\\\\\\ 100%%\"\n"
            "Path=/opt/My Games\n"
            "Icon=" +
                std::string(kAppId) +
                "\n"
                "Comment=Play it\\nnow\n");

  // Without a description there is no comment; without extension the whole name names it.
  EXPECT_EQ(AppCreateShortCut("/usr/bin/game", dir / "Launcher", ""), "0");
  EXPECT_EQ(ReadFileBytes(dir / "Launcher"),
            "[Desktop Entry]\nType=Application\nName=Launcher\nExec=\"/usr/bin/game\"\n"
            "Path=/usr/bin\nIcon=" +
                std::string(kAppId) + "\n");
  // A program found in PATH has no folder of its own; one at the top has "/".
  EXPECT_EQ(AppCreateShortCut("game", dir / "InPath.desktop", ""), "0");
  EXPECT_EQ(ReadFileBytes(dir / "InPath.desktop"),
            "[Desktop Entry]\nType=Application\nName=InPath\nExec=\"game\"\nIcon=" +
                std::string(kAppId) + "\n");
  EXPECT_EQ(AppCreateShortCut("/game", dir / "Top.desktop", ""), "0");
  EXPECT_NE(ReadFileBytes(dir / "Top.desktop").find("\nPath=/\n"), std::string::npos);
}

TEST(AppCreateShortCut, UnwritablePlacesAnswerOne) {
  TempDir dir;
  // A missing parent folder is not created for the link.
  EXPECT_EQ(AppCreateShortCut("/usr/bin/game", dir / "missing/x.desktop", ""), "1");
  EXPECT_EQ(AppCreateShortCut("/usr/bin/game", "", ""), "1");
  // A folder already stands where the file would go, so it cannot be opened for writing.
  fs::create_directory(dir / "folder.desktop");
  EXPECT_EQ(AppCreateShortCut("/usr/bin/game", dir / "folder.desktop", ""), "1");
}

class AppCreateStartMenu : public ::testing::Test {
 protected:
  // Lists what lies below the menu folder as relative paths. They are sorted because directory
  // iteration has no fixed order; a menu folder that does not exist yet counts as nothing created.
  std::vector<std::string> Created() const {
    std::vector<std::string> found;
    if (!fs::exists(m_menu)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(m_menu))
      found.push_back(fs::relative(entry.path(), m_menu).string());
    std::sort(found.begin(), found.end());
    return found;
  }

  TempDir m_dir;
  // Needs m_dir, so it must stay declared after it.
  ScopedEnv m_dataHome{"XDG_DATA_HOME", m_dir / "data"};
  std::string m_menu = m_dir / "data/applications";
};

TEST_F(AppCreateStartMenu, RefusedPathsAnswerTheirCodeAndCreateNothing) {
  // Three backslashes are separators without a name, so there is nothing to make and the call
  // succeeds. The limit counts the whole path: 65 + 1 + 63 = 129 characters are refused although
  // neither name is long. Dot names and forward slashes are refused as well, which keeps the
  // result below the menu folder.
  const struct {
    std::string path;
    std::string result;
  } cases[] = {{"\\\\\\", "0"},
               {"", "2"},
               {std::string(129, 'a'), "2"},
               {std::string(65, 'a') + "\\" + std::string(63, 'b'), "2"},
               {"..\\escape", "2"},
               {"Game\\..\\..\\escape", "2"},
               {".", "2"},
               {"a/b", "2"},
               {"/tmp", "2"}};
  for (const auto& c : cases) {
    // The leading :: is needed because the fixture class has the same name and would hide the
    // function.
    EXPECT_EQ(::AppCreateStartMenu(c.path), c.result) << c.path;
    EXPECT_EQ(Created(), std::vector<std::string>{}) << c.path;
  }
  EXPECT_FALSE(fs::exists(m_dir / "data"));
  EXPECT_FALSE(fs::exists(m_dir / "escape"));
}

TEST_F(AppCreateStartMenu, CreatesOnlyTheMissingFoldersBelowTheMenuFolder) {
  // Leading, doubled and trailing backslashes yield no empty names: just two folders are made.
  EXPECT_EQ(::AppCreateStartMenu("\\Vantexor\\\\Game One\\"), "0");
  ASSERT_TRUE(WriteFileBytes(m_menu + "/Vantexor/keep.desktop", "x"));
  EXPECT_EQ(::AppCreateStartMenu("Vantexor\\Game Two"), "0");
  // The longest path that is accepted, one character below the refused 129.
  EXPECT_EQ(::AppCreateStartMenu(std::string(128, 'c')), "0");
  EXPECT_EQ(Created(),
            (std::vector<std::string>{"Vantexor", "Vantexor/Game One", "Vantexor/Game Two",
                                      "Vantexor/keep.desktop", std::string(128, 'c')}));
  // A file where a folder belongs fails; so does a name too long for the
  // file system, after the folders before it were made, which stay.
  EXPECT_EQ(::AppCreateStartMenu("Vantexor\\keep.desktop\\Deeper"), "3");
  std::string tooLong;
  for (int i = 0; i < 100; ++i) tooLong += "\u2713";  // 300 bytes in 100 characters
  // In characters the path is 4 + 100 = 104 long and passes the length check, but the second name
  // takes 300 bytes in UTF-8, above the usual limit of 255 for one name.
  EXPECT_EQ(::AppCreateStartMenu("New\\" + tooLong), "3");
  EXPECT_TRUE(fs::is_directory(m_menu + "/New"));
}

TEST_F(AppCreateStartMenu, AMenuFolderPathTooLongForItsBufferAnswersOne) {
  // The home path has 251 characters and "/applications" adds 13, giving 264. The single name of
  // 250 stays within the usual file name limit, so the total length is what fails.
  ScopedEnv longHome("XDG_DATA_HOME", "/" + std::string(250, 'd'));
  EXPECT_EQ(::AppCreateStartMenu("Game"), "1");
}

}  // namespace

namespace {

// A handler of its own for a scheme of its own, found the way the desktop
// finds default handlers: through the user's data and config folders.
TEST(AppOpenBrowser, OpensTheAddressWithTheDefaultHandler) {
  TempDir dir;
  WriteRecorder(dir / "bin/recorder");
  fs::create_directories(dir / "data/applications");
  fs::create_directories(dir / "config");
  // The handler is the recorder script, and %u stands for the one address it is given. The
  // MimeType line ties the entry to the scheme.
  ASSERT_TRUE(WriteFileBytes(
      dir / "data/applications/vantexor-test-handler.desktop",
      "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + (dir / "bin/recorder") +
          " %u\nMimeType=x-scheme-handler/vantexor-test;\n"));
  // Makes that entry the default for the scheme; the name here must match the file name of the
  // entry above.
  ASSERT_TRUE(WriteFileBytes(dir / "config/mimeapps.list",
                             "[Default Applications]\n"
                             "x-scheme-handler/vantexor-test=vantexor-test-handler.desktop\n"));
  ScopedEnv data("XDG_DATA_HOME", dir / "data");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
  AppOpenBrowser("vantexor-test://host/page?a=1&b=%20");
  // The address arrives as a single argument, with & and %20 unchanged.
  EXPECT_EQ(WaitForFile(dir / "bin/recorder.ran"), "vantexor-test://host/page?a=1&b=%20\n");
}

}  // namespace
