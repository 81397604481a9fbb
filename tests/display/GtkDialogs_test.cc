// The launcher window's modal dialogs: they block until answered, are
// modal and owned by the window, and give back what the user chose. The
// test answers them as a user would, from inside their nested loop.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "platform/window.h"
#include "support/TempDir.h"

namespace {

// Answers the first dialog that shows with `response`, noting what it showed.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(int response) : m_response(response) {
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
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && !self->answered; item = item->next) {
      GtkWidget* widget = GTK_WIDGET(item->data);
      if (!gtk_widget_get_visible(widget)) continue;
      bool message = GTK_IS_MESSAGE_DIALOG(widget);
      bool chooser = GTK_IS_FILE_CHOOSER_DIALOG(widget);
      if (!message && !chooser) continue;
      // Give the dialog time to show its folder, as a user would.
      if (++self->m_ticks < 6) break;
      if (message) {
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
      gtk_dialog_response(GTK_DIALOG(widget), self->m_response);
    }
    g_list_free(windows);
    if (!self->answered) return G_SOURCE_CONTINUE;
    self->m_source = 0;
    return G_SOURCE_REMOVE;
  }

  int m_response;
  int m_ticks = 0;
  guint m_source = 0;
};

class GtkDialogsDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The chooser keeps its own settings; without a session bus they stay
    // in memory instead of warning.
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    if (!platform::InitWindowSystem()) GTEST_SKIP() << "no display";
    m_window = platform::CreateGtkWindow();
    ASSERT_TRUE(m_window);
    m_window->SetTitle("Vantexor");
    m_window->Resize(300, 200);
    m_window->Show();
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

}  // namespace
