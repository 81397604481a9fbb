#pragma once
// Writes the game information document of a folder of game files: every
// regular file at the folder's top level becomes one entry, in name order,
// with its escaped name as "url", its "length", its sampled digest as
// "md5" (FileDigest), its "sha256", "execute" for a file its owner may run,
// and, when asked, the name of a block signature written beside the file
// (BlockSignature.h). vantexor-publish prints the document; the demo portal
// publishes its games with it. Any thread; it only reads the folder (and
// writes the signatures).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PublishOptions {
  std::string host;    // the files host as the launcher reads it, ending with "/"
  std::string folder;  // the game's files
  uint32_t gameId = 0;
  uint32_t workers = 4;     // "session"
  bool available = true;    // "status" Y or N
  std::string ip;           // dotted IPv4 text, or empty
  bool signatures = false;  // write "<name>.vxsig" beside each file
};

struct PublishResult {
  std::string document;
  // What was left out or moved, one line each, for standard error.
  std::vector<std::string> notes;
  // The entries' file names, in document order.
  std::vector<std::string> files;
};

// One entry of a document and its root, as written (the texts verbatim,
// XML-escaped on the way out).
struct GameEntry {
  std::string url;  // appended to the host
  uint64_t size = 0;
  std::string md5;
  std::string sha256;  // empty: none
  bool execute = false;
  std::string signature;  // appended to the host; empty: none
};
struct GameRoot {
  uint32_t gameId = 0;
  uint32_t workers = 4;
  bool available = true;
  std::string host;
  std::string ip;  // empty: none
  // Further attributes of the root, after the four it must have.
  std::vector<std::pair<std::string, std::string>> extra;
};
std::string GameDocument(const GameRoot& root, const std::vector<GameEntry>& entries);

// False with a one-line `error` when the folder cannot be published.
bool PublishGame(const PublishOptions& options, PublishResult& result, std::string& error);

// A file name as the document's URL segment: "%", "?" and control bytes
// become %XX (upper-case hex); every other byte stays.
std::string EscapeUrlSegment(const std::string& name);
