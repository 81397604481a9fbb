/*
 * Runs TLS 1.2 client connections over the platform's non-blocking sockets. TlsConnect drives the
 * handshake, has Verify judge the server's certificate and name, and only then hands out the
 * connection. TlsSend encrypts and sends at most one record a call; TlsRecv decrypts what has
 * arrived and hands it out in pieces of the caller's size. Bytes that arrive behind the handshake
 * stay in the connection's buffer for TlsRecv. Handshake failures are described in a TlsResult,
 * while later ones return -1 and leave a code in the thread's last socket error.
 */
#include "platform/tls.h"

// Winsock before the rest of the system's headers; the security interface
// is asked for by name.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <wincrypt.h>
#include <wininet.h>  // the certificate policy's check flags
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/system_error.h"
#include "platform/windows/wide.h"
#include "platform/windows/winsock.h"

// TLS on Schannel. The certificate is checked here, not by Schannel: the
// chain is built with the extra anchor file's certificates beside the
// system's, and an address is matched against the certificate's address
// entries, as the Linux form does.

namespace platform {

// The two flags tell the deleter which handles were really obtained, since a failed connect can
// stop between them. `plainAt` is the offset in `plain` of the next byte to hand out. Once
// `closed` is set it stays set, and TlsRecv reads no more from the socket.
class TlsConnection {
 public:
  SocketHandle socket = kInvalidSocket;
  CredHandle credentials{};
  CtxtHandle context{};
  bool haveCredentials = false;
  bool haveContext = false;
  SecPkgContext_StreamSizes sizes{};
  std::vector<char> incoming;  // received, not yet decrypted
  std::vector<char> plain;     // decrypted, not yet handed out
  size_t plainAt = 0;
  bool closed = false;
};

void TlsConnectionDeleter::operator()(TlsConnection* connection) const {
  if (connection == nullptr) return;
  // The context goes before the credentials it was made with. The socket is left open: it belongs
  // to the caller.
  if (connection->haveContext) DeleteSecurityContext(&connection->context);
  if (connection->haveCredentials) FreeCredentialsHandle(&connection->credentials);
  delete connection;
}

namespace {

using Clock = std::chrono::steady_clock;

// A record once begun is sent whole, also by a call that may not wait.
constexpr uint32_t kRecordMs = 10000;

// A deadline already past gives 0, which polls once, instead of a negative number turned into a
// huge unsigned wait.
uint32_t MsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<uint32_t>(left);
}

// On true, `ipv6` says which of the two address structures was filled, in network byte order.
bool IsAddressLiteral(const std::string& name, in6_addr* six, in_addr* four, bool* ipv6) {
  if (inet_pton(AF_INET, name.c_str(), four) == 1) {
    *ipv6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, name.c_str(), six) == 1) {
    *ipv6 = true;
    return true;
  }
  return false;
}

// A partial send moves the pointer on and tries again. The deadline matters only when the socket
// takes no more; as long as it accepts bytes, sending goes on.
bool SendAll(SocketHandle socket, const char* data, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    int64_t n = SendSocket(socket, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && !IsWouldBlock(LastSocketError())) return false;
    SocketWait wait = WaitWritable(socket, MsLeft(deadline));
    if (wait == SocketWait::kTimedOut) {
      windows::SetLastSocketError(kSocketTimedOut);
      return false;
    }
    if (wait != SocketWait::kReady) return false;
  }
  return true;
}

// Reads what the socket has into `into`: the byte count, 0 at the peer's
// close, -1 with the socket error set (would-block when `mayWait` is false
// and nothing is there, kSocketTimedOut after the deadline).
int64_t ReadMore(SocketHandle socket, std::vector<char>& into, bool mayWait,
                 Clock::time_point deadline) {
  char buffer[16384];
  for (;;) {
    // Receiving comes before waiting, so bytes that are already there are returned even when the
    // deadline has passed. They are added behind what `into` holds, which may be the start of an
    // unfinished record.
    int64_t n = RecvSocket(socket, buffer, sizeof buffer);
    if (n > 0) into.insert(into.end(), buffer, buffer + n);
    if (n >= 0) return n;
    if (!IsWouldBlock(LastSocketError()) || !mayWait) return -1;
    SocketWait wait = WaitReadable(socket, MsLeft(deadline));
    if (wait == SocketWait::kTimedOut) {
      windows::SetLastSocketError(kSocketTimedOut);
      return -1;
    }
    if (wait != SocketWait::kReady) return -1;
  }
}

struct StoreClose {
  // With flag 0 certificates still held elsewhere stay valid after the store is closed.
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

// The certificates of a PEM file in a store of their own; null when the file
// cannot be read or holds none.
Store LoadAnchors(const std::string& path) {
  HANDLE file = CreateFileW(windows::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  std::string text;
  char buffer[8192];
  DWORD n = 0;
  // Reading ends once 8 MiB are held, so that a wrongly named huge file does not fill the memory.
  // What was read by then is still searched.
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0 && text.size() < (8u << 20)) {
    text.append(buffer, n);
  }
  CloseHandle(file);
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) return nullptr;
  static const char kBegin[] = "-----BEGIN CERTIFICATE-----";
  static const char kEnd[] = "-----END CERTIFICATE-----";
  int added = 0;
  // `at` is moved past each block before it is decoded, so a block that fails is skipped and the
  // search goes on behind it. A begin mark without an end mark stops the search.
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    // sizeof counts the terminating zero, hence the minus one: `end` now lies just behind the
    // mark.
    end += sizeof kEnd - 1;
    std::string block = text.substr(at, end - at);
    at = end;
    DWORD size = 0;
    // The first call only asks for the decoded size, the second one fills the buffer.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++added;
    }
  }
  // An empty store becomes null, so TlsConnect refuses the file instead of going on without the
  // anchors it was asked to use.
  return added > 0 ? std::move(store) : nullptr;
}

// Whether the certificate lists the address among its alternative names.
bool NamesAddress(PCCERT_CONTEXT certificate, const void* address, size_t length) {
  PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension,
                        certificate->pCertInfo->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                           &size)) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // The raw bytes are compared, 4 for IPv4 and 16 for IPv6. The length test comes first, so
    // memcmp does not read past a shorter entry.
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == length &&
            std::memcmp(entry.IPAddress.pbData, address, length) == 0;
  }
  // The decoder allocated the whole structure as one block, because of CRYPT_DECODE_ALLOC_FLAG.
  LocalFree(names);
  return found;
}

// Which certificate of the chain is outside its validity period, and how.
TlsResult TimeFailure(PCCERT_CHAIN_CONTEXT chain) {
  // Goes from the server's certificate at index 0 up towards the root and reports the first one
  // out of date. A null time means now; a negative answer is before the period, a positive one
  // after it.
  for (DWORD i = 0; i < chain->rgpChain[0]->cElement; ++i) {
    LONG when =
        CertVerifyTimeValidity(nullptr, chain->rgpChain[0]->rgpElement[i]->pCertContext->pCertInfo);
    if (when < 0) return {TlsFailure::kNotYetValid, "certificate not yet valid"};
    if (when > 0) return {TlsFailure::kExpired, "certificate expired"};
  }
  // Reached when each certificate is valid by itself, as can happen when the policy only objected
  // to how the periods nest.
  return {TlsFailure::kExpired, "certificate expired"};
}

// Builds the chain, looks whether it ends at an anchor of the file, runs the system's TLS policy
// on it and last matches a literal address. Schannel was told to leave validation to the caller,
// so a finished handshake says nothing about who the server is until this returns an empty result.
TlsResult Verify(TlsConnection& connection, const std::string& serverName, HCERTSTORE anchors) {
  PCCERT_CONTEXT remote = nullptr;
  if (QueryContextAttributesW(&connection.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote) !=
          SEC_E_OK ||
      remote == nullptr) {
    return {TlsFailure::kBadCertificate, "certificate rejected: none sent"};
  }
  // This holder and the one for the chain free their contexts on each of the return paths below.
  std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)> held(
      remote, &CertFreeCertificateContext);
  // The server's own intermediates and the anchors, for the chain.
  Store pool(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  // Without the collection the chain is still built, from the system's stores alone.
  if (pool) {
    CertAddStoreToCollection(pool.get(), remote->hCertStore, 0, 0);
    if (anchors != nullptr) CertAddStoreToCollection(pool.get(), anchors, 0, 0);
  }
  // A writable array, because the usage list takes non-const pointers. The chain is asked for with
  // server authentication as its required use.
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {serverAuth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, remote, nullptr, pool.get(), &para, 0, nullptr, &chain)) {
    return {TlsFailure::kBadCertificate, "certificate rejected: no chain"};
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, decltype(&CertFreeCertificateChain)> heldChain(
      chain, &CertFreeCertificateChain);
  // A chain that ends at one of the file's anchors is trusted as the
  // system's own anchors are.
  bool anchoredByFile = false;
  if (anchors != nullptr && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // The last element is where the chain ended: the root if it is complete. Finding this very
    // certificate in the file's store makes it an anchor.
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT match = CertFindCertificateInStore(anchors, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, root, nullptr);
    if (match != nullptr) {
      anchoredByFile = true;
      CertFreeCertificateContext(match);
    }
  }
  in6_addr six{};
  in_addr four{};
  bool ipv6 = false;
  const bool literal = IsAddressLiteral(serverName, &six, &four, &ipv6);
  std::wstring name = windows::Wide(serverName);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
  extra.cbSize = sizeof extra;
  extra.dwAuthType = AUTHTYPE_SERVER;
  // The unknown-issuer error is waived only for a chain that ends in the file. For a literal
  // address the policy's name check is switched off, and NamesAddress takes its place below.
  extra.fdwChecks = (anchoredByFile ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0) |
                    (literal ? SECURITY_FLAG_IGNORE_CERT_CN_INVALID : 0);
  extra.pwszServerName = literal ? nullptr : name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = anchoredByFile ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
  policy.pvExtraPolicyPara = &extra;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value only says whether the check could be carried out; its verdict is in
  // status.dwError.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    return {TlsFailure::kBadCertificate, "certificate rejected: policy check failed"};
  }
  switch (static_cast<HRESULT>(status.dwError)) {
    case S_OK:
      break;
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
      return TimeFailure(chain);
    case CERT_E_CN_NO_MATCH:
      return {TlsFailure::kWrongName, "wrong name"};
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
      return {TlsFailure::kUnknownIssuer, "unknown issuer"};
    default:
      return {TlsFailure::kBadCertificate,
              "certificate rejected: " + SystemErrorText(static_cast<int>(status.dwError))};
  }
  // Has to stay for literals: the policy above passed them without any look at the name.
  if (literal &&
      !(ipv6 ? NamesAddress(remote, &six, sizeof six) : NamesAddress(remote, &four, sizeof four))) {
    return {TlsFailure::kWrongName, "wrong name"};
  }
  return {};
}

}  // namespace

// Needs a connected socket, or one whose connect is done waiting for. On failure the pointer is
// null and `result` says why; the socket stays the caller's either way. One deadline covers all
// the reads and sends of the handshake, not each of them anew.
TlsConnectionPtr TlsConnect(SocketHandle socket, const std::string& serverName,
                            const std::string& caFile, uint32_t timeoutMs, TlsResult& result) {
  result = {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Store anchors;
  if (!caFile.empty()) {
    // A CA file that was named but gives no certificate ends the attempt; there is no falling back
    // to the system's anchors.
    anchors = LoadAnchors(caFile);
    if (!anchors) {
      result = {TlsFailure::kHandshake, "cannot read CA file " + caFile};
      return nullptr;
    }
  }
  TlsConnectionPtr connection(new TlsConnection);
  connection->socket = socket;
  SCHANNEL_CRED settings{};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  // Leaves checking the server to Verify, and keeps Schannel from picking a client certificate by
  // itself.
  settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  if (AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                nullptr, &settings, nullptr, nullptr, &connection->credentials,
                                nullptr) != SEC_E_OK) {
    result = {TlsFailure::kHandshake, "no TLS session"};
    return nullptr;
  }
  // Set at once, so that the deleter frees the handle on the early returns below.
  connection->haveCredentials = true;

  in6_addr six{};
  in_addr four{};
  bool ipv6 = false;
  // The server name goes out (SNI) for names only, as on Linux.
  std::wstring target = windows::Wide(serverName);
  wchar_t* targetName = IsAddressLiteral(serverName, &six, &four, &ipv6) ? nullptr : target.data();
  const DWORD wanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                       ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                       ISC_REQ_MANUAL_CRED_VALIDATION;
  // The first round has neither context nor input: it creates the context and produces the opening
  // message. Later rounds feed it what the server sent.
  bool first = true;
  bool needRead = false;
  for (;;) {
    if (needRead) {
      int64_t n = ReadMore(socket, connection->incoming, true, deadline);
      if (n <= 0) {
        result = {TlsFailure::kHandshake, n < 0 && LastSocketError() == kSocketTimedOut
                                              ? "handshake timed out"
                                              : "handshake failed: connection closed"};
        return nullptr;
      }
    }
    // Schannel uses the second, empty buffer to report how many bytes at the end of the input it
    // did not use.
    SecBuffer in[2] = {{static_cast<unsigned long>(connection->incoming.size()), SECBUFFER_TOKEN,
                        connection->incoming.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    DWORD got = 0;
    SECURITY_STATUS status =
        InitializeSecurityContextW(&connection->credentials, first ? nullptr : &connection->context,
                                   targetName, wanted, 0, 0, first ? nullptr : &inDesc, 0,
                                   first ? &connection->context : nullptr, &outDesc, &got, nullptr);
    if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) {
      connection->haveContext = true;
    }
    // Sent whatever the status, since a failed step may still produce an alert for the server. A
    // failed send counts only while the handshake is going well; otherwise the status itself is
    // reported further down.
    if (out[0].cbBuffer > 0 && out[0].pvBuffer != nullptr) {
      bool sent =
          SendAll(socket, static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer, deadline);
      FreeContextBuffer(out[0].pvBuffer);
      if (!sent && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) {
        result = {TlsFailure::kHandshake, LastSocketError() == kSocketTimedOut
                                              ? "handshake timed out"
                                              : "handshake failed: connection closed"};
        return nullptr;
      }
    }
    // The message has not arrived whole. `incoming` is kept as it is, the next read adds to it,
    // and the same step is repeated with more bytes.
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      needRead = true;
      continue;
    }
    if (!first) {
      // The unused bytes are the last ones: of 3000 received with 500 extra, the first 2500 are
      // erased. After the final step the rest may already be application data, which TlsRecv then
      // decrypts.
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
        connection->incoming.erase(connection->incoming.begin(),
                                   connection->incoming.end() - in[1].cbBuffer);
      } else {
        connection->incoming.clear();
      }
    }
    first = false;
    if (status == SEC_E_OK) break;
    if (status == SEC_I_CONTINUE_NEEDED) {
      // Reads only when nothing is left over. Waiting while the next message already lies in the
      // buffer could last until the deadline.
      needRead = connection->incoming.empty();
      continue;
    }
    result = {TlsFailure::kHandshake,
              "handshake failed: " + SystemErrorText(static_cast<int>(status))};
    return nullptr;
  }
  // Comes before the connection is handed out, so no application data can go to a server that was
  // not accepted.
  result = Verify(*connection, serverName, anchors.get());
  if (result.failure != TlsFailure::kNone) return nullptr;
  // TlsSend needs these sizes to lay out its records.
  if (QueryContextAttributesW(&connection->context, SECPKG_ATTR_STREAM_SIZES, &connection->sizes) !=
      SEC_E_OK) {
    result = {TlsFailure::kHandshake, "handshake failed: no record sizes"};
    return nullptr;
  }
  return connection;
}

// Returns how many bytes of `data` were taken, which may be fewer than `length`. With a maximum
// message of 16384, a call with 40000 bytes returns 16384 and the caller comes back with the rest.
int64_t TlsSend(TlsConnection& connection, const void* data, size_t length, uint32_t timeoutMs) {
  if (length == 0) return 0;
  const SecPkgContext_StreamSizes& sizes = connection.sizes;
  size_t piece = std::min<size_t>(length, sizes.cbMaximumMessage);
  // Asked before encrypting, because an encrypted record has used up its sequence number and can't
  // be dropped or made again. Here the caller can still retry with nothing lost.
  if (timeoutMs == 0 && WaitWritable(connection.socket, 0) != SocketWait::kReady) {
    windows::SetLastSocketError(WSAEWOULDBLOCK);
    return -1;
  }
  // Header, data and trailer lie side by side, so the record is encrypted in place and sent as one
  // run of bytes.
  std::vector<char> record(sizes.cbHeader + piece + sizes.cbTrailer);
  std::memcpy(record.data() + sizes.cbHeader, data, piece);
  SecBuffer buffers[4] = {
      {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
      {static_cast<unsigned long>(piece), SECBUFFER_DATA, record.data() + sizes.cbHeader},
      {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + piece},
      {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
  if (EncryptMessage(&connection.context, 0, &desc, 0) != SEC_E_OK) {
    windows::SetLastSocketError(WSAECONNABORTED);
    return -1;
  }
  // Added up from the buffers after encryption, because the trailer may come out shorter than the
  // room kept for it.
  size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : kRecordMs);
  // After a failure here part of the record may already be out, so the connection can't be used
  // for further sends.
  if (!SendAll(connection.socket, record.data(), total, deadline)) return -1;
  return static_cast<int64_t>(piece);
}

int64_t TlsRecv(TlsConnection& connection, void* buffer, size_t length, uint32_t timeoutMs) {
  if (length == 0) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Decrypted bytes go first, even before the test for `closed`, so that data received ahead of
    // a close is still delivered.
    if (connection.plainAt < connection.plain.size()) {
      size_t n = std::min(length, connection.plain.size() - connection.plainAt);
      std::memcpy(buffer, connection.plain.data() + connection.plainAt, n);
      connection.plainAt += n;
      if (connection.plainAt == connection.plain.size()) {
        connection.plain.clear();
        connection.plainAt = 0;
      }
      return static_cast<int64_t>(n);
    }
    if (connection.closed) return 0;
    // Tried before reading: one receive can bring several records, and waiting on the socket would
    // ignore those already here.
    if (!connection.incoming.empty()) {
      SecBuffer buffers[4] = {{static_cast<unsigned long>(connection.incoming.size()),
                               SECBUFFER_DATA, connection.incoming.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      SECURITY_STATUS status = DecryptMessage(&connection.context, &desc, 0, nullptr);
      if (status == SEC_E_OK) {
        std::vector<char> extra;
        // Decryption works in place, so these buffers point into `incoming`. Both the data and the
        // extra bytes must be copied out before the swap below replaces it.
        for (SecBuffer& b : buffers) {
          if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
            const char* at = static_cast<const char*>(b.pvBuffer);
            connection.plain.insert(connection.plain.end(), at, at + b.cbBuffer);
          } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
            const char* at = static_cast<const char*>(b.pvBuffer);
            extra.assign(at, at + b.cbBuffer);
          }
        }
        connection.incoming.swap(extra);
        // A record can carry no data at all. Looping instead of returning keeps that from looking
        // like a close, which is what 0 means to the caller.
        continue;
      }
      if (status == SEC_I_CONTEXT_EXPIRED) {
        connection.closed = true;  // the peer's close_notify
        return 0;
      }
      // An incomplete record falls through to the read below, with `incoming` kept. Any other
      // status ends in an error.
      if (status != SEC_E_INCOMPLETE_MESSAGE) {
        windows::SetLastSocketError(WSAECONNABORTED);
        return -1;
      }
    }
    // With a timeout of 0 this doesn't wait, and -1 comes with the would-block code. Otherwise the
    // single deadline set at the start holds for all rounds of the loop.
    int64_t n = ReadMore(connection.socket, connection.incoming, timeoutMs > 0, deadline);
    if (n < 0) return -1;
    if (n == 0) {
      connection.closed = true;  // end of stream
      return 0;
    }
  }
}

}  // namespace platform
