/*
 * Reads and writes INI keys in UTF-8 over a profile engine that works in UTF-16. Writes go to the
 * engine by path. Reads take the file's bytes here, cut them at the first NUL, and then let the
 * engine parse those bytes, so padding after the INI text is never read as keys.
 */
#include "updater/cls_ini_file.h"

#include "foundation/profile_file.h"
#include "platform/sys/file_io.h"
#include "platform/text/codepage.h"

namespace {

constexpr size_t kMaxIniBytes = 16 * 1024 * 1024;

std::u16string U16(const std::string& s) { return codepage::Utf8ToUtf16(s); }

// The file's bytes up to its first NUL character (a pair of zero bytes in a UTF-16 file).
bool ReadUpToNul(const std::string& path, std::string& bytes) {
  int fd = fileio::OpenForReading(path);
  if (fd < 0) return false;
  bool ok = fileio::ReadAll(fd, bytes, kMaxIniBytes);
  fileio::Close(fd);
  if (!ok) return false;
  bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                     (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
  if (utf16) {
    // Zero pairs are sought only at even offsets after the byte-order mark. This way the zero half
    // of an ASCII character in UTF-16 is not taken as the end.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) {
        bytes.resize(i);
        break;
      }
    }
  } else {
    size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
  }
  return true;
}

}  // namespace

bool Cls_IniFile::WriteIniKey(const std::string& strSection, const std::string& strKey,
                              const std::string& strValue) {
  std::u16string key = U16(strKey), value = U16(strValue);
  return ProfileWriteString(U16(path_), U16(strSection), &key, &value);
}

std::string Cls_IniFile::GetIniKey(const std::string& strSection, const std::string& strKey) const {
  std::string bytes;
  // An unset path or an unreadable file reads as "" without asking the engine.
  if (path_.empty() || !ReadUpToNul(path_, bytes)) return "";
  std::u16string value;
  ProfileGetStringFromBytes(bytes, U16(strSection), U16(strKey), u"", kIniValueRoom, value);
  // Only spaces are trimmed: "  abc " reads as "abc", and a value made only of spaces reads as "".
  size_t b = value.find_first_not_of(u' '), e = value.find_last_not_of(u' ');
  if (b == std::u16string::npos) return "";
  return codepage::Utf16ToUtf8(value.substr(b, e - b + 1));
}

void Cls_IniFile::DelIniKey(const std::string& SectionName, const std::string& KeyWord) {
  std::u16string key = U16(KeyWord);
  ProfileWriteString(U16(path_), U16(SectionName), &key, nullptr);
}

void Cls_IniFile::DelIniSec(const std::string& SectionName) {
  ProfileWriteString(U16(path_), U16(SectionName), nullptr, nullptr);
}

std::string Cls_IniFile::JoinPath(const std::string& folder, const std::string& file) {
  // Example: "/a/b//" and "/c.ini" give "/a/b/c.ini"; a folder made only of slashes gives
  // "/c.ini".
  size_t e = folder.find_last_not_of('/');
  size_t b = file.find_first_not_of('/');
  return (e == std::string::npos ? "" : folder.substr(0, e + 1)) + "/" +
         (b == std::string::npos ? "" : file.substr(b));
}
