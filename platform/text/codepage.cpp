#include "platform/text/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace codepage {
namespace {

// One converter per direction and thread: an iconv descriptor must not be shared by threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() { if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_); }

  // Converts `in`; on a unit the target cannot take, asks `fallback` (which may convert it and
  // tell how many bytes it took), else skips `unit` input bytes and, in Replace mode, writes
  // `replacement` instead.
  using Fallback = size_t (*)(const char* in, size_t left, std::string& out);
  std::string Run(const char* in, size_t len, size_t unit, std::string_view replacement, Invalid mode,
                  Fallback fallback = nullptr) {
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
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (errno == EILSEQ) {
        if (fallback) {
          if (size_t took = fallback(src, left, out)) {
            src += took;
            left -= took;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            continue;
          }
        }
        size_t skip = std::min(unit, left);
        src += skip;
        left -= skip;
        if (mode == Invalid::Replace) out.append(replacement);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      // EINVAL: an incomplete sequence at the end.
      if (mode == Invalid::Replace) out.append(replacement);
      break;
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

std::u16string ToU16(const std::string& bytes) {
  std::u16string r(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return r;
}

std::string FromU16(std::u16string_view s) {
  std::string r(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    r[2 * i] = static_cast<char>(s[i] & 0xFF);
    r[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return r;
}

const std::string kU16Question("?\0", 2);

// Code page 936 maps its user-defined areas (AAA1-AFFE, F8A1-FEFE, A140-A7A0) to the private use
// area, so every double-byte text survives a round trip through UTF-16. iconv's CP936 leaves
// them out; GB18030 maps them the same way, so those two-byte units go through it.
bool UserDefined(unsigned char lead, unsigned char trail) {
  if (((lead >= 0xAA && lead <= 0xAF) || lead >= 0xF8) && lead != 0xFF) return trail >= 0xA1 && trail <= 0xFE;
  if (lead >= 0xA1 && lead <= 0xA7) return trail >= 0x40 && trail <= 0xA0 && trail != 0x7F;
  return false;
}

size_t DecodeUserDefined(const char* in, size_t left, std::string& out) {
  if (left < 2 || !UserDefined(static_cast<unsigned char>(in[0]), static_cast<unsigned char>(in[1]))) return 0;
  std::string u = Get(4).Run(in, 2, 2, "", Invalid::Drop);
  if (u.size() != 2) return 0;
  out += u;
  return 2;
}

size_t EncodeUserDefined(const char* in, size_t left, std::string& out) {
  if (left < 2) return 0;
  unsigned unit = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
  if (unit < 0xE000 || unit > 0xE765) return 0;
  std::string b = Get(5).Run(in, 2, 2, "", Invalid::Drop);
  if (b.size() != 2) return 0;
  out += b;
  return 2;
}

}  // namespace

std::u16string Cp936ToUtf16(std::string_view s, Invalid mode) {
  return ToU16(Get(0).Run(s.data(), s.size(), 1, kU16Question, mode, DecodeUserDefined));
}

std::string Utf16ToCp936(std::u16string_view s, Invalid mode) {
  std::string in = FromU16(s);
  return Get(1).Run(in.data(), in.size(), 2, "?", mode, EncodeUserDefined);
}

std::u16string Utf8ToUtf16(std::string_view s, Invalid mode) {
  return ToU16(Get(2).Run(s.data(), s.size(), 1, kU16Question, mode));
}

std::string Utf16ToUtf8(std::u16string_view s, Invalid mode) {
  std::string in = FromU16(s);
  return Get(3).Run(in.data(), in.size(), 2, "?", mode);
}

}  // namespace codepage
