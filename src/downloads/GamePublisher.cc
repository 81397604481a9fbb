/*
 * Turns a folder of files into an XML document. PublishGame checks the options, lists and sorts
 * the folder, and gathers one Entry per file with its digests and, if asked, a signature written
 * to disk. Once their order is settled, the entries become GameEntry values, which GameDocument
 * writes out as text. A failure stops the run with error set; signatures written up to then stay
 * in the folder, and the result has no document.
 */
#include "downloads/GamePublisher.h"

#include <algorithm>
#include <cinttypes>

#include "base/Text.h"
#include "downloads/BlockSignature.h"
#include "downloads/FileDigest.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/socket.h"

namespace {

// What PublishGame knows of a file before the order is settled. The name is still unescaped, and
// signature only records that one was written; its URL is made from the name later.
struct Entry {
  std::string name;
  uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool execute = false;
  bool signature = false;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The digest the launcher compares with "md5". The empty file, which the
// sampled digest refuses, gets the MD5 of no bytes.
bool SampledDigest(const std::string& path, std::string& digest, uint64_t& size) {
  int code = FileDigest(path, digest, size);
  if (code == kDigestOk) return true;
  // A file that cannot be opened may leave the caller's size at 0 too, so the code is tested along
  // with it.
  if (code != kDigestWholeFailed || size != 0) return false;
  platform::Md5 md5;
  uint8_t value[16] = {};
  if (!md5.Final(value)) return false;
  digest.clear();
  for (uint8_t byte : value) digest += Format("%02X", byte);
  return true;
}

// Written under a temporary name first: a reader never sees half a file.
bool WriteSignature(const std::string& path, std::string& error) {
  std::string bytes;
  if (!MakeBlockSignature(path, bytes)) {
    error = "cannot read " + path;
    return false;
  }
  std::string target = path + kSignatureExtension;
  std::string temporary = target + ".part";
  platform::FileHandle file =
      platform::OpenFile(temporary, false, true, platform::Disposition::kCreateAlways);
  if (file == platform::kInvalidFile) {
    error = "cannot write " + target;
    return false;
  }
  // A short write counts as a failure.
  bool written =
      platform::WriteFile(file, bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size());
  platform::CloseFile(file);
  // After a failed write the rename is not tried, so a signature already at target stays as it
  // was; the temporary file is removed in either case.
  if (!written || !platform::RenameFile(temporary, target)) {
    platform::RemoveFile(temporary);
    error = "cannot write " + target;
    return false;
  }
  return true;
}

}  // namespace

// Optional attributes are left out when empty, not written as empty text. Digests and the names in
// extra go in unescaped, so they must be text that needs no escaping.
std::string GameDocument(const GameRoot& root, const std::vector<GameEntry>& entries) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  doc += Format("<config result=\"0\" id=\"%u\" session=\"%u\" status=\"%s\"", root.gameId,
                root.workers, root.available ? "Y" : "N");
  for (const auto& [name, value] : root.extra)
    doc += " " + name + "=\"" + XmlAttributeText(value) + "\"";
  doc += ">\n  <files host=\"" + XmlAttributeText(root.host) + "\"";
  if (!root.ip.empty()) doc += " ip=\"" + XmlAttributeText(root.ip) + "\"";
  doc += ">\n";
  for (const auto& entry : entries) {
    doc += "    <file url=\"" + XmlAttributeText(entry.url) + "\"" +
           Format(" length=\"%" PRIu64 "\"", entry.size) + " md5=\"" + entry.md5 + "\"";
    if (!entry.sha256.empty()) doc += " sha256=\"" + entry.sha256 + "\"";
    if (entry.execute) doc += " execute=\"true\"";
    if (!entry.signature.empty()) doc += " signature=\"" + XmlAttributeText(entry.signature) + "\"";
    doc += "/>\n";
  }
  return doc + "  </files>\n</config>\n";
}

std::string EscapeUrlSegment(const std::string& name) {
  // The launcher escapes in its request what a request target may not hold
  // (blanks, "#", quotes, bytes past ASCII), and names its copy after the
  // segment as written: so a name stays as it is but for the bytes the
  // server would decode or read as the query's start.
  std::string out;
  // Read as unsigned, because bytes past ASCII would be negative in a signed char, fail the 0x20
  // test and be escaped. As an example, "50%?.bin" becomes "50%25%3F.bin".
  for (unsigned char c : name) {
    bool plain = c >= 0x20 && c != 0x7F && c != '%' && c != '?';
    out += plain ? std::string(1, static_cast<char>(c)) : Format("%%%02X", c);
  }
  return out;
}

bool PublishGame(const PublishOptions& options, PublishResult& result, std::string& error) {
  result = PublishResult{};
  if (options.host.empty() || options.host.back() != '/') {
    error = "the host must end with \"/\" (every file's URL is the host followed by its name)";
    return false;
  }
  // Parsed only as a check; the document carries the text of options.ip.
  uint32_t address = 0;
  if (!options.ip.empty() && !platform::ParseIpv4(options.ip, address)) {
    error = "not a dotted IPv4 address: " + options.ip;
    return false;
  }
  std::vector<platform::FolderEntry> listing;
  if (!platform::ListFolder(options.folder, listing)) {
    error = "cannot read the folder " + options.folder;
    return false;
  }
  // Fixes the document order whatever order the listing came in. The comparison is by bytes, so
  // "B.dat" comes before "a.dat".
  std::sort(listing.begin(), listing.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<Entry> entries;
  for (const auto& item : listing) {
    std::string path = options.folder + "/" + item.name;
    // The listing was taken before this run writes any signature, so these come from earlier runs.
    // Without the skip they would be published as game files and signed in turn.
    if (EndsWith(item.name, kSignatureExtension) ||
        EndsWith(item.name, std::string(kSignatureExtension) + ".part"))
      continue;  // our own signatures
    if (item.isDirectory || platform::IsDirectory(path)) {
      result.notes.push_back("skipped the folder " + item.name +
                             " (only the top level's files are published)");
      continue;
    }
    if (!platform::IsRegularFile(path)) {
      result.notes.push_back("skipped " + item.name + " (not a regular file)");
      continue;
    }
    Entry entry;
    entry.name = item.name;
    // One file that cannot be read fails the whole run. The callback never asks to stop, so false
    // from FileSha256 means a real failure.
    if (!SampledDigest(path, entry.md5, entry.size) ||
        !FileSha256(path, entry.sha256, [] { return true; })) {
      error = "cannot read " + path;
      return false;
    }
    entry.execute = platform::IsOwnerExecutable(path);
    if (options.signatures && entry.size != 0) {
      if (!WriteSignature(path, error)) return false;
      entry.signature = true;
    }
    entries.push_back(std::move(entry));
  }
  auto firstFull =
      std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.size != 0; });
  // An empty list ends here too, so firstFull can be dereferenced below.
  if (firstFull == entries.end()) {
    error = "no file with content in " + options.folder + " (a game needs at least one)";
    return false;
  }
  // The launcher refuses a document whose sizes add up to 0 after its first
  // entry: empty files that sort first follow the first file with content.
  if (firstFull != entries.begin()) {
    // The note is made before the rotation, after which firstFull points at the last of the moved
    // empty files.
    result.notes.push_back("the empty files before " + firstFull->name +
                           " follow it in the document");
    // Only the front part moves: a, b (both empty), c, d becomes c, a, b, d, so the rest keep
    // their name order.
    std::rotate(entries.begin(), firstFull, firstFull + 1);
  }

  // Filled by position, as is each GameEntry below: swapping members of the same type in either
  // struct would still compile but mix up the values.
  GameRoot root{options.gameId, options.workers, options.available, options.host, options.ip, {}};
  std::vector<GameEntry> document;
  for (const auto& entry : entries) {
    std::string url = EscapeUrlSegment(entry.name);
    document.push_back({url, entry.size, entry.md5, entry.sha256, entry.execute,
                        entry.signature ? url + kSignatureExtension : ""});
    result.files.push_back(entry.name);
  }
  result.document = GameDocument(root, document);
  return true;
}
