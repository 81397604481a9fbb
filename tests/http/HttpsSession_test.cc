// The HTTP client over TLS: the same requests, results and bodies as over
// plain HTTP, and every certificate a client must refuse refused with its
// own code and reason.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Settings.h"
#include "base/Trace.h"
#include "http/CIHttpSession.h"
#include "http/TrustAnchor.h"
#include "support/LoopbackListen.h"
#include "support/RangeServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "support/TestTls.h"

namespace {

// Collects the trace while it lives.
class TraceLines {
 public:
  TraceLines() {
    SetTraceSink([this](const std::string& line) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_text += line;
    });
  }
  ~TraceLines() { SetTraceSink(nullptr); }
  std::string Text() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text;
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

class TrustTestCa : public ::testing::Test {
 protected:
  TrustTestCa() { SetTrustAnchorFile(TestTls::CaFile()); }
  ~TrustTestCa() override { SetTrustAnchorFile(""); }
};

std::string Text(const ByteBuffer& buffer, int32_t length) {
  return length < 0 ? ""
                    : std::string(reinterpret_cast<const char*>(buffer.data()),
                                  static_cast<size_t>(length));
}

// What one round of requests gave, to compare plain and TLS.
struct Outcome {
  std::vector<int64_t> results;
  std::vector<std::string> bodies;
  std::vector<std::string> requests;
  int connections = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome RunRequests(std::shared_ptr<TestTls> tls, const std::string& folder) {
  ScriptedHttpServer server(tls);
  server.AddResponse("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n");
  server.AddResponse(HttpOk("configuration"));
  server.AddResponse(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  server.AddResponse(HttpOk("logged"));
  server.AddResponse("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  CIHttpSession http;
  // The Host line must read the same for both: the port is written out.
  const std::string base =
      (tls ? "https://localhost:" : "http://localhost:") + std::to_string(server.Port());
  Outcome out;
  ByteBuffer body;
  out.results.push_back(http.Head(base + "/big", "MID=1"));
  int32_t got = http.GetData(base + "/config.aspx?cd=1,2,3,4", "MID=1", body);
  out.results.push_back(got);
  out.bodies.push_back(Text(body, got));
  got = http.Post(base + "/Log.aspx", "", "a=1&b=2", body);
  out.results.push_back(got);
  out.bodies.push_back(Text(body, got));
  got = http.Post(base + "/Log.aspx", "MID=1", "c=3", body);
  out.results.push_back(got);
  out.bodies.push_back(Text(body, got));
  out.results.push_back(http.GetData(base + "/missing", "", body));
  out.results.push_back(http.DownloadFile(base + "/none", "", folder + "/none"));
  out.requests = server.Requests();
  for (std::string& request : out.requests) {
    // The port differs between the two servers.
    size_t at = request.find("localhost:");
    if (at != std::string::npos)
      request.replace(at, request.find("\r\n", at) - at, "localhost:PORT");
  }
  out.connections = server.Connections();
  return out;
}

}  // namespace

using HttpsSessionTest = TrustTestCa;

TEST_F(HttpsSessionTest, SameResultsBodiesAndRequestsAsPlainHttp) {
  TempDir plainFolder, tlsFolder;
  Outcome plain = RunRequests(nullptr, plainFolder.Path());
  Outcome secure = RunRequests(TestTls::Make(), tlsFolder.Path());
  EXPECT_EQ(plain.results, (std::vector<int64_t>{4096, 13, 5, 6, kHttpBadStatus, kHttpDropped}));
  EXPECT_EQ(plain.bodies, (std::vector<std::string>{"configuration", "hello", "logged"}));
  EXPECT_EQ(secure.results, plain.results);
  EXPECT_EQ(secure.bodies, plain.bodies);
  EXPECT_EQ(secure.requests, plain.requests);
  // Kept alive alike: the bad status closes the connection, nothing else.
  EXPECT_EQ(secure.connections, plain.connections);
}

TEST_F(HttpsSessionTest, RangedGetFileOverTls) {
  RangeServer server(TestTls::Make());
  const std::string content = PatternBytes(3 * 1048576 + 12345, 7);
  server.AddFile("/game/data.bin", content);
  TempDir folder;
  CBFile file;
  ASSERT_TRUE(
      file.Create(folder / "data.bin", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  CIHttpSession http;
  // The address given beside the name is where the connection goes; the
  // name is what the certificate must carry.
  const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/game/data.bin";
  EXPECT_EQ(http.Head(url, "", RangeServer::LoopbackAddress()),
            static_cast<int64_t>(content.size()));
  const int64_t cut = 1048576 + 17;
  EXPECT_EQ(http.GetFile(url, "", file, 0, cut - 1, nullptr, RangeServer::LoopbackAddress()), 0);
  EXPECT_EQ(http.GetFile(url, "", file, cut, 0, nullptr, RangeServer::LoopbackAddress()), 0);
  file.Close();
  EXPECT_EQ(ReadFileBytes(folder / "data.bin"), content);
  EXPECT_EQ(server.RangeLines(), (std::vector<std::string>{"bytes=0-1048592", "bytes=1048593-"}));
  EXPECT_EQ(server.Connections(), 1u);
}

TEST_F(HttpsSessionTest, RefusedCertificatesFailWithTheirReasonAndNothingIsWritten) {
  struct Case {
    const char* what;
    TestTls::Kind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"expired", TestTls::Kind::kExpired, "certificate expired"},
      {"wrong name", TestTls::Kind::kWrongName, "wrong name"},
      {"unknown issuer", TestTls::Kind::kUnknownIssuer, "unknown issuer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RangeServer server(TestTls::Make(c.kind));
    server.AddFile("/f.bin", "secret bytes");
    TempDir folder;
    TraceLines trace;
    CIHttpSession http;
    const std::string url = server.Url("/f.bin");
    EXPECT_EQ(http.Head(url, ""), kHttpTlsFailed);
    ByteBuffer body;
    EXPECT_EQ(http.GetData(url, "", body), kHttpTlsFailed);
    EXPECT_EQ(http.DownloadFile(url, "", folder / "f.bin"), kHttpTlsFailed);
    CBFile file;
    ASSERT_TRUE(
        file.Create(folder / "part.bin", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(http.GetFile(url, "", file, 0, 0, nullptr), kHttpTlsFailed);
    file.Close();
    EXPECT_EQ(ReadFileBytes(folder / "part.bin"), "");
    EXPECT_EQ(ReadFileBytes(folder / "f.bin"), "");
    EXPECT_EQ(server.Requests() + server.HeadRequests(), 0u);
    EXPECT_NE(trace.Text().find(std::string("CIHttpSession::Connect tls err")), std::string::npos);
    EXPECT_NE(trace.Text().find(c.reason), std::string::npos) << trace.Text();
  }
}

TEST(HttpsWithoutAnchor, TheTestCaIsUnknownUntilCafileNamesIt) {
  RangeServer server(TestTls::Make());
  server.AddFile("/f", "12345");
  CIHttpSession http;
  EXPECT_EQ(http.Head(server.Url("/f"), ""), kHttpTlsFailed);
  // The setting in the settings file adds the anchor.
  TempDir folder;
  ASSERT_TRUE(WriteFileBytes(folder / "vantexor.ini", "[APP]\nCAFILE=" + TestTls::CaFile() + "\n"));
  SetSettingsPathForTests(folder / "vantexor.ini");
  EXPECT_EQ(http.Head(server.Url("/f"), ""), 5);
  SetSettingsPathForTests("");
}

TEST_F(HttpsSessionTest, NoFallbackToPlainTextAndSchemeSeparatesConnections) {
  // A plain server behind an https address answers the handshake's first
  // bytes as a bad request and closes: a TLS failure, nothing in the clear.
  uint16_t port = 0;
  int listener = ListenLoopback(false, port);
  ASSERT_GE(listener, 0);
  std::string seen;
  std::thread plain([&] {
    int fd = ::accept(listener, nullptr, nullptr);
    char bytes[4096];
    ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
    if (got > 0) seen.assign(bytes, static_cast<size_t>(got));
    const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(fd);
  });
  CIHttpSession http;
  ByteBuffer body;
  EXPECT_EQ(http.GetData("https://127.0.0.1:" + std::to_string(port) + "/x", "", body),
            kHttpTlsFailed);
  plain.join();
  ::close(listener);
  EXPECT_EQ(seen.find("GET"), std::string::npos);

  // The same host part over both schemes never shares a connection.
  RangeServer secure(TestTls::Make());
  secure.AddFile("/x", "tls");
  const std::string host = "127.0.0.1:" + std::to_string(secure.Port());
  EXPECT_EQ(http.GetData("https://" + host + "/x", "", body), 3);
  EXPECT_EQ(http.GetData("HTTPS://" + host + "/x", "", body), 3);
  EXPECT_EQ(secure.Connections(), 1u);
  EXPECT_LT(http.GetData("http://" + host + "/x", "", body), 0);
  EXPECT_EQ(http.GetData("https://" + host + "/x", "", body), 3);
  EXPECT_GE(secure.Connections(), 3u);
}
