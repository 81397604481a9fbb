/*
 * Checks that paths are split into parent and file name, and joined again, by the rules of the
 * system the test is built for. One loop runs the platform's table through three calls; the second
 * test builds its inputs from kSeparator, so it holds on both systems.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace paths = platform::paths;

namespace {

struct PathCase {
  const char* path;
  bool absolute;
  const char* parent;
  const char* fileName;
};

#if defined(_WIN32)
// "C:run.exe" still depends on the drive's current folder and "\run.exe" on the current drive, so
// neither is absolute.
const PathCase kCases[] = {
    {"C:\\Games\\run.exe", true, "C:\\Games", "run.exe"},
    {"C:\\run.exe", true, "C:\\", "run.exe"},
    {"C:/Games/run.exe", true, "C:/Games", "run.exe"},
    {"\\\\server\\share\\run.exe", true, "\\\\server\\share\\", "run.exe"},
    {"\\\\server\\share", true, "\\\\server\\share", "share"},  // a share is a root
    {"C:run.exe", false, "", "C:run.exe"},
    {"\\run.exe", false, "", "run.exe"},
    {"Games\\run.exe", false, "Games", "run.exe"},
    {"run.exe", false, "", "run.exe"},
    {"", false, "", ""},
};
#else
// The root is its own parent, so a climb through parents must stop once the path no longer
// changes.
const PathCase kCases[] = {
    {"/home/p/run", true, "/home/p", "run"},
    {"/run", true, "/", "run"},
    {"/", true, "/", ""},
    {"games/run", false, "games", "run"},
    {"run", false, "", "run"},
    {"a\\b", false, "", "a\\b"},  // a backslash is part of a Linux name
    {"", false, "", ""},
};
#endif

}  // namespace

TEST(Paths, TakesPathsApartAsTheSystemSpellsThem) {
  for (const PathCase& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::IsAbsolute(c.path), c.absolute);
    EXPECT_EQ(paths::Parent(c.path), c.parent);
    EXPECT_EQ(paths::FileName(c.path), c.fileName);
  }
}

TEST(Paths, JoinPutsOneSeparatorBetween) {
  const std::string sep(1, paths::kSeparator);
  EXPECT_EQ(paths::Join("a", "b"), "a" + sep + "b");
  EXPECT_EQ(paths::Join("a" + sep, "b"), "a" + sep + "b");
  // A separator here would turn the relative "b" into "/b" on Linux.
  EXPECT_EQ(paths::Join("", "b"), "b");
  EXPECT_TRUE(paths::StartsAtCurrentFolder("." + sep + "x"));
  EXPECT_TRUE(paths::StartsAtCurrentFolder(".." + sep + "x"));
  // Leading dots count only as a whole "." or ".." component; these are ordinary names.
  EXPECT_FALSE(paths::StartsAtCurrentFolder(".x"));
  EXPECT_FALSE(paths::StartsAtCurrentFolder("...x"));
  EXPECT_TRUE(paths::HasSeparator("a" + sep + "b"));
  EXPECT_FALSE(paths::HasSeparator("ab"));
}
