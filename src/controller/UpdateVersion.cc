/*
 * Gates an update on the version note inside its file; a missing note refuses it just as an old
 * version does.
 */
#include "controller/UpdateVersion.h"

#include "platform/version_note.h"

std::string VersionText(const VersionNumbers& numbers) {
  return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
         std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
}

std::optional<std::string> UpdateVersionRefusal(const std::string& path,
                                                const VersionNumbers& running) {
  std::optional<platform::VersionNote> note = platform::ReadVersionNote(path);
  if (!note) return "update carries no version";
  if (note->numbers > running) return std::nullopt;
  return "update version " + VersionText(note->numbers) + " not above " + VersionText(running);
}
