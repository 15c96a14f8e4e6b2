// The patch container's layout and the checks of its INI part.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "patch_builder.h"
#include "updater/patch_container.h"

namespace {

// Looks keys up in an INI text the way the installer's INI class does, for plans without files.
PatchIniLookup LookupOf(const std::map<std::string, std::string>& keys) {
  return [keys](const std::string& section, const std::string& key) {
    auto it = keys.find(section + "/" + key);
    return it == keys.end() ? std::string() : it->second;
  };
}

TEST(PatchContainer, SlotsRoundDownAndAddOneBlock) {
  const struct {
    uint64_t length, slot;
  } kSlots[] = {{0, 1024}, {1, 1024}, {1023, 1024}, {1024, 2048}, {2048, 3072},
                {1048576, 1049600}, {1048577, 1049600}};
  for (const auto& s : kSlots) EXPECT_EQ(PatchSlotSize(s.length), s.slot) << s.length;
}

TEST(PatchContainer, TheBuilderPutsTheIniPartAndTheFilesAtTheirOffsets) {
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("a", "A").File("b", std::string(2048, 'B')).File("c", "C");
  std::string bytes = patch.Build();
  EXPECT_EQ(bytes.substr(307200, 24), "[version]\r\nver=1.0.0.4\r\n");
  EXPECT_EQ(bytes[409599], '\0');  // the INI part is padded with zero bytes
  EXPECT_EQ(patch.FileOffset(1), 409600u);
  EXPECT_EQ(patch.FileOffset(2), 409600u + 1024);
  EXPECT_EQ(patch.FileOffset(3), 409600u + 1024 + 3072);
  EXPECT_EQ(bytes.substr(patch.FileOffset(3), 1), "C");
  EXPECT_EQ(bytes.size(), 409600u + 1024 + 3072 + 1024);
}

TEST(PatchContainer, ReadsAPlanWithOffsetsTargetsAndKinds) {
  std::map<std::string, std::string> keys = {
      {"version/ver", "1.0.0.4"}, {"folder/num", "1"},       {"folder/1", "lib"},
      {"file/num", "4"},          {"file/1", "lib\\a.dll.xxx"}, {"file/2", "ver.ini"},
      {"file/3", "zorvane_update"}, {"file/4", "b.txt"},     {"filelong/1", "2048"},
      {"filelong/2", "1048577"},  {"filelong/3", "0"},       {"filelong/4", "5"},
      {"kill/num", "1"},          {"kill/1", "log\\*.log"},  {"reggame/num", "1"},
      {"reggame/1", "x.dll"}};
  PatchPlan plan;
  std::string error;
  ASSERT_TRUE(ReadPatchPlan(LookupOf(keys), 409600 + 3072 + 1049600 + 1024 + 1024, plan, error)) << error;
  EXPECT_EQ(plan.version, "1.0.0.4");
  EXPECT_EQ(plan.folders, std::vector<std::string>{"lib"});
  ASSERT_EQ(plan.files.size(), 4u);
  EXPECT_EQ(plan.files[0].name, "lib/a.dll.xxx");
  EXPECT_EQ(plan.files[0].target, "lib/a.dll");
  EXPECT_TRUE(plan.files[0].packed);
  EXPECT_EQ(plan.files[0].offset, 409600u);
  EXPECT_TRUE(plan.files[1].stagedOnly);
  EXPECT_EQ(plan.files[1].length, 1048577u);
  EXPECT_EQ(plan.files[1].offset, 409600u + 3072);
  EXPECT_EQ(plan.files[2].length, 0u);
  EXPECT_EQ(plan.files[2].offset, 409600u + 3072 + 1049600);
  EXPECT_EQ(plan.files[3].offset, 409600u + 3072 + 1049600 + 1024);
  EXPECT_TRUE(plan.selfUpdate);
  EXPECT_EQ(plan.kill, std::vector<std::string>{"log/*.log"});
  EXPECT_EQ(plan.reggame, std::vector<std::string>{"x.dll"});
}

TEST(PatchContainer, RefusesNamesOutsideTheFolderAndContainersThatDoNotFit) {
  const struct {
    const char* what;
    std::map<std::string, std::string> keys;
  } kRefused[] = {
      {"a parent folder", {{"file/num", "1"}, {"file/1", "..\\Zorvane"}}},
      {"a parent folder inside", {{"file/num", "1"}, {"file/1", "lib/../../x"}}},
      {"an absolute path", {{"file/num", "1"}, {"file/1", "/etc/passwd"}}},
      {"a drive", {{"file/num", "1"}, {"file/1", "C:\\Windows\\x.dll"}}},
      {"a network path", {{"file/num", "1"}, {"file/1", "\\\\server\\x"}}},
      {"a control character", {{"file/num", "1"}, {"file/1", "a\x01.txt"}}},
      {"an empty part", {{"file/num", "1"}, {"file/1", "lib//a.txt"}}},
      {"a folder as a file", {{"file/num", "1"}, {"file/1", "lib/"}}},
      {"a packed file without a name", {{"file/num", "1"}, {"file/1", ".xxx"}}},
      {"a wildcard in a file", {{"file/num", "1"}, {"file/1", "*.dll"}}},
      {"a missing file entry", {{"file/num", "2"}, {"file/1", "a.txt"}}},
      {"two files of one name",
       {{"file/num", "2"}, {"file/1", "a.txt"}, {"file/2", "a.txt"}, {"filelong/1", "0"}, {"filelong/2", "0"}}},
      {"a file over another's work file",
       {{"file/num", "2"}, {"file/1", "a.txt"}, {"file/2", "a.txt.tmp"}, {"filelong/1", "0"}, {"filelong/2", "0"}}},
      {"a packed file and a plain one of the same target",
       {{"file/num", "2"}, {"file/1", "a.dll.xxx"}, {"file/2", "a.dll"}, {"filelong/1", "0"}, {"filelong/2", "0"}}},
      {"a missing length", {{"file/num", "1"}, {"file/1", "a.txt"}}},
      {"a length that is not a number", {{"file/num", "1"}, {"file/1", "a.txt"}, {"filelong/1", "12abc"}}},
      {"a negative length", {{"file/num", "1"}, {"file/1", "a.txt"}, {"filelong/1", "-1"}}},
      {"a length past the end", {{"file/num", "1"}, {"file/1", "a.txt"}, {"filelong/1", "2049"}}},
      {"a parent folder to create", {{"folder/num", "1"}, {"folder/1", ".."}}},
      {"a current folder", {{"folder/num", "1"}, {"folder/1", "./lib"}}},
      {"a kill pattern outside", {{"kill/num", "1"}, {"kill/1", "../*"}}},
      {"a wildcard in a folder to kill in", {{"kill/num", "1"}, {"kill/1", "*/a.txt"}}},
      {"an absolute kill pattern", {{"kill/num", "1"}, {"kill/1", "/tmp/*"}}},
      {"a missing kill entry", {{"kill/num", "1"}}},
      {"system files", {{"regsys/num", "1"}, {"regsys/1", "x.dll"}}},
  };
  for (const auto& r : kRefused) {
    PatchPlan plan;
    std::string error;
    EXPECT_FALSE(ReadPatchPlan(LookupOf(r.keys), 409600 + 2048, plan, error)) << r.what;
    EXPECT_FALSE(error.empty()) << r.what;
  }
  PatchPlan plan;
  std::string error;
  EXPECT_FALSE(ReadPatchPlan(LookupOf({}), 409599, plan, error));  // no whole INI part
  std::map<std::string, std::string> fits = {{"file/num", "1"}, {"file/1", "a.txt"}, {"filelong/1", "2048"}};
  EXPECT_TRUE(ReadPatchPlan(LookupOf(fits), 409600 + 2048, plan, error)) << error;
  EXPECT_TRUE(ReadPatchPlan(LookupOf({{"kill/num", "1"}, {"kill/1", "log/?a*.LOG"}}), 409600, plan, error)) << error;
}

TEST(PatchContainer, PlainFileNames) {
  for (const char* name : {"p1.zvp", "patch_1.0.0.4.bin", "中文.zvp"}) EXPECT_TRUE(IsPlainFileName(name)) << name;
  for (const char* name : {"", "..", ".", "a/b", "a\\b", "/a", "a\nb", "*.zvp"}) EXPECT_FALSE(IsPlainFileName(name)) << name;
}

}  // namespace
