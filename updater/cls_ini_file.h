// The updater's INI class: keys of one INI file through the shared profile engine
// (foundation/profile_file.h), with the updater's own reading rules: the file's text ends at its
// first NUL (a patch's INI part is padded with zero bytes), a value is at most 1023 characters,
// and a missing file or key reads as "". Texts are UTF-8; the file is code page 936.
#pragma once
#include <string>

class Cls_IniFile {
 public:
  Cls_IniFile() = default;
  explicit Cls_IniFile(const std::string& path) : path_(path) {}

  const std::string& INIFileName() const { return path_; }
  void INIFileName(const std::string& path) { path_ = path; }

  // Creates the file, the section or the key as needed; false when it cannot be written.
  bool WriteIniKey(const std::string& strSection, const std::string& strKey,
                   const std::string& strValue);
  std::string GetIniKey(const std::string& strSection, const std::string& strKey) const;
  void DelIniKey(const std::string& SectionName, const std::string& KeyWord);
  void DelIniSec(const std::string& SectionName);

  // The folder without its trailing slashes, "/", the file without its leading slashes.
  static std::string JoinPath(const std::string& folder, const std::string& file);
  void SetIniPath(const std::string& folder, const std::string& file) {
    path_ = JoinPath(folder, file);
  }

 private:
  std::string path_;
};

constexpr int kIniValueRoom = 1024;  // characters of a value, its terminator included
