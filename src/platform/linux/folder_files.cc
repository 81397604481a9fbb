/*
 * Lists a folder, matches names against patterns, tells whether two paths are one folder, and
 * moves named files between folders. MoveFilesInto takes bare names such as ListFolder yields and
 * passes each accepted one to MoveOne, which does the work on a second thread while the calling
 * thread runs the default main context. Event handlers can therefore run before MoveFilesInto
 * returns. Failures come back as false or as a lower count, without a reason.
 */
#include "platform/folder_files.h"

#include <dirent.h>
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace platform {

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Some file systems leave the type unknown, and a link reports itself, not its target; stat
    // settles both. A dangling link fails stat and is listed as a non-directory.
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      isDirectory = ::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({name, isDirectory});
  }
  ::closedir(dir);
  return true;
}

namespace {

// ASCII letters only, whatever the process's locale.
std::string LowerAscii(const std::string& text) {
  gchar* lower = g_ascii_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

// The file travels on a thread of its own (a copy when the folders are on
// different file systems can take a while); meanwhile the user-interface
// loop keeps turning, as under the platform's modal file operations.
bool MoveOne(const std::string& from, const std::string& to, bool replace) {
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread mover([&] {
    GFile* source = g_file_new_for_path(from.c_str());
    GFile* destination = g_file_new_for_path(to.c_str());
    GFileCopyFlags flags = static_cast<GFileCopyFlags>(
        G_FILE_COPY_NOFOLLOW_SYMLINKS | (replace ? G_FILE_COPY_OVERWRITE : G_FILE_COPY_NONE));
    GError* error = nullptr;
    ok = g_file_move(source, destination, flags, nullptr, nullptr, nullptr, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
    g_object_unref(source);
    g_object_unref(destination);
    // Release pairs with the acquire in the waiting loop. The wakeup must follow the store: the
    // loop blocks without events and would otherwise sleep on after the move has ended.
    done.store(true, std::memory_order_release);
    g_main_context_wakeup(nullptr);
  });
  while (!done.load(std::memory_order_acquire)) g_main_context_iteration(nullptr, TRUE);
  mover.join();
  return ok;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return g_pattern_match_simple(LowerAscii(pattern).c_str(), LowerAscii(name).c_str()) != FALSE;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode decide, so different spellings or a link to the folder still match.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int MoveFilesInto(const std::string& fromFolder, const std::vector<std::string>& names,
                  const std::string& toFolder,
                  const std::function<bool(const std::string& name)>& confirmReplace) {
  int moved = 0;
  for (const std::string& name : names) {
    // Names come from a listing: nothing may lead outside the two folders.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      continue;
    std::string to = toFolder + "/" + name;
    struct stat st;
    // lstat also sees a dangling link as an occupied name. If a file appears after this check, the
    // move runs without the overwrite flag and fails instead of replacing it unasked.
    bool exists = ::lstat(to.c_str(), &st) == 0;
    if (exists && !confirmReplace(name)) continue;
    if (MoveOne(fromFolder + "/" + name, to, exists)) ++moved;
  }
  return moved;
}

}  // namespace platform
