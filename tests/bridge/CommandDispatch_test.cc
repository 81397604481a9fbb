#include "bridge/CommandDispatch.h"

#include <gtest/gtest.h>

#include "bridge/CCommandUrl.h"
#include "bridge/UnescapeUrl.h"

namespace {

TEST(CommandDispatch, CommandUrlCases) {
  struct Case {
    const char* url;
    const char* commandPage;
    bool handled;
    const char* id;  // the ID getVersion received
  };
  const Case cases[] = {
      {"http://any.host/dir/cmd.aspx?CMD=getVersion&ID=7", "cmd.aspx", true, "7"},
      {"HTTP://ANY.HOST/DIR/CMD.ASPX?CMD=getVersion&ID=7", "cmd.aspx", true, "7"},
      {"any.host/dir/cmd.aspx?CMD=getVersion&ID=7", "CMD.aspx", true, "7"},
      {"http://h/a/b/cmd.aspx?x=1&CMD=getVersion&ID=7", "cmd.aspx", true, "7"},
      {"cmd.aspx?CMD=getVersion&ID=7", "cmd.aspx", false, ""},
      {"http://h/dir/?CMD=getVersion&ID=7", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?CMD=GetVersion&ID=7", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?cmd=getVersion&ID=7", "cmd.aspx", false, ""},
      {"http://h/dir/other.aspx?CMD=getVersion&ID=7", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?CMD=getVersion&FLAG&ID=3", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=3&FLAG", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?CMD=getVersion", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?", "cmd.aspx", false, ""},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=1&ID=2", "cmd.aspx", true, "1"},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=a%20b", "cmd.aspx", true, "a b"},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=a+b", "cmd.aspx", true, "a+b"},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=%u00e9", "cmd.aspx", true, "\xC3\xA9"},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=a?b=c", "cmd.aspx", true, "a?b=c"},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=", "cmd.aspx", true, ""},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=%zz9", "cmd.aspx", true, "%zz9"},
      {"http://h/dir/cmd.aspx?CMD=getVersion&ID=7", "", false, ""},
      {"http://h/dir/?CMD=getVersion&ID=7", "", false, ""},
      {"", "cmd.aspx", false, ""},
  };
  for (const Case& c : cases) {
    CCommandTable table;
    std::optional<CommandArgs> got;
    table.Register("getVersion", [&](const CommandArgs& args) { got = args; });
    EXPECT_EQ(DispatchCommandUrl(c.url, c.commandPage, table), c.handled) << c.url;
    if (c.handled) {
      ASSERT_TRUE(got) << c.url;
      EXPECT_EQ(got->Id(), c.id) << c.url;
      EXPECT_EQ(got->Count(), 0u) << c.url;
    } else {
      EXPECT_FALSE(got) << c.url;
    }
  }
}

TEST(CommandDispatch, CommandWithoutHandlerOrParameterIsNotHandled) {
  CCommandTable table;
  EXPECT_FALSE(DispatchCommandUrl("h/cmd.aspx?CMD=getVersion&ID=1", "cmd.aspx", table));
  std::optional<CommandArgs> got;
  table.Register("appExtractFile", [&](const CommandArgs& args) { got = args; });
  EXPECT_FALSE(DispatchCommandUrl("h/cmd.aspx?CMD=appExtractFile&ID=1&FILE=f", "cmd.aspx", table));
  EXPECT_FALSE(got);
  EXPECT_TRUE(DispatchCommandUrl(
      "h/cmd.aspx?PATH=%2Ftmp&CMD=appExtractFile&FILE=a%26b&ID=1&FILE=second", "cmd.aspx", table));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Id(), "1");
  EXPECT_EQ(got->Param("FILE"), "a&b");  // the first of a repeated name
  EXPECT_EQ(got->Param("PATH"), "/tmp");
}

TEST(CCommandUrl, PiecesAndFailureForgetsEarlierResult) {
  CCommandUrl url;
  ASSERT_TRUE(url.Parse("h/x/Page.aspx?A=1&B=x%3Dy&A=2"));
  EXPECT_EQ(url.GetPageName(), "Page.aspx");
  // Params keeps both values of A, while GetParam returns the first.
  ASSERT_EQ(url.Params().size(), 3u);
  EXPECT_EQ(url.GetParam("A"), "1");
  EXPECT_EQ(url.GetParam("B"), "x=y");
  EXPECT_EQ(url.GetParam("a"), std::nullopt);
  EXPECT_FALSE(url.Parse("h/x/Page.aspx?A=1&B"));
  // A failed Parse leaves the object empty, so a caller cannot pick up values of the address
  // before it.
  EXPECT_TRUE(url.Params().empty());
  EXPECT_EQ(url.GetPageName(), "");
  EXPECT_FALSE(url.Parse("h/x/?A=1"));
  EXPECT_TRUE(url.Parse("h/a?b/c=1"));  // the address part ends at the first "?"
  EXPECT_EQ(url.GetPageName(), "a");
}

TEST(UnescapeUrl, Cases) {
  struct Case {
    const char* in;
    const char* out;
    bool ok;
  };
  // "%XX" stands for one character up to 255 and "%uXXXX" for a UTF-16 unit; the result is UTF-8.
  // "%uD83D%uDE00" is a surrogate pair and gives the single character U+1F600, while half a pair
  // alone becomes U+FFFD. "%00" ends the text. At a malformed escape decoding stops: what came
  // before is decoded, the rest stays as it was.
  const Case cases[] = {
      {"plain+text", "plain+text", true},
      {"a%20b", "a b", true},
      {"%41%4a%4A", "AJJ", true},
      {"%C3%A9", "\xC3\x83\xC2\xA9", true},  // two characters, not one UTF-8 sequence
      {"%e9", "\xC3\xA9", true},
      {"%u00e9%u00E9", "\xC3\xA9\xC3\xA9", true},
      {"%u20AC", "\xE2\x82\xAC", true},
      {"%uD83D%uDE00!", "\xF0\x9F\x98\x80!", true},
      {"%uD83Dx", "\xEF\xBF\xBDx", true},
      {"%uDE00", "\xEF\xBF\xBD", true},
      {"%uD83D%u0041",
       "\xEF\xBF\xBD"
       "A",
       true},
      {"ab%00cd", "ab", true},
      {"a%4", "a%4", false},
      {"a%zz%20", "a%zz%20", false},
      {"x%20%u12g4%20", "x %u12g4%20", false},
      {"%", "%", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // The text is decoded in place. The return value is the new length, or 0 on failure; an empty
    // input also gives 0, so 0 alone does not prove an error.
    size_t length = UnescapeUrl(text);
    EXPECT_EQ(text, c.out) << c.in;
    if (c.ok) {
      EXPECT_EQ(length, text.size()) << c.in;
    } else {
      EXPECT_EQ(length, 0u) << c.in;
    }
  }
}

}  // namespace
