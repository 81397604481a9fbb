/*
 * Checks a cursor that tokenizes a zero-terminated buffer in place: a token comes back as a
 * pointer into the text and is ended by a zero written over the character after it, so the text
 * must be writable and is changed by reading.
 */
#include "documents/CBTextCursor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CBTextCursor, CutsTokensInPlaceAndStaysWhenNothingIsFound) {
  std::string text = "name =\"v\" -->rest";
  CBTextCursor cursor(text.data());
  char* name = cursor.ReadName('=');
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "name");
  EXPECT_FALSE(cursor.StoppedAt());  // ended at the blank, not at "="
  // ReadName has already moved past the blank that ended the name, so the cursor stands directly
  // on the "=".
  EXPECT_EQ(cursor.SkipWhiteSpace(), 0u);
  EXPECT_TRUE(cursor.Match("=\""));
  EXPECT_FALSE(cursor.Match("vv"));
  char* before = cursor.Position();
  EXPECT_EQ(cursor.ReadUntil('#'), nullptr);
  EXPECT_EQ(cursor.Position(), before);
  EXPECT_STREQ(cursor.ReadUntil('"'), "v");
  EXPECT_EQ(cursor.SkipWhiteSpace(), 1u);
  // The cursor already stands on "-->", so the token is empty, which differs from the nullptr
  // given when nothing is found.
  EXPECT_STREQ(cursor.ReadUntilString("-->"), "");
  EXPECT_EQ(cursor.ReadName('>'), nullptr);  // the text ends first
  EXPECT_STREQ(cursor.Position(), "rest");
  EXPECT_EQ(text.substr(0, 5), std::string("name\0", 5));  // cut by a zero
}

TEST(CBTextCursor, NeverMovesPastTheEnd) {
  std::string text = "a";
  CBTextCursor cursor(text.data());
  EXPECT_EQ(cursor.Next(), 'a');
  EXPECT_EQ(cursor.Next(), 0);
  cursor.Advance();
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_EQ(cursor.Position(), text.data() + 1);
  EXPECT_FALSE(cursor.Match("x"));
}

TEST(CBTextCursor, ACopyLeavesTheOriginalAlone) {
  const std::string original = "key=value";
  CBTextCursor cursor = CBTextCursor::Copy(original.c_str());
  CBTextCursor second(cursor);
  EXPECT_STREQ(cursor.ReadName('='), "key");
  EXPECT_TRUE(cursor.StoppedAt());
  EXPECT_STREQ(second.ReadName('='), "key");  // its own copy, still uncut
  EXPECT_EQ(original, "key=value");
}

}  // namespace
