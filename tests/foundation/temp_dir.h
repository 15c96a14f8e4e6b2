// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once
#include <filesystem>
#include <random>
#include <string>

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Up to 100 random names are tried, and create_directory returns true only when it made the
    // folder, so the loop stops at the first name not already taken.
    for (int i = 0; i < 100; ++i) {
      path_ = std::filesystem::temp_directory_path() /
              ("zv_test_" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};
