// The logging library's own reader of INI-style configuration files: exact, case-sensitive
// section and key names; the first matching key wins, also in a later section of the same name.
//
//   [name]            a "[" at the start of a line opens a section; its name ends at "]"
//   ; comment         lines starting with ";" are skipped
//   Key = value       blanks before "=" and after it are dropped; blanks at the start of a line
//                     belong to the key, blanks at the end of a value to the value
//
// Each read opens the file again. A file is read up to kMaxIniText bytes; anything after that
// is cut off. No function reports why it failed: the caller gets the default.
#pragma once
#include <cstddef>
#include <string>

namespace KivoUtil {

constexpr size_t kMaxIniText = 32767;   // bytes of a configuration file that are read
constexpr size_t kMaxIniValue = 4095;   // bytes of a value that are returned
constexpr size_t kIniValueBuffer = 4096;
// LoadTextFile refuses files larger than this.
constexpr size_t kMaxTextFile = 16 << 20;

// Positions of a located key in the text; each stays -1 until found.
struct IniKeyPositions {
  long sectionNameStart = -1;
  long sectionBodyStart = -1;
  long keyStart = -1;
  long keyEnd = -1;      // the last character of the key
  long valueStart = -1;
  long valueEnd = -1;    // one past the value's last character
};

// The text ends at its first zero byte, as a file read into a zeroed buffer does.
bool IniLocateKey(const std::string& section, const std::string& key, const std::string& text,
                  IniKeyPositions& positions);
// The value of a located key (at most kMaxIniValue bytes); false when there is none.
bool IniValueInText(const std::string& section, const std::string& key, const std::string& text,
                    std::string& value);
// The first kMaxIniText bytes of the file; false when it cannot be opened.
bool ReadIniText(const std::string& path, std::string& text);

bool IniReadString(const std::string& section, const std::string& key, std::string& out,
                   const std::string& defaultValue, const std::string& path);
// The value's leading decimal number (0 when it has none), else the default.
int IniReadInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);
// C-style: `out` holds kIniValueBuffer bytes. 1 with the value; 0 with the default copied in
// (cut to fit) when one is given.
int IniReadStringC(const char* section, const char* key, char* out, const char* defaultValue, const char* path);
// 1 and the whole file in `text`; 0 when it cannot be opened or holds more than kMaxTextFile.
int LoadTextFile(const std::string& path, std::string& text, size_t& length);

// The leading decimal number of a text ("12abc" gives 12, "" gives 0), clamped to int.
int LeadingInt(const std::string& text);

}  // namespace KivoUtil
