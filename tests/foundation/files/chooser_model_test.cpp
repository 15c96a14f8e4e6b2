// What the choosers list and accept, without a window.
#include "foundation/files/chooser_model.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../temp_dir.h"
#include "platform/text/codepage.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(ChooserModel, ReadsTheFilterList) {
  // Each filter is a description followed by its patterns. The trailing 'Broken' has no pattern
  // list and is dropped. Patterns split at ';' with their spaces trimmed, and they keep their
  // case.
  std::vector<chooser::Filter> filters = chooser::ParseFilters(u"音频\0*.mp3; *.WAV\0All\0*.*\0Broken\0");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].description, u"音频");
  EXPECT_EQ(filters[0].patterns, (Strings{"*.mp3", "*.WAV"}));
  EXPECT_EQ(filters[1].patterns, (Strings{"*.*"}));
  // A null pointer and a list holding only its terminator both give no filter.
  EXPECT_TRUE(chooser::ParseFilters(nullptr).empty());
  EXPECT_TRUE(chooser::ParseFilters(u"\0").empty());
}

TEST(ChooserModel, ListsFoldersFirstThenWhatTheFilterAdmits) {
  TempDir dir;
  fs::path root = dir.Path();
  // Names that start with a dot are never listed, whether file or folder and whatever the filter.
  for (const char* f : {"b.mp3", "a.txt", "C.wav", ".hidden.mp3"}) std::ofstream(root / f) << "x";
  for (const char* d : {"zeta", "Alpha", ".git"}) fs::create_directory(root / d);
  std::vector<chooser::Entry> entries;
  auto names = [&] {
    Strings out;
    for (const chooser::Entry& e : entries) out.push_back(e.name + (e.folder ? "/" : ""));
    return out;
  };
  chooser::Filter audio{u"Audio", {"*.mp3", "*.wav"}};
  ASSERT_TRUE(chooser::ListFolder(root.string(), &audio, false, &entries));
  // Folders come first, then files, each group in byte order, so capitals sort before small
  // letters ('C.wav' before 'b.mp3').
  EXPECT_EQ(names(), (Strings{"Alpha/", "zeta/", "C.wav", "b.mp3"}));
  ASSERT_TRUE(chooser::ListFolder(root.string(), nullptr, false, &entries));
  EXPECT_EQ(names(), (Strings{"Alpha/", "zeta/", "C.wav", "a.txt", "b.mp3"}));
  // With the third argument true, every file is left out.
  ASSERT_TRUE(chooser::ListFolder(root.string(), nullptr, true, &entries));
  EXPECT_EQ(names(), (Strings{"Alpha/", "zeta/"}));
  // A missing path and a file path both fail rather than list nothing.
  EXPECT_FALSE(chooser::ListFolder((root / "missing").string(), nullptr, false, &entries));
  EXPECT_FALSE(chooser::ListFolder((root / "a.txt").string(), nullptr, false, &entries));
  ASSERT_TRUE(chooser::ListFolder("/", nullptr, true, &entries));
  EXPECT_FALSE(entries.empty());

  // A folder that cannot be opened is no empty folder. (Root opens every folder whatever its
  // mode; a process without a free descriptor opens none.)
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit low = limit;
  // The soft limit is lowered to at most 64, so filling the table below takes few opens.
  low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  // Opens /dev/null until open fails, which leaves the process no free descriptor.
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
  bool listed = chooser::ListFolder(root.string(), nullptr, false, &entries);
  // The descriptors are freed and the limit restored before the check, so a failure still leaves
  // later tests able to open files.
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_FALSE(listed);
}

// Names are the file system's bytes: UTF-8 shows as it is, any other byte as U+FFFD; only UTF-8
// (no encoded surrogates, no overlong forms, nothing cut short) is text that can go on.
TEST(ChooserModel, NamesShowAsTextAndOnlyTextGoesOn) {
  struct Case {
    std::string bytes;
    std::u16string shown;
    bool text;
  } cases[] = {
      {"a.txt", u"a.txt", true},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", u"中文.txt", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xD6\xD0\xCE\xC4.txt", u"\uFFFD\uFFFD\uFFFD\uFFFD.txt", false},  // code page 936
      {"\xB0\xA1" "a.txt", u"\uFFFD\uFFFDa.txt", false},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // a surrogate
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},              // overlong "/"
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // past U+10FFFF
      {"x\xE4\xB8", u"x\uFFFD\uFFFD", false},            // cut short
  };
  for (const Case& c : cases) {
    // Each byte that is not part of valid UTF-8 shows as one U+FFFD: the surrogate gives 3 bytes
    // and 3 marks, and the cut sequence after 'x' gives 2 bytes and 2 marks.
    EXPECT_EQ(chooser::ShownName(c.bytes).str(), c.shown) << c.bytes;
    EXPECT_EQ(chooser::IsText(c.bytes), c.text) << c.bytes;
  }
  // Joining with '/' adds no second slash, and '~' and quotes are taken as they are.
  EXPECT_EQ(chooser::EntryPath("/", chooser::Entry{"~"}), "/~");
  EXPECT_EQ(chooser::EntryPath("/a", chooser::Entry{"x \"y\" z"}), "/a/x \"y\" z");
}

TEST(ChooserModel, NamesOfTheNameBox) {
  struct Case {
    std::string text;
    Strings names;
  } cases[] = {
      {"a b.mp3", {"a b.mp3"}},
      {"\"a.mp3\" \"b c.wav\"", {"a.mp3", "b c.wav"}},
      {"\"only.mp3\"", {"only.mp3"}},
      {"\"open.mp3", {"open.mp3"}},
      {"\"\" \"x\"", {"x"}},
      {"", {}},
  };
  // Unquoted text is one name, spaces and all. Quoted names split apart, an unclosed quote runs to
  // the end, and an empty pair gives nothing.
  for (const Case& c : cases) EXPECT_EQ(chooser::SplitNames(c.text), c.names) << c.text;
  EXPECT_EQ(chooser::JoinNames({"a.mp3"}), "a.mp3");
  // Several names are quoted and joined by one space; a single name is left bare.
  EXPECT_EQ(chooser::JoinNames({"a.mp3", "b c.wav"}), "\"a.mp3\" \"b c.wav\"");
  EXPECT_EQ(chooser::SplitNames(chooser::JoinNames({"a.mp3", "b c.wav"})), (Strings{"a.mp3", "b c.wav"}));
  EXPECT_EQ(chooser::JoinNames({}), "");
}

TEST(ChooserModel, ResolvesTypedNames) {
  std::string home = getenv("HOME") ? getenv("HOME") : "/";
  struct Case {
    const char *folder, *typed;
    std::string path;
  } cases[] = {
      {"/music", "a.mp3", "/music/a.mp3"},
      {"/music", "/etc/x", "/etc/x"},
      {"/music/pop", "../rock/./b.mp3", "/music/rock/b.mp3"},
      {"/music", "..", "/"},
      {"/", "..", "/"},
      {"/music", "sub/", "/music/sub"},
      {"/music", "~/x.mp3", fs::path(home + "/x.mp3").lexically_normal().string()},
  };
  // Relative names join the folder and absolute ones stand alone. '.' and '..' collapse without
  // going above '/', a trailing slash is dropped, and '~/' starts at HOME.
  for (const Case& c : cases) EXPECT_EQ(chooser::Resolve(c.folder, c.typed), c.path) << c.folder << " + " << c.typed;
}

}  // namespace
