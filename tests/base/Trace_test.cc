#include "base/Trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTraceSink([this](const std::string& line) { lines.push_back(line); });
  }
  // The sink holds a pointer to this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetTraceSink(nullptr); }
  std::vector<std::string> lines;
};

TEST_F(TraceTest, LineHasTimeStampMessageAndCrLf) {
  Trace("CSplitDownloadInfo::Init err %d", 3);
  // 1 << 40 is 1099511627776, too large for 32 bits, so a shortened argument would show in the
  // text.
  Trace("size %lld of %s", static_cast<long long>(1) << 40, "file");
  ASSERT_EQ(lines.size(), 2u);
  std::regex form(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] CSplitDownloadInfo::Init err 3\r\n)");
  EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
  EXPECT_NE(lines[1].find("] size 1099511627776 of file\r\n"), std::string::npos);
}

// The sink appends to the vector without a lock, so this relies on Trace calling it for one line
// at a time. Eight threads with 200 lines each must give 1600 lines.
TEST_F(TraceTest, LinesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Trace("thread %d line %d", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(lines.size(), 1600u);
  std::regex form(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] thread \d line \d+\r\n)");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, form)) << line;
}

TEST(TraceClosed, NothingIsWrittenWhileTheConsoleIsClosed) {
  ASSERT_FALSE(IsTraceOpen());
  testing::internal::CaptureStderr();
  Trace("never %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TraceMask, KeepsTwoCharacters) {
  // The mask keeps the length; a text of two characters or fewer shows none of them.
  EXPECT_EQ(MaskSecret("abcdef"), "ab****");
  EXPECT_EQ(MaskSecret("ab"), "**");
  EXPECT_EQ(MaskSecret(""), "");
}

// The one walker behind the cookie's and the report body's masking: only
// the value of a pair named exactly so, blanks skipped only where asked.
TEST(TraceMask, NamedValuesInCookieAndFormText) {
  struct Case {
    const char* what;
    const char* text;
    char separator;
    const char* blanks;
    const char* shown;
  };
  const Case cases[] = {
      {"cookie", "MID=7; SID=abcdef;X=1", ';', " ", "MID=7; SID=ab****;X=1"},
      {"cookie, later pair too", "SID=abc;\tSID=xyz1", ';', " \t", "SID=ab*;\tSID=xy**"},
      {"name in any other case", "sid=abcdef; SIDX=abcdef", ';', " ", "sid=abcdef; SIDX=abcdef"},
      {"value with = and empty", "SID=a=bcd;SID=", ';', "", "SID=a=***;SID="},
      {"form body", "MID=7&SID=abcdef&GID=3", '&', "", "MID=7&SID=ab****&GID=3"},
      {"form body, no blanks skipped", "A=1& SID=abcdef", '&', "", "A=1& SID=abcdef"},
      {"SID inside a value", "A=xSID=abcdef&B", '&', "", "A=xSID=abcdef&B"},
      {"no pairs", ";;&", ';', " ", ";;&"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MaskNamedValues(c.text, c.separator, c.blanks, "SID"), c.shown) << c.what;
}

}  // namespace
