// The demo portal seen from outside: what the launcher's start-up, its
// downloader, its reports and its session link will get from it.

#include "support/DemoPortal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "downloads/FileDigest.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

// Collects the values of one attribute in document order, whatever element they stand in, and
// keeps empty ones. Callers that want a single element's value must cut the text first. Values are
// returned as written, with no entities decoded.
std::vector<std::string> Attributes(const std::string& xml, const std::string& name) {
  std::vector<std::string> values;
  // The blank before the name keeps a longer attribute name that merely ends the same way from
  // matching. The name goes into the pattern unescaped, so it must hold no regex characters.
  std::regex re(" " + name + "=\"([^\"]*)\"");
  // The iterator refers to both the text and the pattern, so neither may be a temporary. A
  // default-made iterator marks the end.
  for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it)
    values.push_back((*it)[1]);
  return values;
}

TEST(DemoPortal, StartPageCookiesAreVisibleToScriptAndConfigurationPointsAtThePortal) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--mid=42", "--sid=S3CRET"}));

  HttpReply start = CurlRequest(portal.Url("/vantexor/start.aspx"));
  EXPECT_EQ(200, start.status);
  // The closing \r\n is part of the search, so the cookie line must end right after the path, and
  // any attribute added behind it would fail.
  EXPECT_NE(std::string::npos, start.headers.find("Set-Cookie: MID=42; Path=/\r\n"));
  EXPECT_NE(std::string::npos, start.headers.find("Set-Cookie: SID=S3CRET; Path=/\r\n"));
  // A cookie marked HttpOnly would be hidden from the page's script.
  EXPECT_EQ(std::string::npos, start.headers.find("HttpOnly"));

  HttpReply config = CurlRequest(portal.Url("/vantexor/config.aspx?cd=1,0,0,1"));
  ASSERT_EQ(200, config.status);
  for (const std::string& url : Attributes(config.body, "src")) {
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(0u, url.rfind("http://" + portal.Server() + "/", 0)) << url;
  }
  for (const std::string& url : Attributes(config.body, "value")) {
    // Not every value is an address: "vantexorEvent" and "cmd.aspx" are values too. Only those
    // with a scheme must point at the portal.
    if (url.find("://") != std::string::npos) {
      EXPECT_EQ(0u, url.rfind("http://" + portal.Server() + "/", 0)) << url;
    }
  }
  EXPECT_NE(std::string::npos, config.body.find("transparentColor=\"FF00FF\""));
  EXPECT_NE(std::string::npos, config.body.find("name=\"jsEventHandler\" value=\"vantexorEvent\""));
  EXPECT_NE(std::string::npos, config.body.find("name=\"appCommandURL\" value=\"cmd.aspx\""));
  // The session server is given as host:port, and its port is read from the running portal because
  // the test does not choose it.
  std::string sessionPort = portal.SessionServer().substr(portal.SessionServer().find(':') + 1);
  EXPECT_NE(std::string::npos, config.body.find("addr=\"127.0.0.1\" port=\"" + sessionPort + "\""));
  // Without a launcher to announce there is nothing to update to.
  EXPECT_EQ(std::string::npos, config.body.find("md5="));

  // The image and the page the configuration names are there.
  HttpReply bg = CurlRequest(portal.Url("/vantexor/images/skin.bmp"));
  EXPECT_EQ(200, bg.status);
  // "BM" is the signature that starts a BMP file, so an error page sent with status 200 would not
  // pass.
  EXPECT_EQ(0u, bg.body.rfind("BM", 0));
  HttpReply page = CurlRequest(portal.Url("/vantexor/launcher/index.html"));
  EXPECT_EQ(200, page.status);
  EXPECT_NE(std::string::npos, page.headers.find("Set-Cookie: MID=42"));
  EXPECT_EQ(200, CurlRequest(portal.Url("/vantexor/launcher/launcher.js")).status);
}

TEST(DemoPortal, AnnouncedLauncherDigestIsTheLaunchersOwn) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", std::string("--launcher-exe=") + VANTEXOR_LAUNCHER}));
  HttpReply config = CurlRequest(portal.Url("/vantexor/config.aspx?cd=1,0,0,1"));
  std::string digest;
  uint64_t size = 0;
  // The expected digest and size are computed here from the launcher file itself, so a rebuilt
  // launcher needs no change in the test.
  ASSERT_EQ(kDigestOk, FileDigest(VANTEXOR_LAUNCHER, digest, size));
  EXPECT_NE(std::string::npos, config.body.find("md5=\"" + digest + "\""));
  // Only the text before the first "<element" is searched, which leaves out the src attributes of
  // the elements. One must remain, the address of the update, and the assertion on the count
  // protects the src[0] below.
  std::vector<std::string> src =
      Attributes(config.body.substr(0, config.body.find("<element")), "src");
  ASSERT_EQ(1u, src.size());
  HttpReply update = CurlRequest(src[0]);
  EXPECT_EQ(size, update.body.size());
}

// Every file of every available demo game arrives with the size and the
// digest its game information announces.
TEST(DemoPortal, GameFilesMatchTheirAnnouncedDigestsAndSizes) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--large-size=3000001"}));
  TempDir dir;
  // Counts on through all three games, so a file saved for one game never overwrites that of
  // another. It also gives the total checked at the end.
  int files = 0;
  for (const char* gid : {"1001", "1002", "1003"}) {
    HttpReply info = CurlRequest(portal.Url("/vantexor/gameinfo.aspx?lang=en&GID=") + gid);
    ASSERT_EQ(200, info.status);
    EXPECT_NE(std::string::npos, info.body.find("result=\"0\""));
    EXPECT_NE(std::string::npos, info.body.find("status=\"Y\""));
    std::vector<std::string> hosts = Attributes(info.body, "host");
    ASSERT_EQ(1u, hosts.size());
    std::vector<std::string> urls = Attributes(info.body, "url"),
                             md5s = Attributes(info.body, "md5"),
                             lengths = Attributes(info.body, "length");
    // The three lists are joined by position, which holds only if each file carries all three
    // attributes. Unequal sizes stop the test before an index can run past a shorter list.
    ASSERT_EQ(urls.size(), md5s.size());
    ASSERT_EQ(urls.size(), lengths.size());
    for (size_t i = 0; i < urls.size(); ++i) {
      std::string path = dir / ("file" + std::to_string(files++));
      // The third argument names the file that receives the body, so that the digest can be taken
      // from disk. The curl exit code is checked because a transfer that broke off would otherwise
      // show up only as a puzzling digest.
      ASSERT_EQ(0, CurlRequest("http://" + hosts[0] + urls[i], {}, path).curlExit);
      std::string digest;
      uint64_t size = 0;
      ASSERT_EQ(kDigestOk, FileDigest(path, digest, size)) << urls[i];
      EXPECT_EQ(md5s[i], digest) << urls[i];
      EXPECT_EQ(std::stoull(lengths[i]), size) << urls[i];
    }
  }
  // Without this floor, game information that lists no files would pass, since the loop above
  // would have nothing to compare.
  EXPECT_GE(files, 10);
  // A closed game is still known and differs by status "N", while a game that does not exist is
  // told by result "1".
  HttpReply closed = CurlRequest(portal.Url("/vantexor/gameinfo.aspx?lang=en&GID=1004"));
  EXPECT_NE(std::string::npos, closed.body.find("status=\"N\""));
  HttpReply unknown = CurlRequest(portal.Url("/vantexor/gameinfo.aspx?lang=en&GID=999"));
  EXPECT_NE(std::string::npos, unknown.body.find("result=\"1\""));
}

TEST(DemoPortal, ArchiveGameIsAValidZip) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet"}));
  TempDir dir;
  ASSERT_EQ(0, CurlRequest(portal.Url("/vantexor/files/1003/archive-quest.zip"), {}, dir / "a.zip")
                   .curlExit);
  ChildProcess unzip;
  // With -t unzip unpacks each entry in memory and checks its CRC without writing anything. Exit
  // status 0 means that no entry was damaged, and the output names the entries, which the last
  // check uses.
  ASSERT_TRUE(unzip.Start({"/usr/bin/unzip", "-t", dir / "a.zip"}));
  ASSERT_TRUE(unzip.Wait(30000));
  EXPECT_EQ(0, unzip.ExitCode()) << unzip.Out();
  EXPECT_NE(std::string::npos, unzip.Out().find("data/level1.map"));
}

TEST(DemoPortal, RangesAreServedAsSlicesOfTheWholeFile) {
  DemoPortal portal;
  // The rate limit makes the portal write the files piece by piece.
  ASSERT_TRUE(portal.Start({"--quiet", "--large-size=2000000", "--rate-limit=50000000"}));
  // The file is as long as --large-size says, 2000000 bytes, so its last byte has offset 1999999.
  // The figures in the cases below follow from that.
  std::string url = portal.Url("/vantexor/files/1001/bigworld.pak");
  HttpReply whole = CurlRequest(url);
  // An assertion, because the slices below are cut from this body and substr throws for an offset
  // past its end.
  ASSERT_EQ(2000000u, whole.body.size());

  // Each range with the slice it must give. "1048576-" runs to the end: 2000000 - 1048576 = 951424
  // bytes. "1999990-2500000" is cut at the end and leaves 10 bytes. "-100" means the last 100,
  // from offset 1999900. "-5000000" asks for more than there is and gets all of it, still with
  // status 206.
  struct Case {
    const char* range;
    int status;
    size_t offset;
    size_t length;
  } cases[] = {
      {"0-0", 206, 0, 1},
      {"1048576-", 206, 1048576, 951424},
      {"1999990-2500000", 206, 1999990, 10},
      {"-100", 206, 1999900, 100},
      {"-5000000", 206, 0, 2000000},
  };
  for (const Case& c : cases) {
    HttpReply part = CurlRequest(url, {"-r", c.range});
    EXPECT_EQ(c.status, part.status) << c.range;
    // Compared as a flag: the bytes themselves are unreadable in a report.
    EXPECT_TRUE(whole.body.substr(c.offset, c.length) == part.body)
        << c.range << ": " << part.body.size();
    // The last position in Content-Range is inclusive, hence the - 1. For "0-0" the header reads
    // "bytes 0-0/2000000", and for "-100" it reads "bytes 1999900-1999999/2000000".
    std::string contentRange = "Content-Range: bytes " + std::to_string(c.offset) + "-" +
                               std::to_string(c.offset + c.length - 1) + "/2000000";
    EXPECT_NE(std::string::npos, part.headers.find(contentRange)) << part.headers;
  }
  for (const char* beyondEnd : {"2000000-", "2000000-2000005", "-0"}) {
    HttpReply beyond = CurlRequest(url, {"-r", beyondEnd});
    EXPECT_EQ(416, beyond.status) << beyondEnd;
    EXPECT_NE(std::string::npos, beyond.headers.find("Content-Range: bytes */2000000"))
        << beyondEnd;
  }
  // Ranges the portal does not take give the whole file.
  for (const char* other : {"0-1,5-6", "9-3", "x-1"}) {
    // A list of two ranges, a range that runs backwards and one that is no number are ignored
    // rather than refused: the answer is a plain 200 with all bytes.
    HttpReply all = CurlRequest(url, {"-r", other});
    EXPECT_EQ(200, all.status) << other;
    EXPECT_EQ(2000000u, all.body.size()) << other;
  }
}

// Each stage fails its first N requests in the way the launcher must notice.
TEST(DemoPortal, FailurePlanFailsTheFirstRequestsOfAStage) {
  // failedMark is looked for in the headers of the failed answers. An empty mark is found in any
  // text, so those cases check the status alone. Two plans fail with status 200: "start-nosid" is
  // told by its cookie line, and for "config-bad" only the status is checked here.
  struct Case {
    const char* plan;
    const char* path;
    int failedStatus;
    const char* failedMark;
  } cases[] = {
      {"--fail=start:2", "/vantexor/start.aspx", 503, "Set-Cookie: MID=; Path=/; Max-Age=0"},
      {"--fail=start-nosid:2", "/vantexor/start.aspx", 200, "Set-Cookie: mid=1000001"},
      {"--fail=config:2", "/vantexor/config.aspx?cd=1,0,0,1", 503, ""},
      {"--fail=config-bad:2", "/vantexor/config.aspx?cd=1,0,0,1", 200, ""},
      {"--fail=bg:2", "/vantexor/images/skin.bmp", 503, ""},
      {"--fail=page:2", "/vantexor/launcher/index.html", 503,
       "Set-Cookie: SID=; Path=/; Max-Age=0"},
  };
  for (const Case& c : cases) {
    // A fresh portal for each plan, so that the count of failed requests starts anew and no plan
    // affects another.
    DemoPortal fresh;
    ASSERT_TRUE(fresh.Start({"--quiet", c.plan}));
    // Two rounds, to match the ":2" in each plan. The request after them must be the first good
    // one.
    for (int i = 0; i < 2; ++i) {
      HttpReply failed = CurlRequest(fresh.Url(c.path));
      EXPECT_EQ(c.failedStatus, failed.status) << c.plan;
      EXPECT_NE(std::string::npos, failed.headers.find(c.failedMark)) << c.plan << failed.headers;
    }
    HttpReply third = CurlRequest(fresh.Url(c.path));
    EXPECT_EQ(200, third.status) << c.plan;
    // The closing tag shows that the configuration arrived to its end.
    if (std::string(c.path).find("config") != std::string::npos) {
      EXPECT_NE(std::string::npos, third.body.find("</config>")) << c.plan;
    }
    // The start page and the launcher page set cookies, so after recovery they must set a session
    // cookie again. Max-Age=0 would delete it instead. The background image matches neither name
    // and is checked by status alone.
    if (std::string(c.path).find("start") != std::string::npos ||
        std::string(c.path).find("index") != std::string::npos) {
      EXPECT_NE(std::string::npos, third.headers.find("Set-Cookie: SID=")) << c.plan;
      EXPECT_EQ(std::string::npos, third.headers.find("Max-Age=0")) << c.plan;
    }
  }
}

TEST(DemoPortal, LogPageAndPageEventsKeepWhatTheyReceive) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet"}));
  std::string url = portal.Url("/vantexor/Log.aspx");
  EXPECT_EQ(200, CurlRequest(
                     url, {"--data-binary", "MID=1&SID=2&GID=&VER=1,0,0,1&TYPE=E&ETYPE=201&EDESC="})
                     .status);
  // This body holds a real line break. The list must show it as %0D%0A, because each report takes
  // one line there and a raw break would look like another entry.
  EXPECT_EQ(
      200, CurlRequest(url, {"--data-binary", "MID=1&TYPE=A&USERENV=line one\r\nline two"}).status);
  // The same address without data is a GET, which returns the reports numbered from 1 in the order
  // they came, each number followed by a tab.
  HttpReply list = CurlRequest(url);
  EXPECT_EQ(
      "1\tMID=1&SID=2&GID=&VER=1,0,0,1&TYPE=E&ETYPE=201&EDESC=\n"
      "2\tMID=1&TYPE=A&USERENV=line one%0D%0Aline two\n",
      list.body);

  // The demo page echoes every page event it gets.
  std::string events = portal.Url("/vantexor/pageevents.aspx");
  EXPECT_EQ(200, CurlRequest(events, {"--data", "result=0&id=&event=init&data="}).status);
  EXPECT_EQ(
      200,
      CurlRequest(events, {"--data", "result=0&id=7&event=getVersion&data=%7Bver%3A%221%2C0%22%7D"})
          .status);
  // One line for each event, with result, id, event and data parted by tabs. Empty fields keep
  // their place, as the two tabs before "init" show, and the data is percent-decoded:
  // %7Bver%3A%221%2C0%22%7D becomes {ver:"1,0"}.
  EXPECT_EQ("0\t\tinit\t\n0\t7\tgetVersion\t{ver:\"1,0\"}\n", CurlRequest(events).body);
}

// With --remote-page the page polls for queued commands: each is handed
// out once, in order.
TEST(DemoPortal, RemotePageGetsEachQueuedCommandOnce) {
  DemoPortal portal;
  ASSERT_TRUE(portal.Start({"--quiet", "--remote-page"}));
  // The closing quote in the searched text makes sure the address ends after "remote=1".
  EXPECT_NE(std::string::npos, CurlRequest(portal.Url("/vantexor/config.aspx?cd=1,0,0,1"))
                                   .body.find("/vantexor/launcher/index.html?remote=1\""));
  std::string url = portal.Url("/vantexor/pagecommands.aspx");
  EXPECT_EQ("", CurlRequest(url).body);
  // One request may carry several commands, one to a line. The next request adds a third without a
  // line break at its end, and the list handed out still ends each command with one.
  EXPECT_EQ(
      200,
      CurlRequest(url, {"--data-binary", "CMD=downloadStart&GID=1002\nCMD=getStatus\n"}).status);
  EXPECT_EQ(200, CurlRequest(url, {"--data-binary", "CMD=downloadStop&GID=1002"}).status);
  EXPECT_EQ("CMD=downloadStart&GID=1002\nCMD=getStatus\nCMD=downloadStop&GID=1002\n",
            CurlRequest(url).body);
  // The GET before this one took all three commands, so the queue must be empty again.
  EXPECT_EQ("", CurlRequest(url).body);
}

// A minimal session-link client: connect, send packets, read answers.
class SessionClient {
 public:
  // Takes only the port from host:port and connects to the loopback address. A failed socket or
  // connect is not reported here but through Connected(), which a test must check before it sends.
  explicit SessionClient(const std::string& hostPort) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port =
        htons(static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.find(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SessionClient() { ::close(m_fd); }
  bool Connected() const { return m_connected; }

  // Puts a header of four bytes before the body: the size of the whole packet, header included,
  // then the id, both with the low byte first. A body of 4 bytes with id 65 gives 08 00 41 00, and
  // the opening body of 280 bytes gives a size of 284, sent as 1C 01. The size field has 16 bits,
  // so a body may have at most 65531 bytes.
  void Send(uint16_t id, std::string body) {
    std::string packet(4, '\0');
    packet += body;
    packet[0] = static_cast<char>(packet.size() & 0xFF);
    packet[1] = static_cast<char>(packet.size() >> 8);
    packet[2] = static_cast<char>(id & 0xFF);
    packet[3] = static_cast<char>(id >> 8);
    // A fatal assertion needs a function that returns void, and it leaves only Send, not the test
    // that called it.
    ASSERT_EQ(static_cast<ssize_t>(packet.size()), ::send(m_fd, packet.data(), packet.size(), 0));
  }

  // The next packet, or "" after 5 s without one.
  std::string Receive() {
    // Reads the two size bytes first and then as many bytes as they announce. Taking one byte at a
    // time leaves the start of a following packet in the socket for the next call.
    std::string packet;
    size_t want = 2;
    while (packet.size() < want) {
      pollfd p{m_fd, POLLIN, 0};
      // The 5 seconds start again for each byte. A timeout or a closed connection drops what was
      // read so far, so a caller never gets part of a packet.
      if (::poll(&p, 1, 5000) <= 0) return "";
      char c;
      if (::recv(m_fd, &c, 1, 0) != 1) return "";
      packet += c;
      // The casts to uint8_t matter: a plain char of 0x80 or more may be negative and would spoil
      // the sum. The announced size already counts these two bytes.
      if (packet.size() == 2)
        want = static_cast<uint8_t>(packet[0]) | (static_cast<uint8_t>(packet[1]) << 8);
    }
    return packet;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

// Lays out the 280 bytes of the opening packet: mid at 0, sid at 132 and gid at 264, with zeros in
// between. The copies are not bounded, so mid and sid must fit in 132 bytes each and gid in 8, or
// they run into the next field.
std::string OpeningBody(const std::string& mid, const std::string& sid, const std::string& gid) {
  std::string body(280, '\0');
  std::memcpy(body.data(), mid.data(), mid.size());
  std::memcpy(body.data() + 132, sid.data(), sid.size());
  std::memcpy(body.data() + 264, gid.data(), gid.size());
  body[272] = 127;
  body[275] = 1;
  body[276] = 1;
  return body;
}

// The offset counts from the start of the packet, so the first field after the header is at 4.
// Callers check the packet's size first, as nothing here does. The bytes are taken in the
// machine's own order, which fits the low-byte-first packets on a little-endian machine.
uint32_t Field32(const std::string& packet, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, packet.data() + offset, 4);
  return v;
}

TEST(DemoPortal, SessionServerAcceptsRefusesAndStops) {
  // The portal is told which status to answer with, 0 or 5. The steps after the answer are the
  // same for both, so the link stays usable even after a refusal.
  struct Case {
    const char* refuse;
    uint32_t status;
  } cases[] = {{"--session-refuse=0", 0}, {"--session-refuse=5", 5}};
  for (const Case& c : cases) {
    DemoPortal portal;
    ASSERT_TRUE(portal.Start({"--quiet", c.refuse, "--session-stop-after=2"}));
    SessionClient client(portal.SessionServer());
    ASSERT_TRUE(client.Connected());
    client.Send(33, OpeningBody("1000001", "S3CRET", "1001"));
    std::string answer = client.Receive();
    // Four bytes of header and four of status.
    ASSERT_EQ(8u, answer.size());
    EXPECT_EQ(34, answer[2]);
    EXPECT_EQ(c.status, Field32(answer, 4));

    // Speed reports; the second one is answered by the stop (another game's id).
    client.Send(65, std::string("\x10\x27\0\0", 4));
    // The two reports are 0x2710 = 10000 and 0x4E20 = 20000, low byte first. The length 4 must be
    // given, since the string would otherwise end at the first zero byte. This second report
    // reaches the limit set by --session-stop-after=2.
    client.Send(65, std::string("\x20\x4e\0\0", 4));
    std::string stop = client.Receive();
    ASSERT_EQ(12u, stop.size());
    EXPECT_EQ(66, stop[2]);
    EXPECT_EQ(0u, Field32(stop, 4));
    // The link was opened for game 1001, so the stop must name a different one.
    EXPECT_NE(1001u, Field32(stop, 8));

    HttpReply events = CurlRequest(portal.Url("/vantexor/session.aspx"));
    EXPECT_NE(std::string::npos,
              events.body.find("connect MID=1000001 SIDLEN=6 GID=1001 ADDR=127.0.0.1 GIVEN=1\n"));
    EXPECT_NE(std::string::npos, events.body.find("speed 10000\nspeed 20000\n"));
    // The log tells only the length of the session id, SIDLEN=6 for "S3CRET", and must never show
    // the id itself.
    EXPECT_EQ(std::string::npos, events.body.find("S3CRET"));

    // The page's button: stop every linked launcher.
    HttpReply stopAll = CurlRequest(portal.Url("/vantexor/session.aspx?stop=1"));
    // One client is linked to this portal, so the count is 1, and the same client must then
    // receive a second stop packet.
    EXPECT_NE(std::string::npos, stopAll.body.find("stop sent to 1"));
    EXPECT_EQ(66, client.Receive()[2]);
  }
}

TEST(DemoPortal, BadOptionsAreRefused) {
  // In turn: a stage that does not exist, a stage without a count, a port above 65535, a size of
  // zero and an unknown option.
  for (const char* bad :
       {"--fail=nothing:1", "--fail=config", "--port=70000", "--large-size=0", "--what"}) {
    ChildProcess portal;
    ASSERT_TRUE(portal.Start({VANTEXOR_DEMO_PORTAL, bad}));
    // A portal that took the option would go on serving, so a wait that runs out also means the
    // option was not refused.
    ASSERT_TRUE(portal.Wait(10000));
    EXPECT_EQ(2, portal.ExitCode()) << bad;
  }
}

// The demo page's shortcut goes to the desktop folder the user's XDG user
// dirs name, else to the application menu folder, never elsewhere.
TEST(DemoPortal, ShortcutFolderIsTheDesktopElseTheMenuFolder) {
  TempDir home;
  const std::vector<std::string> env = UserFolderEnvironment(home.Path());
  // The folder must be there before user-dirs.dirs can be written into it.
  std::filesystem::create_directories(home / "config");
  ASSERT_TRUE(
      WriteFileBytes(home / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n"));
  struct Case {
    const char* what;
    bool desktopExists;
    std::string folder;
  };
  // The desktop is the path in user-dirs.dirs with $HOME replaced by the temporary home. The test
  // does not make data/applications itself, yet the last check wants it to exist by the time the
  // portal has answered.
  const Case cases[] = {{"desktop", true, home / "Arbeitsfläche"},
                        {"no desktop", false, home / "data/applications"}};
  // Both cases share one home, so each sets the desktop folder to the state it needs.
  // std::filesystem::remove deletes only an empty folder, which holds because nothing is put into
  // it.
  for (const Case& c : cases) {
    if (c.desktopExists)
      std::filesystem::create_directories(home / "Arbeitsfläche");
    else
      std::filesystem::remove(home / "Arbeitsfläche");
    DemoPortal portal;
    // The portal gets the environment when it starts, so a new one is started for each case.
    ASSERT_TRUE(portal.Start({"--quiet"}, env)) << c.what;
    HttpReply reply = CurlRequest(portal.Url("/vantexor/shortcutfolder.aspx"));
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_EQ(reply.body, c.folder) << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.what;
  }
}

}  // namespace
