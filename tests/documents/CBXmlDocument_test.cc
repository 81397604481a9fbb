#include "documents/CBXmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/XmlCodes.h"

namespace {

struct ParseCase {
  const char* text;
  int code;
};

int LoadCode(const std::string& text) {
  CBXmlDocument doc;
  bool ok = doc.LoadUtf8(text.c_str(), text.size());
  EXPECT_EQ(ok, doc.LastCode() == kXmlOk) << text;
  return doc.LastCode();
}

// The whole tree as one line: name, attributes, text, children.
std::string Dump(const CBXmlNode& node) {
  std::string out = node.Name() != nullptr ? node.Name() : "(null)";
  for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
    const CBXmlAttribute* a = node.GetAttribute(i);
    out += std::string(" ") + a->name + "=[" + a->value + "]";
  }
  if (node.Text() != nullptr) out += std::string(" text=[") + node.Text() + "]";
  if (node.GetChildCount() > 0) {
    out += " (";
    for (size_t i = 0; i < node.GetChildCount(); ++i) out += Dump(*node.GetChild(i)) + ";";
    out += ")";
  }
  return out;
}

std::string LoadAndDump(const std::string& text) {
  CBXmlDocument doc;
  if (!doc.LoadUtf8(text.c_str(), text.size())) return "failed " + std::to_string(doc.LastCode());
  return Dump(*doc.Root());
}

// Every code of the reader, each from a small document that shows it.
TEST(CBXmlDocument, ParseCodes) {
  const ParseCase cases[] = {
      {"<a x=\"1\"/>", kXmlOk},
      {"<a x = \"1\" / >", kXmlOk},
      {"<a =\"1\"/>", kXmlAttrNameMissing},
      {"<a x", kXmlAttrNameMissing},
      {"<a x \"1\"/>", kXmlAttrEqualsExpected},
      {"<a x='1'/>", kXmlAttrOpenQuoteExpected},
      {"<a x=\"1/>", kXmlAttrCloseQuoteMissing},
      {"a", kXmlLessThanExpected},
      {"<>", kXmlElementNameMissing},
      {"< a/>", kXmlElementNameMissing},
      {"<a", kXmlElementNameMissing},
      {"<a x=\"1\"/ x>", kXmlEmptyElementGtExpected},
      {"<a x=\"1\"y=\"2\"/>", kXmlAttrsNotSeparated},
      {"<a><b />x</a>", kXmlContentLessThanExpected},
      {"<a><b /></c>", kXmlEndTagNameMismatch},
      {"<a><b /></a x>", kXmlEndTagGtExpected},
      {"<a>text", kXmlTextWithoutLessThan},
      {"<a>text<b>", kXmlTextSlashExpected},
      {"<a>text</b>", kXmlTextEndTagNameMismatch},
      {"<a>text</a x>", kXmlTextEndTagGtExpected},
      {"<!-- open <a/>", kXmlCommentNotClosed},
      {"<?xml?><a />", kXmlDeclNoAttributes},
      {"<?xml version=\"1.0\" ?x<a />", kXmlDeclGtExpected},
      {"<?xmlversion=\"1.0\"?><a />", kXmlDeclAttrNotSeparated},
      {"<?xml version=\"1.0\"encoding=\"x\"?><a />", kXmlDeclAttrNotSeparated},
      {"<?xml =\"1.0\"?><a />", kXmlDeclAttrNameMissing},
      {"<?xml version", kXmlDeclAttrNameMissing},
      {"<?xml version \"1.0\"?><a />", kXmlDeclEqualsExpected},
      {"<?xml version='1.0'?><a />", kXmlDeclOpenQuoteExpected},
      {"<?xml version=\"1.0?><a />", kXmlDeclCloseQuoteMissing},
      // Declaration variants: only an encoding, or a standalone attribute.
      {"<?xml encoding=\"UTF-8\"?><a />", kXmlDeclVersionExpected},
      {"<?xml version=\"1.0\" standalone=\"yes\"?><a />", kXmlDeclEncodingExpected},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<a />", kXmlOk},
      {"<a />", kXmlOk},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(LoadCode(c.text), c.code) << c.text;
}

TEST(CBXmlDocument, DeclarationValuesAndWhatFollowsTheRoot) {
  CBXmlDocument doc;
  ASSERT_TRUE(doc.LoadUtf8(" <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r /> trailing <junk"));
  EXPECT_STREQ(doc.Version(), "1.0");
  EXPECT_STREQ(doc.Encoding(), "ISO-8859-1");
  ASSERT_NE(doc.Root(), nullptr);
  EXPECT_STREQ(doc.Root()->Name(), "r");

  ASSERT_TRUE(doc.LoadUtf8("<r />"));
  EXPECT_STREQ(doc.Version(), "");
  EXPECT_STREQ(doc.Encoding(), "");
}

TEST(CBXmlDocument, CommentsElementsAndText) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      // Comments before the root and between children are skipped.
      {"<!-- a --><!--b--> <r><!-- c --><x />\n<!-- d --><y /></r>", "r (x;y;)"},
      // A comment right before an end tag is read as an element "/r".
      {"<r><x /><!-- c --></r>", "failed 2009"},
      // Empty elements: white space or an attribute before the "/".
      {"<r><x a=\"1\"/><y /></r>", "r (x a=[1];y;)"},
      {"<r><x/></r>", "failed 2007"},
      // No content at all, and white space only, give no text.
      {"<r></r>", "r"},
      {"<r> \n </r>", "r"},
      // Text keeps its surrounding white space; entities stay in text.
      {"<r><t>  a &amp; b\n</t></r>", "r (t text=[  a &amp; b\n];)"},
      {"<r><t>x</t ></r>", "r (t text=[x];)"},
      // Attributes in document order, with the five entities decoded.
      {"<r b=\"&quot;&amp;&apos;&lt;&gt;\" a=\"AT&amp;T\" />", "r b=[\"&'<>] a=[AT&T]"},
      // A numeric reference or an unknown entity drops that attribute only.
      {"<r a=\"&#65;\" b=\"2\" c=\"x&copy;\" d=\"&\"/>", "r b=[2]"},
      // Nested elements in document order.
      {"<r><a><b><c>deep</c></b></a><d k=\"v\" /></r>", "r (a (b (c text=[deep];););d k=[v];)"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadAndDump(c.text), c.tree) << c.text;
}

TEST(CBXmlDocument, LookupsCompareNamesExactly) {
  CBXmlDocument doc;
  ASSERT_TRUE(doc.LoadUtf8("<r><Item n=\"1\" N=\"2\" /><item n=\"3\" /><x /><item n=\"4\" /></r>"));
  const CBXmlNode* root = doc.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetChild("item")->GetAttributeValue("n"), "3");
  EXPECT_STREQ(root->GetChild("Item")->GetAttributeValue("N"), "2");
  EXPECT_EQ(root->GetChild("ITEM"), nullptr);
  EXPECT_EQ(root->GetChild("Item")->GetAttribute("x"), nullptr);
  EXPECT_EQ(root->GetChildCount(), 4u);
  EXPECT_STREQ(root->GetChild(size_t{2})->Name(), "x");
  EXPECT_EQ(root->GetChild(size_t{4}), nullptr);

  std::vector<CBXmlNode*> list{nullptr};  // appended to, not replaced
  EXPECT_EQ(root->GetChildren("item", list), 3u);
  EXPECT_STREQ(list[1]->GetAttributeValue("n"), "3");
  EXPECT_STREQ(list[2]->GetAttributeValue("n"), "4");
}

TEST(CBXmlDocument, EncodingsGiveTheSameTree) {
  const std::string text =
      "<?xml version=\"1.0\"?><r v=\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xB2\"><t> x </t></r>";
  CBXmlDocument reference;
  ASSERT_TRUE(reference.LoadUtf8(text.c_str()));
  const std::string expected = Dump(reference);

  // UTF-16 LE of the same text (U+1F3B2 as a surrogate pair).
  std::u16string wide = u"<?xml version=\"1.0\"?><r v=\"gr\u00FC\u00DF \U0001F3B2\"><t> x </t></r>";
  std::string utf16;
  for (char16_t unit : wide) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  const std::vector<std::string> inputs = {
      text, "\xEF\xBB\xBF" + text, utf16, std::string("\xFF\xFE", 2) + utf16,
      // A zero byte ends a UTF-8 document; the rest is never looked at.
      text + std::string("\0<junk", 6)};
  for (const std::string& input : inputs) {
    CBXmlDocument doc;
    ASSERT_TRUE(doc.LoadBytes(reinterpret_cast<const uint8_t*>(input.data()), input.size()))
        << doc.LastCode();
    EXPECT_EQ(Dump(doc), expected);
    EXPECT_STREQ(doc.Version(), "1.0");
  }
  CBXmlDocument doc;
  ASSERT_TRUE(doc.LoadWide((u"\uFEFF" + wide).c_str(), 0));
  EXPECT_EQ(Dump(doc), expected);
}

TEST(CBXmlDocument, ShortAndUndecodableInputFails) {
  CBXmlDocument doc;
  EXPECT_FALSE(doc.LoadBytes(reinterpret_cast<const uint8_t*>("<a>"), 3));
  EXPECT_FALSE(doc.LoadWide(u"\uFEFF<a/", 0));  // 3 characters after the mark
  EXPECT_FALSE(doc.LoadUtf8("\xEF\xBB\xBF"));   // nothing after the mark
  // Bytes that are not UTF-8 become U+FFFD and the document still parses.
  ASSERT_TRUE(doc.LoadUtf8("<r v=\"\xFF\xC3\" />"));
  EXPECT_STREQ(doc.Root()->GetAttributeValue("v"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(doc.Root()->GetChildCount(), 0u);
}

TEST(CBXmlDocument, LoadingAgainReplacesTheTree) {
  CBXmlDocument doc;
  ASSERT_TRUE(doc.LoadUtf8("<?xml version=\"2\"?><a><b /></a>"));
  EXPECT_FALSE(doc.LoadUtf8("<c>"));
  EXPECT_STREQ(doc.Version(), "");
  ASSERT_TRUE(doc.LoadUtf8("<d />"));
  EXPECT_STREQ(doc.Root()->Name(), "d");
  EXPECT_EQ(doc.Root()->GetChildCount(), 0u);
}

TEST(CBXmlDocument, NestingDepthIsBounded) {
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<e>";
      close = "</e>" + close;
    }
    return open + "<e />" + close;
  };
  EXPECT_EQ(LoadCode(nested(kXmlMaxDepth - 1)), kXmlOk);
  EXPECT_EQ(LoadCode(nested(kXmlMaxDepth)), kXmlTooDeep);
  EXPECT_EQ(LoadCode(std::string(100000, '<')), kXmlElementNameMissing);
  std::string manyOpen;
  for (int i = 0; i < 50000; ++i) manyOpen += "<e>";
  EXPECT_EQ(LoadCode(manyOpen), kXmlTooDeep);
}

// Every proper prefix of a valid document fails, and none reads outside its
// text (the sanitizer build checks the reads).
TEST(CBXmlDocument, EveryTruncationFails) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><config src=\"a&amp;b\">"
      "<element type=\"bg\" src=\"x\" /><t> y </t><files><f url=\"u\"/></files></config>";
  ASSERT_EQ(LoadCode(text), kXmlOk);
  for (size_t n = 1; n < text.size(); ++n) {
    std::vector<uint8_t> exact(text.begin(), text.begin() + static_cast<long>(n));
    CBXmlDocument doc;
    EXPECT_FALSE(doc.LoadBytes(exact.data(), exact.size())) << n;
  }
}

}  // namespace
