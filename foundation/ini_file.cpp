/*
 * Maps each CIniFile call onto the profile functions and passes the path and section every time,
 * so between calls nothing but the path and the listing sizes is kept. Deletion goes through
 * ProfileWriteString: a null key removes the section, and a null value removes the key.
 */
#include "foundation/ini_file.h"

#include <string>

#include "foundation/profile_file.h"

namespace {
constexpr int kValueRoom = 260;  // 259 characters and the terminator
}

int CIniFile::GetString(const CDuiString& section, const CDuiString& key, CDuiString& value) const {
  std::u16string out;
  // The default "" and a room of 260 cut the value to 259 characters; n is whatever
  // ProfileGetString returns.
  int n = ProfileGetString(path_.str(), section.str(), key.str(), u"", kValueRoom, out);
  value = CDuiString(out);
  return n;
}

int CIniFile::GetInt(const CDuiString& section, const CDuiString& key) const {
  return ProfileGetInt(path_.str(), section.str(), key.str(), 0);
}

int CIniFile::WriteString(const CDuiString& section, const CDuiString& key,
                          const CDuiString& value) {
  return ProfileWriteString(path_.str(), section.str(), &key.str(), &value.str()) ? 1 : 0;
}

int CIniFile::WriteInt(const CDuiString& section, const CDuiString& key, int value) {
  std::string digits = std::to_string(value);
  // Digits and '-' are ASCII, so widening each byte to char16_t gives the same text: -12 becomes
  // u"-12".
  return WriteString(section, key, CDuiString(std::u16string(digits.begin(), digits.end())));
}

int CIniFile::DeleteSection(const CDuiString& section) {
  return ProfileWriteString(path_.str(), section.str(), nullptr, nullptr) ? 1 : 0;
}

int CIniFile::DeleteKey(const CDuiString& section, const CDuiString& key) {
  return ProfileWriteString(path_.str(), section.str(), &key.str(), nullptr) ? 1 : 0;
}

int CIniFile::GetSectionNames(std::vector<CDuiString>& names) const {
  std::vector<std::u16string> list;
  // Room for 33 names of 512 characters plus a final terminator: 33 * 512 + 1 = 16897 characters.
  int n = ProfileGetSectionNames(path_.str(), maxSections_ * bufferSize_ + 1, list);
  names.clear();
  for (const std::u16string& name : list) names.emplace_back(name);
  return n;
}
