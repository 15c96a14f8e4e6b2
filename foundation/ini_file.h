// One INI file, read and written with the profile semantics of foundation/profile_file.h.
#pragma once
#include <vector>

#include "platform/text/dui_string.h"

class CIniFile {
 public:
  CIniFile() = default;
  explicit CIniFile(const CDuiString& path) : path_(path) {}
  virtual ~CIniFile() = default;

  void SetPath(const CDuiString& path) { path_ = path; }
  const CDuiString& GetPath() const { return path_; }

  // Number of characters read; the value is cut to 259 characters; "" and 0 when missing.
  int GetString(const CDuiString& section, const CDuiString& key, CDuiString& value) const;
  // 0 when the key is missing or not a number.
  int GetInt(const CDuiString& section, const CDuiString& key) const;
  int WriteString(const CDuiString& section, const CDuiString& key, const CDuiString& value);
  int WriteInt(const CDuiString& section, const CDuiString& key, int value);
  int DeleteSection(const CDuiString& section);
  int DeleteKey(const CDuiString& section, const CDuiString& key);
  // Replaces the list with the section names in file order; returns the characters listed.
  int GetSectionNames(std::vector<CDuiString>& names) const;

 private:
  CDuiString path_;
  int bufferSize_ = 512;  // characters per section name in a listing
  int maxSections_ = 33;  // section names a listing makes room for
};
