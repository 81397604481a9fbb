/*
 * Checks that text passed into a script comes out as an ASCII string literal, and that a function
 * name is passed as quoted data and never as code.
 */
#include "platform/script_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptText, LiteralsAreAsciiAndReadBackExactly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A character above U+FFFF becomes a surrogate pair, as in D83D DE00. An encoded lone surrogate
  // is invalid UTF-8, so its three bytes give three replacement characters.
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c'd", R"("a\"b\\c'd")"},
      {"\r\n\t\x01\x7f", R"("\u000D\u000A\u0009\u0001\u007F")"},
      {"\xC3\xA9\xE2\x80\xA8", R"("\u00E9\u2028")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"\xC3(\xFF\xED\xA0\x80", R"("\uFFFD(\uFFFD\uFFFD\uFFFD\uFFFD")"},  // bad UTF-8, byte by byte
      {"</script>", R"("</script>")"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::JsStringLiteral(c.in), c.out) << c.in;
}

TEST(ScriptText, TheFunctionNameIsOnlyEverAPropertyName) {
  std::string script = platform::ScriptCallText("f\");alert(1);//", {"1", "2", "3", "4"});
  EXPECT_NE(script.find(R"((window,"f\");alert(1);//","1","2","3","4"))"), std::string::npos)
      << script;
}

}  // namespace
