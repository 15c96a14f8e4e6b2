// The logging library's text, time, path and file helpers.
#include "foundation/kivo/kivo_support.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <string>
#include <vector>

#include "../temp_dir.h"
#include "kivo_test_files.h"

namespace {

using namespace KivoUtil;

// FormatA and FormatW take a va_list, so these wrappers turn their variadic arguments into one.
int FormatNarrow(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatA(out, format, args);
  va_end(args);
  return n;
}

int FormatWide(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatW(out, format, args);
  va_end(args);
  return n;
}

// The result counts separators, except that a non-empty text without one gives 1 and an empty text
// or separator gives 0. Empty pieces are dropped, a separator may be several characters long, and
// earlier contents of the vector are cleared.
TEST(KivoSplitText, PiecesAndSeparatorCount) {
  struct Case {
    std::string text, separator;
    int result;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"|file||stdout|", "|", 4, {"file", "stdout"}},
      {"file", "|", 1, {"file"}},
      {"a|b", "|", 1, {"a", "b"}},
      {"a||b", "||", 1, {"a", "b"}},
      {"||", "|", 2, {}},
      {"", "|", 0, {}},
      {"abc", "", 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces{"stale"};
    EXPECT_EQ(SplitText(c.text, c.separator, pieces), c.result) << c.text;
    EXPECT_EQ(pieces, c.pieces) << c.text;
  }
}

// The return value is the formatted length. A text of exactly 1024 and longer ones of 5000 and
// 3000 come back whole; 3003 is 3000 + "|" + "42".
TEST(KivoFormat, GrowsToAnyLength) {
  std::string out;
  std::string exact(1024, 'x');
  EXPECT_EQ(FormatNarrow(out, "%s", exact.c_str()), 1024);
  EXPECT_EQ(out, exact);
  std::string longer(5000, 'y');
  EXPECT_EQ(FormatNarrow(out, "<%s>%d", longer.c_str(), 7), 5003);
  EXPECT_EQ(out, "<" + longer + ">7");

  std::wstring wide;
  std::wstring wideLonger(3000, L'w');
  EXPECT_EQ(FormatWide(wide, L"%ls|%d", wideLonger.c_str(), 42), 3003);
  EXPECT_EQ(wide, wideLonger + L"|42");
  std::wstring wideExact(1024, L'z');
  EXPECT_EQ(FormatWide(wide, L"%ls", wideExact.c_str()), 1024);
  EXPECT_EQ(wide, wideExact);
}

TEST(KivoFormat, AFormatThatAlwaysFailsGivesUp) {
  // In the C locale a narrow byte above 0x7F cannot become a wide character: the formatter
  // fails at every size, and the retry loop must end.
  std::wstring wide = L"stale";
  // On failure the result is -1 and the output is emptied. A null format also gives -1.
  EXPECT_EQ(FormatWide(wide, L"%s", "\xff\xfe"), -1);
  EXPECT_TRUE(wide.empty());
  EXPECT_EQ(FormatWide(wide, nullptr), -1);
}

TEST(KivoText, WideAndAnsiCodePage) {
  // Narrow literals of this file are code page 936 bytes.
  EXPECT_EQ(WideToAcpText(L"中文 abc"), "中文 abc");
  EXPECT_EQ(AcpTextToWide("中文 abc"), L"中文 abc");
  // A character code page 936 lacks becomes question marks (one per UTF-16 unit here).
  std::string replaced = WideToAcpText(L"a\U0001F600b");
  EXPECT_EQ(replaced.front(), 'a');
  EXPECT_EQ(replaced.back(), 'b');
  EXPECT_EQ(replaced.substr(1, replaced.size() - 2).find_first_not_of('?'), std::string::npos);
  EXPECT_GT(replaced.size(), 2u);
  EXPECT_EQ(AcpTextToWide(""), L"");
}

// Case is ignored for ASCII letters. The same multibyte text compares equal.
TEST(KivoText, EqualsNoCase) {
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"File", "file", true}, {"REMOTE", "remote", true}, {"file", "files", false},
      {"", "", true},         {"std0ut", "stdout", false}, {"中", "中", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(KivoTime, Formats) {
  EXPECT_EQ(Shape(TimeText(false)), "####-##-## ##:##:##");
  // true adds .### milliseconds to the time text. For file names, true instead switches the
  // extension from .log to .bl.
  EXPECT_EQ(Shape(TimeText(true)), "####-##-## ##:##:##.###");
  EXPECT_EQ(Shape(FileNameTimeSuffix(false)), "_########_######.log");
  EXPECT_EQ(Shape(FileNameTimeSuffix(true)), "_########_######.bl");
}

TEST(KivoPaths, SplitAndCombine) {
  struct Split {
    const char *path, *dir, *file;
  };
  // A path with no '/' gives itself as both the folder and the file. A path directly under the
  // root gives an empty folder.
  const Split splits[] = {
      {"/a/b/c.log", "/a/b", "c.log"},
      {"c.log", "c.log", "c.log"},
      {"/c.log", "", "c.log"},
      {"a/b/", "a/b", ""},
  };
  for (const Split& s : splits) {
    EXPECT_EQ(DirOfPath(s.path), s.dir) << s.path;
    EXPECT_EQ(FileOfPath(s.path), s.file) << s.path;
  }
  struct Combine {
    const char *folder, *file, *result;
  };
  // A file name starting with '/' replaces the folder. An empty folder or file leaves just the
  // other part.
  const Combine combines[] = {
      {"/a", "b.log", "/a/b.log"}, {"/a/", "b.log", "/a/b.log"}, {"/a", "/x/b.log", "/x/b.log"},
      {"", "b.log", "b.log"},      {"/a", "", "/a"},
  };
  for (const Combine& c : combines) EXPECT_EQ(CombinePath(c.folder, c.file), c.result) << c.folder << " " << c.file;
  struct Bare {
    const char* path;
    bool bare;
  };
  // Any '/', '\\' or ':' makes a name non-bare. An empty name counts as bare.
  const Bare bares[] = {{"kivo.ini", true}, {"sub/kivo.ini", false}, {"c:kivo.ini", false}, {"a\\b", false}, {"", true}};
  for (const Bare& b : bares) EXPECT_EQ(IsBareFileName(b.path), b.bare) << b.path;
  EXPECT_FALSE(GetModuleDir().empty());
  // The program folder has no trailing '/', so callers append "/log" or "/name" themselves.
  EXPECT_NE(GetModuleDir().back(), '/');
}

TEST(KivoFiles, CreateFoldersAndAppendOrTruncate) {
  TempDir dir;
  std::string folder = dir.File("x/y/z");
  EXPECT_FALSE(FileOrDirExists(folder));
  // EnsureDir creates the nested folders and succeeds again when they already exist.
  EXPECT_TRUE(EnsureDir(folder));
  EXPECT_TRUE(EnsureDir(folder));
  EXPECT_TRUE(FileOrDirExists(folder));

  std::string path = folder + "/f.log";
  for (bool truncate : {false, true}) {
    { std::ofstream(path, std::ios::binary) << "old\n"; }
    // truncate decides between emptying the old content and appending to it.
    int h = OpenAppendFile(path, truncate);
    ASSERT_TRUE(IsValidHandle(h));
    EXPECT_TRUE(WriteAndFlush(h, "new\n", 4));
    // Readable at once, without closing.
    EXPECT_EQ(ReadFile(path), truncate ? "new\n" : "old\nnew\n");
    CloseFile(h);
  }
  // OpenAppendFile does not create missing folders and returns an invalid handle instead.
  EXPECT_FALSE(IsValidHandle(OpenAppendFile(dir.File("missing/f.log"), false)));
  EXPECT_FALSE(IsValidHandle(kInvalidHandle));
  EXPECT_FALSE(WriteAndFlush(kInvalidHandle, "x", 1));
}

}  // namespace
