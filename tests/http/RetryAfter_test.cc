// Reading the status and Retry-After of a response head, alone and as the
// client records them from a real exchange.

#include "http/RetryAfter.h"

#include <gtest/gtest.h>

#include "http/CIHttpSession.h"
#include "http/ResponseHead.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

using Script = ScriptedHttpServer::Script;

// A head without a usable status line gives 0. 42 and 4040 fail because the code must be exactly
// three digits, and HTTP/2 and ICY fail on the protocol prefix, though a 200 follows both.
TEST(ResponseHead, StatusCodes) {
  struct Case {
    const char* head;
    int32_t status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", 503},
      {"HTTP/1.0 404 Not Found\r\n\r\n", 404},
      {"HTTP/1.1 429\r\n\r\n", 429},  // no reason phrase
      {"HTTP/1.1 42 Short\r\n\r\n", 0},
      {"HTTP/1.1 4040 Long\r\n\r\n", 0},
      {"HTTP/2 200 OK\r\n\r\n", 0},
      {"ICY 200 OK\r\n\r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStatusCode(c.head), c.status) << c.head;
}

TEST(ResponseHead, HeaderValues) {
  // One head holds several traps: X-Retry-After must not match by its ending, the lower-case name
  // must match, the spaces round 120 must go, and the first match wins over the later 7.
  const std::string head =
      "HTTP/1.1 503 Busy\r\nX-Retry-After: 9\r\nretry-after:   120  \r\nRetry-After: 7\r\n\r\n"
      "Retry-After: 5\r\n";  // in the body: not a header
  EXPECT_EQ(FindHeaderValue(head, "Retry-After"), "120");
  EXPECT_EQ(FindHeaderValue(head, "Content-Length"), "");
  EXPECT_EQ(FindHeaderValue("HTTP/1.1 200 OK\r\n\r\nRetry-After: 5\r\n\r\n", "Retry-After"), "");
  // A value of 300 characters reads as if the header were absent; it is not cut to a shorter
  // number.
  EXPECT_EQ(FindHeaderValue("HTTP/1.1 200 OK\r\nRetry-After: " + std::string(300, '1') + "\r\n\r\n",
                            "Retry-After"),
            "");
}

// A count of seconds too large to hold is capped at 86400, one day, but a date is not: the 2026
// case expects 1767225600 - 784111777 = 983113823. The two-digit year 94 means 1994, and the form
// without a zone is taken as GMT.
TEST(RetryAfter, SecondsAndTheThreeDateForms) {
  const int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* value;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"2", true, 2},
      {" 120 ", true, 120},
      {"0", true, 0},
      {"99999999999999999999", true, 86400},
      {"Sun, 06 Nov 1994 08:50:37 GMT", true, 60},
      {"Sunday, 06-Nov-94 08:49:47 GMT", true, 10},
      {"Sun Nov  6 08:49:42 1994", true, 5},
      {"Sun, 06 Nov 1994 08:40:00 GMT", true, 0},  // in the past: at once
      {"Thu, 01 Jan 2026 00:00:00 GMT", true, 1767225600 - now},
      {"Sun, 06 Nov 1994 08:49:37 UTC", false, 0},
      {"Sun, 6 Nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Foo 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 1994 25:49:37 GMT", false, 0},
      {"-5", false, 0},
      {"1.5", false, 0},
      {"", false, 0},
      {"soon", false, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 exposes a parse that reports success without storing a result, since even a
    // date in the past must give 0.
    int64_t seconds = -1;
    EXPECT_EQ(ParseRetryAfter(c.value, now, seconds), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.value;
    }
  }
}

// The scripted responses are used up in the order they are added, so the first three requests
// below must keep the order 503, 404, 206.
TEST(RetryAfter, TheClientKeepsTheLastStatusAndRetryAfter) {
  ScriptedHttpServer server;
  TempDir dir;
  CBFile file;
  ASSERT_TRUE(file.Create(dir / "f", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
  server.AddResponse(
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 10\r\nContent-Length: 0\r\n\r\n");
  server.AddResponse("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  server.AddResponse(
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/3\r\nContent-Length: 3\r\n\r\nabc");
  CIHttpSession http;
  // The results stay what they always were.
  EXPECT_EQ(http.GetFile(server.Url("/a"), "", file, 0, 2, nullptr), kHttpBadStatus);
  EXPECT_EQ(http.LastStatus(), 503);
  EXPECT_EQ(http.LastRetryAfter(), "10");
  EXPECT_EQ(http.Head(server.Url("/a"), ""), kHttpBadStatus);
  EXPECT_EQ(http.LastStatus(), 404);
  // The 404 carries no Retry-After, so the "10" of the request before must be gone.
  EXPECT_EQ(http.LastRetryAfter(), "");
  EXPECT_EQ(http.GetFile(server.Url("/a"), "", file, 0, 2, nullptr), 0);
  EXPECT_EQ(http.LastStatus(), 206);
  // No answer at all leaves no status from before.
  EXPECT_EQ(http.GetFile("127.0.0.1:1/a", "", file, 0, 2, nullptr), kHttpConnectFailed);
  EXPECT_EQ(http.LastStatus(), 0);
}

}  // namespace
