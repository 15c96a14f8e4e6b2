#include "platform/text/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace codepage {
namespace {

void AppendUnit(std::string& utf16le, char16_t c) {
  utf16le.push_back(static_cast<char>(c & 0xFF));
  utf16le.push_back(static_cast<char>(c >> 8));
}

char16_t UnitAt(const char* utf16le) {
  return static_cast<char16_t>(static_cast<unsigned char>(utf16le[0]) |
                               (static_cast<unsigned char>(utf16le[1]) << 8));
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Called where iconv stops at input it cannot convert (`incomplete`: a sequence cut off by the
// end of the input): writes what stands for that input, returns the bytes it takes (at least 1).
using Skip = size_t (*)(const char* in, size_t left, bool incomplete, Invalid mode, std::string& out);

// One converter per direction and thread: an iconv descriptor must not be shared by threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() { if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_); }

  std::string Run(const char* in, size_t len, Invalid mode, Skip skip) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1) || len == 0) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    size_t left = len;
    char buf[4096];
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof(buf);
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ: not valid here; EINVAL: an incomplete sequence at the end.
      size_t took = std::min(left, skip(src, left, errno == EINVAL, mode, out));
      src += took;
      left -= took;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& Get(int which) {
  thread_local std::unique_ptr<Converter> c[6];
  static const char* const names[6][2] = {{"UTF-16LE", "CP936"},   {"CP936", "UTF-16LE"},
                                          {"UTF-16LE", "UTF-8"},   {"UTF-8", "UTF-16LE"},
                                          {"UTF-16LE", "GB18030"}, {"GB18030", "UTF-16LE"}};
  if (!c[which]) c[which] = std::make_unique<Converter>(names[which][0], names[which][1]);
  return *c[which];
}

// Parts that fail inside the GB18030 fallbacks are simply not converted there.
size_t SkipNothing(const char*, size_t left, bool, Invalid, std::string&) { return left; }

std::u16string ToU16(const std::string& bytes) {
  std::u16string r(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = UnitAt(&bytes[2 * i]);
  return r;
}

std::string FromU16(std::u16string_view s) {
  std::string r;
  r.reserve(s.size() * 2);
  for (char16_t c : s) AppendUnit(r, c);
  return r;
}

// Decoding: one byte that starts no character (all that is left when it is cut off).
size_t SkipBytes(const char* in, size_t left, bool incomplete, Invalid mode, std::string& out) {
  size_t n = incomplete ? left : 1;
  if (mode == Invalid::Replace) AppendUnit(out, u'?');
  return n;
}

// Code page 936 maps its user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0) to the private use
// area, so every double-byte text survives a round trip through UTF-16. iconv's CP936 leaves
// them out; GB18030 maps them the same way, so those two-byte units go through it.
bool UserDefined(unsigned char lead, unsigned char trail) {
  if (((lead >= 0xAA && lead <= 0xAF) || lead >= 0xF8) && lead != 0xFF) return trail >= 0xA1 && trail <= 0xFE;
  if (lead >= 0xA1 && lead <= 0xA7) return trail >= 0x40 && trail <= 0xA0 && trail != 0x7F;
  return false;
}

size_t SkipCp936Bytes(const char* in, size_t left, bool incomplete, Invalid mode, std::string& out) {
  if (left >= 2 && UserDefined(static_cast<unsigned char>(in[0]), static_cast<unsigned char>(in[1]))) {
    std::string u = Get(4).Run(in, 2, Invalid::Drop, SkipNothing);
    if (u.size() == 2) {
      out += u;
      return 2;
    }
  }
  if (mode != Invalid::Keep) return SkipBytes(in, left, incomplete, mode, out);
  // Every byte of the sequence stands for itself; what follows it is read afresh.
  auto b = static_cast<unsigned char>(in[0]);
  if (b >= 0x80) AppendUnit(out, static_cast<char16_t>(0xDC00 + b));
  return 1;
}

// Encoding: one character (a surrogate pair is one) that the target lacks.
size_t SkipCharacter(const char* in, size_t left, bool incomplete, Invalid mode, std::string& out) {
  if (mode == Invalid::Replace) out.push_back('?');
  if (incomplete || left < 2) return left;
  if (left >= 4 && IsHighSurrogate(UnitAt(in)) && IsLowSurrogate(UnitAt(in + 2))) return 4;
  return 2;
}

size_t SkipCp936Character(const char* in, size_t left, bool incomplete, Invalid mode, std::string& out) {
  if (!incomplete && left >= 2) {
    char16_t unit = UnitAt(in);
    if (unit >= 0xE000 && unit <= 0xE765) {
      std::string b = Get(5).Run(in, 2, Invalid::Drop, SkipNothing);
      if (b.size() == 2) {
        out += b;
        return 2;
      }
    }
    // iconv stops at a high surrogate for a whole pair, so a unit seen here is a lone one.
    if (mode == Invalid::Keep && IsByteEscape(unit)) {
      out.push_back(static_cast<char>(unit & 0xFF));
      return 2;
    }
  }
  return SkipCharacter(in, left, incomplete, mode, out);
}

}  // namespace

std::u16string Cp936ToUtf16(std::string_view s, Invalid mode) {
  return ToU16(Get(0).Run(s.data(), s.size(), mode, SkipCp936Bytes));
}

std::string Utf16ToCp936(std::u16string_view s, Invalid mode) {
  std::string in = FromU16(s);
  return Get(1).Run(in.data(), in.size(), mode, SkipCp936Character);
}

std::u16string Utf8ToUtf16(std::string_view s, Invalid mode) {
  return ToU16(Get(2).Run(s.data(), s.size(), mode, SkipBytes));
}

std::string Utf16ToUtf8(std::u16string_view s, Invalid mode) {
  std::string in = FromU16(s);
  return Get(3).Run(in.data(), in.size(), mode, SkipCharacter);
}

}  // namespace codepage
