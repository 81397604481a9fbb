/*
 * Checks CIHttpSession against a scripted server that replays prepared answers and records the
 * requests it gets. Results of zero or more are success: a length for Head, GetData and Post,
 * plain 0 for GetFile and DownloadFile; failures are told by kHttp constants. Many answers are
 * sent both whole and cut at several points, since the outcome must not depend on how the bytes
 * arrive. Tests that share one session let connection reuse show in the server's connection count;
 * table tests that must not inherit a connection make their own. Cancel is called from a second
 * thread while the first is inside a request.
 */
#include "http/CIHttpSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/FailingWrite.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

using Script = ScriptedHttpServer::Script;

// The counters are atomic because the cancel tests poll total from a second thread while the
// receive adds to it.
struct CountingProgress final : _IFromIHttpSession {
  void OnReceived(int32_t count) override {
    total += count;
    ++calls;
  }
  std::atomic<int64_t> total{0};
  std::atomic<int> calls{0};
};

// The length is passed apart because the buffer also holds the zero bytes after the body. It must
// not be negative: the cast would turn an error code into a huge size, so the helpers below check
// the result first.
std::string BodyText(const ByteBuffer& buffer, int32_t length) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
}

// The four zero bytes after a body read into memory.
bool ZeroTerminated(const ByteBuffer& buffer, int32_t length) {
  // The size must match exactly: a body of 5 bytes needs a buffer of 9.
  if (buffer.size() != static_cast<size_t>(length) + 4) return false;
  for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i) {
    if (buffer[i] != 0) return false;
  }
  return true;
}

// The session is declared after the server and so destroyed before it. Requests within a test that
// go through m_http can share its kept connection.
class SessionTest : public ::testing::Test {
 protected:
  ScriptedHttpServer m_server;
  CIHttpSession m_http;
  TempDir m_dir;
};

// ---- Request heads, byte for byte.

TEST_F(SessionTest, RequestHeadsAreExact) {
  const std::string host = m_server.Host();
  // A HEAD answer announces a length but brings no body. The session must return the 7 and not
  // wait for 7 bytes, or the next answer on this connection would be read as a body.
  m_server.AddResponse("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n");
  m_server.AddResponse(HttpOk("ok"));
  m_server.AddResponse(HttpOk("ok"));
  m_server.AddResponse(HttpOk("posted"));
  EXPECT_EQ(m_http.Head(m_server.Url("/a?b=1"), "K=V"), 7);
  ByteBuffer body;
  EXPECT_EQ(m_http.GetData(m_server.Url("/doc"), "", body), 2);
  EXPECT_EQ(m_http.GetData(host + "/doc%20x", "C=1", body), 2);
  EXPECT_EQ(m_http.Post(m_server.Url("/log"), "C=2", "A=1&B=2", body), 6);
  // An empty cookie leaves the Cookie line out altogether; when there is one it is the last header
  // line, after the form lines of a POST.
  const std::vector<std::string> expected = {
      "HEAD /a?b=1 HTTP/1.1\r\nHost: " + host + "\r\nConnection: Keep-Alive\r\nCookie: K=V\r\n\r\n",
      "GET /doc HTTP/1.1\r\nHost: " + host + "\r\nConnection: Keep-Alive\r\n\r\n",
      "GET /doc%20x HTTP/1.1\r\nHost: " + host +
          "\r\nConnection: Keep-Alive\r\nCookie: C=1\r\n\r\n",
      "POST /log HTTP/1.1\r\nHost: " + host +
          "\r\nConnection: Keep-Alive\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Content-Length: 7\r\nCookie: C=2\r\n\r\nA=1&B=2",
  };
  EXPECT_EQ(m_server.Requests(), expected);
  EXPECT_EQ(m_server.Connections(), 1);
}

TEST_F(SessionTest, GetFileRangeLines) {
  struct Case {
    int64_t first, last;
    std::string rangeLine;  // empty: none
  };
  // A last of 0 means no end: 0 and 0 ask for the whole file without a Range line, 100 and 0 for
  // everything from byte 100. The last case lies above 32 bits, so a position cut to 32 bits would
  // show in the line.
  const Case cases[] = {
      {0, 0, ""},
      {100, 0, "Range: bytes=100-\r\n"},
      {0, 99, "Range: bytes=0-99\r\n"},
      {5000000000LL, 5000000009LL, "Range: bytes=5000000000-5000000009\r\n"},
  };
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "f", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  // Each ranged answer is the single byte first-first, shorter than what was asked and still
  // accepted. The total of 6000000000 lies above the highest start, 5000000000, so it fits all
  // cases.
  for (const Case& c : cases) {
    // A ranged GET takes only a 206 of its first byte.
    m_server.AddResponse(c.rangeLine.empty()
                             ? HttpOk("x")
                             : "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                   std::to_string(c.first) + "-" + std::to_string(c.first) +
                                   "/6000000000\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(m_http.GetFile(m_server.Url("/f"), "", file, c.first, c.last, nullptr), 0);
    EXPECT_EQ(m_server.Requests().back(), "GET /f HTTP/1.1\r\nHost: " + m_server.Host() +
                                              "\r\nConnection: Keep-Alive\r\n" + c.rangeLine +
                                              "\r\n");
  }
  // An empty range asks for nothing at all.
  EXPECT_EQ(m_http.GetFile(m_server.Url("/f"), "", file, 200, 100, nullptr), 0);
  // The request for 200 to 100 returned 0 without being sent, so the count is still that of the
  // table.
  EXPECT_EQ(m_server.RequestCount(), std::size(cases));
}

// ---- URLs.

TEST_F(SessionTest, UrlForms) {
  m_server.AddResponse(HttpOk("one"));
  m_server.AddResponse(HttpOk("two"));
  ByteBuffer body;
  // An upper-case scheme and no scheme lead to the same host, so the second request reuses the
  // connection.
  EXPECT_EQ(m_http.GetData("HTTP://" + m_server.Host() + "/x", "", body), 3);
  EXPECT_EQ(m_http.GetData(m_server.Host() + "/x", "", body), 3);
  EXPECT_EQ(m_server.Connections(), 1);
  // Failures before any connection: no path, a host part over 127
  // characters, a head that does not fit the work buffer.
  EXPECT_EQ(m_http.GetData(m_server.Host(), "", body), kHttpBadUrl);
  EXPECT_EQ(m_http.Head(m_server.Host(), "", 0), kHttpBadUrl);
  // 128 characters, the shortest host part that is refused.
  EXPECT_EQ(m_http.GetData(std::string(128, 'h') + "/x", "", body), kHttpBadUrl);
  EXPECT_EQ(m_http.GetData(m_server.Host() + "/" + std::string(4096, 'p'), "", body), kHttpBadUrl);
  EXPECT_EQ(m_http.Post(m_server.Host() + "/" + std::string(4096, 'p'), "", "a", body),
            kHttpBadUrl);
  EXPECT_EQ(m_server.RequestCount(), 2u);
}

// The one scheme stripper every caller uses: "http://" in any letter case
// only, once; "https://" and near misses stay.
TEST(HttpUrl, SchemeStripping) {
  struct Case {
    const char* url;
    const char* withoutHttp;
    const char* withoutWeb;
  };
  const Case cases[] = {
      {"http://h/x", "h/x", "h/x"},
      {"HtTp://h/x", "h/x", "h/x"},
      {"https://h/x", "https://h/x", "h/x"},
      {"HTTPS://h", "HTTPS://h", "h"},
      {"http://", "", ""},
      {"http:/h", "http:/h", "http:/h"},
      {"http://http://h", "http://h", "http://h"},
      {"", "", ""},
      {" http://h", " http://h", " http://h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutHttpScheme(c.url), c.withoutHttp) << c.url;
    EXPECT_EQ(WithoutWebScheme(c.url), c.withoutWeb) << c.url;
  }
}

TEST_F(SessionTest, ExplicitPortAndGivenAddress) {
  // The port applies with a name, with dotted text and with an address
  // given beside the host; the Host line keeps the host part as written.
  m_server.AddResponse(HttpOk("a"));
  m_server.AddResponse("HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n");
  ByteBuffer body;
  const std::string named = "localhost:" + std::to_string(m_server.Port());
  // "localhost" has to be looked up; for the HEAD below, the address is given and the name
  // portal.test serves for the Host line alone.
  EXPECT_EQ(m_http.GetData(named + "/n", "", body), 1);
  EXPECT_EQ(m_http.Head("portal.test:" + std::to_string(m_server.Port()) + "/h", "",
                        ResolveHost("127.0.0.1")),
            42);
  auto requests = m_server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nHost: " + named + "\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nHost: portal.test:" + std::to_string(m_server.Port()) + "\r\n"),
            std::string::npos);
  // A port that is not a number cannot be connected.
  EXPECT_EQ(m_http.GetData("127.0.0.1:http/x", "", body), kHttpConnectFailed);
  // Port 0 is a number but is refused in the same way.
  EXPECT_EQ(m_http.GetData("127.0.0.1:0/x", "", body), kHttpConnectFailed);
}

// ---- Responses to GetData: a table, each whole and split at random points.

struct ResponseCase {
  const char* name;
  std::string response;
  int32_t result;
  std::string body;
};

// Answers whose end the session must find without a close, from the length, the last chunk or an
// error in the head.
std::vector<ResponseCase> GetDataCases() {
  // Chunked coding outranks the length: with a Content-Length of 99 the answer is the 2 bytes of
  // the chunk. 1048576 bytes, 1 MiB, is the largest body taken and 1048577 the first refused, on
  // its announced length alone. The binary body is given with its size, 8, because a plain literal
  // would end at its zero byte.
  return {
      {"ok", HttpOk("hello"), 5, "hello"},
      {"partial", "HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nabc", 3, "abc"},
      {"length in lower case", "HTTP/1.1 200 OK\r\ncontent-length:2\r\n\r\nok", 2, "ok"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 5,
       "hello"},
      {"coding matched in any case, length ignored",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\ntransfer-encoding:  identity, Chunked \r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n",
       2, "ok"},
      {"a coding that cannot be undone",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       kHttpTooLarge, ""},
      {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
       kHttpTooLarge, ""},
      {"100 Continue first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: 1\r\n\r\n" + HttpOk("ok"), 2,
       "ok"},
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 2, "ok"},
      {"bare LF after CR LF lines", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\nabc", 3, "abc"},
      {"length not first", "HTTP/1.1 200 OK\r\nX: 1\r\nContent-Length: 4\r\nY: 2\r\n\r\nwxyz", 4,
       "wxyz"},
      {"binary body", HttpOk(std::string("a\0b\r\n\r\nc", 8)), 8, std::string("a\0b\r\n\r\nc", 8)},
      {"version 1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", kHttpBadStatus, ""},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n",
       kHttpBadStatus, ""},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", kHttpBadStatus, ""},
      {"garbage", "SSH-2.0-x\r\n\r\n", kHttpBadStatus, ""},
      {"largest body", HttpOk(PatternBytes(1048576)), 1048576, PatternBytes(1048576)},
      {"too long", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", kHttpTooLarge, ""},
      {"absurd length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       kHttpTooLarge, ""},
      {"header over 4096", "HTTP/1.1 200 OK\r\nX: " + std::string(4100, 'x') + "\r\n\r\n",
       kHttpConnectFailed, ""},
  };
}

// Responses after which the server closes the connection.
std::vector<ResponseCase> ClosingCases() {
  // The same break has different codes: within an announced length it is kHttpBodyFailed, within a
  // chunk kHttpTooLarge. Without length or coding the close is the regular end, so the 15
  // characters of "until the close" are a whole body.
  return {
      {"close in header", "HTTP/1.1 200 OK\r\nContent-Len", kHttpHeaderFailed, ""},
      {"close in body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n1234", kHttpBodyFailed, ""},
      {"extra bytes ignored", HttpOk("abc") + "JUNK", 3, "abc"},
      // Neither length nor coding: the body is what comes before the close.
      {"no length", "HTTP/1.1 200 OK\r\nServer: t\r\n\r\n", 0, ""},
      {"body up to the close", "HTTP/1.1 200 OK\nServer: t\n\nuntil the close", 15,
       "until the close"},
      {"close in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc",
       kHttpTooLarge, ""},
  };
}

void ExpectGetData(ScriptedHttpServer& server, CIHttpSession& http, const ResponseCase& c,
                   const std::string& how) {
  ByteBuffer body;
  int32_t result = http.GetData(server.Url("/d"), "", body);
  // ASSERT_EQ leaves only this function, so the caller goes on with the next case after a
  // mismatch. It also keeps an unexpected error code from being used as a length below.
  ASSERT_EQ(result, c.result) << c.name << " " << how;
  if (result >= 0) {
    EXPECT_EQ(BodyText(body, result), c.body) << c.name << " " << how;
    EXPECT_TRUE(ZeroTerminated(body, result)) << c.name << " " << how;
  }
}

TEST_F(SessionTest, GetDataResponsesWholeAndSplit) {
  for (bool closing : {false, true}) {
    for (const ResponseCase& c : closing ? ClosingCases() : GetDataCases()) {
      // Seed 0 sends the answer in one piece; seeds 1 to 5 cut it at random points. The seed goes
      // into the message, so that a failure names its split.
      for (uint32_t seed = 0; seed < 6; ++seed) {
        Script script;
        std::vector<size_t> cuts =
            seed == 0 ? std::vector<size_t>{} : RandomCuts(c.response.size(), 3, seed);
        script.SendSplit(c.response, cuts);
        if (closing) script.Close();
        m_server.Add(script);
        // A new session each time, so no case sees what an earlier one left.
        CIHttpSession http;
        ExpectGetData(m_server, http, c, "seed " + std::to_string(seed));
      }
    }
  }
}

TEST_F(SessionTest, NoContentLengthGivesEmptyResultsEverywhere) {
  // The server closes after the head: the body is empty.
  const std::string response = "HTTP/1.1 200 OK\r\n\r\n";
  for (int i = 0; i < 3; ++i) m_server.Add(Script().Send(response).Close());
  EXPECT_EQ(m_http.Head(m_server.Url("/h"), ""), 0);
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "part", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  CountingProgress progress;
  EXPECT_EQ(m_http.GetFile(m_server.Url("/f"), "", file, 0, 0, &progress), 0);
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(progress.calls.load(), 0);
  // Old contents show that an empty download replaces the file and does not leave it as it was.
  WriteFileBytes(m_dir / "whole", "old contents");
  EXPECT_EQ(m_http.DownloadFile(m_server.Url("/w"), "", m_dir / "whole"), 0);
  EXPECT_TRUE(platform::PathExists(m_dir / "whole"));
  EXPECT_EQ(ReadFileBytes(m_dir / "whole"), "");
}

// ---- Chunked POST responses: whole and split at every point.

struct ChunkedCase {
  const char* name;
  std::string body;  // after the header
  int32_t result;
  std::string decoded;
  bool everySplit = true;  // else whole and at a few random points
};

// `total` bytes in chunks of 64 KiB, and the last chunk.
ChunkedCase InChunks(const char* name, size_t total, int32_t result) {
  // Not split at every point: with more than a million bytes that would mean as many sessions.
  ChunkedCase c{name, "", result, "", false};
  std::string data = PatternBytes(total, 3);
  // 1048576 bytes make 16 full chunks; one byte more adds a seventeenth chunk of size 1, so the
  // limit is passed by the sum of the chunks and not by one of them.
  for (size_t at = 0; at < total; at += 65536) {
    std::string piece = data.substr(at, 65536);
    // The largest piece, 65536, prints as "10000" and needs 8 bytes with CR LF and the end zero.
    char line[16];
    std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
    c.body += line + piece + "\r\n";
  }
  c.body += "0\r\n\r\n";
  if (result >= 0) c.decoded = data;
  return c;
}

std::vector<ChunkedCase> ChunkedCases() {
  // Sizes are hexadecimal: in "several" 3, A and f add up to 3 + 10 + 15 = 28. Leading zeros do
  // not count as digits, but "100000000" has nine that do and is refused, and 70 zeros make the
  // size line too long. An extension is taken after the last chunk's zeros and refused after a
  // data chunk's size.
  return {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", 5, "hello"},
      {"leading zeros", "0000000005\r\nhello\r\n00\r\n\r\n", 5, "hello"},
      {"last chunk of zeros with an extension", "3\r\nabc\r\n000;x=1\r\n\r\n", 3, "abc"},
      {"nine significant digits after zeros", "000100000000\r\nx\r\n0\r\n\r\n", kHttpTooLarge, ""},
      {"zeros beyond a short line", std::string(70, '0') + "5\r\nhello\r\n0\r\n\r\n", kHttpTooLarge,
       ""},
      // A body in memory is bounded, as GetData's is: a server cannot feed
      // the launcher's memory without end.
      InChunks("1 MiB", 1048576, 1048576),
      InChunks("1 MiB and a byte", 1048577, kHttpTooLarge),
      {"several", "3\r\nabc\r\nA\r\n0123456789\r\nf\r\nFFFFFFFFFFFFFFF\r\n0\r\n\r\n", 28,
       "abc0123456789FFFFFFFFFFFFFFF"},
      {"only the last chunk", "0\r\n\r\n", 0, ""},
      {"extension", "5;x=1\r\nhello\r\n0\r\n\r\n", kHttpTooLarge, ""},
      {"no size", "\r\nhello\r\n0\r\n\r\n", kHttpTooLarge, ""},
      {"size too long", "100000000\r\nx\r\n0\r\n\r\n", kHttpTooLarge, ""},
      {"no CR LF after data", "5\r\nhelloXY0\r\n\r\n", kHttpTooLarge, ""},
  };
}

void ExpectChunked(ScriptedHttpServer& server, CIHttpSession& http, int32_t expected,
                   const std::string& decoded, const std::string& what) {
  ByteBuffer out;
  int32_t result = http.Post(server.Url("/log"), "", "A=1", out);
  ASSERT_EQ(result, expected) << what;
  if (result >= 0) {
    // Post is held to one zero byte after the body here, where GetData is held to exactly four.
    ASSERT_GE(out.size(), static_cast<size_t>(result) + 1) << what;
    EXPECT_EQ(BodyText(out, result), decoded) << what;
    EXPECT_EQ(out[static_cast<size_t>(result)], 0) << what;
  }
}

TEST_F(SessionTest, ChunkedResponsesSplitAtEveryPoint) {
  const std::string header = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const ChunkedCase& c : ChunkedCases()) {
    const std::string response = header + c.body;
    std::vector<std::vector<size_t>> splits;
    if (c.everySplit) {
      // Starts 2 bytes before the end of the head, so that its closing CR LF is cut off too, and
      // runs to the end of the answer, where the cut leaves it whole. Each cut gets a request of
      // its own.
      for (size_t cut = header.size() - 2; cut <= response.size(); ++cut) splits.push_back({cut});
    } else {
      splits.push_back({});
      // Runs 1 to 3; with the uncut answer above that makes four requests for a large body.
      for (uint32_t run = 1; run < 4; ++run) splits.push_back(RandomCuts(response.size(), 6, run));
    }
    for (const std::vector<size_t>& cuts : splits) {
      std::string cut = cuts.empty() ? "none" : std::to_string(cuts[0]);
      Script script;
      script.SendSplit(response, cuts, 3);
      // A decoder that wants more than there is breaks off with the close.
      script.Pause(20).Close();
      m_server.Add(script);
      CIHttpSession http;
      ExpectChunked(m_server, http, c.result, c.decoded, std::string(c.name) + " cut " + cut);
    }
  }
}

TEST_F(SessionTest, ChunkedLargeChunksAcrossTheWindow) {
  // Chunks around the 4096-byte window, so that size lines and the CR LF
  // after data straddle refills; every split gives the same bytes.
  std::string body, decoded;
  uint32_t seed = 7;
  // One below, at and above the window size, a chunk that spans it more than twice, and tiny ones
  // between. The body decodes to 25291 bytes.
  for (size_t size : {4000u, 4095u, 4096u, 4097u, 1u, 9000u, 2u}) {
    std::string data = PatternBytes(size, seed++);
    char line[16];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    body += line + data + "\r\n";
    decoded += data;
  }
  body += "0\r\n\r\n";
  const std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
  // All runs go through m_http, so anything a run leaves behind would spoil the next one. Run 0 is
  // uncut.
  for (uint32_t run = 0; run < 12; ++run) {
    Script script;
    script.SendSplit(response,
                     run == 0 ? std::vector<size_t>{} : RandomCuts(response.size(), 6, run), 2);
    m_server.Add(script);
    ExpectChunked(m_server, m_http, static_cast<int32_t>(decoded.size()), decoded,
                  "run " + std::to_string(run));
  }
}

TEST_F(SessionTest, ChunkedBodyThatBreaksOff) {
  m_server.Add(
      Script().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel").Close());
  ByteBuffer out;
  EXPECT_EQ(m_http.Post(m_server.Url("/log"), "", "A=1", out), kHttpTooLarge);
  // The next request finds the connection unusable and opens another one.
  m_server.AddResponse(HttpOk("fine"));
  EXPECT_EQ(m_http.Post(m_server.Url("/log"), "", "A=1", out), 4);
  EXPECT_EQ(m_server.Connections(), 2);
}

// ---- Keep-alive.

TEST_F(SessionTest, ConnectionReuse) {
  ScriptedHttpServer other;
  ByteBuffer body;
  const std::string named = "LocalHost:" + std::to_string(m_server.Port());
  m_server.AddResponse(HttpOk("1"));
  m_server.AddResponse(HttpOk("2"));
  EXPECT_EQ(m_http.GetData(m_server.Url("/1"), "", body), 1);
  EXPECT_EQ(m_http.GetData(m_server.Url("/2"), "", body), 1);
  EXPECT_EQ(m_server.Connections(), 1);
  // Another host closes the connection first.
  other.AddResponse(HttpOk("3"));
  EXPECT_EQ(m_http.GetData(other.Url("/3"), "", body), 1);
  EXPECT_EQ(other.Connections(), 1);
  // A host that differs only in letter case reuses the connection.
  m_server.AddResponse(HttpOk("4"));
  m_server.AddResponse(HttpOk("5"));
  // Opens the second connection to m_server, the first having been given up for the other host;
  // the next request differs in letter case alone and stays on it.
  EXPECT_EQ(m_http.GetData("localhost:" + std::to_string(m_server.Port()) + "/4", "", body), 1);
  EXPECT_EQ(m_http.GetData(named + "/5", "", body), 1);
  EXPECT_EQ(m_server.Connections(), 2);
  // The Host line is the new host part as written.
  EXPECT_NE(m_server.Requests().back().find("Host: " + named + "\r\n"), std::string::npos);
}

TEST_F(SessionTest, IdleCloseAndRacingCloseAreRetried) {
  ByteBuffer body;
  // The server closes the idle connection: the probe notices, a new one opens.
  Script idle;
  idle.Send(HttpOk("a")).idleCloseMs = 0;
  m_server.Add(idle);
  m_server.AddResponse(HttpOk("b"));
  EXPECT_EQ(m_http.GetData(m_server.Url("/a"), "", body), 1);
  // Gives the server's close time to arrive; without the pause it could race the request, which is
  // the case tested next.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_http.GetData(m_server.Url("/b"), "", body), 1);
  EXPECT_EQ(m_server.Connections(), 2);
  EXPECT_EQ(m_server.RequestCount(), 2u);

  // The close races the request: the GET is sent again on a new connection.
  Script racing;
  racing.Send(HttpOk("c")).dropNextRequest = true;
  m_server.Add(racing);
  m_server.AddResponse(HttpOk("d"));
  EXPECT_EQ(m_http.GetData(m_server.Url("/c"), "", body), 1);
  EXPECT_EQ(m_http.GetData(m_server.Url("/d"), "", body), 1);
  EXPECT_EQ(BodyText(body, 1), "d");
  EXPECT_EQ(m_server.Connections(), 3);
  // "/a", "/b", "/c", the dropped "/d" and its repeat.
  EXPECT_EQ(m_server.RequestCount(), 5u);
}

TEST_F(SessionTest, DroppedRequestIsSentAtMostThreeTimes) {
  ByteBuffer body;
  Script racing;
  racing.Send(HttpOk("c")).dropNextRequest = true;
  m_server.Add(racing);
  m_server.Add(Script().Close());
  m_server.Add(Script().Close());
  EXPECT_EQ(m_http.GetData(m_server.Url("/c"), "", body), 1);
  // The first try goes out on the kept connection and is dropped, the next two on new connections
  // that close without an answer. After that the session gives up.
  EXPECT_EQ(m_http.GetData(m_server.Url("/d"), "", body), kHttpDropped);
  // Leaves time for a fourth try to reach the server, if one were sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(m_server.RequestCount(), 4u);  // the first request and three tries
  // HEAD and POST are not repeated.
  m_server.Add(Script().Close());
  EXPECT_EQ(m_http.Head(m_server.Url("/h"), ""), kHttpDropped);
  EXPECT_EQ(m_server.RequestCount(), 5u);
}

TEST_F(SessionTest, NoServerGivesConnectFailure) {
  uint16_t port;
  {
    // The server lives for this block alone, so afterwards nothing of it listens on the port.
    ScriptedHttpServer gone;
    port = gone.Port();
  }
  ByteBuffer body;
  EXPECT_EQ(m_http.GetData("127.0.0.1:" + std::to_string(port) + "/x", "", body),
            kHttpConnectFailed);
  EXPECT_EQ(m_http.Post("127.0.0.1:" + std::to_string(port) + "/x", "", "a", body),
            kHttpConnectFailed);
}

// ---- Files.

TEST_F(SessionTest, GetFileWritesAtTheStreamPositionWithProgress) {
  const std::string data = PatternBytes(300000, 3);
  m_server.Add(Script().SendSplit(HttpOk(data), RandomCuts(data.size(), 8, 5)));
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "part", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  // The session writes from here on and does not rewind: 1000 bytes of gap and 300000 of data give
  // the 301000 checked below.
  ASSERT_TRUE(file.Seek(1000));
  CountingProgress progress;
  EXPECT_EQ(m_http.GetFile(m_server.Url("/g"), "", file, 0, 0, &progress), 0);
  EXPECT_EQ(progress.total.load(), 300000);
  EXPECT_EQ(m_http.Received(), 300000);
  file.Close();
  std::string written = ReadFileBytes(m_dir / "part");
  ASSERT_EQ(written.size(), 301000u);
  EXPECT_EQ(written.substr(1000), data);

  // Bytes past the announced length are not written.
  m_server.AddResponse(HttpOk("abc") + "defgh");
  ASSERT_TRUE(file.Create(m_dir / "part2", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  EXPECT_EQ(m_http.GetFile(m_server.Url("/g"), "", file, 0, 0, nullptr), 0);
  file.Close();
  EXPECT_EQ(ReadFileBytes(m_dir / "part2"), "abc");

  // Never opened, so the request fails for want of a destination; no answer was scripted for it.
  CBFile closed;
  EXPECT_EQ(m_http.GetFile(m_server.Url("/g"), "", closed, 0, 0, nullptr), kHttpNoDestination);
}

TEST_F(SessionTest, RangedAnswerMustBeTheAskedRange) {
  struct Case {
    const char* what;
    std::string head;  // the answer's status line and header lines
    int32_t result;
  } cases[] = {
      {"the asked range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/100\r\n", 0},
      {"total unknown, name in lower case",
       "HTTP/1.1 206 Partial\r\ncontent-range: bytes 10-19/*\r\n", 0},
      {"the whole file", "HTTP/1.1 200 OK\r\n", kHttpRangeIgnored},
      {"no Content-Range", "HTTP/1.1 206 Partial Content\r\n", kHttpBadRange},
      {"another start", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 20-29/100\r\n",
       kHttpBadRange},
      {"past the asked end", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-29/100\r\n",
       kHttpBadRange},
      {"past the total", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/15\r\n",
       kHttpBadRange},
      {"not bytes", "HTTP/1.1 206 Partial Content\r\nContent-Range: items 10-19/100\r\n",
       kHttpBadRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_server.AddResponse(c.head + "Content-Length: 10\r\n\r\n0123456789");
    CBFile file;
    ASSERT_TRUE(file.Create(m_dir / "r", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
    CountingProgress progress;
    // Asks for 10 to 29, so 10-19 is shorter than asked and still right: a server may give less,
    // but it must start at byte 10. A 200 has a code of its own, kHttpRangeIgnored, which tells a
    // caller that the server answered with the whole file.
    EXPECT_EQ(m_http.GetFile(m_server.Url("/r"), "", file, 10, 29, &progress), c.result);
    file.Close();
    // A refused answer writes nothing.
    EXPECT_EQ(ReadFileBytes(m_dir / "r"), c.result == 0 ? "0123456789" : "");
  }
  // A body of another length than its range is refused as well.
  m_server.AddResponse(
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/100\r\n"
      "Content-Length: 12\r\n\r\n0123456789ab");
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "r", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  // The range 10-19 is 10 bytes and the length says 12.
  EXPECT_EQ(m_http.GetFile(m_server.Url("/r"), "", file, 10, 29, nullptr), kHttpBadRange);
}

TEST_F(SessionTest, GetFileBodiesInChunksAndUpToTheClose) {
  const std::string range = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/100\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string response;
    bool closes;
    // Both 0 ask for the whole file, which takes a 200 in place of a 206.
    int64_t first, last;
    int32_t result;
    // What the file holds afterwards, also on failure: chunks that end after 4 of 10 bytes leave
    // "0123" in it.
    std::string written;
  } cases[] = {
      {"a range in chunks", range + chunked + "4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n", false, 10,
       29, 0, "0123456789"},
      {"chunks that end short of the range", range + chunked + "4\r\n0123\r\n0\r\n\r\n", false, 10,
       29, kHttpBodyFailed, "0123"},
      {"a range up to the close", range + "\r\n0123456789", true, 10, 29, 0, "0123456789"},
      {"the whole file in chunks", "HTTP/1.1 200 OK\r\n" + chunked + "3\r\nabc\r\n0\r\n\r\n", false,
       0, 0, 0, "abc"},
      {"the whole file up to the close", "HTTP/1.1 200 OK\r\n\r\nabcdef", true, 0, 0, 0, "abcdef"},
      {"a range in LF lines after 100 Continue",
       "HTTP/1.1 100 Continue\n\nHTTP/1.1 206 Partial Content\ncontent-range: bytes 10-19/100\n"
       "content-length: 10\n\n0123456789",
       false, 10, 29, 0, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.SendSplit(c.response, RandomCuts(c.response.size(), 3, 5));
    if (c.closes) script.Close();
    m_server.Add(script);
    CBFile file;
    ASSERT_TRUE(file.Create(m_dir / "c", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
    CountingProgress progress;
    EXPECT_EQ(m_http.GetFile(m_server.Url("/c"), "", file, c.first, c.last, &progress), c.result);
    file.Close();
    EXPECT_EQ(ReadFileBytes(m_dir / "c"), c.written);
    // Progress counts what was written, so it agrees with the file even when the result is an
    // error.
    EXPECT_EQ(progress.total.load(), static_cast<int64_t>(c.written.size()));
  }
  // The same through DownloadFile.
  m_server.AddResponse("HTTP/1.1 200 OK\r\n" + chunked + "5\r\nwhole\r\n0\r\n\r\n");
  EXPECT_EQ(m_http.DownloadFile(m_server.Url("/d"), "", m_dir / "d"), 0);
  EXPECT_EQ(ReadFileBytes(m_dir / "d"), "whole");
}

TEST_F(SessionTest, RequestTargetIsEscapedWhereItMustBe) {
  // A percent sign is left alone so that existing escapes are not escaped twice, and ?, & and =
  // keep their meaning. Bytes above 127 are escaped one by one: the two bytes C3 A9 become %C3%A9.
  // A # is sent as %23 and does not cut the target short.
  const struct {
    const char* path;
    const char* sent;
  } cases[] = {
      {"/ok/a b c", "/ok/a%20b%20c"},
      {"/ok/x#1.bin", "/ok/x%231.bin"},
      {"/q?v=a%20b&w=1", "/q?v=a%20b&w=1"},  // already escaped: unchanged
      {"/\xC3\xA9\t\"<>\\^`{|}", "/%C3%A9%09%22%3C%3E%5C%5E%60%7B%7C%7D"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeRequestTarget(c.path), c.sent) << c.path;
  m_server.AddResponse(HttpOk("ok"));
  ByteBuffer body;
  EXPECT_EQ(m_http.GetData(m_server.Url("/ok/a b#c"), "", body), 2);
  EXPECT_EQ(m_server.Requests().back().rfind("GET /ok/a%20b%23c HTTP/1.1\r\n", 0), 0u);
}

TEST_F(SessionTest, GetFileBodyBreaksOff) {
  m_server.Add(Script()
                   .Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100\r\n"
                         "Content-Length: 100\r\n\r\n0123456789")
                   .Close());
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "part", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  CountingProgress progress;
  // 0 to 99 is a range, since last is not 0, and so needs the 206 above. The close comes after 10
  // of 100 bytes.
  EXPECT_EQ(m_http.GetFile(m_server.Url("/g"), "", file, 0, 99, &progress), kHttpBodyFailed);
  // What arrived stays written and counted.
  EXPECT_EQ(progress.total.load(), 10);
  file.Close();
  EXPECT_EQ(ReadFileBytes(m_dir / "part"), "0123456789");
}

TEST_F(SessionTest, FailedWriteEndsTheBodyAsAResult) {
  const std::string data = PatternBytes(300000, 4);
  m_server.Add(Script().SendSplit(HttpOk(data), RandomCuts(data.size(), 8, 6)));
  m_server.Add(Script().SendSplit(HttpOk(data), RandomCuts(data.size(), 8, 7)));
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "part", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  // In force until the end of the test, so the DownloadFile below meets it too. The limit of
  // 100000 is under the 300000 of the body, so the failure comes with part of the file written.
  FailingWrite full(100000, false);  // writes are cut short there
  CountingProgress progress;
  EXPECT_EQ(m_http.GetFile(m_server.Url("/g"), "", file, 0, 0, &progress), kHttpWriteFailed);
  // The rest of the body is not read.
  EXPECT_LT(progress.total.load(), 300000);
  file.Close();
  EXPECT_LE(ReadFileBytes(m_dir / "part").size(), 100000u);
  // A whole download that cannot be written leaves no partial file.
  EXPECT_EQ(m_http.DownloadFile(m_server.Url("/u"), "", m_dir / "whole"), kHttpWriteFailed);
  // DownloadFile creates its file and removes it again on failure, where GetFile leaves the
  // caller's file with what was written.
  EXPECT_FALSE(platform::PathExists(m_dir / "whole"));
}

TEST_F(SessionTest, DownloadFile) {
  const std::string data = PatternBytes(70000, 9);
  m_server.AddResponse(HttpOk(data));
  EXPECT_EQ(m_http.DownloadFile(m_server.Url("/u"), "", m_dir / "new"), 0);
  EXPECT_EQ(ReadFileBytes(m_dir / "new"), data);
  // A destination that cannot be created leaves the connection as it is.
  m_server.AddResponse(HttpOk(data));
  EXPECT_EQ(m_http.DownloadFile(m_server.Url("/u"), "", m_dir / "missing/new"), kHttpNoDestination);
  // A body that breaks off removes the partial file.
  m_server.Add(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc").Close());
  EXPECT_EQ(m_http.DownloadFile(m_server.Url("/u"), "", m_dir / "broken"), kHttpBodyFailed);
  EXPECT_FALSE(platform::PathExists(m_dir / "broken"));
  EXPECT_EQ(m_server.Connections(), 2);
}

// ---- Cancel.

TEST_F(SessionTest, CancelEndsALongGetFileAtOnce) {
  m_server.Add(
      Script()
          .Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(1000, 'x'))
          .Stall());
  CBFile file;
  ASSERT_TRUE(file.Create(m_dir / "part", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  CountingProgress progress;
  // Set by the canceller and read after the join, which orders the two threads.
  std::chrono::steady_clock::time_point cancelled;
  std::thread canceller([&] {
    while (progress.total.load() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Lets the session go back into a receive that nothing will satisfy, so that the cancel has to
    // break a wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancelled = std::chrono::steady_clock::now();
    m_http.Cancel();
  });
  int32_t result = m_http.GetFile(m_server.Url("/big"), "", file, 0, 0, &progress);
  auto returned = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_EQ(result, kHttpCancelled);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(returned - cancelled).count();
  RecordProperty("cancel_to_return_ms", static_cast<int>(ms));
  // Measured in milliseconds; the bound only tells it from the 20 s wait.
  EXPECT_LT(ms, 2000);
  // The session is usable again afterwards.
  m_server.AddResponse(HttpOk("ok"));
  ByteBuffer body;
  EXPECT_EQ(m_http.GetData(m_server.Url("/x"), "", body), 2);
}

// A cancel ends the receive with the socket shut down, which reads as the
// peer's close: a body framed by the close (or any other) must not then
// pass for a whole one.
TEST_F(SessionTest, CancelInsideABodyIsToldAsCancelWhateverItsFraming) {
  // None of the three bodies is complete: the chunk announces hexadecimal 10000, which is 65536
  // bytes, the length 100000, and 1000 arrive. The first has neither length nor coding, so a plain
  // close would make it look whole.
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"up to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n"},
      {"by its length", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"}};
  for (const auto& [framing, head] : heads) {
    SCOPED_TRACE(framing);
    for (bool toFile : {true, false}) {
      SCOPED_TRACE(toFile ? "GetFile" : "GetData");
      m_server.Add(Script().Send(head + std::string(1000, 'x')).Stall());
      CountingProgress progress;
      // The server's count runs over all rounds, so the canceller waits for it to change from this
      // value. It is read before the thread starts and before the request goes out.
      const size_t requests = m_server.RequestCount();
      std::thread canceller([&] {
        // GetData tells no progress: its cancel comes once the request is
        // in and the first bytes have had time to arrive.
        while (toFile ? progress.total.load() < 1000 : m_server.RequestCount() == requests)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!toFile) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_http.Cancel();
      });
      CBFile file;
      ByteBuffer body;
      ASSERT_TRUE(file.Create(m_dir / "part", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
      int32_t result = toFile ? m_http.GetFile(m_server.Url("/f"), "", file, 0, 0, &progress)
                              : m_http.GetData(m_server.Url("/d"), "", body);
      canceller.join();
      EXPECT_EQ(result, kHttpCancelled);
    }
  }
}

TEST_F(SessionTest, CancelWhileWaitingForTheHeader) {
  // The cancelled wait looks like a dropped connection; the retry must not
  // open a new connection but report the cancel.
  m_server.Add(Script().Stall());
  // Waits for the request to reach the server, so the cancel falls into the wait for the head.
  std::thread canceller([&] {
    while (m_server.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_http.Cancel();
  });
  ByteBuffer body;
  EXPECT_EQ(m_http.GetData(m_server.Url("/slow"), "", body), kHttpCancelled);
  canceller.join();
  EXPECT_EQ(m_server.Connections(), 1);
}

TEST_F(SessionTest, HostileResponsesNeverOverrun) {
  // Long header lines, bytes of every value, a header exactly at the limit.
  std::string noise;
  // 37 is odd, so i * 37 runs through all 256 byte values before it repeats. 8192 bytes are twice
  // the 4096 that a head may have.
  for (int i = 0; i < 8192; ++i) noise.push_back(static_cast<char>(i * 37));
  std::string atLimit = "HTTP/1.1 200 OK\r\nX: ";
  // Pads the line so that the whole head, with the 4 bytes of CR LF CR LF, is exactly 4096 bytes,
  // which must still be accepted.
  atLimit += std::string(4096 - atLimit.size() - 4, 'y') + "\r\n\r\n";
  // A negative or empty length does not fail the request; the body is then empty, as the server
  // closes after the head.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {noise, kHttpConnectFailed},
      {atLimit, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", 0},
      {"\r\n\r\n", kHttpBadStatus},
  };
  for (const auto& [response, expected] : cases) {
    m_server.Add(Script().Send(response).Close());  // a body without length ends here
    ByteBuffer body;
    EXPECT_EQ(m_http.GetData(m_server.Url("/n"), "", body), expected);
  }
}

// ---- The overall limit of a request.

// A host that sends its head or its body at one byte a second never lets
// a single receive time out; the request's limit ends it all the same.
// Without the limit each of these would take about a minute.
TEST(SessionLimit, SlowHeadAndSlowBodyEndAtTheLimit) {
  // 68 bytes, so at one byte a second the head alone would take over a minute.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nX-Pad: " + std::string(20, 'p') + "\r\n\r\n";
  const std::string body(40, 'b');
  auto everyByte = [](const std::string& bytes) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
    return cuts;
  };
  const struct {
    const char* what;
    Script script;
    int32_t result;
  } cases[] = {
      {"head at 1 byte/s", Script().SendSplit(head, everyByte(head), 1000), kHttpHeaderFailed},
      {"body at 1 byte/s", Script().Send(head).SendSplit(body, everyByte(body), 1000),
       kHttpBodyFailed},
  };
  constexpr uint32_t kLimitMs = 2500;
  for (const auto& c : cases) {
    for (bool toFile : {false, true}) {
      // A new server each time, since the last one may have slow pieces left to send when the
      // request gives up.
      ScriptedHttpServer server;
      server.Add(c.script);
      CIHttpSession http;
      http.SetRequestLimit(kLimitMs);
      TempDir dir;
      const auto start = std::chrono::steady_clock::now();
      ByteBuffer out;
      int32_t result = toFile ? http.DownloadFile(server.Url("/f"), "", dir / "f")
                              : http.GetData(server.Url("/d"), "", out);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      EXPECT_EQ(result, c.result) << c.what << (toFile ? " to a file" : "");
      // The lower bound shows that it was the limit that ended the request and not an earlier
      // error; 100 ms are allowed for timer inaccuracy. The upper one leaves 5 seconds for a slow
      // machine and is still far below the full sending time.
      EXPECT_GE(took, kLimitMs - 100) << c.what;
      EXPECT_LT(took, kLimitMs + 5000) << c.what;
      server.Stop();
    }
  }
  // A request within its limit is untouched, and the next request has a
  // limit of its own, not what is left of the last one's.
  ScriptedHttpServer server;
  // Each pause is within 2500 ms, but the two add up to 3000, so the second request would fail if
  // it ran on the first one's time.
  server.Add(Script().Pause(1500).Send(HttpOk("one")));
  server.Add(Script().Pause(1500).Send(HttpOk("two")));
  CIHttpSession http;
  http.SetRequestLimit(kLimitMs);
  ByteBuffer out;
  EXPECT_EQ(http.GetData(server.Url("/1"), "", out), 3);
  EXPECT_EQ(http.GetData(server.Url("/2"), "", out), 3);
}

}  // namespace
