/*
 * Feeds small "config" documents to CGameInfo::Read and checks the error code, the file list, the
 * worker count and the server address it leaves in the record. Read receives its name look-up and
 * its pause as function objects, so FakeNetwork can script the answers and no test touches the
 * network or sleeps. Most tests are tables: each row builds a document from Doc, kRoot and kFile,
 * reads it into a new CGameInfo with a new FakeNetwork, and compares the record with the row. The
 * last test covers the plain number conversions on their own.
 */
#include "documents/CGameInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/PlainNumbers.h"
#include "platform/socket.h"

namespace {

// Records look-ups and pauses instead of doing them.
struct FakeNetwork {
  std::vector<std::string> lookups;
  std::vector<uint32_t> pauses;
  // Indexed by the number of look-ups so far; tries beyond the end of the list also count as not
  // resolved, so an empty list makes every try fail.
  std::vector<uint32_t> answers;  // one per try; 0 = not resolved

  // The returned function keeps a pointer to this object, so the FakeNetwork must outlive the Read
  // call that uses it. The host is recorded before the answer is chosen, which is why the n-th
  // look-up takes answers[n - 1].
  CGameInfo::Resolver Resolver() {
    return [this](const std::string& host) {
      lookups.push_back(host);
      return lookups.size() <= answers.size() ? answers[lookups.size() - 1] : 0u;
    };
  }
  CGameInfo::Pause Pause() {
    return [this](uint32_t ms) { pauses.push_back(ms); };
  }
};

uint32_t Address(const char* dotted) {
  uint32_t address = 0;
  EXPECT_TRUE(platform::ParseIpv4(dotted, address));
  return address;
}

const uint32_t kLoopback = Address("127.0.0.1");

std::string Doc(const std::string& root, const std::string& files) {
  return "<config " + root + ">" + files + "</config>";
}
const char* const kRoot = "result=\"0\" id=\"42\" session=\"8\" status=\"Yes\"";
const char* const kFile = "<file url=\"a.zip\" md5=\"AB\" length=\"10\" />";

// Besides returning the code, this checks for each document that the return value of Read is true
// exactly when the code is kGameInfoOk.
uint32_t ReadCode(const std::string& text, FakeNetwork& net) {
  CGameInfo info;
  bool ok = info.Read(text.c_str(), net.Resolver(), net.Pause());
  EXPECT_EQ(ok, info.m_nError == kGameInfoOk);
  return info.m_nError;
}

// Each row breaks one rule, and the code shows which check met it first. The address is given as
// dotted IPv4 wherever reading gets that far, so no row may cause a look-up.
TEST(CGameInfo, ReadingCodes) {
  struct Case {
    std::string text;
    uint32_t code;
  };
  // The element is left open on purpose; each row adds its children and the end tag.
  const std::string files = "<files host=\"dl.test\" ip=\"127.0.0.1\">";
  // The total is tested as it grows, not at the end: with a first length of 0 it is still 0 after
  // that file, and the row gives kGameInfoZeroTotal although the next file would bring it to 10.
  // Names are compared by the last part of the url and with case, so "x/a.bin" and "y/a.bin"
  // collide while "x/a.bin" and "x/A.bin" do not.
  const Case cases[] = {
      {"<config", kGameInfoBadDocument},
      {"<other " + std::string(kRoot) + " />", kGameInfoBadDocument},
      {"<config id=\"1\" session=\"1\" status=\"Yes\" />", kGameInfoNoResult},
      {"<config result=\"3\" id=\"1\" session=\"1\" status=\"Yes\" />", kGameInfoResultNotZero},
      {"<config result=\"x\" session=\"1\" status=\"Yes\" />", kGameInfoNoId},  // "x" reads as 0
      {"<config result=\"0\" id=\"1\" status=\"Yes\" />", kGameInfoNoSession},
      {"<config result=\"0\" id=\"1\" session=\"1\" />", kGameInfoNoStatus},
      {Doc(kRoot, "<file />"), kGameInfoNoFiles},
      {Doc(kRoot, "<files ip=\"127.0.0.1\">" + std::string(kFile) + "</files>"), kGameInfoNoHost},
      {Doc(kRoot, files + "<f md5=\"a\" length=\"1\" /></files>"), kGameInfoNoUrl},
      {Doc(kRoot, files + "<f url=\"a\" length=\"1\" /></files>"), kGameInfoNoMd5},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" /></files>"), kGameInfoNoLength},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"0\" />" + kFile + "</files>"),
       kGameInfoZeroTotal},
      {Doc(kRoot, files + "</files>"), kGameInfoNoFileElements},
      {Doc(kRoot, "<files host=\"dl.test\" ip=\"1.2.3.4\" />"), kGameInfoNoFileElements},
      {Doc(kRoot, files + kFile + "</files>"), kGameInfoOk},
      // A size the download cannot take is refused here, not by a stray file later.
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"-5\" /></files>"), kGameInfoBadLength},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"abc\" /></files>"), kGameInfoBadLength},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"12kb\" /></files>"), kGameInfoBadLength},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"\" /></files>"), kGameInfoBadLength},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"99999999999999999999\" /></files>"),
       kGameInfoBadLength},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\" 12 \" /></files>"), kGameInfoOk},
      // Two files that would take one name in the download folder.
      {Doc(kRoot, files + "<f url=\"x/a.bin\" md5=\"a\" length=\"1\" />"
                          "<f url=\"y/a.bin\" md5=\"b\" length=\"2\" /></files>"),
       kGameInfoSameFinalName},
      {Doc(kRoot, files + "<f url=\"x/a.bin\" md5=\"a\" length=\"1\" />"
                          "<f url=\"x/A.bin\" md5=\"b\" length=\"2\" /></files>"),
       kGameInfoOk},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"1\" sha256=\"abc\" /></files>"),
       kGameInfoBadSha256},
      {Doc(kRoot, files + "<f url=\"a\" md5=\"a\" length=\"1\" sha256=\"" + std::string(63, 'a') +
                      "g\" /></files>"),
       kGameInfoBadSha256},
  };
  for (const Case& c : cases) {
    FakeNetwork net;
    EXPECT_EQ(ReadCode(c.text, net), c.code) << c.text;
    EXPECT_TRUE(net.lookups.empty()) << c.text;
  }
}

// The children of "files" count whatever their element names are, and each url is the "host" text
// followed directly by the file's "url".
TEST(CGameInfo, FilesInDocumentOrderWhateverTheirNames) {
  FakeNetwork net;
  CGameInfo info;
  std::string text = Doc(kRoot,
                         "<files host=\"dl.test:8780/g/\" ip=\"10.1.2.3\">"
                         "<file url=\"a.zip\" md5=\"AA\" length=\"5000000000\" execute=\"TRUE\" />"
                         "<data url=\"b.bin\" md5=\"BB\" length=\"0\" />"
                         "<x url=\"c.exe\" md5=\"CC\" length=\"7\" execute=\"true\" />"
                         "<y url=\"d.bin\" md5=\"DD\" length=\"0\" sha256=\"" +
                             std::string(32, 'A') + std::string(32, '0') + "\" /></files>");
  ASSERT_TRUE(info.Read(text.c_str(), net.Resolver(), net.Pause()));
  ASSERT_EQ(info.m_files.size(), 4u);
  EXPECT_EQ(info.m_files[3]->m_strSha256, std::string(32, 'A') + std::string(32, '0'));
  EXPECT_EQ(info.m_files[0]->m_strUrl, "dl.test:8780/g/a.zip");
  // 5000000000 does not fit in 32 bits (the limit is 4294967295), so this fails if a size is
  // narrowed anywhere on the way.
  EXPECT_EQ(info.m_files[0]->m_nSize, 5000000000u);
  EXPECT_EQ(info.m_files[0]->m_bExecute, 0u);                    // only exactly "true"
  EXPECT_EQ(info.m_files[1]->m_strUrl, "dl.test:8780/g/b.bin");  // a later empty file is fine
  EXPECT_EQ(info.m_files[2]->m_strDigest, "CC");
  EXPECT_EQ(info.m_files[2]->m_bExecute, 1u);
  EXPECT_EQ(info.m_files[2]->m_strSha256, "");
  // 5000000000 + 0 + 7 + 0. The empty files pass here because the total was already above 0 when
  // they were added.
  EXPECT_EQ(info.m_nTotalSize, 5000000007u);
  EXPECT_EQ(info.m_nId, 42u);
  // The worker count comes from the "session" attribute of the root.
  EXPECT_EQ(info.m_nWorkers, 8u);
  EXPECT_EQ(info.m_bNotAvailable, 0u);
  EXPECT_EQ(info.m_nResult, 0);
  // A valid "ip" is used as it stands, without any look-up.
  EXPECT_EQ(info.m_dwAddress, Address("10.1.2.3"));
  EXPECT_EQ(info.m_bAddressGiven, 1u);
  EXPECT_TRUE(net.lookups.empty());

  // Reading again starts from a cleared record.
  EXPECT_FALSE(info.Read("<config />", net.Resolver(), net.Pause()));
  EXPECT_EQ(info.m_nError, kGameInfoNoResult);
  EXPECT_TRUE(info.m_files.empty());
  EXPECT_EQ(info.m_nTotalSize, 0u);
  EXPECT_EQ(info.m_dwAddress, 0u);
}

// The worker count is brought into 1 to 32: "0" and the non-number "abc" give 1, while "50" and
// also "-1" give 32. The game is available only if the status begins with a capital "Y", so
// "Yesterday" passes but "yes" and " Y" do not.
TEST(CGameInfo, StatusAndWorkerRules) {
  struct Case {
    const char* session;
    const char* status;
    uint32_t workers;
    uint32_t notAvailable;
  };
  const Case cases[] = {
      {"0", "Yes", 1, 0}, {"50", "Y", 32, 0}, {"-1", "Yesterday", 32, 0}, {"32", "YES", 32, 0},
      {"1", "yes", 1, 1}, {"5", "No", 5, 1},  {"abc", "", 1, 1},          {"7", " Y", 7, 1},
  };
  for (const Case& c : cases) {
    FakeNetwork net;
    CGameInfo info;
    // No "files" at all: an unavailable game is read without them.
    std::string text =
        std::string("<config result=\"0\" id=\"1\" session=\"") + c.session + "\" status=\"" +
        c.status + "\">" +
        (c.notAvailable ? ""
                        : "<files host=\"h\" ip=\"1.2.3.4\">" + std::string(kFile) + "</files>") +
        "</config>";
    ASSERT_TRUE(info.Read(text.c_str(), net.Resolver(), net.Pause())) << text << info.m_nError;
    EXPECT_EQ(info.m_nWorkers, c.workers) << c.session;
    EXPECT_EQ(info.m_bNotAvailable, c.notAvailable) << c.status;
    EXPECT_EQ(info.m_files.empty(), c.notAvailable == 1);
  }
}

// A usable "ip" wins; otherwise the host name is looked up at most three times, and the third
// failure ends the reading with kGameInfoUnresolved.
TEST(CGameInfo, AddressFromIpOrFromTheHostName) {
  struct Case {
    const char* ipAttribute;
    std::vector<uint32_t> answers;
    uint32_t code;
    size_t lookups;
    uint32_t given;
  };
  // For answers {0, kLoopback} the first try fails and the second resolves, which makes two
  // look-ups and one pause.
  const Case cases[] = {
      {"", {kLoopback}, kGameInfoOk, 1, 0},                 // no "ip"
      {" ip=\"0.0.0.0\"", {kLoopback}, kGameInfoOk, 1, 0},  // converts to 0
      // Not dotted IPv4: treated as absent, never the all-ones address.
      {" ip=\"dl.test\"", {kLoopback}, kGameInfoOk, 1, 0},
      {" ip=\"255.255.255.256\"", {0, kLoopback}, kGameInfoOk, 2, 0},
      {"", {0, 0, kLoopback}, kGameInfoOk, 3, 0},
      {"", {}, kGameInfoUnresolved, 3, 0},
  };
  for (const Case& c : cases) {
    FakeNetwork net;
    net.answers = c.answers;
    CGameInfo info;
    std::string text = Doc(kRoot, std::string("<files host=\"dl.test:8780/path/\"") +
                                      c.ipAttribute + ">" + kFile + "</files>");
    info.Read(text.c_str(), net.Resolver(), net.Pause());
    EXPECT_EQ(info.m_nError, c.code) << c.ipAttribute;
    ASSERT_EQ(net.lookups.size(), c.lookups) << c.ipAttribute;
    // Port and path are cut from "dl.test:8780/path/" before the look-up, although they stay part
    // of the file urls.
    for (const std::string& host : net.lookups) EXPECT_EQ(host, "dl.test");
    // A pause after each failed try only.
    size_t failed = c.code == kGameInfoOk ? c.lookups - 1 : c.lookups;
    // When no try succeeds there are three pauses for three look-ups, so the last failed try is
    // followed by a pause too.
    EXPECT_EQ(net.pauses, std::vector<uint32_t>(failed, CGameInfo::kResolvePauseMs));
    EXPECT_EQ(info.m_bAddressGiven, c.given);
    EXPECT_EQ(info.m_dwAddress, c.code == kGameInfoOk ? kLoopback : 0u);
  }
}

// Conversion skips leading blanks, takes a sign, stops at the first character that is no digit and
// gives 0 when there was none. Values out of range stop at the limit of the type instead of
// wrapping.
TEST(PlainNumbers, LeadingDigitsSaturated) {
  EXPECT_EQ(PlainDecimal(" +12x"), 12);
  EXPECT_EQ(PlainDecimal("-2147483648"), INT32_MIN);
  EXPECT_EQ(PlainDecimal("99999999999"), INT32_MAX);
  EXPECT_EQ(PlainDecimal("-99999999999"), INT32_MIN);
  EXPECT_EQ(PlainDecimal("x1"), 0);
  EXPECT_EQ(PlainDecimal64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(PlainDecimal64("99999999999999999999"), INT64_MAX);
  // Nine hex digits need 36 bits, so the value stays at the 32-bit maximum.
  EXPECT_EQ(PlainHex("fFfFfFfFf"), 0xFFFFFFFFu);
  EXPECT_EQ(PlainHex("0x"), 0u);
  // The minus sign is applied to the unsigned value 1, which wraps to all ones.
  EXPECT_EQ(PlainHex("-1"), 0xFFFFFFFFu);
}

}  // namespace
