// CIniFile over real files: profile lookups, rewrites, encodings and concurrent writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ini_file.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "temp_dir.h"

namespace {

// Reads in binary so line ends and byte order marks compare exactly.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode and truncation write the bytes unchanged, with no line-end translation and no
// leftover tail from an earlier, longer file.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

CDuiString U(const std::u16string& s) { return CDuiString(s); }
// Turns a UTF-8 path into the UTF-16 string CIniFile takes.
CDuiString PathOf(const std::string& utf8) { return CDuiString(codepage::Utf8ToUtf16(utf8)); }

// Section and key names match without regard to case, and blanks around a value are trimmed. One
// pair of double quotes around a value is dropped, and within a section the first key of a name
// wins.
TEST(IniFile, LookupsFollowProfileRules) {
  TempDir dir;
  std::string path = dir.File("cfg.ini");
  // Narrow literals are code page 936 bytes, as cfg.ini holds its texts.
  WriteBytes(path,
             "; comment\r\n"
             "[Info]\r\n"
             "  URL = http://127.0.0.1/start  \r\n"
             "url=second\r\n"
             "name=中文\r\n"
             "quoted=\"a b\"\r\n"
             "empty=\r\n"
             "count=12abc\r\n"
             "neg=-7\r\n"
             "word=abc\r\n"
             "[info]\r\n"
             "later=x\r\n"
             "[other]\r\n"
             "url=other\r\n");
  CIniFile ini(PathOf(path));
  const struct {
    std::u16string section, key, value;
  } kReads[] = {
      {u"info", u"url", u"http://127.0.0.1/start"},  // names ignore case, values are trimmed
      {u"INFO", u"Url", u"http://127.0.0.1/start"},  // the first key of that name wins
      {u"info", u"name", u"中文"},
      {u"info", u"quoted", u"a b"},
      {u"info", u"empty", u""},
      {u"info", u"later", u""},  // only the first section of a name is read
      {u"other", u"url", u"other"},
      {u"info", u"missing", u""},
      {u"missing", u"url", u""},
  };
  for (const auto& r : kReads) {
    // The value starts as "stale", so a lookup that finds nothing must clear it. GetString returns
    // the length of what it stored.
    CDuiString value = u"stale";
    int n = ini.GetString(U(r.section), U(r.key), value);
    EXPECT_EQ(value.str(), r.value) << std::string(r.key.begin(), r.key.end());
    EXPECT_EQ(n, static_cast<int>(r.value.size()));
  }
  // GetInt reads leading digits with an optional minus sign, so "12abc" gives 12. A value with no
  // leading digits, or a missing key, gives 0.
  EXPECT_EQ(ini.GetInt(u"info", u"count"), 12);
  EXPECT_EQ(ini.GetInt(u"info", u"neg"), -7);
  EXPECT_EQ(ini.GetInt(u"info", u"word"), 0);
  EXPECT_EQ(ini.GetInt(u"info", u"missing"), 0);

  // A file that does not exist reads like an empty one: 0 characters, an empty value, and 0 from
  // GetInt.
  CIniFile missing(PathOf(dir.File("none.ini")));
  CDuiString value = u"stale";
  EXPECT_EQ(missing.GetString(u"info", u"url", value), 0);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(missing.GetInt(u"info", u"url"), 0);
}

// Writing 300 characters succeeds, yet GetString stores and counts only the first 259.
TEST(IniFile, LongValuesAreCutTo259Characters) {
  TempDir dir;
  CIniFile ini(PathOf(dir.File("cfg.ini")));
  std::u16string longValue(300, u'v');
  ASSERT_NE(ini.WriteString(u"info", u"long", CDuiString(longValue)), 0);
  CDuiString value;
  EXPECT_EQ(ini.GetString(u"info", u"long", value), 259);
  EXPECT_EQ(value.str(), longValue.substr(0, 259));
}

// The first write creates the file with CRLF lines, and a new section is appended at the end. A
// key written again under a case-different name replaces its line in place: the key takes the new
// spelling, but the section keeps its first one.
TEST(IniFile, WritesCreateFileAndSectionAndReplaceKeys) {
  TempDir dir;
  std::string path = dir.File("cfg.ini");
  CIniFile ini(PathOf(path));
  ASSERT_NE(ini.WriteString(u"info", u"url", u"http://127.0.0.1/"), 0);
  ASSERT_NE(ini.WriteInt(u"info", u"p_topmost", -5), 0);
  ASSERT_NE(ini.WriteString(u"ver", u"name", u"中文"), 0);
  ASSERT_NE(ini.WriteString(u"INFO", u"URL", u"http://127.0.0.2/"), 0);
  EXPECT_EQ(ReadBytes(path),
            "[info]\r\nURL=http://127.0.0.2/\r\np_topmost=-5\r\n[ver]\r\nname=中文\r\n");
  EXPECT_EQ(ini.GetInt(u"info", u"p_topmost"), -5);
}

// Deleting a key removes only its line. Deleting a section removes everything from its header to
// the next section or the end of the file. So the blank line that belongs to [a] stays.
TEST(IniFile, KeysAndSectionsAreDeleted) {
  TempDir dir;
  std::string path = dir.File("cfg.ini");
  WriteBytes(path, "[a]\nx=1\ny=2\n\n[b]\nz=3\n");
  CIniFile ini(PathOf(path));
  ASSERT_NE(ini.DeleteKey(u"A", u"X"), 0);
  CDuiString value;
  EXPECT_EQ(ini.GetString(u"a", u"x", value), 0);
  EXPECT_EQ(ini.GetInt(u"a", u"y"), 2);
  ASSERT_NE(ini.DeleteSection(u"b"), 0);
  EXPECT_EQ(ini.GetInt(u"b", u"z"), 0);
  // Line ends of an LF file stay LF.
  EXPECT_EQ(ReadBytes(path), "[a]\ny=2\n\n");
  // Deleting what is not there succeeds and creates nothing.
  CIniFile none(PathOf(dir.File("none.ini")));
  EXPECT_NE(none.DeleteKey(u"a", u"x"), 0);
  EXPECT_NE(none.DeleteSection(u"a"), 0);
  EXPECT_FALSE(std::ifstream(dir.File("none.ini")).good());
}

// The list is replaced, not extended, so "old" is gone. The count is the characters plus one
// terminator per name: 4 + 1 + 3 + 1 = 9.
TEST(IniFile, SectionNamesInFileOrderReplaceTheList) {
  TempDir dir;
  std::string path = dir.File("cfg.ini");
  WriteBytes(path, "[info]\r\nurl=x\r\n[ver]\r\nv=1\r\n");
  CIniFile ini(PathOf(path));
  std::vector<CDuiString> names = {u"old"};
  EXPECT_EQ(ini.GetSectionNames(names), 9);  // "info", "ver", each with its terminator
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], CDuiString(u"info"));
  EXPECT_EQ(names[1], CDuiString(u"ver"));
}

// The loop builds UTF-16 little- and big-endian copies of the text by hand, low byte first or high
// byte first, each after its own mark. A file without a mark is read as code page 936.
TEST(IniFile, ByteOrderMarksChooseTheEncodingAndRewritesKeepIt) {
  TempDir dir;
  const std::u16string text = u"[info]\r\nname=中文\r\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t c : text) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
    be.push_back(static_cast<char>(c >> 8));
    be.push_back(static_cast<char>(c & 0xFF));
  }
  const struct {
    const char* name;
    std::string bytes;
  } kFiles[] = {
      {"utf8.ini", "\xEF\xBB\xBF" + codepage::Utf16ToUtf8(text)},
      {"le.ini", le},
      {"be.ini", be},
      {"cp936.ini", codepage::Utf16ToCp936(text)},
  };
  for (const auto& f : kFiles) {
    std::string path = dir.File(f.name);
    WriteBytes(path, f.bytes);
    CIniFile ini(PathOf(path));
    CDuiString value;
    ini.GetString(u"info", u"name", value);
    EXPECT_EQ(value.str(), u"中文") << f.name;
    // Rewriting the same value leaves the bytes as they were: same encoding, same mark.
    ASSERT_NE(ini.WriteString(u"info", u"name", u"中文"), 0);
    EXPECT_EQ(ReadBytes(path), f.bytes) << f.name;
  }
}

TEST(IniFile, ARewriteKeepsEveryLineItDoesNotChangeByteForByte) {
  // Bytes that decode to nothing, a line feed alone in a CRLF file, blanks, a last line without
  // its break.
  const std::string cp936 = "[info]\r\nurl=\x81\xFF\x80z\r\nname=\xD6\xD0\n;\xFE\xFF note  \r\nk=old\r\n\r\nlast=\xAA";
  const std::string utf8 = "\xEF\xBB\xBF[info]\nbad=\xC3\x28\xFF\nk=1\n";
  const struct {
    const char* what;
    std::string before;
    std::function<int(CIniFile&)> change;
    std::string after;
  } kRows[] = {
      {"rewrite", cp936, [](CIniFile& f) { return f.WriteString(u"info", u"K", u"new"); },
       "[info]\r\nurl=\x81\xFF\x80z\r\nname=\xD6\xD0\n;\xFE\xFF note  \r\nK=new\r\n\r\nlast=\xAA"},
      {"add", cp936, [](CIniFile& f) { return f.WriteString(u"info", u"added", u"1"); },
       cp936 + "\r\nadded=1\r\n"},
      {"delete key", cp936, [](CIniFile& f) { return f.DeleteKey(u"info", u"k"); },
       "[info]\r\nurl=\x81\xFF\x80z\r\nname=\xD6\xD0\n;\xFE\xFF note  \r\n\r\nlast=\xAA"},
      {"new section", cp936, [](CIniFile& f) { return f.WriteInt(u"ver", u"v", 2); },
       cp936 + "\r\n[ver]\r\nv=2\r\n"},
      {"delete section", "[a]\r\nx=\x81\r\n[b]\ny=\xFF\r\n[c]\r\n", [](CIniFile& f) { return f.DeleteSection(u"b"); },
       "[a]\r\nx=\x81\r\n[c]\r\n"},
      {"utf-8", utf8, [](CIniFile& f) { return f.WriteString(u"info", u"k", u"2"); },
       "\xEF\xBB\xBF[info]\nbad=\xC3\x28\xFF\nk=2\n"},
  };
  TempDir dir;
  // Each row starts from a fresh file at the same path and compares the whole file after one
  // change. A changed or added line gets CRLF in a CRLF file. A last line without a break gets one
  // before anything is appended after it. Deleting [b] removes its LF-ended lines too.
  for (const auto& row : kRows) {
    std::string path = dir.File("cfg.ini");
    WriteBytes(path, row.before);
    CIniFile ini(PathOf(path));
    ASSERT_NE(row.change(ini), 0) << row.what;
    EXPECT_EQ(ReadBytes(path), row.after) << row.what;
  }
}

// Each of these is refused with 0 and no file is created: a key with "=", a value with a line
// break, a section with "]" or an empty section name, and a CIniFile with no path.
TEST(IniFile, NamesAndValuesThatCannotBeOneLineAreRefused) {
  TempDir dir;
  std::string path = dir.File("cfg.ini");
  CIniFile ini(PathOf(path));
  EXPECT_EQ(ini.WriteString(u"info", u"a=b", u"x"), 0);
  EXPECT_EQ(ini.WriteString(u"info", u"a", u"x\r\n[evil]"), 0);
  EXPECT_EQ(ini.WriteString(u"in]fo", u"a", u"x"), 0);
  EXPECT_EQ(ini.WriteString(u"", u"a", u"x"), 0);
  CIniFile noPath;
  EXPECT_EQ(noPath.WriteString(u"info", u"a", u"x"), 0);
  EXPECT_FALSE(std::ifstream(path).good());
}

// Four writers each add 40 distinct keys to the same section of one file. ExpectAllKeys counts
// every key whose value does not read back as its own name.
constexpr int kWriters = 4;
constexpr int kKeysPerWriter = 40;

// Writes keys "<id>_0" through "<id>_39", each with its own name as its value. It returns 1 at the
// first failed write, so the exit code or result shows it.
int RunWriter(const std::string& path, const std::string& id) {
  CIniFile ini(PathOf(path));
  std::u16string prefix = codepage::Utf8ToUtf16(id);
  for (int i = 0; i < kKeysPerWriter; ++i) {
    std::u16string key = prefix + u"_" + codepage::Utf8ToUtf16(std::to_string(i));
    if (!ini.WriteString(u"info", CDuiString(key), CDuiString(key))) return 1;
  }
  return 0;
}

void ExpectAllKeys(const std::string& path, const std::vector<std::string>& ids) {
  CIniFile ini(PathOf(path));
  int missing = 0;
  for (const std::string& id : ids) {
    for (int i = 0; i < kKeysPerWriter; ++i) {
      std::u16string key = codepage::Utf8ToUtf16(id + "_" + std::to_string(i));
      CDuiString value;
      ini.GetString(u"info", CDuiString(key), value);
      if (value.str() != key) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

// Each writer is this test binary started again with "--ini-writer", which main sends to RunWriter
// instead of the tests. Each one must end within 120 seconds with exit code 0.
TEST(IniFile, ConcurrentWritersInSeveralProcessesLoseNoKey) {
  TempDir dir;
  std::string path = dir.File("shared.ini");
  std::vector<ProcessPtr> writers;
  std::vector<std::string> ids;
  for (int w = 0; w < kWriters; ++w) {
    ids.push_back("p" + std::to_string(w));
    SpawnOptions options;
    options.argv = {GetModulePath(), "--ini-writer", path, ids.back()};
    std::string error;
    ProcessPtr p = Spawn(options, &error);
    ASSERT_TRUE(p) << error;
    writers.push_back(p);
  }
  for (auto& p : writers) {
    ASSERT_EQ(p->Wait(120000), WaitResult::Signaled);
    int code = -1;
    ASSERT_TRUE(p->ExitCode(&code));
    EXPECT_EQ(code, 0);
  }
  ExpectAllKeys(path, ids);
}

// The same check runs with threads in one process, each using its own CIniFile on the shared path.
TEST(IniFile, ConcurrentWritersInOneProcessLoseNoKey) {
  TempDir dir;
  std::string path = dir.File("shared.ini");
  std::vector<std::thread> threads;
  std::vector<std::string> ids;
  std::vector<int> results(kWriters, -1);
  for (int w = 0; w < kWriters; ++w) ids.push_back("t" + std::to_string(w));
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] { results[w] = RunWriter(path, ids[w]); });
  for (auto& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, 0);
  ExpectAllKeys(path, ids);
}

}  // namespace

// With exactly three arguments and "--ini-writer" first, the binary acts as one writer and returns
// that writer's result as its exit code. Otherwise it runs the tests.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ini-writer") == 0) return RunWriter(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
