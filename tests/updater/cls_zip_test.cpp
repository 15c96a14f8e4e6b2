// Cls_Zip on files: the work file, replacing in place, and failures that leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../foundation/temp_dir.h"
#include "test_files.h"
#include "updater/cls_zip.h"

namespace {

namespace fs = std::filesystem;

// Builds the same bytes for the same size on every call, because the generator seed is fixed at 3.
// About two pieces in three are the repeated phrase, so the data packs well, and the rest are
// single random bytes. The result is cut to exactly `size`.
std::string Sample(size_t size) {
  std::mt19937 gen(3);
  std::string s;
  while (s.size() < size) s += (gen() % 3) ? "patch data " : std::string(1, static_cast<char>(gen()));
  s.resize(size);
  return s;
}

// Runs Cls_Zip as a caller would: it sets both names and the direction, then calls BeginProcss.
// When `error` is given, LastError is copied into it whether the run succeeded or failed.
bool RunZip(const std::string& in, const std::string& out, bool compress, int* error = nullptr) {
  Cls_Zip zip;
  zip.InputFileName = in;
  zip.OutputFileName = out;
  zip.IsCompress = compress;
  bool ok = zip.BeginProcss();
  if (error) *error = zip.LastError();
  return ok;
}

TEST(ClsZip, PacksAndUnpacksFilesThroughAWorkFile) {
  TempDir dir;
  std::string data = Sample(150000);
  WriteBytes(dir.File("a.dll"), data);
  ASSERT_TRUE(RunZip(dir.File("a.dll"), dir.File("a.dll.xxx"), true));
  // A packed file begins with the three signature bytes "FMZ".
  EXPECT_EQ(ReadBytes(dir.File("a.dll.xxx")).substr(0, 3), "FMZ");
  // A stale b.dll and a stale b.dll.tmp are planted first. Unpacking must overwrite the first and
  // leave no work file behind.
  WriteBytes(dir.File("b.dll"), "stale");
  WriteBytes(dir.File("b.dll.tmp"), "stale work file");
  std::vector<float> progress;
  Cls_Zip zip;
  zip.InputFileName = dir.File("a.dll.xxx");
  zip.OutputFileName = dir.File("b.dll");
  // Each reported fraction is recorded. The checks below need the last value to be exactly 1.0 and
  // no value to be lower than the one before it.
  zip.FileProgress = [&](float& f) { progress.push_back(f); };
  ASSERT_TRUE(zip.Decompress());
  EXPECT_TRUE(ReadBytes(dir.File("b.dll")) == data);
  EXPECT_FALSE(fs::exists(dir.File("b.dll.tmp")));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(ClsZip, AnEmptyOutputNameReplacesTheInput) {
  TempDir dir;
  std::string data = Sample(5000);
  WriteBytes(dir.File("f"), data);
  // With an empty output name, the packed bytes replace the input file itself. The second run then
  // unpacks that same file back in place.
  ASSERT_TRUE(RunZip(dir.File("f"), "", true));
  EXPECT_EQ(ReadBytes(dir.File("f")).substr(0, 3), "FMZ");
  ASSERT_TRUE(RunZip(dir.File("f"), "", false));
  EXPECT_TRUE(ReadBytes(dir.File("f")) == data);
  EXPECT_EQ(fs::directory_iterator(dir.Path())->path().filename(), "f");  // nothing else left
}

TEST(ClsZip, FailuresLeaveNoOutputAndTheInputUntouched) {
  TempDir dir;
  // 99 bytes is one below the packing minimum. The 100-byte file is the smallest input that packs,
  // which the last line of the test confirms.
  WriteBytes(dir.File("short"), std::string(99, 'x'));
  WriteBytes(dir.File("hundred"), std::string(100, 'x'));
  WriteBytes(dir.File("packed"), "FMZ" + std::string(200, 'x'));
  // The (const char*, 12) constructor keeps all twelve header bytes. A plain C string would stop
  // at the first embedded NUL.
  std::string newer = std::string("FMZ\x0C\x00\x00\x01\x00\x00\x00\x01\x00", 12) + "\x01" "a";
  WriteBytes(dir.File("newer.xxx"), newer);
  std::string truncated = std::string("FMZ\x0C\x00\x00\x09\x00\x00\x00\x00\x00", 12) + "\xFF" "abc";
  WriteBytes(dir.File("truncated.xxx"), truncated);
  const struct {
    const char* input;
    bool compress;
    int error;
  } kCases[] = {
      {"short", true, Cls_Zip::kInputTooShort},
      {"packed", true, Cls_Zip::kAlreadyPacked},
      {"missing", true, Cls_Zip::kNoInputToPack},
      {"", true, Cls_Zip::kNoInputToPack},
      {"missing.xxx", false, Cls_Zip::kNoInputToUnpack},
      {"newer.xxx", false, Cls_Zip::kBadPackedFile},
      {"truncated.xxx", false, Cls_Zip::kBadPackedFile},
      {"hundred", false, Cls_Zip::kBadPackedFile},
  };
  for (const auto& c : kCases) {
    // An empty input name stays empty and is not turned into the folder path. This way the run
    // sees no input set at all.
    std::string in = *c.input ? dir.File(c.input) : "";
    // The input is read before the run, so the check below can show that a failed run changed
    // nothing in it.
    std::string before = ReadBytes(in);
    int error = 0;
    EXPECT_FALSE(RunZip(in, dir.File("out"), c.compress, &error)) << c.input;
    EXPECT_EQ(error, c.error) << c.input;
    EXPECT_FALSE(fs::exists(dir.File("out"))) << c.input;
    // A failure must not leave the output or its ".tmp" work file behind.
    EXPECT_FALSE(fs::exists(dir.File("out.tmp"))) << c.input;
    EXPECT_EQ(ReadBytes(in), before) << c.input;
  }
  // "hundred" failed above only as something to unpack. As input to packing it meets the 100-byte
  // minimum and succeeds.
  EXPECT_TRUE(RunZip(dir.File("hundred"), dir.File("out"), true));
}

// ErrorText has fixed texts for codes 1 to 5, 254 and 255. Code 0, and an unlisted code such as 6,
// give an empty string.
TEST(ClsZip, ErrorTexts) {
  const struct {
    int code;
    const char* text;
  } kTexts[] = {
      {1, "待压缩文件未设置或不存在"}, {2, "待压缩文件长度太小"}, {3, "待压缩文件已经压过了"},
      {4, "待解压文件未设置或不存在"}, {5, "待解压文件格式不对"}, {254, "用户取消了操作"},
      {255, "未知错误"},              {0, ""},                   {6, ""},
  };
  for (const auto& t : kTexts) EXPECT_EQ(Cls_Zip::ErrorText(t.code), t.text) << t.code;
}

}  // namespace
