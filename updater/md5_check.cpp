/*
 * Computes MD5 digests of files and of texts by calling two functions of a shared library, which
 * is loaded lazily from the program folder and then kept for the process. Both callers resolve
 * their function by name through the same library object, receive 32 digest characters without a
 * terminator and trim spaces from them. CheckFileMd5 also lowercases both sides before comparing
 * them, and it logs its start and its elapsed time whatever the outcome.
 */
#include "updater/md5_check.h"

#include <cstdint>

#include "platform/sys/dynamic_library.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "updater/app_path.h"
#include "updater/debug_log.h"
#include "updater/update_utils.h"

namespace {

using FileMd5Fn = int32_t (*)(const char*, char*);
using StringMd5Fn = int32_t (*)(const unsigned char*, int32_t, char*);

DynamicLibrary& Library() {
  // A function-local static, so both digest calls share one loaded library; a failed Load leaves
  // it unloaded and the next call tries again.
  static DynamicLibrary lib;
  return lib;
}

void* Function(const char* name) {
  DynamicLibrary& lib = Library();
  // On a failed load this returns nullptr, and the caller reports the failure through
  // Library().Error().
  if (!lib.Loaded() && !lib.Load(AppFile(kMd5LibraryCopy))) return nullptr;
  return lib.Symbol(name);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  // Only spaces are stripped, so "  ab " gives b=2 and a last index of 3, which yields "ab".
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Only ASCII A to Z change, which is enough for hex digests.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// A text as the code page 936 bytes that the digests of texts are taken over.
std::string Ansi(const std::string& utf8) {
  return codepage::Utf16ToCp936(codepage::Utf8ToUtf16(utf8), codepage::Invalid::Replace);
}

}  // namespace

bool CheckFileMd5(const std::string& path, const std::string& expected) {
  WriteDebugLog("开始验证" + path);
  uint32_t start = GetTickCount();
  bool ok = false;
  if (!FileExists(AppFile(kMd5LibraryCopy), kMd5LibraryCopy)) {
    WriteDebugLog(std::string("缺少md5验证库 ") + kMd5LibraryCopy);
  } else if (!path.empty()) {
    auto fn = reinterpret_cast<FileMd5Fn>(Function("CX_GetFileMd5"));
    if (!fn) {
      WriteDebugLog("CX_GetFileMd5 错误号53:" + Library().Error());
    } else {
      // Exactly 32 bytes with no terminator, so the string is built with an explicit size.
      char digest[32];
      // The library opens the path as given: it goes as the file system's own bytes.
      if (fn(path.c_str(), digest) == 1)
        ok = Lower(Trim(std::string(digest, sizeof digest))) == Lower(expected);
    }
  }
  WriteDebugLog("验证耗时：" + std::to_string(GetTickCount() - start) + "ms");
  return ok;
}

std::string StringMd5(const std::string& text) {
  // An empty text returns "" without loading the library.
  if (text.empty()) return "";
  auto fn = reinterpret_cast<StringMd5Fn>(Function("CX_GetStringMD5"));
  if (!fn) return "";
  std::string bytes = Ansi(text);
  char digest[32];
  if (fn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()), digest) != 1)
    return "";
  return Trim(std::string(digest, sizeof digest));
}
