// The HTTP client behind the environment's proxies (absolute form for
// http, CONNECT for https, Basic credentials, no_proxy) and over IPv6.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "http/CIHttpSession.h"
#include "http/HttpProxy.h"
#include "http/TrustAnchor.h"
#include "support/RangeServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "support/TestProxy.h"
#include "support/TestTls.h"

namespace {

// Sets the proxy variables for one test and clears every form afterwards.
class ProxyEnvironmentTest : public ::testing::Test {
 protected:
  ProxyEnvironmentTest() {
    Clear();
    SetTrustAnchorFile(TestTls::CaFile());
  }
  ~ProxyEnvironmentTest() override {
    Clear();
    SetTrustAnchorFile("");
  }
  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  static void Clear() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
  }
};

std::string FirstLine(const std::string& head) {
  return head.substr(0, head.find("\r\n"));
}

bool Has(const std::string& head, const std::string& line) {
  return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

std::string DownloadTo(CIHttpSession& http, const std::string& url, const std::string& path,
                       int64_t first, int64_t last, int32_t& result) {
  CBFile file;
  if (!file.Create(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL)) return "";
  result = http.GetFile(url, "", file, first, last, nullptr);
  file.Close();
  return ReadFileBytes(path);
}

}  // namespace

TEST_F(ProxyEnvironmentTest, PlainRequestsGoInAbsoluteFormWithCredentials) {
  TestProxy proxy("Basic dXNlcjpwQHNz");  // user:p@ss
  RangeServer origin;
  const std::string content = PatternBytes(300000, 3);
  origin.AddFile("/game.bin", content);
  Set("HTTP_PROXY", "http://user:p%40ss@127.0.0.1:" + std::to_string(proxy.Port()) + "/");
  CIHttpSession http;
  TempDir folder;
  int32_t result = 1;
  const std::string url = origin.Url("/game.bin");
  EXPECT_EQ(http.Head(url, ""), 300000);
  EXPECT_EQ(DownloadTo(http, url, folder / "part", 100, 199, result), content.substr(100, 100));
  EXPECT_EQ(result, 0);
  auto heads = proxy.Heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(FirstLine(heads[0]), "HEAD http://" + origin.Host() + "/game.bin HTTP/1.1");
  EXPECT_EQ(FirstLine(heads[1]), "GET http://" + origin.Host() + "/game.bin HTTP/1.1");
  EXPECT_TRUE(Has(heads[1], "Host: " + origin.Host()));
  EXPECT_TRUE(Has(heads[1], "Proxy-Authorization: Basic dXNlcjpwQHNz"));
  EXPECT_TRUE(Has(heads[1], "Range: bytes=100-199"));
  EXPECT_EQ(origin.Connections(), 1u);  // kept alive through the proxy

  // Wrong credentials: the proxy's 407 is a proxy failure.
  Set("HTTP_PROXY", "http://user:wrong@127.0.0.1:" + std::to_string(proxy.Port()));
  CIHttpSession other;
  ByteBuffer body;
  EXPECT_EQ(other.GetData(url, "", body), kHttpProxyFailed);
}

// Every method's head to an http proxy, byte for byte: the absolute target,
// the proxy's credentials after the Connection line, then the request's own.
TEST_F(ProxyEnvironmentTest, HeadsToAProxyAreExact) {
  TestProxy proxy("Basic YTpi");  // a:b
  ScriptedHttpServer origin;
  origin.AddResponse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
  origin.AddResponse(
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-6/10\r\nContent-Length: 2\r\n\r\nab");
  origin.AddResponse(HttpOk("posted"));
  Set("http_proxy", "http://a:b@127.0.0.1:" + std::to_string(proxy.Port()));
  CIHttpSession http;
  TempDir folder;
  int32_t result = 1;
  ByteBuffer body;
  EXPECT_EQ(http.Head(origin.Url("/h?x=1"), "K=V"), 3);
  CBFile file;
  ASSERT_TRUE(file.Create(folder / "g", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  result = http.GetFile(origin.Url("/g"), "C=1", file, 5, 6, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(http.Post(origin.Url("/p"), "C=2", "A=1", body), 6);
  const std::string host = origin.Host();
  const std::string lines = " HTTP/1.1\r\nHost: " + host +
                            "\r\nConnection: Keep-Alive\r\nProxy-Authorization: Basic YTpi\r\n";
  const std::vector<std::string> expected = {
      "HEAD http://" + host + "/h?x=1" + lines + "Cookie: K=V\r\n\r\n",
      "GET http://" + host + "/g" + lines + "Cookie: C=1\r\nRange: bytes=5-6\r\n\r\n",
      "POST http://" + host + "/p" + lines +
          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\nCookie: "
          "C=2\r\n\r\n",
  };
  EXPECT_EQ(proxy.Heads(), expected);
}

TEST_F(ProxyEnvironmentTest, HttpsGoesThroughConnectAndTheServerIsStillVerified) {
  TestProxy proxy("Basic YTpi");  // a:b
  RangeServer origin(TestTls::Make());
  origin.AddFile("/doc.xml", "<config/>");
  Set("https_proxy", "a:b@127.0.0.1:" + std::to_string(proxy.Port()));
  Set("http_proxy", "http://127.0.0.1:1");  // not for https
  CIHttpSession http;
  ByteBuffer body;
  const std::string url = "https://localhost:" + std::to_string(origin.Port()) + "/doc.xml";
  EXPECT_EQ(http.GetData(url, "", body), 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body.data()), 9), "<config/>");
  EXPECT_EQ(http.GetData(url, "", body), 9);
  auto heads = proxy.Heads();
  ASSERT_EQ(heads.size(), 1u);
  const std::string authority = "localhost:" + std::to_string(origin.Port());
  EXPECT_EQ(heads[0], "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                          "\r\nProxy-Authorization: Basic YTpi\r\n\r\n");

  // Through the tunnel the certificate is checked as on a direct path.
  RangeServer stranger(TestTls::Make(TestTls::Kind::kUnknownIssuer));
  stranger.AddFile("/doc.xml", "x");
  EXPECT_EQ(http.GetData(stranger.Url("/doc.xml"), "", body), kHttpTlsFailed);
  EXPECT_EQ(stranger.Requests(), 0u);
}

TEST_F(ProxyEnvironmentTest, NoProxyBypassesAndPlainRequestsStayByteIdentical) {
  TestProxy proxy;
  ScriptedHttpServer origin;
  origin.AddResponse(HttpOk("a"));
  origin.AddResponse(HttpOk("b"));
  Set("http_proxy", proxy.Url());
  Set("NO_PROXY", "example.test, .127.0.0.1 ,other");
  CIHttpSession http;
  ByteBuffer body;
  EXPECT_EQ(http.GetData(origin.Url("/doc"), "C=1", body), 1);
  EXPECT_EQ(http.Post(origin.Url("/log"), "", "x=1", body), 1);
  EXPECT_TRUE(proxy.Heads().empty());
  auto requests = origin.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET /doc HTTP/1.1\r\nHost: " + origin.Host() +
                             "\r\nConnection: Keep-Alive\r\nCookie: C=1\r\n\r\n");
  EXPECT_EQ(requests[1],
            "POST /log HTTP/1.1\r\nHost: " + origin.Host() +
                "\r\nConnection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 3\r\n\r\nx=1");
}

TEST_F(ProxyEnvironmentTest, UnreachableOrUnusableProxiesFailAsProxyFailures) {
  ByteBuffer body;
  ScriptedHttpServer origin;
  struct Case {
    const char* what;
    std::string setting;
  };
  const Case cases[] = {
      {"nothing listens", "http://127.0.0.1:1"},
      {"not an http proxy", "socks5://127.0.0.1:1080"},
      {"no name", "http://:8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("http_proxy", c.setting);
    CIHttpSession http;
    EXPECT_EQ(http.GetData(origin.Url("/x"), "", body), kHttpProxyFailed);
  }
  EXPECT_EQ(origin.RequestCount(), 0u);
}

TEST(NoProxyList, Matches) {
  struct Case {
    const char* list;
    const char* name;
    uint16_t port;
    bool match;
  };
  const Case cases[] = {
      {"", "a.test", 80, false},
      {"*", "a.test", 80, true},
      {"a.test", "A.TEST", 80, true},
      {"a.test", "x.a.test", 80, true},
      {".a.test", "x.a.test", 80, true},
      {"a.test", "xa.test", 80, false},
      {"a.test:8080", "a.test", 80, false},
      {"a.test:8080", "a.test", 8080, true},
      {"b.test, a.test", "a.test", 80, true},
      {"::1", "::1", 80, true},
      {"[::1]:81", "::1", 81, true},
      {"[::1]:81", "::1", 80, false},
      {"127.0.0.1", "127.0.0.10", 80, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoProxyMatches(c.list, c.name, c.port), c.match)
        << c.list << " / " << c.name << ":" << c.port;
  }
}

TEST(Ipv6, DownloadFromAHostOnLoopbackSixOnly) {
  RangeServer server(nullptr, /*ipv6=*/true);
  const std::string content = PatternBytes(2 * 1048576 + 5, 9);
  server.AddFile("/big.bin", content);
  CIHttpSession http;
  TempDir folder;
  const std::string url = server.Url("/big.bin");  // http://[::1]:port/big.bin
  EXPECT_EQ(http.Head(url, "", ResolveHost("::1")), static_cast<int64_t>(content.size()));
  EXPECT_EQ(ResolveHost("::1"), kResolveAtConnect);
  int32_t result = 1;
  EXPECT_EQ(DownloadTo(http, url, folder / "a", 0, 1048575, result), content.substr(0, 1048576));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(http.DownloadFile(url, "", folder / "whole"), 0);
  EXPECT_EQ(ReadFileBytes(folder / "whole"), content);
  EXPECT_EQ(server.Connections(), 1u);
}

TEST(Ipv6, HttpsToTheIpv6LiteralIsVerifiedAgainstItsAddress) {
  SetTrustAnchorFile(TestTls::CaFile());
  RangeServer server(TestTls::Make(), /*ipv6=*/true);
  server.AddFile("/f", "six");
  CIHttpSession http;
  ByteBuffer body;
  EXPECT_EQ(http.GetData(server.Url("/f"), "", body), 3);
  RangeServer wrong(TestTls::Make(TestTls::Kind::kWrongName), true);
  wrong.AddFile("/f", "six");
  EXPECT_EQ(http.GetData(wrong.Url("/f"), "", body), kHttpTlsFailed);
  SetTrustAnchorFile("");
}
