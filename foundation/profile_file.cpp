#include "foundation/profile_file.h"

// File locking and atomic replacement are not offered by the platform layer; they are plain
// POSIX calls used only here.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sys/file_io.h"
#include "platform/text/codepage.h"

namespace {

enum class Encoding { Cp936, Utf8Bom, Utf16LeBom, Utf16BeBom };

struct IniText {
  Encoding encoding = Encoding::Cp936;
  bool crlf = true;
  std::vector<std::u16string> lines;
};

constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool HasLineBreak(const std::u16string& s) {
  return s.find(u'\n') != std::u16string::npos || s.find(u'\r') != std::u16string::npos ||
         s.find(u'\0') != std::u16string::npos;
}

std::u16string ConvertFromUtf16Bytes(const std::string& bytes, size_t start, bool bigEndian) {
  std::u16string out;
  out.reserve((bytes.size() - start) / 2);
  for (size_t i = start; i + 1 < bytes.size(); i += 2) {
    unsigned char a = static_cast<unsigned char>(bytes[i]);
    unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
  }
  return out;
}

IniText Parse(const std::string& bytes) {
  IniText ini;
  std::u16string text;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    ini.encoding = Encoding::Utf8Bom;
    text = codepage::Utf8ToUtf16(std::string_view(bytes).substr(3));
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
             static_cast<unsigned char>(bytes[1]) == 0xFE) {
    ini.encoding = Encoding::Utf16LeBom;
    text = ConvertFromUtf16Bytes(bytes, 2, false);
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    ini.encoding = Encoding::Utf16BeBom;
    text = ConvertFromUtf16Bytes(bytes, 2, true);
  } else {
    text = codepage::Cp936ToUtf16(bytes);
  }
  bool sawLf = false, sawCrLf = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? end : end - start);
    if (end != std::u16string::npos) {
      sawLf = true;
      if (!line.empty() && line.back() == u'\r') {
        line.pop_back();
        sawCrLf = true;
      }
    }
    ini.lines.push_back(line);
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  ini.crlf = sawCrLf || !sawLf;
  return ini;
}

std::string Serialize(const IniText& ini) {
  std::u16string text;
  for (const std::u16string& line : ini.lines) {
    text += line;
    text += ini.crlf ? u"\r\n" : u"\n";
  }
  std::string out;
  switch (ini.encoding) {
    case Encoding::Cp936:
      return codepage::Utf16ToCp936(text);
    case Encoding::Utf8Bom:
      return "\xEF\xBB\xBF" + codepage::Utf16ToUtf8(text);
    case Encoding::Utf16LeBom:
    case Encoding::Utf16BeBom: {
      bool be = ini.encoding == Encoding::Utf16BeBom;
      out = be ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t c : text) {
        char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out.push_back(be ? hi : lo);
        out.push_back(be ? lo : hi);
      }
      return out;
    }
  }
  return out;
}

// A line that opens a section gives its name.
bool SectionName(const std::u16string& line, std::u16string& name) {
  std::u16string t = Trim(line);
  if (t.empty() || t[0] != u'[') return false;
  size_t close = t.find(u']');
  name = Trim(t.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  return true;
}

// A line of a section that names a key.
bool KeyLine(const std::u16string& line, std::u16string& key, std::u16string& value) {
  std::u16string t = Trim(line);
  if (t.empty() || t[0] == u';') return false;
  size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  // A value in matching quotes reads without them.
  if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return true;
}

// [begin, end) of the first section of that name: the header line and its lines.
bool FindSection(const IniText& ini, const std::u16string& section, size_t& begin, size_t& end) {
  std::u16string name;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    if (!SectionName(ini.lines[i], name) || !SameName(name, section)) continue;
    begin = i;
    end = i + 1;
    while (end < ini.lines.size() && !SectionName(ini.lines[end], name)) ++end;
    return true;
  }
  return false;
}

bool FindKey(const IniText& ini, size_t begin, size_t end, const std::u16string& key,
             size_t& index, std::u16string& value) {
  std::u16string k;
  for (size_t i = begin + 1; i < end; ++i) {
    if (KeyLine(ini.lines[i], k, value) && SameName(k, key)) {
      index = i;
      return true;
    }
  }
  return false;
}

std::string NarrowPath(const std::u16string& path) { return codepage::Utf16ToUtf8(path); }

// Reads the file as it is now; false when it does not exist or cannot be read.
bool Load(const std::u16string& path, IniText& ini) {
  if (path.empty()) return false;
  int fd = fileio::OpenForReading(NarrowPath(path));
  if (fd < 0) return false;
  std::string bytes;
  bool ok = fileio::ReadAll(fd, bytes, kMaxFileBytes);
  fileio::Close(fd);
  if (!ok) return false;
  ini = Parse(bytes);
  return true;
}

template <typename Edit>
bool Modify(const std::u16string& path, bool create, Edit edit) {
  if (path.empty()) return false;
  std::string narrow = NarrowPath(path);
  bool missing = false;
  int fd = fileio::OpenLocked(narrow, create, &missing);
  if (fd < 0) return !create && missing;  // nothing to delete in a missing file
  std::string bytes;
  bool ok = fileio::ReadAll(fd, bytes, kMaxFileBytes);
  if (ok) {
    IniText ini = Parse(bytes);
    if (edit(ini)) ok = fileio::ReplaceLocked(narrow, fd, Serialize(ini));
  }
  fileio::Close(fd);  // ends the lock
  return ok;
}

}  // namespace

int ProfileGetString(const std::u16string& path, const std::u16string& section,
                     const std::u16string& key, const std::u16string& def, int room,
                     std::u16string& out) {
  out.clear();
  if (room <= 0) return 0;
  std::u16string value = def;
  IniText ini;
  size_t begin, end, index;
  std::u16string found;
  if (Load(path, ini) && FindSection(ini, section, begin, end) &&
      FindKey(ini, begin, end, key, index, found))
    value = found;
  if (value.size() > static_cast<size_t>(room - 1)) value.resize(static_cast<size_t>(room - 1));
  out = value;
  return static_cast<int>(out.size());
}

int ProfileGetInt(const std::u16string& path, const std::u16string& section,
                  const std::u16string& key, int def) {
  IniText ini;
  size_t begin, end, index;
  std::u16string value;
  if (!Load(path, ini) || !FindSection(ini, section, begin, end) ||
      !FindKey(ini, begin, end, key, index, value))
    return def;
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  long long n = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
    n = n * 10 + (value[i] - u'0');
    if (n > 0xFFFFFFFFLL) n = 0xFFFFFFFFLL;  // saturate; the result wraps to 32 bits below
  }
  if (negative) n = -n;
  return static_cast<int>(static_cast<uint32_t>(n));
}

bool ProfileWriteString(const std::u16string& path, const std::u16string& section,
                        const std::u16string* key, const std::u16string* value) {
  std::u16string s = Trim(section);
  if (s.empty() || HasLineBreak(s) || s.find(u']') != std::u16string::npos) return false;
  if (key) {
    std::u16string k = Trim(*key);
    if (k.empty() || HasLineBreak(k) || k.find(u'=') != std::u16string::npos || k[0] == u'[' ||
        k[0] == u';')
      return false;
    if (value && HasLineBreak(*value)) return false;
  }
  bool deleting = !key || !value;
  return Modify(path, !deleting, [&](IniText& ini) {
    size_t begin = 0, end = 0, index = 0;
    std::u16string old;
    bool hasSection = FindSection(ini, s, begin, end);
    if (!key) {
      if (!hasSection) return false;
      ini.lines.erase(ini.lines.begin() + static_cast<long>(begin),
                      ini.lines.begin() + static_cast<long>(end));
      return true;
    }
    std::u16string k = Trim(*key);
    bool hasKey = hasSection && FindKey(ini, begin, end, k, index, old);
    if (!value) {
      if (!hasKey) return false;
      ini.lines.erase(ini.lines.begin() + static_cast<long>(index));
      return true;
    }
    std::u16string line = k + u"=" + *value;
    if (hasKey) {
      ini.lines[index] = line;
    } else if (hasSection) {
      // After the section's last non-blank line, so blank separators stay where they are.
      size_t at = end;
      while (at > begin + 1 && Trim(ini.lines[at - 1]).empty()) --at;
      ini.lines.insert(ini.lines.begin() + static_cast<long>(at), line);
    } else {
      while (!ini.lines.empty() && ini.lines.back().empty()) ini.lines.pop_back();
      ini.lines.push_back(u"[" + s + u"]");
      ini.lines.push_back(line);
    }
    return true;
  });
}

int ProfileGetSectionNames(const std::u16string& path, int room, std::vector<std::u16string>& out) {
  out.clear();
  IniText ini;
  if (room <= 2 || !Load(path, ini)) return 0;
  // The listing: each name and a terminator, cut to room - 2 characters plus two terminators.
  size_t limit = static_cast<size_t>(room - 2), used = 0;
  std::u16string name;
  for (const std::u16string& line : ini.lines) {
    if (!SectionName(line, name)) continue;
    if (used + name.size() + 1 > limit) {
      if (used < limit) out.push_back(name.substr(0, limit - used));
      return static_cast<int>(limit);
    }
    out.push_back(name);
    used += name.size() + 1;
  }
  return static_cast<int>(used);
}

int ProfileGetStringFromBytes(const std::string& bytes, const std::u16string& section,
                              const std::u16string& key, const std::u16string& def, int room,
                              std::u16string& out) {
  out.clear();
  if (room <= 0) return 0;
  IniText ini = Parse(bytes);
  size_t begin, end, index;
  std::u16string value = def, found;
  if (FindSection(ini, section, begin, end) && FindKey(ini, begin, end, key, index, found))
    value = found;
  if (value.size() > static_cast<size_t>(room - 1)) value.resize(static_cast<size_t>(room - 1));
  out = value;
  return static_cast<int>(out.size());
}
