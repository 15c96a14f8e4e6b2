// The logging library's configuration reader and the reading of a log's configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "../temp_dir.h"
#include "foundation/kivo/kivo_ini.h"
#include "foundation/kivo/log_config.h"

namespace {

using namespace KivoUtil;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each case looks up c.key in section "a" of c.text. The value starts as "stale", so a found case
// also proves the value was overwritten. Together the cases fix the matching rules: a line that
// starts with a blank never matches; blanks around = are dropped except those ending the value; a
// later section with the same name is still searched; lines starting with ';' are skipped; names
// compare with case; the text ends at the first zero byte.
TEST(KivoIni, LocatesKeysExactly) {
  struct Case {
    const char* what;
    std::string text;
    const char* key;
    bool found;
    std::string value;
  };
  // The zero-byte case passes an explicit length of 11, so "k=2" really follows the \0 inside the
  // string. A result of false then shows that the search stops at that byte.
  const Case cases[] = {
      {"a leading blank belongs to the key", "[a]\nx=0\n k=1\n", "k", false, ""},
      {"blanks before = are dropped, a trailing blank stays", "[a]\nx=0\nk =  1 \n", "k", true, "1 "},
      {"tabs too", "[a]\nk\t=\tv w\t\n", "k", true, "v w\t"},
      {"blanks right after the header go with it", "[a]\n  k=1", "k", true, "1"},
      {"a later section of the same name", "[a]\nx=1\n[b]\nk=3\n[a]\nk=2\n", "k", true, "2"},
      {"a comment holding the key is skipped", "[a]\n;k=1\nk=2", "k", true, "2"},
      {"only a comment", "[a]\n;k=1\n", "k", false, ""},
      {"a line starting with = has no key", "[a]\n=1\n", "", false, ""},
      {"section names count case", "[A]\nk=1", "k", false, ""},
      {"keys count case", "[a]\nK=1", "k", false, ""},
      {"keys need the same length", "[a]\nkk=1\nk=2", "k", true, "2"},
      {"another section first", "[b]\nk=1\n[a]\nk=2", "k", true, "2"},
      {"a key of the next section is not ours", "[a]\nk=1\n[b]\nj=2", "j", false, ""},
      {"CR LF line ends", "[a]\r\nx=1\r\nk=v\r\n", "k", true, "v"},
      {"an empty value", "[a]\nk=\n", "k", true, ""},
      {"the value runs to the line end", "[a]\nk=a=b; c\nz=1", "k", true, "a=b; c"},
      {"a [ inside a line opens no section", "x[a]\nk=1", "k", false, ""},
      {"an unclosed header", "[a\nk=1", "k", false, ""},
      {"a header alone", "[a]", "k", false, ""},
      {"the text ends at a zero byte", std::string("[a]\nx=1\0k=2", 11), "k", false, ""},
  };
  for (const Case& c : cases) {
    std::string value = "stale";
    // The value is compared only when the key is found. For a missing key the test makes no claim
    // about what the value holds.
    EXPECT_EQ(IniValueInText("a", c.key, c.text, value), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
}

// Offsets traced through the text: "[b]\n" fills 0-3 and "q=0\n" fills 4-7, so the 'a' of "[a]"
// sits at 9. The empty line at 12 is skipped along with the header, so the body starts at the 'x'
// at 13. "key" fills 17-19, and keyEnd is the index of its last letter. The value "val " fills
// 23-26, so valueEnd 27 is the line feed just past the kept blank.
TEST(KivoIni, ReportsPositions) {
  std::string text = "[b]\nq=0\n[a]\n\nx=0\nkey = val \n";
  IniKeyPositions pos;
  ASSERT_TRUE(IniLocateKey("a", "key", text, pos));
  EXPECT_EQ(pos.sectionNameStart, 9);
  EXPECT_EQ(pos.sectionBodyStart, 13);
  EXPECT_EQ(pos.keyStart, 17);
  EXPECT_EQ(pos.keyEnd, 19);
  EXPECT_EQ(pos.valueStart, 23);
  EXPECT_EQ(pos.valueEnd, 27);
  // A section that exists without the key reports where it is.
  EXPECT_FALSE(IniLocateKey("a", "nope", text, pos));
  EXPECT_EQ(pos.sectionNameStart, 9);
  EXPECT_EQ(pos.keyStart, -1);
  EXPECT_FALSE(IniLocateKey("c", "key", text, pos));
  EXPECT_EQ(pos.sectionNameStart, -1);
}

// A missing key and a missing file both return false and give the default. A 5000-character value
// comes back cut to 4095 characters.
TEST(KivoIni, ReadsFromFiles) {
  TempDir dir;
  std::string path = dir.File("k.ini");
  WriteFile(path, "[s]\nnum=12abc\nneg=-3\nempty=\nlong=" + std::string(5000, 'v') + "\ntext=hello\n");

  std::string out;
  EXPECT_TRUE(IniReadString("s", "text", out, "d", path));
  EXPECT_EQ(out, "hello");
  EXPECT_TRUE(IniReadString("s", "long", out, "d", path));
  EXPECT_EQ(out, std::string(4095, 'v'));
  EXPECT_FALSE(IniReadString("s", "none", out, "d", path));
  EXPECT_EQ(out, "d");
  EXPECT_FALSE(IniReadString("s", "text", out, "d", dir.File("missing.ini")));
  EXPECT_EQ(out, "d");

  // IniReadInt reads the leading digits ("12abc" gives 12). An empty or non-numeric value gives 0,
  // not the default. Only a missing key falls back to 7.
  EXPECT_EQ(IniReadInt("s", "num", 7, path), 12);
  EXPECT_EQ(IniReadInt("s", "neg", 7, path), -3);
  EXPECT_EQ(IniReadInt("s", "empty", 7, path), 0);
  EXPECT_EQ(IniReadInt("s", "text", 7, path), 0);
  EXPECT_EQ(IniReadInt("s", "none", 7, path), 7);

  char buf[kIniValueBuffer];
  // The C form returns 1 or 0 and cuts both values and defaults to 4095 characters. A null default
  // leaves the buffer as it was.
  EXPECT_EQ(IniReadStringC("s", "text", buf, "d", path.c_str()), 1);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(IniReadStringC("s", "long", buf, "d", path.c_str()), 1);
  EXPECT_EQ(std::strlen(buf), 4095u);
  EXPECT_EQ(IniReadStringC("s", "none", buf, "dflt", path.c_str()), 0);
  EXPECT_STREQ(buf, "dflt");
  std::string longDefault(6000, 'd');
  EXPECT_EQ(IniReadStringC("s", "none", buf, longDefault.c_str(), path.c_str()), 0);
  EXPECT_EQ(std::string(buf), std::string(4095, 'd'));
  std::strcpy(buf, "untouched");
  EXPECT_EQ(IniReadStringC("s", "none", buf, nullptr, path.c_str()), 0);
  EXPECT_STREQ(buf, "untouched");
}

TEST(KivoIni, ReadsOnlyTheFirst32767Bytes) {
  TempDir dir;
  std::string path = dir.File("big.ini");
  std::string head = "[s]\nfirst=1\n";
  // head is 12 bytes, and the filler is 4 + (kMaxIniText - 17) + 1 = kMaxIniText - 12 bytes. So
  // "late=2" starts exactly at byte kMaxIniText, just past what the reader takes in.
  std::string filler = "pad=" + std::string(kMaxIniText - head.size() - 5, 'p') + "\n";
  WriteFile(path, head + filler + "late=2\n");
  std::string out;
  EXPECT_TRUE(IniReadString("s", "first", out, "", path));
  EXPECT_FALSE(IniReadString("s", "late", out, "", path));
}

// Unlike the INI lookup, LoadTextFile keeps all 100000 bytes, including the zero at index 5. A
// missing file returns 0 and sets length to 0.
TEST(KivoIni, LoadTextFile) {
  TempDir dir;
  std::string path = dir.File("t.txt");
  std::string bytes(100000, 'a');
  bytes[5] = '\0';
  WriteFile(path, bytes);
  std::string text;
  size_t length = 0;
  EXPECT_EQ(LoadTextFile(path, text, length), 1);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(text, bytes);
  EXPECT_EQ(LoadTextFile(dir.File("none"), text, length), 0);
  EXPECT_EQ(length, 0u);
}

TEST(KivoLogConfig, OutFlagWords) {
  struct Case {
    const char* text;
    int32_t flags;
  };
  const Case cases[] = {
      {"File|Remote", 5},    {"file||remote", 5}, {"", 2},        {"debug", 8},         {"file|debug", 9},
      {"stdout", 2},         {"|file|", 1},       {"|||", 2},     {"FILE|STDOUT|REMOTE|x", 15},
      {"file | remote", 8},  // pieces keep their blanks, so neither is a known word
  };
  // The sums show file=1, stdout=2, remote=4 and debug=8. Word case is ignored and empty pieces
  // are dropped. With no pieces at all the result is 2. Every other unknown piece adds 8, as in
  // "FILE|STDOUT|REMOTE|x" = 1+2+4+8 = 15.
  for (const Case& c : cases) EXPECT_EQ(ParseOutFlag(c.text), c.flags) << c.text;
}

TEST(KivoLogConfig, FileValuesAndDefaults) {
  TempDir dir;
  std::string path = dir.File("log.ini");
  LogConfig untouched;
  untouched.DestUrl = "keep";
  LogConfig config = untouched;
  // A missing file returns false and leaves every field as it was, including the "keep" DestUrl.
  EXPECT_FALSE(LoadLogConfig(dir.File("missing.ini"), "net", config));
  EXPECT_EQ(config, untouched);

  // A section without keys: each field takes the default of the file format, not the reset value.
  WriteFile(path, "[net]\n");
  // The empty section also clears DestUrl. Only Overwrite differs from a default LogConfig,
  // reading false here.
  EXPECT_TRUE(LoadLogConfig(path, "net", config));
  LogConfig fileDefaults;
  fileDefaults.Overwrite = false;
  EXPECT_EQ(config, fileDefaults);

  // The earlier [other] section is ignored. WithSrcFile=2 reads as true, so any nonzero number
  // counts.
  WriteFile(path,
            "[other]\nEnable=1\n[net]\nEnable=1\nOutFlag=file|remote\nWithTime=0\nWithMillisecond=1\n"
            "WithSrcFile=2\nWithFunction=1\nOverwrite=1\nLogFileDir=sub\nLogFileName=n.log\n"
            "DestUrl=http://127.0.0.1:9/up\n");
  EXPECT_TRUE(LoadLogConfig(path, "net", config));
  LogConfig expected;
  expected.Enable = true;
  expected.OutFlag = LOG_OUT_FILE | LOG_OUT_REMOTE;
  expected.WithTime = false;
  expected.WithMillisecond = true;
  expected.WithSrcFile = true;
  expected.WithFunction = true;
  expected.Overwrite = true;
  expected.LogFileDir = "sub";
  expected.LogFileName = "n.log";
  expected.DestUrl = "http://127.0.0.1:9/up";
  EXPECT_EQ(config, expected);
  // Equality covers DestUrl as well: one added blank makes the two configurations differ.
  LogConfig other = expected;
  other.DestUrl += " ";
  EXPECT_NE(other, expected);
}

}  // namespace
