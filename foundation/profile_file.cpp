#include "foundation/profile_file.h"

// File locking and atomic replacement are not offered by the platform layer; they are plain
// POSIX calls used only here.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/file_io.h"
#include "platform/text/codepage.h"

namespace {

enum class Encoding { Cp936, Utf8Bom, Utf16LeBom, Utf16BeBom };

// One line of the file. A rewrite writes the bytes of every line it does not change as they were
// read, so nothing it cannot decode is lost.
struct IniLine {
  std::u16string text;    // without its line break
  std::string raw;        // its bytes as read, line break included; empty for a line made anew
  bool hasBreak = false;  // raw ends with a line break (only the last line of a file may not)
};

IniLine NewLine(std::u16string text) { return IniLine{std::move(text), {}, false}; }

struct IniText {
  Encoding encoding = Encoding::Cp936;
  std::string mark;  // the byte-order mark as read
  bool crlf = true;
  std::vector<IniLine> lines;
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

size_t UnitSize(Encoding e) { return e == Encoding::Utf16LeBom || e == Encoding::Utf16BeBom ? 2 : 1; }

// The code unit at `at` of a line's bytes: a byte, or a UTF-16 unit in the file's byte order.
char16_t UnitAt(const std::string& bytes, size_t at, Encoding e) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (e == Encoding::Utf16LeBom) return static_cast<char16_t>(byte(at) | (byte(at + 1) << 8));
  if (e == Encoding::Utf16BeBom) return static_cast<char16_t>((byte(at) << 8) | byte(at + 1));
  return byte(at);
}

std::u16string Decode(const std::string& bytes, Encoding e) {
  switch (e) {
    case Encoding::Cp936:
      return codepage::Cp936ToUtf16(bytes, codepage::Invalid::Keep);
    case Encoding::Utf8Bom:
      return codepage::Utf8ToUtf16(bytes);
    case Encoding::Utf16LeBom:
    case Encoding::Utf16BeBom:
      break;
  }
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(UnitAt(bytes, i, e));
  return out;
}

std::string Encode(const std::u16string& text, Encoding e) {
  switch (e) {
    case Encoding::Cp936:
      return codepage::Utf16ToCp936(text, codepage::Invalid::Keep);
    case Encoding::Utf8Bom:
      return codepage::Utf16ToUtf8(text);
    case Encoding::Utf16LeBom:
    case Encoding::Utf16BeBom:
      break;
  }
  std::string out;
  bool be = e == Encoding::Utf16BeBom;
  for (char16_t c : text) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out.push_back(be ? hi : lo);
    out.push_back(be ? lo : hi);
  }
  return out;
}

IniText Parse(const std::string& bytes) {
  IniText ini;
  auto starts = [&](const char* mark) { return bytes.compare(0, strlen(mark), mark) == 0; };
  if (starts("\xEF\xBB\xBF")) {
    ini.encoding = Encoding::Utf8Bom;
    ini.mark = bytes.substr(0, 3);
  } else if (starts("\xFF\xFE")) {
    ini.encoding = Encoding::Utf16LeBom;
    ini.mark = bytes.substr(0, 2);
  } else if (starts("\xFE\xFF")) {
    ini.encoding = Encoding::Utf16BeBom;
    ini.mark = bytes.substr(0, 2);
  }
  const size_t unit = UnitSize(ini.encoding);
  bool sawLf = false, sawCrLf = false;
  size_t start = ini.mark.size();
  while (start < bytes.size()) {
    IniLine line;
    size_t end = start;
    while (end + unit <= bytes.size() && UnitAt(bytes, end, ini.encoding) != u'\n') end += unit;
    line.hasBreak = end + unit <= bytes.size();
    size_t textEnd = end;
    if (line.hasBreak) {
      sawLf = true;
      end += unit;
      if (textEnd > start && UnitAt(bytes, textEnd - unit, ini.encoding) == u'\r') {
        textEnd -= unit;
        sawCrLf = true;
      }
    } else {
      end = bytes.size();  // with an odd last byte of a UTF-16 file
    }
    line.raw = bytes.substr(start, end - start);
    line.text = Decode(bytes.substr(start, textEnd - start), ini.encoding);
    ini.lines.push_back(std::move(line));
    start = end;
  }
  ini.crlf = sawCrLf || !sawLf;
  return ini;
}

std::string Serialize(const IniText& ini) {
  const std::u16string lineBreak = ini.crlf ? u"\r\n" : u"\n";
  std::string out = ini.mark;
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    const IniLine& line = ini.lines[i];
    if (line.raw.empty()) {
      out += Encode(line.text + lineBreak, ini.encoding);
      continue;
    }
    out += line.raw;
    // The last line of the file gets its break when a line now follows it.
    if (!line.hasBreak && i + 1 < ini.lines.size()) out += Encode(lineBreak, ini.encoding);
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
    if (!SectionName(ini.lines[i].text, name) || !SameName(name, section)) continue;
    begin = i;
    end = i + 1;
    while (end < ini.lines.size() && !SectionName(ini.lines[end].text, name)) ++end;
    return true;
  }
  return false;
}

bool FindKey(const IniText& ini, size_t begin, size_t end, const std::u16string& key,
             size_t& index, std::u16string& value) {
  std::u16string k;
  for (size_t i = begin + 1; i < end; ++i) {
    if (KeyLine(ini.lines[i].text, k, value) && SameName(k, key)) {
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
      ini.lines[index] = NewLine(line);
    } else if (hasSection) {
      // After the section's last non-blank line, so blank separators stay where they are.
      size_t at = end;
      while (at > begin + 1 && Trim(ini.lines[at - 1].text).empty()) --at;
      ini.lines.insert(ini.lines.begin() + static_cast<long>(at), NewLine(line));
    } else {
      ini.lines.push_back(NewLine(u"[" + s + u"]"));
      ini.lines.push_back(NewLine(line));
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
  for (const IniLine& line : ini.lines) {
    if (!SectionName(line.text, name)) continue;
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
