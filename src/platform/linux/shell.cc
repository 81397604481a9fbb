// Desktop services over GLib and GIO: word splitting by g_shell_parse_argv,
// posix_spawnp for the start (the exec error comes back as its result), a
// GLib child watch to reap the process, GKeyFile for desktop entries.

#include "platform/shell.h"

#include <gio/gio.h>
#include <glib.h>
#include <spawn.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

extern char** environ;

namespace platform::shell {
namespace {

// One argument of an Exec line: always in double quotes, with the four
// characters that stay special inside them escaped, and "%" doubled so that
// it is no field code. The key file's own string escaping comes on top.
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void ReapChild(GPid pid, gint /*status*/, gpointer /*data*/) {
  g_spawn_close_pid(pid);
}

}  // namespace

int StartProcess(const std::string& commandLine, int* processId) {
  *processId = 0;
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(commandLine.c_str(), &argc, &argv, nullptr)) return EINVAL;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Handles are not inherited: whatever the launcher has open stays its own.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  g_strfreev(argv);
  if (rc != 0) return rc;
  *processId = pid;
  g_child_watch_add(pid, ReapChild, nullptr);
  return 0;
}

bool WriteDesktopEntry(const std::string& path, const std::string& name, const std::string& target,
                       const std::string& folder, const std::string& icon,
                       const std::string& comment) {
  if (path.empty()) return false;
  GKeyFile* file = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE,
                        G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, name.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        QuoteExecArgument(target).c_str());
  if (!folder.empty())
    g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_PATH, folder.c_str());
  if (!icon.empty()) g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_ICON, icon.c_str());
  if (!comment.empty())
    g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_COMMENT, comment.c_str());
  // Written to a temporary file and renamed over `path`.
  bool saved = g_key_file_save_to_file(file, path.c_str(), nullptr);
  g_key_file_free(file);
  return saved;
}

std::string ApplicationsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/applications";
  std::string base = platform::HomeFolder();
  if (base.empty()) return {};
  return base + "/.local/share/applications";
}

bool OpenWithDefaultHandler(const std::string& address) {
  std::string uri = address;
  if (g_uri_peek_scheme(address.c_str()) == nullptr) {
    if (address.empty() || address[0] != '/') return false;
    gchar* fileUri = g_filename_to_uri(address.c_str(), nullptr, nullptr);
    if (!fileUri) return false;
    uri = fileUri;
    g_free(fileUri);
  }
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

}  // namespace platform::shell
