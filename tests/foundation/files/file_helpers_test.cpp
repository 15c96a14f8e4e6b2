#include "foundation/files/file_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../temp_dir.h"
#include "platform/text/codepage.h"
#include "tests/platform/scoped_env.h"
#include "tests/ready_line_process.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 is converted to CDuiString through UTF-16, and N goes the other way, so non-ASCII names
// such as the one in the ShowInExplorer test survive both directions.
CDuiString W(const std::string& utf8) { return CDuiString(codepage::Utf8ToUtf16(utf8)); }
std::string N(const CDuiString& wide) { return codepage::Utf16ToUtf8(wide.str()); }

// The temporary ofstream closes at the end of the statement, so the file is complete before the
// next line reads it. With the default empty bytes an existing file is truncated to zero length.
void Touch(const fs::path& path, const std::string& bytes = "") { std::ofstream(path, std::ios::binary) << bytes; }

// Gives the entry names in listing order as UTF-8, so a whole listing can be compared with one
// vector literal.
std::vector<std::string> Names(const std::vector<FileEntry>& entries) {
  std::vector<std::string> names;
  for (const FileEntry& e : entries) names.push_back(N(e.name));
  return names;
}

TEST(FileNames, SplitAtTheFirstDot) {
  struct Case {
    const char16_t *name, *base, *extension;
  } cases[] = {
      {u"song.live.mp3", u"song", u"live.mp3"},
      {u"a.mp3", u"a", u"mp3"},
      {u"noext", u"noext", u""},
      {u".hidden", u"", u"hidden"},
      {u"trail.", u"trail", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    // Both outputs start as "stale", so a case that expects an empty result proves that
    // SplitFileName overwrites the output rather than leaving it.
    CDuiString extension = u"stale", base = u"stale";
    // The extension comes first and the base second. The split is at the first dot, so
    // "song.live.mp3" gives "song" and "live.mp3", and ".hidden" gives an empty base.
    SplitFileName(extension, base, c.name);
    EXPECT_EQ(base, c.base) << N(c.name);
    EXPECT_EQ(extension, c.extension) << N(c.name);
  }
  FileNamePair pair;
  EXPECT_TRUE(pair.first.IsEmpty() && pair.second.IsEmpty());
}

// Only the text after the last dot counts, compared without regard to case. So "x.tar.ogg" and
// "a.Wav" are audio, "a.mp3x" and "a.p3" are not, and "/m.mp3/readme" is not audio even though a
// folder in its path looks like one.
TEST(FileNames, AudioFilesByTheirLastExtension) {
  struct Case {
    const char16_t* path;
    bool audio;
  } cases[] = {
      {u"C:\\music\\a.MP3", true}, {u"/m/b.flac", true},      {u"/m/x.tar.ogg", true}, {u"a.Wav", true},
      {u"a.mp", false},            {u"a.mp3x", false},        {u"a", false},           {u"/m.mp3/readme", false},
      {u"a.", false},              {u"a.p3", false},          {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAudioFile(c.path), c.audio) << N(c.path);
  EXPECT_FALSE(IsAudioFile(nullptr));
}

TEST(FileNames, MegabytesWithTwoDecimals) {
  struct Case {
    uint64_t bytes;
    const char16_t* text;
  } cases[] = {
      {1048576, u"1.00 M"}, {0, u"0.00 M"}, {1572864, u"1.50 M"}, {5ull << 30, u"5120.00 M"}, {~0ull, u"17592186044416.00 M"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMegabytes(c.bytes), c.text) << c.bytes;
}

class FolderTest : public ::testing::Test {
 protected:
  // Creates a.mp3 (3 bytes), b.txt (empty), c.wav (5 bytes), an upper-case D.MP3 (empty) and a
  // folder named sub.mp3. Together they give the filters a case difference and a folder with an
  // audio-looking name.
  void SetUp() override {
    root = dir.Path();
    Touch(root / "a.mp3", "abc");
    Touch(root / "b.txt");
    Touch(root / "c.wav", "12345");
    Touch(root / "D.MP3");
    fs::create_directory(root / "sub.mp3");
  }
  // The result serves both as a plain path and as a wildcard pattern, depending on the helper it
  // is passed to.
  CDuiString Pattern(const std::string& last) { return W((root / last).string()); }

  TempDir dir;
  fs::path root;
};

TEST_F(FolderTest, ListsWithAndWithoutAnExtensionList) {
  std::vector<FileEntry> entries;
  // The extension list is a sequence of strings, each ending in a NUL, and the literal adds a
  // closing NUL of its own. D.MP3 is left out because "MP3" is not "mp3".
  ASSERT_TRUE(ListFiles(entries, u"mp3\0wav\0", Pattern("*.*")));
  // Exact, case-sensitive extensions; folders count as entries.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.mp3", "c.wav", "sub.mp3"}));
  // a.mp3 comes first with its 3 bytes, and the folder sub.mp3 is listed with size 0.
  EXPECT_EQ(entries[0].size, 3u);
  EXPECT_EQ(entries[0].baseName, u"a");
  EXPECT_EQ(entries[1].extension, u"wav");
  EXPECT_EQ(entries[2].size, 0u);

  entries.clear();
  // With no list every entry is kept, including "." and "..". D.MP3 comes before a.mp3, which
  // matches byte order.
  ASSERT_TRUE(ListFiles(entries, nullptr, Pattern("*.*")));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".", "..", "D.MP3", "a.mp3", "b.txt", "c.wav", "sub.mp3"}));

  // The list is appended to; an extension named twice gives the entry twice.
  ASSERT_TRUE(ListFiles(entries, u"txt\0txt\0", Pattern("b*")));
  // 7 entries from the previous call plus two copies of b.txt makes 9.
  EXPECT_EQ(entries.size(), 9u);
  EXPECT_EQ(N(entries.back().name), "b.txt");

  // Patterns match names in either case, as the find calls do.
  entries.clear();
  ASSERT_TRUE(ListFiles(entries, nullptr, Pattern("*.mp3")));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"D.MP3", "a.mp3", "sub.mp3"}));

  entries.clear();
  // A pattern that matches nothing, or a folder that does not exist, makes the call return false
  // and leaves the list untouched.
  EXPECT_FALSE(ListFiles(entries, nullptr, Pattern("*.ogg")));
  EXPECT_FALSE(ListFiles(entries, nullptr, Pattern("missing/*")));
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(ListFiles(entries, u"\0", Pattern("*")));  // an empty list wants nothing
  EXPECT_TRUE(entries.empty());
}

TEST_F(FolderTest, TellsWhatExistsAndHowLargeItIs) {
  // Folders count as existing, and a wildcard counts when any entry matches it.
  EXPECT_TRUE(PathExists(Pattern("a.mp3")));
  EXPECT_TRUE(PathExists(Pattern("sub.mp3")));
  EXPECT_TRUE(PathExists(Pattern("*.wav")));
  EXPECT_FALSE(PathExists(Pattern("*.ogg")));
  EXPECT_FALSE(PathExists(Pattern("nothing")));

  EXPECT_EQ(GetFileSizeOf(Pattern("c.wav")), 5u);
  // A missing file, a folder and a null path all report 0.
  EXPECT_EQ(GetFileSizeOf(Pattern("missing")), 0u);
  EXPECT_EQ(GetFileSizeOf(Pattern("sub.mp3")), 0u);
  EXPECT_EQ(GetFileSizeOf(nullptr), 0u);
  // Sizes past 4 GiB are whole (a sparse file takes no room).
  { std::ofstream(root / "big.bin"); }
  fs::resize_file(root / "big.bin", (5ull << 30) + 7);
  EXPECT_EQ(GetFileSizeOf(Pattern("big.bin")), (5ull << 30) + 7);
  std::vector<FileEntry> entries;
  ASSERT_TRUE(ListFiles(entries, nullptr, Pattern("big.bin")));
  EXPECT_EQ(entries[0].size, (5ull << 30) + 7);
}

TEST_F(FolderTest, CollectsAudioFilesBelowTheCurrentFolderWithoutMovingIt) {
  // Adds a mixed-case audio file two levels down, a non-audio file, a link back to the root and a
  // link to a separate folder. The expected list shows that the outside folder's file is collected
  // through its link.
  fs::create_directories(root / "deep" / "er");
  Touch(root / "deep" / "er" / "x.Ogg");
  Touch(root / "deep" / "notes.txt");
  fs::create_directory_symlink(root, root / "deep" / "loop");  // back up: walked once only
  TempDir outside;
  Touch(fs::path(outside.Path()) / "linked.aac");
  fs::create_directory_symlink(outside.Path(), root / "elsewhere");

  // The walk starts from the current directory. The test checks that the directory is still root
  // afterwards, then restores the old one so later tests are not affected.
  fs::path before = fs::current_path();
  fs::current_path(root);
  // The list starts with "kept", which shows that results are appended rather than replacing the
  // contents.
  std::vector<CDuiString> files = {u"kept"};
  CollectAudioFiles(files);
  EXPECT_EQ(fs::current_path(), root);
  fs::current_path(before);

  std::vector<std::string> got;
  for (const CDuiString& f : files) got.push_back(N(f));
  std::string r = root.string();
  // Paths are absolute. The folder sub.mp3 is not listed, and neither is notes.txt.
  EXPECT_EQ(got, (std::vector<std::string>{"kept", r + "/D.MP3", r + "/a.mp3", r + "/c.wav", r + "/deep/er/x.Ogg",
                                           r + "/elsewhere/linked.aac"}));
}

// What a stand-in program wrote down, once it has written something (a hang guard of 30 s).
std::string WaitForRecord(const fs::path& record) {
  // Rereads the file every 20 ms until it has text or the deadline passes. The '\0' delimiter
  // makes getline take the whole file. On time-out the result is empty, so the caller's comparison
  // fails.
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       text.empty() && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    std::ifstream in(record);
    std::getline(in, text, '\0');
  }
  return text;
}

// A session bus of the test's own (no service is started on demand), named in the environment,
// and optionally a file manager on it that writes down what it was asked to show.
class PrivateDesktop {
 public:
  bool Start(bool fileManager, const fs::path& record, std::string* why) {
    std::ofstream(dir_.File("bus.conf"))
        << "<busconfig><type>session</type><listen>unix:dir=" << dir_.Path() << "</listen><auth>EXTERNAL</auth>"
        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    std::string address;
    if (!bus_.Start({"/usr/bin/dbus-daemon", "--config-file=" + dir_.File("bus.conf"), "--nofork", "--print-address"},
                    "unix:", &address, why))
      return false;
    // The code under test finds the bus through this variable. The caller's ScopedEnv restores the
    // variable afterwards.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::string line;
    return !fileManager ||
           manager_.Start({"/usr/bin/python3", ZV_SOURCE_DIR "/tests/foundation/files/file_manager_standin.py",
                           record.string()},
                          "ready", &line, why);
  }
  ~PrivateDesktop() {
    manager_.Stop();
    bus_.Kill();  // the bus never reads its standard input
  }

 private:
  TempDir dir_;
  zvtest::ReadyLineProcess bus_, manager_;
};

TEST_F(FolderTest, ShowsTheFileInTheFileManagerElseTheFolderThroughTheDesktopOpener) {
  // A stand-in opener on PATH writes down what it was asked to open.
  TempDir bin;
  fs::path opened = fs::path(bin.Path()) / "opened.txt", shown = fs::path(bin.Path()) / "shown.txt";
  fs::path opener = fs::path(bin.Path()) / "xdg-open";
  // The script appends its first argument as one line to opened.txt, so each request to open
  // something leaves a line behind.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  ScopedEnv path("PATH", (bin.Path() + ":" + (getenv("PATH") ? getenv("PATH") : "")).c_str());
  // A name with spaces and non-ASCII text, to check how it is written into the file URI.
  Touch(root / "a b 音.mp3");

  struct Case {
    const char* desktop;
    int bus;  // 0 none, 1 a bus without a file manager, 2 a bus with one
    const char16_t* file;
    std::string opened, shown;
  } cases[] = {
      {"no session bus", 0, u"a.mp3", root.string() + "\n", ""},
      {"no file manager on the bus", 1, u"a.mp3", root.string() + "\n", ""},
      // The file selected, its name as a URI (percent-encoded bytes), nothing else opened.
      {"a file manager", 2, u"a b 音.mp3", "", "file://" + root.string() + "/a%20b%20%E9%9F%B3.mp3\n"},
      {"a file manager, a file that is not there", 2, u"gone.mp3", root.string() + "\n", ""},
  };
  for (const Case& c : cases) {
    // Each case starts with no records. Removing a file that does not exist is not an error.
    fs::remove(opened);
    fs::remove(shown);
    // desktop is declared after noBus, so its bus and file manager stop before the variable is
    // restored.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    PrivateDesktop desktop;
    std::string why;
    if (c.bus) {
      ASSERT_TRUE(desktop.Start(c.bus == 2, shown, &why)) << c.desktop << ": " << why;
    }
    // Every expected record is a single line, so this call with a missing folder must record
    // nothing.
    ShowInExplorer(0, W((root / "missing").string()), u"x");  // no such folder: nothing opens
    ShowInExplorer(0, W(root.string()), c.file);
    // A record is waited for only when one is expected. Otherwise the value is empty, and the
    // existence check below proves that nothing was written.
    EXPECT_EQ(c.opened.empty() ? "" : WaitForRecord(opened), c.opened) << c.desktop;
    EXPECT_EQ(c.shown.empty() ? "" : WaitForRecord(shown), c.shown) << c.desktop;
    // The other one is not asked at all.
    EXPECT_EQ(fs::exists(opened), !c.opened.empty()) << c.desktop;
    EXPECT_EQ(fs::exists(shown), !c.shown.empty()) << c.desktop;
  }
}

}  // namespace
