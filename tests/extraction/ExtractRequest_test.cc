/*
 * Pins how a "|"-separated list of archive paths is split and how extraction progress is worded,
 * using plain string comparisons.
 */
#include "extraction/ExtractRequest.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtractRequest, SplitDropsEmptyItems) {
  using List = std::vector<std::string>;
  EXPECT_EQ(SplitArchivePaths(""), List{});
  EXPECT_EQ(SplitArchivePaths("|||"), List{});
  EXPECT_EQ(SplitArchivePaths("/a.zip"), List{"/a.zip"});
  EXPECT_EQ(SplitArchivePaths("/a.zip||/b c.zip|"), (List{"/a.zip", "/b c.zip"}));
  EXPECT_EQ(SplitArchivePaths("|x"), List{"x"});
}

TEST(ExtractRequest, ProgressText) {
  EXPECT_EQ(ExtractProgressText(0, 0), "currentSize:0, totalSize:0");
  // Both values lie above 4294967295, so a count cut to 32 bits would print other digits.
  EXPECT_EQ(ExtractProgressText(5000000000ull, 8589934592ull),
            "currentSize:5000000000, totalSize:8589934592");
}

}  // namespace
