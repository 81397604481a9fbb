// The system commands as the page reaches them through the controller's
// command table: the page events they send, and the ones that send none.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "controller/CVantexorDlg.h"
#include "platform/registry.h"
#include "support/HeadlessController.h"
#include "support/HeadlessWindow.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

class SystemCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::registry::SetStorePath(m_dir / "registry.db");
    m_dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", m_dir / "data");
    m_dlg = NewHeadlessController(m_window);
    ListenOnPage(*m_dlg, m_window->m_browser, "onLauncher");
  }
  void TearDown() override {
    m_dlg.reset();
    m_dataHome.reset();
    platform::registry::SetStorePath("");
  }
  bool Dispatch(const std::string& cmd, const std::map<std::string, std::string>& params) {
    return m_dlg->Commands().Dispatch(cmd, "id7", [&](const std::string& name) {
      auto found = params.find(name);
      return found == params.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
  }
  using Event = std::array<std::string, 4>;
  std::vector<Event> Events() const {
    std::vector<Event> events;
    for (const auto& call : m_window->m_browser.m_calls) {
      EXPECT_EQ(call.function, "onLauncher");
      events.push_back(call.args);
    }
    return events;
  }

  TempDir m_dir;
  std::unique_ptr<ScopedEnv> m_dataHome;
  platform::HeadlessWindow* m_window = nullptr;
  std::unique_ptr<CVantexorDlg> m_dlg;
};

TEST_F(SystemCommandsTest, RegistryCommandsAnswerWithTheirOwnNameCodeAndData) {
  const std::string key = "HKEY_CURRENT_USER\\SOFTWARE\\Vantexo";
  ASSERT_TRUE(Dispatch("appRegCreateKey", {{"PATH", key}}));
  // A REG_DWORD holds 32 bits without a sign, so -1 is read back as 4294967295, which is 2^32 - 1.
  ASSERT_TRUE(Dispatch("appRegCreateValue",
                       {{"PATH", key}, {"NAME", "n"}, {"TYPE", "REG_DWORD"}, {"DATA", "-1"}}));
  ASSERT_TRUE(Dispatch("appRegGetValue", {{"PATH", key}, {"NAME", "n"}}));
  ASSERT_TRUE(Dispatch("appRegGetChild", {{"PATH", key}}));
  ASSERT_TRUE(Dispatch("appRegDeleteValue", {{"PATH", key}, {"NAME", "n"}}));
  ASSERT_TRUE(Dispatch("appRegDeleteKey", {{"PATH", key}}));
  ASSERT_TRUE(Dispatch("appRegGetValue", {{"PATH", "HKCU\\x"}, {"NAME", "n"}}));
  EXPECT_EQ(Events(),
            (std::vector<Event>{
                {"0", "id7", "appRegCreateKey", ""},
                {"0", "id7", "appRegCreateValue", ""},
                {"0", "id7", "appRegGetValue", "{type:\"REG_DWORD\", value:4294967295}"},
                {"0", "id7", "appRegGetChild", "{child:[\r\n{type:\"value\", name:\"n\"}\r\n]}"},
                {"0", "id7", "appRegDeleteValue", ""},
                {"0", "id7", "appRegDeleteKey", ""},
                {"3", "id7", "appRegGetValue", ""}}));
  // A command that lacks a parameter is not run.
  EXPECT_FALSE(Dispatch("appRegCreateValue", {{"PATH", key}, {"NAME", "n"}, {"TYPE", "REG_SZ"}}));
}

TEST_F(SystemCommandsTest, DesktopCommandsAnswerOrStaySilent) {
  const std::string link = m_dir / "Game.desktop";
  ASSERT_TRUE(
      Dispatch("appCreateShortCut", {{"FILE", "/usr/bin/true"}, {"PATH", link}, {"DESC", ""}}));
  // 129 characters are answered with code 2. In the next call the backslash separates folders:
  // Vantexor\Game becomes applications/Vantexor/Game below XDG_DATA_HOME.
  ASSERT_TRUE(Dispatch("appCreateStartMenu", {{"PATH", std::string(129, 'x')}}));
  ASSERT_TRUE(Dispatch("appCreateStartMenu", {{"PATH", "Vantexor\\Game"}}));
  ASSERT_TRUE(Dispatch("appExecute", {{"PATH", "/nonexistent/program"}}));
  ASSERT_TRUE(Dispatch("appExecute", {{"PATH", ""}}));  // handled, never answered
  ASSERT_TRUE(Dispatch("appOpenBrowser", {{"URL", "vantexor-no-such-scheme:x"}}));
  // Six commands ran but four answers are expected: the empty appExecute path and appOpenBrowser
  // send none, though Dispatch returned true for both.
  EXPECT_EQ(Events(), (std::vector<Event>{{"0", "id7", "appCreateShortCut", ""},
                                          {"2", "id7", "appCreateStartMenu", ""},
                                          {"0", "id7", "appCreateStartMenu", ""},
                                          {"1", "id7", "appExecute", ""}}));
  EXPECT_TRUE(std::filesystem::exists(link));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "data/applications/Vantexor/Game"));
}

}  // namespace
