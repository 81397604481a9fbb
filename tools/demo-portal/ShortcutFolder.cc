#include "ShortcutFolder.h"

#include <glib.h>

#include "platform/shell.h"

std::string ShortcutFolder() {
  // A desktop folder that is the home folder itself means the user has none.
  const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (desktop != nullptr && g_file_test(desktop, G_FILE_TEST_IS_DIR) &&
      std::string(desktop) != g_get_home_dir()) {
    return desktop;
  }
  std::string menu = platform::shell::ApplicationsFolder();
  if (menu.empty() || g_mkdir_with_parents(menu.c_str(), 0755) != 0) return {};
  return menu;
}
