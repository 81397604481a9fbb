// The launcher window's modal dialogs: they block until answered, are
// modal and owned by the window, and give back what the user chose. The
// test answers them as a user would, from inside their nested loop.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "controller/CVantexorDlg.h"
#include "platform/uiloop.h"
#include "platform/window.h"
#include "support/HeadlessController.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace {

// The window's message box or folder chooser on the screen, if any.
GtkWidget* ShownDialog() {
  GtkWidget* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr && shown == nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(widget) &&
        (GTK_IS_MESSAGE_DIALOG(widget) || GTK_IS_FILE_CHOOSER_DIALOG(widget))) {
      shown = widget;
    }
  }
  g_list_free(windows);
  return shown;
}

// Answers the first dialog that shows with `response` after `ticks` of 50
// ms, noting what it showed; or runs `instead` then, inside its loop.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(int response, int ticks = 6, std::function<void()> instead = nullptr)
      : m_response(response), m_ticks(ticks), m_instead(std::move(instead)) {
    m_source = g_timeout_add(50, &DialogAnswerer::Tick, this);
  }
  ~DialogAnswerer() {
    if (m_source != 0) g_source_remove(m_source);
  }

  std::string text;
  std::string folder;
  bool modal = false;
  bool owned = false;
  bool answered = false;

 private:
  static gboolean Tick(gpointer data) {
    auto* self = static_cast<DialogAnswerer*>(data);
    GtkWidget* widget = ShownDialog();
    // Give the dialog time to show its folder, as a user would.
    if (widget == nullptr || --self->m_ticks > 0) return G_SOURCE_CONTINUE;
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      gchar* text = nullptr;
      g_object_get(widget, "text", &text, nullptr);
      self->text = text != nullptr ? text : "";
      g_free(text);
    } else {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(widget));
      self->folder = folder != nullptr ? folder : "";
      g_free(folder);
    }
    self->modal = gtk_window_get_modal(GTK_WINDOW(widget));
    self->owned = gtk_window_get_transient_for(GTK_WINDOW(widget)) != nullptr;
    self->answered = true;
    self->m_source = 0;
    if (self->m_instead) {
      self->m_instead();
    } else {
      gtk_dialog_response(GTK_DIALOG(widget), self->m_response);
    }
    return G_SOURCE_REMOVE;
  }

  int m_response;
  int m_ticks;
  std::function<void()> m_instead;
  guint m_source = 0;
};

class GtkDialogsDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chooser keeps its own settings; without a session bus they stay
    // in memory instead of warning.
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
    m_window = NewWindow();
    ASSERT_TRUE(m_window);
  }
  static std::unique_ptr<platform::IWindow> NewWindow() {
    std::unique_ptr<platform::IWindow> window = platform::CreateGtkWindow();
    if (!window) return nullptr;
    window->SetTitle("Vantexor");
    window->Resize(300, 200);
    window->Show();
    return window;
  }
  std::unique_ptr<platform::IWindow> m_window;
};

TEST_F(GtkDialogsDisplay, MessageBoxAndQuestion) {
  {
    DialogAnswerer answer(GTK_RESPONSE_OK);
    m_window->ShowMessage("Sorry, first line\r\nsecond line.");
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.text, "Sorry, first line\r\nsecond line.");
    EXPECT_TRUE(answer.modal);
    EXPECT_TRUE(answer.owned);
  }
  {
    DialogAnswerer answer(GTK_RESPONSE_YES);
    EXPECT_TRUE(m_window->AskYesNo("Replace it?"));
    EXPECT_EQ(answer.text, "Replace it?");
  }
  {
    DialogAnswerer answer(GTK_RESPONSE_NO);
    EXPECT_FALSE(m_window->AskYesNo("Replace it?"));
  }
  {
    DialogAnswerer answer(GTK_RESPONSE_DELETE_EVENT);  // closed without an answer
    EXPECT_FALSE(m_window->AskYesNo("Replace it?"));
  }
}

// "SHOWSCRIPTERROR": a script error of a real page comes up in the
// window's message box with its text, its line and the script's address.
TEST_F(GtkDialogsDisplay, ScriptErrorOfThePageShowsInAMessageBox) {
  ::unsetenv("VANTEXOR_TEST_CONFIRM_DIALOGS_MS");
  LoopbackHttpServer server;
  server.Serve("/vantexor/error.html", "text/html",
               "<!DOCTYPE html>\n<html><body><script>\n"
               "setTimeout(function () { notDefinedAnywhere(); }, 0);\n"
               "</script></body></html>");
  CVantexorDlg dlg(std::move(m_window));
  dlg.ApplyScriptErrorSetting(true);
  DialogAnswerer answer(GTK_RESPONSE_OK, 2);
  dlg.View().Navigate(server.Url("/vantexor/error.html"));
  platform::RunUiLoopUntil([&] { return answer.answered; }, 15000);
  ASSERT_TRUE(answer.answered);
  EXPECT_NE(answer.text.find("notDefinedAnywhere"), std::string::npos) << answer.text;
  EXPECT_NE(answer.text.find("Line: 3"), std::string::npos) << answer.text;
  EXPECT_NE(answer.text.find("Source: " + server.Url("/vantexor/error.html")), std::string::npos)
      << answer.text;
  EXPECT_TRUE(answer.modal);
}

TEST_F(GtkDialogsDisplay, FolderChooserStartsAtTheGivenFolder) {
  TempDir dir;
  std::string initial = std::filesystem::canonical(dir.Path()).string();
  std::string chosen = "unchanged";
  {
    DialogAnswerer answer(GTK_RESPONSE_CANCEL);
    EXPECT_FALSE(m_window->ChooseFolder("Download folder", initial, chosen));
    EXPECT_TRUE(answer.answered);
    EXPECT_EQ(answer.folder, initial);
    EXPECT_TRUE(answer.modal);
    EXPECT_TRUE(answer.owned);
    EXPECT_EQ(chosen, "unchanged");
  }
  {
    DialogAnswerer answer(GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(m_window->ChooseFolder("Download folder", initial, chosen));
    EXPECT_EQ(chosen, initial);
  }
}

// Closing the window from inside a dialog's loop (as a SIGTERM does) ends
// the dialog at once as cancelled, and a later one is not shown at all.
// Were it left open, the fallback would answer it as accepted.
TEST_F(GtkDialogsDisplay, ClosingTheWindowCancelsItsDialogs) {
  TempDir dir;
  struct Case {
    const char* name;
    int accept;                                   // the fallback's answer
    std::function<bool(platform::IWindow&)> run;  // true when accepted
  };
  const std::vector<Case> cases = {
      {"message", GTK_RESPONSE_OK,
       [](platform::IWindow& w) {
         w.ShowMessage("Sorry.");
         return false;
       }},
      {"question", GTK_RESPONSE_YES,
       [](platform::IWindow& w) { return w.AskYesNo("Replace it?"); }},
      {"chooser", GTK_RESPONSE_ACCEPT,
       [&dir](platform::IWindow& w) {
         std::string chosen;
         return w.ChooseFolder("Download folder", dir.Path(), chosen);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::IWindow> window = NewWindow();
    platform::IWindow* w = window.get();
    DialogAnswerer fallback(c.accept, 60);
    DialogAnswerer closer(0, 6, [w] { w->CancelDialogs(); });
    EXPECT_FALSE(c.run(*w));
    EXPECT_TRUE(closer.answered);
    EXPECT_FALSE(fallback.answered);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.run(*w));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(fallback.answered);
  }
}

// The launcher's own close (WM_CLOSE, posted by the termination signal's
// handler) arriving while the fatal start-up box is open: the box ends, the
// controller's error path returns and the window is gone.
TEST_F(GtkDialogsDisplay, CloseDuringTheFatalStartupBoxEndsIt) {
  CVantexorDlg dlg(NewWindow());
  DialogAnswerer fallback(GTK_RESPONSE_OK, 60);
  DialogAnswerer closer(0, 6, [&dlg] { dlg.PostClose(); });
  dlg.FatalStartupError(501);
  EXPECT_TRUE(closer.answered);
  EXPECT_FALSE(fallback.answered);
  EXPECT_TRUE(dlg.HasEnded());
  EXPECT_FALSE(dlg.Window().IsVisible());
}

}  // namespace
