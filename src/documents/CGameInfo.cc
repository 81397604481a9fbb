#include "documents/CGameInfo.h"

#include <cstring>
#include <set>
#include <string_view>

#include "base/WorkerLimit.h"
#include "documents/CBXmlDocument.h"
#include "documents/PlainNumbers.h"
#include "http/HttpUrl.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace {

// A "length" the download can take: decimal digits only (blanks around them
// allowed), within 64 bits. A plain conversion would make "-5" or "abc" a
// size that fails only later, with a stray empty file.
bool ReadLength(const char* text, uint64_t& value) {
  std::string_view s(text);
  size_t begin = s.find_first_not_of(" \t\r\n");
  size_t end = s.find_last_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return false;
  s = s.substr(begin, end - begin + 1);
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (value > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

bool IsHex64(const char* text) {
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    char c = text[n];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return n == 64;
}

// The name a file takes in the download folder: the URL's last segment.
std::string FolderName(const std::string& url) {
  return url.substr(url.rfind('/') + 1);
}

}  // namespace

void CGameInfo::Clear() {
  m_files.clear();
  m_nId = 0;
  m_nWorkers = 0;
  m_bNotAvailable = 0;
  m_dwAddress = 0;
  m_nError = kGameInfoCleared;
  m_nResult = 0;
  m_nTotalSize = 0;
  m_bAddressGiven = 0;
  m_strHost.clear();
  m_strLookupName.clear();
}

bool CGameInfo::Read(const char* text, const Resolver& resolve, const Pause& pause) {
  Clear();
  m_nError = ReadDocument(text, &resolve, pause);
  return m_nError == kGameInfoOk;
}

bool CGameInfo::ReadWithoutLookup(const char* text) {
  Clear();
  m_nError = ReadDocument(text, nullptr, {});
  return m_nError == kGameInfoOk;
}

// `resolve` null: the look-up is left to the caller.
uint32_t CGameInfo::ReadDocument(const char* text, const Resolver* resolve, const Pause& pause) {
  CBXmlDocument doc;
  if (text == nullptr || !doc.LoadUtf8(text)) return kGameInfoBadDocument;
  const CBXmlNode* root = doc.Root();
  if (root == nullptr) return kGameInfoNoRoot;
  if (std::strcmp(root->Name(), "config") != 0) return kGameInfoBadDocument;

  const char* result = root->GetAttributeValue("result");
  if (result == nullptr) return kGameInfoNoResult;
  m_nResult = PlainDecimal(result);
  if (m_nResult != 0) return kGameInfoResultNotZero;
  const char* id = root->GetAttributeValue("id");
  if (id == nullptr) return kGameInfoNoId;
  m_nId = static_cast<uint32_t>(PlainDecimal(id));
  const char* session = root->GetAttributeValue("session");
  if (session == nullptr) return kGameInfoNoSession;
  // Taken as an unsigned number: negative values are above 32 too.
  uint32_t workers = static_cast<uint32_t>(PlainDecimal(session));
  m_nWorkers = ClampWorkers(workers);
  const char* status = root->GetAttributeValue("status");
  if (status == nullptr) return kGameInfoNoStatus;
  if (status[0] != 'Y') {
    m_bNotAvailable = 1;
    return kGameInfoOk;
  }

  const CBXmlNode* files = root->GetChild("files");
  if (files == nullptr) return kGameInfoNoFiles;
  const char* host = files->GetAttributeValue("host");
  if (host == nullptr) return kGameInfoNoHost;
  m_strHost = host;

  // An "ip" that is not dotted IPv4 text counts as absent, so the address is
  // never the all-ones value a lenient conversion would give.
  if (const char* ip = files->GetAttributeValue("ip")) {
    uint32_t address = 0;
    if (platform::ParseIpv4(ip, address)) m_dwAddress = address;
  }
  m_bAddressGiven = m_dwAddress != 0 ? 1 : 0;
  if (m_dwAddress == 0) {
    // "host" may carry a scheme and ":port" and begins every file URL:
    // only the name is looked up ("[::1]:8080" looks up "::1").
    std::string name;
    uint16_t port = 0;
    if (!SplitHostPort(HostPartOf(host), kHttpPort, name, port)) name.clear();
    m_strLookupName = name;
    // Dotted text needs no look-up, whoever would make it.
    uint32_t literal = 0;
    if (resolve == nullptr && platform::ParseIpv4(name, literal)) m_dwAddress = literal;
    for (int attempt = 0; resolve != nullptr && attempt < kResolveTries && m_dwAddress == 0;
         ++attempt) {
      m_dwAddress = *resolve ? (*resolve)(name) : 0;
      if (m_dwAddress == 0) {
        if (pause)
          pause(kResolvePauseMs);
        else
          platform::SleepMs(kResolvePauseMs);
      }
    }
    if (m_dwAddress == 0 && resolve != nullptr) return kGameInfoUnresolved;
  }

  std::set<std::string> names;
  for (size_t i = 0; i < files->GetChildCount(); ++i) {
    const CBXmlNode* element = files->GetChild(i);
    const char* url = element->GetAttributeValue("url");
    if (url == nullptr) return kGameInfoNoUrl;
    const char* md5 = element->GetAttributeValue("md5");
    if (md5 == nullptr) return kGameInfoNoMd5;
    const char* length = element->GetAttributeValue("length");
    if (length == nullptr) return kGameInfoNoLength;
    auto file = std::make_unique<CGameFile>();
    file->m_strUrl = std::string(host) + url;
    file->m_strDigest = md5;
    if (!ReadLength(length, file->m_nSize)) return kGameInfoBadLength;
    if (file->m_nSize > static_cast<uint64_t>(INT64_MAX) - m_nTotalSize) return kGameInfoBadLength;
    m_nTotalSize += file->m_nSize;
    if (m_nTotalSize == 0) return kGameInfoZeroTotal;
    const char* execute = element->GetAttributeValue("execute");
    file->m_bExecute = (execute != nullptr && std::strcmp(execute, "true") == 0) ? 1 : 0;
    if (const char* sha256 = element->GetAttributeValue("sha256")) {
      if (!IsHex64(sha256)) return kGameInfoBadSha256;
      file->m_strSha256 = sha256;
    }
    if (const char* signature = element->GetAttributeValue("signature")) {
      if (signature[0] != '\0') file->m_strSignatureUrl = std::string(host) + signature;
    }
    // Two files of one name would overwrite each other, and the game would
    // be reported complete without one of them.
    if (!names.insert(FolderName(file->m_strUrl)).second) return kGameInfoSameFinalName;
    m_files.push_back(std::move(file));
  }
  if (m_files.empty()) return kGameInfoNoFileElements;
  return kGameInfoOk;
}
