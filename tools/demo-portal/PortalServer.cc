/*
 * Plays a game portal on the loopback address, over HTTP or HTTPS, for a launcher to start up
 * against. The constructor prepares the skin and the launcher's bytes; Listen then signs the
 * update and opens the port, which the URLs built later need. Requests enter at OnRequest, are
 * sent on by path in Handle and are noted afterwards. Short answers go out whole through Respond,
 * files through ServeFile, whose Transfer object feeds the body piece by piece. Requests also
 * change shared state that later answers depend on: stage counters, game versions, the rate limit
 * and the queued page commands.
 */
#include "PortalServer.h"

#include <glib/gstdio.h>

#include "Loopback.h"
#include "ShortcutFolder.h"
#include "TestCertificates.h"
#include "UpdateSigning.h"
#include "base/Text.h"
#include "downloads/BlockSignature.h"
#include "downloads/GamePublisher.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The largest piece a Transfer puts into a response body at once, which bounds the buffer each
// running download needs.
constexpr size_t kChunk = 64 * 1024;

// The leading space lets the result follow directly after an element name or another attribute.
std::string Box(const SkinBox& b) {
  return " x=\"" + std::to_string(b.x) + "\" y=\"" + std::to_string(b.y) + "\" cx=\"" +
         std::to_string(b.cx) + "\" cy=\"" + std::to_string(b.cy) + "\"";
}

// --body-framing, for every answer; set once at start.
SoupEncoding g_bodyEncoding = SOUP_ENCODING_CONTENT_LENGTH;

// The framing of an answer whose body has `length` bytes.
void SetFraming(SoupServerMessage* msg, goffset length) {
  // The length matters only for Content-Length framing. With chunked framing, or framing by
  // closing the connection, the end is marked by completing the body, so callers have to do that
  // themselves.
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  if (g_bodyEncoding == SOUP_ENCODING_CONTENT_LENGTH) {
    soup_message_headers_set_content_length(headers, length);
  } else {
    soup_message_headers_set_encoding(headers, g_bodyEncoding);
  }
}

// Sends a whole body held in memory. The body is copied, so a caller may pass a temporary string.
// Headers such as cookies are set separately and are left as they are.
void Respond(SoupServerMessage* msg, guint status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
  if (g_bodyEncoding != SOUP_ENCODING_CONTENT_LENGTH) {
    // The 0 is a filler: SetFraming does not look at the length in this branch.
    SetFraming(msg, 0);
    // A body without length ends only when it is said to be complete.
    soup_message_body_complete(soup_server_message_get_response_body(msg));
  }
}

// Leaves out untouched when the file cannot be opened, so callers must look at the result before
// using the text.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// kWhole stands for a header that is ignored and leads to a normal 200; kSingle leads to 206 and
// kUnsatisfiable to 416.
enum class RangeKind { kWhole, kSingle, kUnsatisfiable };

// One "bytes=" range: "a-b", "a-" or "-n", clamped to the file.
RangeKind ParseRange(const std::string& header, uint64_t size, uint64_t& start, uint64_t& end) {
  // Start and end are written only for kSingle, with end exclusive. In every other case the
  // caller's values stay, which is why ServeFile sets them to the whole file first. With a size of
  // 1000, "bytes=0-99" gives 0 and 100, "bytes=-200" gives 800 and 1000, and "bytes=1000-" is
  // unsatisfiable.
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return RangeKind::kWhole;
  std::string ranges = header.substr(prefix.size());
  size_t dash = ranges.find('-');
  if (dash == std::string::npos || ranges.find(',') != std::string::npos) return RangeKind::kWhole;
  std::string first = ranges.substr(0, dash), last = ranges.substr(dash + 1);
  // At most 18 digits are accepted, so std::stoull cannot throw and adding 1 to the result cannot
  // overflow. A longer number makes the whole header count as malformed.
  auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() < 19;
  };
  // Suffix form: the last n bytes. An n larger than the file is cut to its size, so "bytes=-5000"
  // on 1000 bytes gives the whole file, still as a single range.
  if (first.empty()) {
    if (!digits(last)) return RangeKind::kWhole;
    uint64_t n = std::stoull(last);
    // No byte can be named by a suffix of zero length or in an empty file. Refusing both here
    // keeps start below end for each kSingle result.
    if (n == 0 || size == 0) return RangeKind::kUnsatisfiable;
    start = size - std::min<uint64_t>(n, size);
    end = size;
    return RangeKind::kSingle;
  }
  if (!digits(first) || (!last.empty() && !digits(last))) return RangeKind::kWhole;
  uint64_t from = std::stoull(first);
  if (!last.empty() && std::stoull(last) < from) return RangeKind::kWhole;  // "5-2" is no range
  if (from >= size) return RangeKind::kUnsatisfiable;
  start = from;
  // The header's last position is inclusive, hence the 1 added. A last position past the end is
  // cut to the size: "bytes=900-5000" of 1000 bytes gives 900 and 1000.
  end = last.empty() ? size : std::min<uint64_t>(size, std::stoull(last) + 1);
  return RangeKind::kSingle;
}

// Line breaks and tabs as %0D, %0A and %09, so that a text fits on one line.
std::string EscapeLine(const std::string& text) {
  // Works byte by byte, so UTF-8 text passes through unchanged; "a", CR, LF, "b" becomes
  // "a%0D%0Ab". Used for the listings that hold one entry a line.
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else if (c == '\t')
      out += "%09";
    else
      out += c;
  }
  return out;
}

// Four random 32-bit numbers, each padded to eight upper-case hex digits, give 32 characters. The
// buffer of 9 holds eight digits and the terminating zero.
std::string RandomSid() {
  std::string sid;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08X", g_random_int());
    sid += part;
  }
  return sid;
}

// One game-file response written piece by piece, at the rate limit when
// there is one. Lives until the message has finished.
struct Transfer {
  // Holds its own reference, taken in ServeFile and given back in OnFinished.
  SoupServerMessage* msg;
  // Not owned: the file must stay at the same address until the response has finished. This holds
  // for catalog files as well as for the skin, the launcher and cached signatures.
  const DemoFile* file;
  uint64_t pos;
  uint64_t end;  // exclusive
  // Bytes per second, 0 for no limit. It is copied when the response starts, so a later change of
  // the portal's limit leaves running responses alone.
  uint64_t rate;
  uint64_t* served = nullptr;  // counts the body's bytes when set
  // Id of the pending timeout, 0 when none is pending; OnFinished relies on this to know whether
  // there is one to remove.
  guint timer = 0;

  gint64 startTime = g_get_monotonic_time();
  // Where the response began, which is not 0 for a range. It is initialised from pos and must
  // therefore stay declared after it.
  uint64_t first = pos;

  // A limited response is cut into about ten pieces a second: a rate of 100000 gives pieces of
  // 10000 bytes. Above 655360 bytes per second the kChunk limit takes over and the pieces come
  // more often. The minimum of 1 keeps a rate below 10 from producing empty pieces.
  size_t NextPiece() const {
    uint64_t piece = rate == 0 ? kChunk : std::max<uint64_t>(1, rate / 10);
    return static_cast<size_t>(std::min<uint64_t>({piece, kChunk, end - pos}));
  }

  // Adds one piece, or completes the body once everything was added. The completion is a call of
  // its own: the signal after the last piece leads here again with pos equal to end. An empty file
  // is completed by the very first call.
  void AppendPiece() {
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (pos >= end) {
      soup_message_body_complete(body);
      return;
    }
    size_t n = NextPiece();
    // SOUP_MEMORY_TAKE hands the buffer to libsoup, which releases it with g_free, so it has to
    // come from g_malloc.
    char* data = static_cast<char*>(g_malloc(n));
    file->Read(pos, n, data);
    soup_message_body_append(body, SOUP_MEMORY_TAKE, data, n);
    pos += n;
    // Counted when the piece is queued, not when it has reached the client, so a download broken
    // off may count slightly more than was received.
    if (served != nullptr) *served += n;
  }

  static gboolean OnTick(gpointer self) {
    auto* t = static_cast<Transfer*>(self);
    // Returning G_SOURCE_REMOVE ends this timeout, so its id is forgotten first; otherwise
    // OnFinished would try to remove a source that no longer exists.
    t->timer = 0;
    t->AppendPiece();
    // The piece is appended before the message is resumed, so that there is something to write
    // when libsoup goes on.
    soup_server_message_unpause(t->msg);
    return G_SOURCE_REMOVE;
  }

  // The next piece goes out when the bytes sent so far, and it, fit the
  // rate since the response began.
  static void OnWroteChunk(SoupServerMessage* msg, gpointer self) {
    auto* t = static_cast<Transfer*>(self);
    // Unlimited responses go on at once. At the end there is no piece to wait for either, only the
    // body to complete.
    if (t->rate == 0 || t->pos >= t->end) {
      t->AppendPiece();
      return;
    }
    // Microseconds on the monotonic clock. At a rate of 100000 the first 10000 bytes leave at
    // once; for the second piece (10000 + 10000) * 1000000 / 100000 gives 200000, so it waits
    // until 0.2 seconds after the start. Counting from the start keeps late timers from adding up
    // to a lower rate.
    uint64_t due = static_cast<uint64_t>(t->startTime) +
                   (t->pos - t->first + t->NextPiece()) * 1000000 / t->rate;
    uint64_t now = static_cast<uint64_t>(g_get_monotonic_time());
    if (due <= now) {
      t->AppendPiece();
      return;
    }
    soup_server_message_pause(msg);
    // Rounded up to whole milliseconds, so that the timer does not fire before the piece is due: 1
    // microsecond left becomes 1 millisecond.
    t->timer = g_timeout_add(static_cast<guint>((due - now + 999) / 1000), OnTick, t);
  }

  // Runs when the response is complete and also when the client breaks off, possibly with a
  // timeout still pending. That timeout has to go before the delete, or OnTick would use freed
  // memory.
  static void OnFinished(SoupServerMessage*, gpointer self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->timer != 0) g_source_remove(t->timer);
    // Removes both handlers that carry this object as their data, before the reference to the
    // message is given up.
    g_signal_handlers_disconnect_by_data(t->msg, t);
    g_object_unref(t->msg);
    delete t;
  }
};

// Returns the body as raw bytes with its real length, so zero bytes inside it survive. An empty
// body may come with a null data pointer, which the string constructor must not get.
std::string RequestBody(SoupServerMessage* msg) {
  GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string body(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return body;
}

}  // namespace

PortalServer::PortalServer(const PortalOptions& options, SessionServer& session)
    : m_options(options), m_session(session), m_catalog(options.largeSize) {
  // The framing is kept in a variable of the whole process, so it applies to all answers, not just
  // to those of this object.
  if (options.bodyFraming == "chunked") g_bodyEncoding = SOUP_ENCODING_CHUNKED;
  if (options.bodyFraming == "close") g_bodyEncoding = SOUP_ENCODING_EOF;
  // Drawn once here, so that each page which sets the cookie hands out the same SID for the
  // portal's whole run.
  if (m_options.sid.empty()) m_options.sid = RandomSid();
  if (!m_options.secondVersion.empty()) m_second.insert(m_options.secondVersion);
  m_skin.name = "skin.bmp";
  m_skin.bytes = MakeSkinBmp(m_layout);
  m_skin.size = m_skin.bytes.size();
  // The update file wins over the current launcher when both are given. Either way its digest is
  // announced in the configuration.
  std::string exe = !m_options.updateExe.empty() ? m_options.updateExe : m_options.launcherExe;
  // If the file cannot be read, m_launcher is not filled in: the configuration then announces no
  // launcher and UpdateFile answers 404.
  if (!exe.empty() && ReadWholeFile(exe, m_launcher.bytes)) {
    m_launcher.name = "vantexor";
    m_launcher.size = m_launcher.bytes.size();
    m_launcher.digest = PortalDigest(m_launcher);
  }
}

PortalServer::~PortalServer() {
  // Gives back the references StartPage took for the requests it left unanswered.
  for (SoupServerMessage* msg : m_hung) g_object_unref(msg);
  if (m_server != nullptr) {
    soup_server_disconnect(m_server);
    g_object_unref(m_server);
  }
  // The file goes first, because g_rmdir removes only an empty folder.
  if (!m_caFile.empty()) g_remove(m_caFile.c_str());
  if (!m_caFolder.empty()) g_rmdir(m_caFolder.c_str());
}

// Returns the port really in use, or 0 with error set when signing, making the certificate or
// listening failed.
uint16_t PortalServer::Listen(std::string& error) {
  // Only a newer launcher given as updateExe is signed. With launcherExe alone the signature stays
  // empty and its address answers 404.
  if (!m_options.updateKey.empty() && !m_options.updateExe.empty() && m_launcher.size != 0 &&
      !SignUpdate(m_options.updateKey, m_launcher.bytes, m_launcherSignature, error)) {
    return 0;
  }
  GTlsCertificate* certificate = nullptr;
  if (m_options.tls && !MakeCertificate(certificate, error)) return 0;
  m_server = soup_server_new("server-header", "vantexor-demo-portal ", "tls-certificate",
                             certificate, nullptr);
  // The server keeps its own reference to the certificate, so this one can be dropped.
  if (certificate != nullptr) g_object_unref(certificate);
  // The null path makes this the handler for all paths; Handle sorts them out and answers 404 for
  // the rest.
  soup_server_add_handler(m_server, nullptr, OnRequest, this, nullptr);
  GSocketAddress* address = NewLoopbackAddress(m_options.port);
  GError* gerror = nullptr;
  auto listen = m_options.tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0);
  gboolean ok = soup_server_listen(m_server, address, listen, &gerror);
  g_object_unref(address);
  if (!ok) {
    TakeError(gerror, error);
    return 0;
  }
  // With port 0 the system has picked one, so the number is read back from the listening server.
  // Url and HostPort use it from here on.
  GSList* uris = soup_server_get_uris(m_server);
  m_port =
      uris != nullptr ? static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return m_port;
}

// Makes a new authority, has it issue a certificate for the loopback names, and writes only the
// authority's own certificate to disk, where a client can pick it up to trust the portal.
bool PortalServer::MakeCertificate(GTlsCertificate*& certificate, std::string& error) {
  TestCertificateAuthority authority;
  PemCertificate pem;
  if (authority.Create("Vantexor demo portal CA")) pem = authority.Issue(LoopbackNames());
  // One test for two failures: pem stays empty when the authority could not be created, and also
  // when it issued nothing.
  if (pem.certificate.empty()) {
    error = "cannot make a TLS certificate";
    return false;
  }
  GError* gerror = nullptr;
  char* folder = g_dir_make_tmp("vantexor-demo-portal-XXXXXX", &gerror);
  if (folder == nullptr) {
    TakeError(gerror, error);
    return false;
  }
  // Noted before the file is written, so the destructor removes the folder even if a later step
  // fails.
  m_caFolder = folder;
  g_free(folder);
  m_caFile = m_caFolder + "/demo-ca.pem";
  std::string ca = authority.CertificatePem();
  if (!g_file_set_contents(m_caFile.c_str(), ca.data(), static_cast<gssize>(ca.size()), &gerror)) {
    TakeError(gerror, error);
    return false;
  }
  // Certificate and private key are read from one PEM text, because a server certificate needs its
  // key with it.
  std::string both = pem.certificate + pem.key;
  certificate =
      g_tls_certificate_new_from_pem(both.c_str(), static_cast<gssize>(both.size()), &gerror);
  if (certificate == nullptr) {
    TakeError(gerror, error);
    return false;
  }
  return true;
}

std::string PortalServer::HostPort() const {
  return (m_options.tls ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(m_port);
}

std::string PortalServer::Url(const std::string& path) const {
  return (m_options.tls ? "" : "http://") + HostPort() + path;
}

void PortalServer::OnRequest(SoupServer*, SoupServerMessage* msg, const char* path,
                             GHashTable* query, gpointer self) {
  auto* portal = static_cast<PortalServer*>(self);
  // Built before Handle but stored after it, since the status is known only then. The request list
  // therefore does not yet contain the request that asks for it. The query is left out of the
  // line.
  std::string line = std::string(soup_server_message_get_method(msg)) + " " + path;
  portal->Handle(msg, path, query);
  line += " " + std::to_string(soup_server_message_get_status(msg));
  portal->m_requests.push_back(line);
  if (!portal->m_options.quiet) {
    std::printf("http: %s\n", line.c_str());
    std::fflush(stdout);
  }
}

// Counts each call, planned failure or not, so ask once per request and stage. With "config" set
// to 2, the calls see 0, 1 and 2: the first two fail and the third succeeds.
bool PortalServer::ShouldFail(const std::string& stage) {
  uint32_t seen = m_stageRequests[stage]++;
  auto it = m_options.failures.find(stage);
  return it != m_options.failures.end() && seen < it->second;
}

void PortalServer::Handle(SoupServerMessage* msg, const std::string& path, GHashTable* query) {
  const std::string kFiles = "/vantexor/files/";
  const std::string kLauncher = "/vantexor/launcher/";
  if (path == "/" || path == "/vantexor/" || path == "/vantexor") {
    Respond(msg, 200, "text/html",
            "<!DOCTYPE html><title>Vantexor demo portal</title><h1>Vantexor demo portal</h1>"
            "<p>Start the launcher with VANTEXOR_SERVER=" +
                HostPort() +
                ".</p>"
                "<ul><li><a href=\"/vantexor/Log.aspx\">reports received</a>"
                "<li><a href=\"/vantexor/session.aspx\">session server</a>"
                "<li><a href=\"/vantexor/requests.aspx\">requests</a></ul>");
  } else if (path == "/vantexor/start.aspx") {
    StartPage(msg);
  } else if (path == "/vantexor/config.aspx") {
    ConfigDocument(msg);
  } else if (path == "/vantexor/images/skin.bmp") {
    SkinPicture(msg);
  } else if (path.rfind(kLauncher, 0) == 0) {
    LauncherFile(msg, path.substr(kLauncher.size()));
  } else if (path == "/vantexor/gameinfo.aspx") {
    GameInfo(msg, query);
  } else if (path == "/vantexor/version.aspx") {
    VersionPage(msg, query);
  } else if (path == "/vantexor/served.aspx") {
    ServedPage(msg, query);
  } else if (path.rfind(kFiles, 0) == 0) {
    // The catalog's names are plain; the request may carry them %-escaped
    // ("a%20b%23c.dat").
    gchar* name = g_uri_unescape_string(path.c_str() + kFiles.size(), nullptr);
    // A name that cannot be unescaped gives null and is looked up as an empty name.
    GameFile(msg, name != nullptr ? name : "");
    g_free(name);
  } else if (path == "/vantexor/Log.aspx") {
    LogPage(msg);
  } else if (path == "/vantexor/session.aspx") {
    SessionPage(msg, query);
  } else if (path == "/vantexor/update/vantexor") {
    UpdateFile(msg);
  } else if (path == "/vantexor/update/vantexor.sig") {
    UpdateSignature(msg);
  } else if (path == "/vantexor/cmd.aspx") {
    CommandFallback(msg);
  } else if (path == "/vantexor/requests.aspx") {
    RequestList(msg);
  } else if (path == "/vantexor/pageevents.aspx") {
    PageEvents(msg);
  } else if (path == "/vantexor/pagecommands.aspx") {
    PageCommands(msg);
  } else if (path == "/vantexor/library.aspx") {
    LibraryList(msg);
  } else if (path == "/vantexor/shortcutfolder.aspx") {
    // The demo page's default place for a shortcut, as plain text.
    Respond(msg, 200, "text/plain; charset=utf-8", ShortcutFolder());
  } else {
    Respond(msg, 404, "text/plain", "not found\n");
  }
}

// Appended rather than replaced, because each cookie needs a Set-Cookie header of its own.
// Max-Age=0 makes the client drop a cookie at once.
void PortalServer::SetCookies(SoupServerMessage* msg, bool clear) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Visible to the page's script (no HttpOnly), for every page of the host.
  if (clear) {
    soup_message_headers_append(headers, "Set-Cookie", "MID=; Path=/; Max-Age=0");
    soup_message_headers_append(headers, "Set-Cookie", "SID=; Path=/; Max-Age=0");
  } else {
    soup_message_headers_append(headers, "Set-Cookie",
                                ("MID=" + m_options.mid + "; Path=/").c_str());
    soup_message_headers_append(headers, "Set-Cookie",
                                ("SID=" + m_options.sid + "; Path=/").c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
}

void PortalServer::StartPage(SoupServerMessage* msg) {
  if (m_options.hangStart) {
    // Never answered: the launcher's start-up watchdog has to end it.
    soup_server_message_pause(msg);
    // The extra reference keeps the paused message valid until the destructor lets it go.
    m_hung.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    return;
  }
  // A stage is counted only when those before it did not fail. With "start" and "start-nosid" both
  // at 1, the first request gets 503, the second the page without SID and the third the good page.
  if (ShouldFail("start")) {
    SetCookies(msg, true);
    Respond(msg, 503, "text/html", "<!DOCTYPE html><title>Busy</title><p>The portal is busy.</p>");
    return;
  }
  if (ShouldFail("start-nosid")) {
    SetCookies(msg, true);
    // Cookie names are case-sensitive, so this "mid" is a different cookie from the MID cleared
    // just before.
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                                ("mid=" + m_options.mid + "; Path=/").c_str());
    Respond(msg, 200, "text/html", "<!DOCTYPE html><title>Vantexor</title><p>Signed out.</p>");
    return;
  }
  SetCookies(msg, false);
  Respond(msg, 200, "text/html",
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vantexor</title></head>"
          "<body style=\"background:#101830;color:#c8d4f0;font-family:sans-serif\">"
          "<p>Welcome to the Vantexor portal.</p></body></html>");
}

void PortalServer::ConfigDocument(SoupServerMessage* msg) {
  if (ShouldFail("config")) {
    Respond(msg, 503, "text/plain", "configuration not available\n");
    return;
  }
  if (ShouldFail("config-bad")) {
    // Breaks off in the middle of an attribute, so that the status is good but the XML cannot be
    // parsed.
    Respond(msg, 200, "text/xml", "<config><element type=\"bg\" src=");
    return;
  }
  std::string root = "<config";
  // Without a digest the root element gets neither address nor checksum, so no launcher is
  // announced at all.
  if (!m_launcher.digest.empty()) {
    root += " src=\"" + XmlAttributeText(Url("/vantexor/update/vantexor")) + "\" md5=\"" +
            m_launcher.digest + "\"";
  }
  char colour[8];
  // The mask keeps the value to 24 bits, so it always takes six digits and fits the buffer:
  // 0xFF00FF becomes "FF00FF".
  std::snprintf(colour, sizeof colour, "%06X", m_layout.transparent & 0xFFFFFF);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + root + ">\n";
  xml += "  <element type=\"sessionServer\" addr=\"127.0.0.1\" port=\"" +
         std::to_string(m_sessionPort) + "\"/>\n";
  xml += "  <element type=\"bg\" src=\"" + XmlAttributeText(Url("/vantexor/images/skin.bmp")) +
         "\" transparentColor=\"" + colour + "\"/>\n";
  std::string page = m_options.remotePage ? "/vantexor/launcher/index.html?remote=1"
                                          : "/vantexor/launcher/index.html";
  // Takes the place of the address chosen above, and a pageUrl from the options in turn overrides
  // both.
  if (m_options.pageRedirect) page = "/vantexor/launcher/open";
  std::string pageUrl = m_options.pageUrl.empty() ? Url(page) : m_options.pageUrl;
  xml += "  <element type=\"browser\" src=\"" + XmlAttributeText(pageUrl) + "\"" +
         Box(m_layout.browser) + "/>\n";
  xml += "  <element type=\"minimize\"" + Box(m_layout.minimize) + "/>\n";
  xml += "  <element type=\"close\"" + Box(m_layout.close) + "/>\n";
  xml += "  <element type=\"property\" name=\"gameInfoURL\" value=\"" +
         XmlAttributeText(Url("/vantexor/gameinfo.aspx?lang=en")) + "\"/>\n";
  // The launcher compares this value with the page name of a navigation.
  xml += "  <element type=\"property\" name=\"appCommandURL\" value=\"cmd.aspx\"/>\n";
  xml += "  <element type=\"property\" name=\"jsEventHandler\" value=\"vantexorEvent\"/>\n";
  xml += "</config>\n";
  Respond(msg, 200, "text/xml; charset=utf-8", xml);
}

void PortalServer::SkinPicture(SoupServerMessage* msg) {
  if (ShouldFail("bg")) {
    Respond(msg, 503, "text/plain", "image not available\n");
    return;
  }
  if (ShouldFail("bg-garbage")) {
    Respond(msg, 200, "image/bmp", "BM this is no picture at all");
    return;
  }
  ServeFile(msg, m_skin, "image/bmp");
}

void PortalServer::LauncherFile(SoupServerMessage* msg, const std::string& name) {
  static const std::map<std::string, const char*> kFiles = {
      {"index.html", "text/html; charset=utf-8"},
      {"launcher.js", "text/javascript; charset=utf-8"},
      {"launcher.css", "text/css; charset=utf-8"},
      {"library.js", "text/javascript; charset=utf-8"},
      {"library.css", "text/css; charset=utf-8"},
  };
  if (name == "open") {
    // The launcher page behind a redirect, as a portal may move it.
    soup_server_message_set_redirect(msg, 302, "/vantexor/launcher/index.html");
    return;
  }
  auto it = kFiles.find(name);
  std::string text;
  // The table decides which names reach the disk: any other name gets 404 before a path is built.
  // The file is read anew for each request, so an edited page shows on the next load.
  if (it == kFiles.end() || !ReadWholeFile(m_options.www + "/" + name, text)) {
    Respond(msg, 404, "text/plain", "not found\n");
    return;
  }
  if (name == "index.html") {
    // The page is where the launcher reads its cookie; a failing page
    // clears it, a good one sets it again.
    bool fail = ShouldFail("page");
    SetCookies(msg, fail);
    if (fail) {
      Respond(msg, 503, "text/html",
              "<!DOCTYPE html><title>Busy</title><p>The launcher page is busy.</p>");
      return;
    }
    // An error page of the portal's own, with the cookie still in place.
    for (guint status : {404u, 500u}) {
      // Two more stage names, "page-404" and "page-500", counted only when "page" itself did not
      // fail. With both at 1, one request gets 404 and the next 500.
      if (ShouldFail("page-" + std::to_string(status))) {
        Respond(msg, status, "text/html",
                "<!DOCTYPE html><title>Error</title><p>The launcher page is not here.</p>");
        return;
      }
    }
  }
  Respond(msg, 200, it->second, text);
}

void PortalServer::GameInfo(SoupServerMessage* msg, GHashTable* query) {
  const char* gid =
      query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, "GID")) : nullptr;
  // The same request can describe version 1 or 2 of a game, depending on whether m_second holds
  // its GID at the moment.
  const DemoGame* game =
      gid != nullptr ? m_catalog.FindGame(gid, m_second.count(gid) != 0) : nullptr;
  if (game == nullptr) {
    Respond(msg, 200, "text/xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config result=\"1\"/>\n");
    return;
  }
  // Published as vantexor-publish publishes a folder, each file with its
  // block signature.
  GameRoot root{game->id,   game->sessions, game->available,
                HostPort(), "127.0.0.1",    {{"title", game->title}}};
  std::vector<GameEntry> entries;
  for (const DemoFile& file : game->files) {
    // Hashes are kept by the file's address, so only the first request for a game has to read its
    // files through. The catalog's files must not move in memory.
    std::string& sha256 = m_sha256[&file];
    if (sha256.empty()) sha256 = WholeFileSha256(file);
    std::string url = "/vantexor/files/" + game->gid + "/" + file.name;
    // An empty file has no blocks to sign and is listed without a signature address.
    entries.push_back({url, file.size, file.digest, sha256, file.execute,
                       file.size != 0 ? url + kSignatureExtension : ""});
  }
  Respond(msg, 200, "text/xml; charset=utf-8", GameDocument(root, entries));
}

// The games the library page shows, as JSON: what a portal knows of its
// catalogue besides the game information.
void PortalServer::LibraryList(SoupServerMessage* msg) {
  std::string json = "[";
  for (const DemoGame& game : m_catalog.Games()) {
    uint64_t size = 0;
    bool program = false;
    for (const DemoFile& file : game.files) {
      size += file.size;
      program = program || file.execute;
    }
    // The version comes from the options alone; switching a game through VersionPage does not
    // change what is shown here.
    auto version = m_options.gameVersions.find(game.gid);
    // While only the opening bracket has been written the size is 1, which keeps a comma from the
    // first entry.
    json += std::string(json.size() > 1 ? "," : "") + "\n {\"gid\":\"" + game.gid +
            "\",\"title\":\"" + game.title + "\",\"size\":" + std::to_string(size) +
            ",\"files\":" + std::to_string(game.files.size()) +
            ",\"available\":" + (game.available ? "true" : "false") +
            ",\"program\":" + (program ? "true" : "false") + ",\"version\":\"" +
            (version != m_options.gameVersions.end() ? version->second : "1.0") + "\"}";
  }
  json += "\n]\n";
  Respond(msg, 200, "application/json; charset=utf-8", json);
}

void PortalServer::GameFile(SoupServerMessage* msg, const std::string& rest) {
  // Split at the first slash, so names may contain folders: "1002/data/a.dat" is game 1002 and
  // file "data/a.dat". Without a slash both parts stay empty.
  size_t slash = rest.find('/');
  std::string gid = slash == std::string::npos ? "" : rest.substr(0, slash);
  std::string name = slash == std::string::npos ? "" : rest.substr(slash + 1);
  bool second = m_second.count(gid) != 0;
  const DemoFile* file = m_catalog.FindFile(gid, name, second);
  const std::string extension = kSignatureExtension;
  // A real file of that name goes first; only then is the ending taken as a request for a
  // signature. The length test keeps the subtraction from wrapping around.
  if (file == nullptr && name.size() > extension.size() &&
      name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
    const DemoFile* signed_ =
        m_catalog.FindFile(gid, name.substr(0, name.size() - extension.size()), second);
    if (signed_ != nullptr) file = &SignatureOf(*signed_);
  }
  if (file == nullptr) {
    Respond(msg, 404, "text/plain", "no such file\n");
    return;
  }
  // Counts requests for signatures, HEAD requests and refused ranges too, whereas the byte count
  // grows only with file bodies.
  ++m_nServedRequests;
  ServeFile(msg, *file, "application/octet-stream", m_options.rateLimit, true);
}

// Makes the signature at the first request and keeps it by the file's address. A Transfer holds a
// pointer to the result, so an entry must stay in place while it is being served.
const DemoFile& PortalServer::SignatureOf(const DemoFile& file) {
  auto it = m_signatures.find(&file);
  if (it != m_signatures.end()) return it->second;
  DemoFile signature;
  signature.name = file.name + kSignatureExtension;
  MakeBlockSignature(
      file.size,
      [&file](uint64_t offset, uint32_t length, uint8_t* out) {
        file.Read(offset, length, reinterpret_cast<char*>(out));
        return true;
      },
      signature.bytes);
  signature.size = signature.bytes.size();
  return m_signatures.emplace(&file, std::move(signature)).first->second;
}

void PortalServer::VersionPage(SoupServerMessage* msg, GHashTable* query) {
  auto value = [query](const char* name) {
    const char* v =
        query != nullptr ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
    return std::string(v != nullptr ? v : "");
  };
  // A test slows the update down to stop it in the middle.
  std::string rate = value("rate");
  // Fewer than 16 digits keep std::stoull within range. The rate is applied before the game is
  // checked, so it takes effect even when the answer is 400; 0 lifts the limit. Only downloads
  // started afterwards follow it.
  if (!rate.empty() && rate.find_first_not_of("0123456789") == std::string::npos &&
      rate.size() < 16) {
    m_options.rateLimit = std::stoull(rate);
  }
  std::string gid = value("GID"), version = value("v");
  if (m_catalog.FindGame(gid) == nullptr || (version != "1" && version != "2")) {
    Respond(msg, 400, "text/plain",
            "usage: /vantexor/version.aspx?GID=<game>&v=1|2[&rate=BYTES]\n");
    return;
  }
  if (version == "2") {
    m_second.insert(gid);
  } else {
    m_second.erase(gid);
  }
  Respond(msg, 200, "text/plain", "game " + gid + " version " + version + "\n");
}

void PortalServer::ServedPage(SoupServerMessage* msg, GHashTable* query) {
  // The text is made before the counters are cleared, so a request with "reset" still reports the
  // values it ends. Downloads in progress go on adding to the new count.
  std::string text = "bytes " + std::to_string(m_nServedBytes) + "\nrequests " +
                     std::to_string(m_nServedRequests) + "\n";
  if (query != nullptr && g_hash_table_lookup(query, "reset") != nullptr) {
    m_nServedBytes = 0;
    m_nServedRequests = 0;
  }
  Respond(msg, 200, "text/plain", text);
}

void PortalServer::ServeFile(SoupServerMessage* msg, const DemoFile& file, const char* type,
                             uint64_t rateLimit, bool count) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(msg);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  uint64_t start = 0, end = file.size;
  guint status = 200;
  const char* range = soup_message_headers_get_one(request, "Range");
  if (range != nullptr) {
    switch (ParseRange(range, file.size, start, end)) {
      case RangeKind::kUnsatisfiable:
        soup_message_headers_replace(response, "Content-Range",
                                     ("bytes */" + std::to_string(file.size)).c_str());
        Respond(msg, 416, "text/plain", "range not satisfiable\n");
        return;
      case RangeKind::kSingle:
        status = 206;
        // The header wants the last byte inclusive: start 0 and end 100 of 1000 bytes are sent as
        // "bytes 0-99/1000". A kSingle range holds at least one byte, so the subtraction cannot
        // wrap.
        soup_message_headers_set_content_range(response, static_cast<goffset>(start),
                                               static_cast<goffset>(end - 1),
                                               static_cast<goffset>(file.size));
        break;
      case RangeKind::kWhole:  // absent, malformed or several ranges: the whole file
        break;
    }
  }
  soup_message_headers_replace(response, "Accept-Ranges", "bytes");
  soup_message_headers_set_content_type(response, type, nullptr);
  SetFraming(msg, static_cast<goffset>(end - start));
  soup_server_message_set_status(msg, status, nullptr);
  // HEAD gets the same status and headers as GET. Leaving before the Transfer is made means no
  // body is produced and no bytes are counted.
  if (std::string(soup_server_message_get_method(msg)) == "HEAD") return;

  auto* transfer =
      new Transfer{SOUP_SERVER_MESSAGE(g_object_ref(msg)), &file, start, end, rateLimit,
                   count ? &m_nServedBytes : nullptr};
  // Lets libsoup drop each piece once it is written; otherwise a large file would pile up in
  // memory while it is being sent.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(Transfer::OnWroteChunk), transfer);
  g_signal_connect(msg, "finished", G_CALLBACK(Transfer::OnFinished), transfer);
  // The first piece has to be added here, after the handlers are connected: each further one is
  // added only in answer to the signal for the one before it.
  transfer->AppendPiece();
}

void PortalServer::LogPage(SoupServerMessage* msg) {
  if (std::string(soup_server_message_get_method(msg)) == "POST") {
    std::string body = RequestBody(msg);
    m_reports.push_back(body);
    if (!m_options.quiet) {
      // Prints only what comes before USERENV, or the whole body when that field is absent.
      std::string head = body.substr(0, body.find("&USERENV="));
      // The session identifier is not repeated in the portal's own output.
      size_t sid = head.find("SID=");
      // Replaces from behind "SID=" up to the next "&", or to the end if there is none:
      // "MID=1&SID=AB&x=2" is printed as "MID=1&SID=***&x=2". The stored report is not changed.
      if (sid != std::string::npos) head.replace(sid + 4, head.find('&', sid) - sid - 4, "***");
      std::printf("report: %s\n", head.c_str());
      std::fflush(stdout);
    }
    Respond(msg, 200, "text/plain", "OK\n");
    return;
  }
  // One report a line, line breaks inside a report written as %0D and %0A.
  std::string list;
  for (size_t i = 0; i < m_reports.size(); ++i)
    list += std::to_string(i + 1) + "\t" + EscapeLine(m_reports[i]) + "\n";
  Respond(msg, 200, "text/plain; charset=utf-8", list);
}

void PortalServer::SessionPage(SoupServerMessage* msg, GHashTable* query) {
  std::string text;
  // The stop is sent before the events are read; its result only adds a first line with the number
  // of sessions reached.
  if (query != nullptr && g_hash_table_lookup(query, "stop") != nullptr) {
    text = "stop sent to " + std::to_string(m_session.StopAll()) + "\n";
  }
  for (const std::string& line : m_session.Events()) text += line + "\n";
  Respond(msg, 200, "text/plain; charset=utf-8", text);
}

void PortalServer::UpdateFile(SoupServerMessage* msg) {
  if (m_launcher.size == 0) {
    Respond(msg, 404, "text/plain", "no launcher here\n");
    return;
  }
  ServeFile(msg, m_launcher, "application/octet-stream");
}

void PortalServer::UpdateSignature(SoupServerMessage* msg) {
  if (m_launcherSignature.empty()) {
    Respond(msg, 404, "text/plain", "no signature here\n");
    return;
  }
  Respond(msg, 200, "text/plain", m_launcherSignature);
}

void PortalServer::CommandFallback(SoupServerMessage* msg) {
  // Reached only when the launcher let a command navigation through.
  Respond(msg, 200, "text/html",
          "<!DOCTYPE html><title>Not a launcher</title><p>This command was not taken by a "
          "launcher.</p>");
}

void PortalServer::RequestList(SoupServerMessage* msg) {
  std::string text;
  for (const std::string& line : m_requests) text += line + "\n";
  Respond(msg, 200, "text/plain", text);
}

void PortalServer::PageEvents(SoupServerMessage* msg) {
  if (std::string(soup_server_message_get_method(msg)) == "POST") {
    std::string body = RequestBody(msg);
    GHashTable* form = soup_form_decode(body.c_str());
    std::string line;
    for (const char* key : {"result", "id", "event", "data"}) {
      // Looked up in the decoded form, which is why the values are copied into the line before the
      // table is destroyed. A field that was not sent counts as empty text.
      const char* value = static_cast<const char*>(g_hash_table_lookup(form, key));
      if (!line.empty()) line += "\t";
      line += EscapeLine(value != nullptr ? value : "");
    }
    g_hash_table_destroy(form);
    m_pageEvents.push_back(line);
    if (!m_options.quiet) {
      std::printf("page event: %s\n", line.c_str());
      std::fflush(stdout);
    }
    Respond(msg, 200, "text/plain", "OK\n");
    return;
  }
  std::string list;
  for (const std::string& line : m_pageEvents) list += line + "\n";
  Respond(msg, 200, "text/plain; charset=utf-8", list);
}

// Commands someone else gives in the page's name: POSTed one query a line
// ("CMD=downloadStart&GID=1002"), handed to the page at its next poll.
void PortalServer::PageCommands(SoupServerMessage* msg) {
  if (std::string(soup_server_message_get_method(msg)) == "POST") {
    std::string body = RequestBody(msg);
    // Blank lines are skipped and the last line needs no line break: "A", two line breaks and "B"
    // queue just A and B. Commands add up over several POSTs until a poll fetches them.
    for (size_t start = 0; start < body.size();) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      if (end > start) m_pageCommands.push_back(body.substr(start, end - start));
      start = end + 1;
    }
    Respond(msg, 200, "text/plain", "OK\n");
    return;
  }
  std::string list;
  for (const std::string& line : m_pageCommands) list += line + "\n";
  // Handing out empties the queue, so each command is delivered once, to whichever poll comes
  // first.
  m_pageCommands.clear();
  // A cached answer would hide new commands from the page or repeat old ones.
  soup_message_headers_append(soup_server_message_get_response_headers(msg), "Cache-Control",
                              "no-store");
  Respond(msg, 200, "text/plain; charset=utf-8", list);
}
