/*
 * Implements CDuiString's out-of-line methods over its std::u16string. They treat null pointers as
 * empty text and clamp negative or too large positions instead of throwing.
 */
#include "platform/text/dui_string.h"

namespace {
// Only ASCII letters fold; other code units, such as accented letters, are compared as they stand.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }
}  // namespace

void CDuiString::Assign(const char16_t* s, int len) {
  if (!s) { m_s.clear(); return; }
  if (len < 0) m_s.assign(s);
  else m_s.assign(s, static_cast<size_t>(len));
}

int CDuiString::CompareNoCase(const char16_t* s) const {
  std::u16string_view o(s ? s : u"");
  size_t n = std::min(m_s.size(), o.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t a = AsciiLower(m_s[i]), b = AsciiLower(o[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // When the common parts are equal, the shorter string sorts first: "ab" against "abc" gives -1.
  return m_s.size() == o.size() ? 0 : (m_s.size() < o.size() ? -1 : 1);
}

void CDuiString::MakeUpper() { for (auto& c : m_s) c = AsciiUpper(c); }
void CDuiString::MakeLower() { for (auto& c : m_s) c = AsciiLower(c); }

CDuiString CDuiString::Left(int n) const {
  if (n < 0) n = 0;
  return CDuiString(m_s.substr(0, static_cast<size_t>(n)));
}

CDuiString CDuiString::Mid(int pos, int n) const {
  if (pos < 0) pos = 0;
  // Checked first because substr throws when pos is past the end.
  if (static_cast<size_t>(pos) >= m_s.size()) return CDuiString();
  return CDuiString(m_s.substr(static_cast<size_t>(pos), n < 0 ? std::u16string::npos : static_cast<size_t>(n)));
}

CDuiString CDuiString::Right(int n) const {
  if (n <= 0) return CDuiString();
  // Clamped so that a count beyond the length returns the whole string: "abc".Right(5) is "abc".
  size_t k = std::min(m_s.size(), static_cast<size_t>(n));
  return CDuiString(m_s.substr(m_s.size() - k));
}

int CDuiString::Find(char16_t ch, int pos) const {
  if (pos < 0) pos = 0;
  size_t r = m_s.find(ch, static_cast<size_t>(pos));
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Find(const char16_t* s, int pos) const {
  if (pos < 0) pos = 0;
  size_t r = m_s.find(s ? s : u"", static_cast<size_t>(pos));
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CDuiString::ReverseFind(char16_t ch) const {
  size_t r = m_s.rfind(ch);
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Replace(const char16_t* from, const char16_t* to) {
  std::u16string_view f(from ? from : u""), t(to ? to : u"");
  if (f.empty()) return 0;
  int count = 0;
  // The next search starts after the inserted text, so replacing "a" by "aa" in "aa" gives "aaaa"
  // and returns 2 instead of looping.
  for (size_t p = m_s.find(f); p != std::u16string::npos; p = m_s.find(f, p + t.size())) {
    m_s.replace(p, f.size(), t);
    ++count;
  }
  return count;
}
