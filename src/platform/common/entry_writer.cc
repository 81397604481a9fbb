#include "platform/entry_writer.h"

#include <algorithm>
#include <atomic>

#include "platform/common/entry_files.h"
#include "platform/files.h"

namespace platform {

namespace files = entry_files;

namespace {

void SetError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

std::string TrimTrailingSeparators(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
    trimmed.pop_back();
  }
  return trimmed;
}

std::atomic<int64_t> g_freeSpaceForTests{-1};

}  // namespace

bool EntryPathComponents(const std::string& name, std::vector<std::string>& components) {
  components.clear();
  size_t pos = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    pos = 2;  // drive part
  }
  std::string part;
  auto flush = [&]() {
    if (part == "..") return false;
    if (!part.empty() && part != ".") components.push_back(part);
    part.clear();
    return true;
  };
  for (; pos < name.size(); ++pos) {
    char c = name[pos];
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  return flush();
}

std::string EntryTargetKey(const std::vector<std::string>& components, size_t count) {
  std::string key;
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (i > 0) key += '/';
    key += components[i];
  }
  // ASCII folding is enough for the keys' one use, telling which entries
  // may meet; names beyond ASCII that differ only in case are still kept
  // apart by the file's lock.
  if (files::NamesIgnoreCase()) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

bool FreeSpaceAt(const std::string& path, uint64_t& bytes) {
  const int64_t stand_in = g_freeSpaceForTests.load();
  if (stand_in >= 0) {
    bytes = static_cast<uint64_t>(stand_in);
    return true;
  }
  std::string probe = TrimTrailingSeparators(path);
  if (probe.empty()) probe = ".";
  for (;;) {
    const int64_t available = FreeDiskBytes(probe);
    if (available >= 0) {
      bytes = static_cast<uint64_t>(available);
      return true;
    }
    if (!PathExists(probe) || !IsDirectory(probe)) {
      // A missing name (or a file where a folder should be) asks the
      // folder above it.
    } else {
      return false;
    }
    const size_t slash = probe.find_last_of("/\\");
    if (slash == std::string::npos) {
      if (probe == ".") return false;
      probe = ".";
    } else {
      probe = slash == 0 ? probe.substr(0, 1) : probe.substr(0, slash);
    }
    if (probe.size() == 2 && probe[1] == ':') probe += '/';
  }
}

void SetFreeSpaceForTests(std::optional<uint64_t> bytes) {
  g_freeSpaceForTests.store(bytes ? static_cast<int64_t>(*bytes) : -1);
}

// The open folders of the last target path, from the destination down, and
// the file being written.
struct EntryWriter::Impl {
  ~Impl() {
    if (file != kInvalidFile) CloseFile(file);
    Clear();
  }

  void Clear() {
    for (files::Folder folder : folders) files::CloseFolder(folder);
    folders.clear();
    names.clear();
    root.clear();
  }

  // The folder below `destination` named by the first `count` of `parts`,
  // creating missing folders when `create` is set; kNoFolder on failure,
  // with its cause in `failure`.
  files::Folder Descend(const std::string& destination, const std::vector<std::string>& parts,
                        size_t count, bool create, EntryOutcome& failure, std::string* error) {
    failure = EntryOutcome::kWriteFailed;
    std::string wanted = TrimTrailingSeparators(destination);
    if (wanted.empty()) {
      SetError(error, "no destination folder");
      return files::kNoFolder;
    }
    if (count > kMaxEntryDepth) {
      SetError(error, "path too deep");
      return files::kNoFolder;
    }
    for (size_t i = 0; i < count; ++i) {
      if (!files::NameIsPlain(parts[i])) {
        failure = EntryOutcome::kUnsafe;
        SetError(error, "name not allowed on this system");
        return files::kNoFolder;
      }
    }
    if (folders.empty() || wanted != root) {
      Clear();
      files::Folder top = files::OpenRoot(wanted, create, failure, error);
      if (top == files::kNoFolder) return top;
      root = wanted;
      folders.push_back(top);
    }
    size_t common = 0;
    while (common < names.size() && common < count && names[common] == parts[common]) ++common;
    while (names.size() > common) {
      files::CloseFolder(folders.back());
      folders.pop_back();
      names.pop_back();
    }
    for (size_t i = common; i < count; ++i) {
      files::Folder next = files::OpenChild(folders.back(), parts[i], create, failure, error);
      if (next == files::kNoFolder) return next;
      folders.push_back(next);
      names.push_back(parts[i]);
    }
    return folders.back();
  }

  // The folder that holds the file an entry named `name` goes to, when it
  // exists already; `parts` gets the name's components.
  files::Folder ExistingParent(const std::string& destination, const std::string& name,
                               std::vector<std::string>& parts) {
    if (!EntryPathComponents(name, parts) || parts.empty()) return files::kNoFolder;
    if (!files::NameIsPlain(parts.back())) return files::kNoFolder;
    EntryOutcome failure = EntryOutcome::kDone;
    return Descend(destination, parts, parts.size() - 1, false, failure, nullptr);
  }

  std::string root;
  std::vector<std::string> names;
  std::vector<files::Folder> folders;  // folders[0]: the destination; folders[i]: names[i - 1]
  // The file between BeginFile and EndFile, in the folder `fileFolder`.
  FileHandle file = kInvalidFile;
  files::Folder fileFolder = files::kNoFolder;
  std::string leaf;
  bool existed = false;
};

EntryWriter::EntryWriter() : m_impl(std::make_unique<Impl>()) {}
EntryWriter::~EntryWriter() = default;

void EntryWriter::Clear() {
  m_impl->Clear();
}

EntryOutcome EntryWriter::MakeFolder(const std::string& destination,
                                     const std::vector<std::string>& parts, uint32_t permissions,
                                     std::string* error) {
  EntryOutcome failure = EntryOutcome::kWriteFailed;
  files::Folder folder = m_impl->Descend(destination, parts, parts.size(), true, failure, error);
  if (folder == files::kNoFolder) return failure;
  if (!parts.empty()) files::SetFolderMode(folder, permissions);
  return EntryOutcome::kDone;
}

EntryOutcome EntryWriter::BeginFile(const std::string& destination,
                                    const std::vector<std::string>& parts, uint32_t permissions,
                                    std::string* error) {
  if (m_impl->file != kInvalidFile) {
    CloseFile(m_impl->file);  // a file never ended is left as a stop leaves it
    m_impl->file = kInvalidFile;
  }
  if (parts.empty()) {
    SetError(error, "empty name");
    return EntryOutcome::kDamaged;
  }
  EntryOutcome failure = EntryOutcome::kWriteFailed;
  files::Folder folder =
      m_impl->Descend(destination, parts, parts.size() - 1, true, failure, error);
  if (folder == files::kNoFolder) return failure;
  if (!files::NameIsPlain(parts.back())) {
    SetError(error, "name not allowed on this system");
    return EntryOutcome::kUnsafe;
  }
  bool existed = false;
  FileHandle file = files::TakeFile(folder, parts.back(), permissions, existed, failure, error);
  if (file == kInvalidFile) return failure;
  m_impl->file = file;
  m_impl->fileFolder = folder;
  m_impl->leaf = parts.back();
  m_impl->existed = existed;
  return EntryOutcome::kDone;
}

EntryOutcome EntryWriter::Write(const unsigned char* data, size_t length, std::string* error) {
  if (m_impl->file == kInvalidFile) {
    SetError(error, "no file taken");
    return EntryOutcome::kWriteFailed;
  }
  return files::WriteAll(m_impl->file, data, length, error);
}

EntryOutcome EntryWriter::EndFile(EntryOutcome outcome, uint32_t permissions, int64_t modified,
                                  std::string* error) {
  FileHandle file = m_impl->file;
  if (file == kInvalidFile) return outcome;
  m_impl->file = kInvalidFile;
  if (outcome == EntryOutcome::kDone) {
    // A file made here has its mode already.
    outcome = files::FinishFile(file, m_impl->existed ? permissions : files::kModeAsMade, modified,
                                error);
    file = kInvalidFile;  // closed, whatever the outcome
  }
  if (outcome == EntryOutcome::kStopped) {
    CloseFile(file);
  } else if (outcome != EntryOutcome::kDone) {
    // From the moment it was taken the file was the entry's: a failure
    // takes it away again, so no half-written file passes for the entry.
    files::DiscardFile(file, m_impl->fileFolder, m_impl->leaf);
  }
  return outcome;
}

bool EntryWriter::ClearReadOnlyTarget(const std::string& destination, const std::string& name) {
  std::vector<std::string> parts;
  files::Folder folder = m_impl->ExistingParent(destination, name, parts);
  return folder != files::kNoFolder && files::ClearReadOnly(folder, parts.back());
}

void EntryWriter::RemoveTarget(const std::string& destination, const std::string& name) {
  std::vector<std::string> parts;
  files::Folder folder = m_impl->ExistingParent(destination, name, parts);
  if (folder != files::kNoFolder) files::RemovePlainFile(folder, parts.back());
}

uint64_t EntryWriter::PlainFileBytesAt(const std::string& destination, const std::string& name) {
  std::vector<std::string> parts;
  files::Folder folder = m_impl->ExistingParent(destination, name, parts);
  if (folder == files::kNoFolder) return 0;
  const int64_t bytes = files::PlainFileBytes(folder, parts.back());
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

}  // namespace platform
