/*
 * Checks how the launcher's configuration document is turned into a LauncherConfig, and when an
 * update is wanted. The constants below are single elements that the tests join in different
 * orders, leave out or repeat; Document wraps them in a root and Read passes the bytes to
 * ReadLauncherConfig. Values are stored one after another in a fixed order, and reading stops at
 * the first one missing, whose name is handed back. Tests that look at an early value may
 * therefore use an incomplete document and ignore the result.
 */
#include "documents/LauncherConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kSession = "<element type=\"sessionServer\" addr=\"10.0.0.5\" port=\"9100\" />";
const char* const kBg =
    "<element type=\"bg\" src=\"http://img.test/bg.png\" transparentColor=\"FF00FF\" />";
const char* const kBrowser =
    "<element type=\"browser\" src=\"https://page.test/launcher.html\" x=\"10\" y=\"20\" "
    "cx=\"640\" cy=\"400\" />";
const char* const kMinimize = "<element type=\"minimize\" x=\"600\" y=\"4\" cx=\"16\" cy=\"15\" />";
const char* const kClose = "<element type=\"close\" x=\"620\" y=\"4\" cx=\"16\" cy=\"15\" />";
// The "&amp;" in the value must arrive as a plain "&" in gameInfoUrl.
const char* const kGameInfo =
    "<element type=\"property\" name=\"gameInfoURL\" value=\"http://app.test/gi.aspx?a=1&amp;b=2\" "
    "/>";
const char* const kCommand =
    "<element type=\"property\" name=\"appCommandURL\" value=\"http://app.test/cmd.aspx\" />";
const char* const kHandler =
    "<element type=\"property\" name=\"jsEventHandler\" value=\"onEvent\" />";

std::string Document(const std::string& children, const std::string& rootAttributes = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config" + rootAttributes + ">" + children +
         "</config>";
}

bool Read(const std::string& text, LauncherConfig& config, std::string* missing = nullptr) {
  // The body of a work item: the text and four zero bytes.
  std::string body = text + std::string(4, '\0');
  return ReadLauncherConfig(reinterpret_cast<const uint8_t*>(body.data()), body.size(), config,
                            missing);
}

// Compares the values taken from the child elements. The root's "src" and "md5" are left to the
// callers, since they are optional and not in every document.
void ExpectFull(const LauncherConfig& c) {
  EXPECT_EQ(c.sessionServer, "10.0.0.5");
  EXPECT_EQ(c.sessionPort, 9100);
  EXPECT_EQ(c.bgUrl, "img.test/bg.png");
  EXPECT_EQ(c.transparentColor, 0xFF00FFu);
  EXPECT_EQ(c.launcherUrl, "https://page.test/launcher.html");  // the secure scheme stays
  // The document gives position and size, the Rect holds edges: right is 10 + 640 = 650 and bottom
  // is 20 + 400 = 420.
  EXPECT_EQ(c.browser, (platform::Rect{10, 20, 650, 420}));
  EXPECT_EQ(c.minimize, (platform::Rect{600, 4, 616, 19}));
  EXPECT_EQ(c.close, (platform::Rect{620, 4, 636, 19}));
  EXPECT_EQ(c.gameInfoUrl, "app.test/gi.aspx?a=1&b=2");
  EXPECT_EQ(c.appCommandUrl, "http://app.test/cmd.aspx");
  EXPECT_EQ(c.jsEventHandler, "onEvent");
}

TEST(LauncherConfig, ReadsEveryValue) {
  LauncherConfig c;
  std::string all =
      std::string(kSession) + kBg + kBrowser + kMinimize + kClose + kGameInfo + kCommand + kHandler;
  ASSERT_TRUE(Read(Document(all, " src=\"http://up.test/Vantexor.exe\" md5=\"abc\""), c));
  ExpectFull(c);
  EXPECT_EQ(c.updateUrl, "up.test/Vantexor.exe");
  EXPECT_EQ(c.md5, "abc");
}

// Elements are found by their "type", or by "name" for properties, compared with case and only
// among direct children of the root. Of several matches the first in the document counts, so
// "second" must not show up anywhere.
TEST(LauncherConfig, OrderOtherChildrenAndDuplicatesDoNotMatter) {
  // Reversed order, children of other names (also one named like a type),
  // an "element" of an unknown type, and a second "bg" that must not count.
  std::string children =
      std::string(kHandler) + "<bg type=\"bg\" src=\"no\" transparentColor=\"1\" />" + kCommand +
      "<element type=\"Bg\" src=\"no\" transparentColor=\"1\" />" + kGameInfo + kClose +
      "<other><element type=\"close\" /></other>" + kMinimize + kBrowser + kBg +
      "<element type=\"bg\" src=\"second\" transparentColor=\"000000\" />" +
      "<element type=\"property\" name=\"jsEventHandler\" value=\"second\" />" + kSession;
  LauncherConfig c;
  ASSERT_TRUE(Read(Document(children), c));
  ExpectFull(c);
  // Without "src" and "md5" on the root the reading still succeeds and leaves both empty.
  EXPECT_EQ(c.updateUrl, "");
  EXPECT_EQ(c.md5, "");
}

TEST(LauncherConfig, MissingValueStopsAfterTheValuesBeforeIt) {
  LauncherConfig c;
  c.jsEventHandler = "before";
  std::string missing;
  std::string children =
      std::string(kSession) + kBg + kBrowser + kMinimize + kClose + kGameInfo + kCommand;
  EXPECT_FALSE(Read(Document(children), c, &missing));
  EXPECT_EQ(missing, "jsEventHandler");
  // This value was the missing one, so it is filled in by hand to let ExpectFull check all the
  // others.
  c.jsEventHandler = "onEvent";
  ExpectFull(c);  // everything before it was stored

  // The first matching element counts even when it lacks a value.
  LauncherConfig d;
  children = std::string(kSession) + "<element type=\"bg\" src=\"http://a/b\" />" + kBg;
  EXPECT_FALSE(Read(Document(children), d, &missing));
  EXPECT_EQ(missing, "bg transparentColor");
  // The url is read before the colour, so it is already stored when the missing colour ends the
  // reading. The complete second "bg" is not used to fill the gap.
  EXPECT_EQ(d.bgUrl, "a/b");
  EXPECT_EQ(d.launcherUrl, "");
}

// A document that does not parse, or whose root is not exactly "config", reports "document" as
// missing. The cut at 60 characters falls inside the first child element.
TEST(LauncherConfig, DocumentsThatDoNotCount) {
  std::string all =
      std::string(kSession) + kBg + kBrowser + kMinimize + kClose + kGameInfo + kCommand + kHandler;
  const std::string cases[] = {
      "",
      "<config>",
      "<Config>" + all + "</Config>",
      "<other>" + all + "</other>",
      Document(all).substr(0, 60),
  };
  for (const std::string& text : cases) {
    LauncherConfig c;
    std::string missing;
    EXPECT_FALSE(Read(text, c, &missing)) << text;
    EXPECT_EQ(missing, "document") << text;
  }
}

TEST(LauncherConfig, NumbersColoursAndSchemes) {
  struct Case {
    const char* colour;
    uint32_t expected;
  };
  // The text is read as red, green, blue and stored with red in the lowest byte, so "123456"
  // becomes 0x563412. "1FF0000AB" has nine digits, stops at 0xFFFFFFFF and keeps its lower 24
  // bits, 0xFFFFFF.
  const Case colours[] = {{"FF00FF", 0xFF00FF},
                          {"123456", 0x563412},
                          {"0x00FF00", 0x00FF00},
                          {"ff0000", 0x0000FF},
                          {"zz", 0},
                          {"1FF0000AB", 0xFFFFFF}};
  for (const Case& k : colours) {
    std::string bg =
        std::string("<element type=\"bg\" src=\"x\" transparentColor=\"") + k.colour + "\" />";
    LauncherConfig c;
    // Reading fails for lack of a "browser" element, but the colour has been stored by then.
    Read(Document(kSession + bg), c);
    EXPECT_EQ(c.transparentColor, k.expected) << k.colour;
  }

  // A "cx" that is not a number gives width 0; leading digits count.
  std::string browser =
      "<element type=\"browser\" src=\"page.test/x\" x=\"5px\" y=\" -3\" cx=\"wide\" cy=\"12abc\" "
      "/>";
  LauncherConfig c;
  Read(Document(std::string(kSession) + kBg + browser), c);
  // "5px" gives 5 and "wide" gives 0, so right equals left; bottom is -3 + 12 = 9.
  EXPECT_EQ(c.browser, (platform::Rect{5, -3, 5, 9}));
  EXPECT_EQ(c.browser.Width(), 0);
  EXPECT_EQ(c.launcherUrl, "page.test/x");  // no "://": unchanged

  // Everything up to and including the first "://" goes, and later ones stay. A secure scheme is
  // kept in either case of letters, while plain "HTTP" is removed.
  EXPECT_EQ(StripScheme("ftp://a://b"), "a://b");
  EXPECT_EQ(StripScheme("://x"), "x");
  EXPECT_EQ(StripScheme("HTTP://a/b"), "a/b");
  EXPECT_EQ(StripScheme("HTTPS://a/b"), "HTTPS://a/b");
}

// The own digest is passed as a function so that it is computed only when it matters. The counter
// shows that a switched-off version check, a self-update or an empty "md5" decides without it,
// whereas an empty url is noticed only after it was computed.
TEST(LauncherConfig, UpdateDecision) {
  int digests = 0;
  auto own = [&digests] {
    ++digests;
    return std::string("0CC175B9C0F1B6A831C399E269772661");
  };
  struct Case {
    int noVersionCheck;
    uint32_t selfUpdate;
    const char* md5;
    const char* url;
    bool wanted;
    int digestsComputed;
  };
  const Case cases[] = {
      {0, 0, "0cc175b9c0f1b6a831c399e269772661", "up/x", false, 1},  // same, other case
      {0, 0, "00000000000000000000000000000000", "up/x", true, 1},
      {0, 0, "00000000000000000000000000000000", "", false, 1},
      {1, 0, "00000000000000000000000000000000", "up/x", false, 0},
      {0, 1, "00000000000000000000000000000000", "up/x", false, 0},
      {0, 0, "", "up/x", false, 0},
  };
  for (const Case& k : cases) {
    digests = 0;
    EXPECT_EQ(UpdateWanted(k.noVersionCheck, k.selfUpdate, k.md5, k.url, own), k.wanted) << k.md5;
    EXPECT_EQ(digests, k.digestsComputed);
  }
  // A digest that cannot be computed is empty and differs from any "md5".
  EXPECT_TRUE(UpdateWanted(0, 0, "abc", "up/x", [] { return std::string(); }));
}

}  // namespace
