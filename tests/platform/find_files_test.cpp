/*
 * Tests the wildcard matching and directory listing of find_files.h. A table of pattern and name
 * pairs checks MatchesFilePattern, then FindFiles is run on a temporary directory holding two
 * files and one subdirectory.
 */
#include "platform/sys/find_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../foundation/temp_dir.h"

namespace {

// Matching ignores case ("x" matches "X"). "*.*" also matches names with no dot, "?" takes exactly
// one character, and an empty pattern matches only an empty name.
TEST(MatchesFilePattern, WildcardsAsTheFindCallsHaveThem) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.at.all", true},  {"*.*", "nodot", true},       {"*.*", ".", true},
      {"*.mp3", "a.mp3", true},        {"*.mp3", "A.MP3", true},     {"*.mp3", "a.mp3x", false},
      {"*.mp3", "a.mp3.txt", false},   {"a?c", "abc", true},         {"a?c", "ac", false},
      {"*b*b", "abxbyb", true},        {"*b*b", "abxbyc", false},    {"", "", true},
      {"", "a", false},                {"x", "X", true},             {"**", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilePattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FindFiles, ListsMatchesWithTheirKindAndSize) {
  TempDir temp;
  std::filesystem::path dir = temp.Path();
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "b.txt") << "12345";
  std::ofstream(dir / "a.TXT") << "1";
  std::vector<FoundFile> found;
  ASSERT_TRUE(FindFiles((dir / "*").string(), &found));
  std::vector<std::string> names;
  for (const FoundFile& f : found) names.push_back(f.name);
  // The listing includes "." and "..", and entries come in name order. That puts b.txt (5 bytes)
  // at index 3 and sub at index 4.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.TXT", "b.txt", "sub"}));
  EXPECT_TRUE(found[4].directory);
  EXPECT_EQ(found[3].size, 5u);
  // "*.txt" also matches "a.TXT", which gives 2. The size going from 5 to 2 shows found is
  // replaced each call, not appended to.
  ASSERT_TRUE(FindFiles((dir / "*.txt").string(), &found));
  EXPECT_EQ(found.size(), 2u);
  ASSERT_TRUE(FindFiles((dir / "sub").string(), &found));  // no wildcard: that entry
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].directory);
  // False when nothing matches, when the directory is missing, and when the path ends in a
  // separator.
  EXPECT_FALSE(FindFiles((dir / "*.mp3").string(), &found));
  EXPECT_FALSE(FindFiles((dir / "missing" / "*").string(), &found));
  EXPECT_FALSE(FindFiles((dir / "").string(), &found));
}

}  // namespace
