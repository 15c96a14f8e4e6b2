// libCorbix.so as the updater uses it: loaded by path, its two entry points looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using GetStringMd5Fn = int32_t (*)(const unsigned char*, int32_t, char*);
using GetFileMd5Fn = int32_t (*)(const char*, char*);

// ZV_BIN_DIR is defined by the build, so the library is loaded by absolute path.
const std::string kLibrary = std::string(ZV_BIN_DIR) + "/libCorbix.so";

class Corbix : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here, in SetUp, rather
    // than at the first call.
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getString_ = reinterpret_cast<GetStringMd5Fn>(dlsym(handle_, "CX_GetStringMD5"));
    getFile_ = reinterpret_cast<GetFileMd5Fn>(dlsym(handle_, "CX_GetFileMd5"));
    ASSERT_NE(getString_, nullptr);
    ASSERT_NE(getFile_, nullptr);
    // The fixture's address makes the folder name differ between fixtures alive at the same time.
    dir_ = std::filesystem::temp_directory_path() /
           ("zv_corbix_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (handle_) dlclose(handle_);
  }

  // A 33-byte buffer whose last byte guards against a terminator being written.
  struct Output {
    // 32 digest characters plus one guard byte; '#' is not a hex digit, so any write shows.
    char bytes[33];
    Output() { std::memset(bytes, '#', sizeof bytes); }
    std::string Digest() const { return std::string(bytes, 32); }
    bool Untouched() const {
      for (char c : bytes)
        if (c != '#') return false;
      return true;
    }
  };

  void* handle_ = nullptr;
  GetStringMd5Fn getString_ = nullptr;
  GetFileMd5Fn getFile_ = nullptr;
  std::filesystem::path dir_;
};

// Success returns 1 with exactly 32 characters and no terminator; the cases cover empty input, an
// embedded 0 byte, so the length is used rather than a terminator, and 1025 bytes, which spans
// several 64-byte MD5 blocks.
TEST_F(Corbix, BufferDigests) {
  const struct {
    std::string bytes;
    const char* digest;
  } kCases[] = {
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
      {std::string(1025, 'x'), "41b2b8ce59ecc0c64c9c7ecaae3002c3"},
  };
  for (const auto& c : kCases) {
    Output out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    ASSERT_EQ(getString_(p, static_cast<int32_t>(c.bytes.size()), out.bytes), 1);
    EXPECT_EQ(out.Digest(), c.digest);
    EXPECT_EQ(out.bytes[32], '#') << "wrote past the 32 characters";
  }
}

// Every failure must return 0 and leave all 33 bytes untouched.
TEST_F(Corbix, FailuresLeaveTheOutputAlone) {
  const unsigned char abc[] = {'a', 'b', 'c'};
  Output out;
  EXPECT_EQ(getString_(nullptr, 3, out.bytes), 0);
  EXPECT_EQ(getString_(abc, -1, out.bytes), 0);
  EXPECT_EQ(getString_(abc, 3, nullptr), 0);
  EXPECT_EQ(getFile_(nullptr, out.bytes), 0);
  EXPECT_EQ(getFile_((dir_ / "missing").c_str(), out.bytes), 0);
  // A folder is not a file whose digest is that of no bytes.
  EXPECT_EQ(getFile_(dir_.c_str(), out.bytes), 0);
  EXPECT_TRUE(out.Untouched());
  std::string empty = (dir_ / "empty").string();
  std::ofstream(empty).close();
  // A null output fails even for a file that exists and can be read.
  EXPECT_EQ(getFile_(empty.c_str(), nullptr), 0);
}

TEST_F(Corbix, FileDigests) {
  std::string empty = (dir_ / "empty").string();
  std::ofstream(empty).close();
  Output out;
  ASSERT_EQ(getFile_(empty.c_str(), out.bytes), 1);
  // The file digests must match the buffer digests of the same bytes.
  EXPECT_EQ(out.Digest(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(out.bytes[32], '#');

  std::string big = (dir_ / "big").string();
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // hashed.
  std::ofstream(big, std::ios::binary) << std::string(1025, 'x');
  ASSERT_EQ(getFile_(big.c_str(), out.bytes), 1);
  EXPECT_EQ(out.Digest(), "41b2b8ce59ecc0c64c9c7ecaae3002c3");
}

TEST_F(Corbix, ReentrantAcrossThreads) {
  std::vector<std::thread> threads;
  // int rather than bool, because vector<bool> packs its bits and writes to different elements
  // from threads would conflict.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const unsigned char abc[] = {'a', 'b', 'c'};
      bool good = true;
      for (int i = 0; i < 200; ++i) {
        Output out;
        // The && short-circuits, so after the first failure the thread stops calling the function
        // for the rest of its 200 rounds.
        good = good && getString_(abc, 3, out.bytes) == 1 &&
               out.Digest() == "900150983cd24fb0d6963f7d28e17f72";
      }
      ok[t] = good;
    });
  }
  for (auto& t : threads) t.join();
  // The results are read only after every join.
  for (int v : ok) EXPECT_TRUE(v);
}

TEST(CorbixExports, ExactlyTheTwoEntryPoints) {
  // nm -D --defined-only lists only the symbols the library itself exports.
  std::string command = "nm -D --defined-only '" + kLibrary + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Each line reads as address, type and name; lines without three fields are skipped.
    if (fields >> address >> type >> name) names.insert(name);
  }
  // A non-zero status means nm failed, and an empty set would then prove nothing.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(names, (std::set<std::string>{"CX_GetFileMd5", "CX_GetStringMD5"}));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
