// CDuiString: the UTF-16 string of every window and of most helpers.
#pragma once
#include <string>
#include <string_view>

// Wraps a std::u16string with the int-indexed, pointer-taking calls of the window code. Lengths
// and positions are ints, and -1 means not found.
class CDuiString {
 public:
  CDuiString() = default;
  // A negative len takes s up to its terminating zero; a null s gives an empty string.
  CDuiString(const char16_t* s, int len = -1) { Assign(s, len); }
  CDuiString(std::u16string s) : m_s(std::move(s)) {}
  CDuiString(std::u16string_view s) : m_s(s) {}
  CDuiString(char16_t ch) : m_s(1, ch) {}

  int GetLength() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  const char16_t* GetData() const { return m_s.c_str(); }
  // The pointer stays valid only until the string is next changed or destroyed.
  operator const char16_t*() const { return m_s.c_str(); }
  const std::u16string& str() const { return m_s; }
  // Uses at(), so an index outside the string, negative ones included, throws std::out_of_range.
  char16_t GetAt(int i) const { return m_s.at(static_cast<size_t>(i)); }

  void Assign(const char16_t* s, int len = -1);
  void Append(const char16_t* s) { if (s) m_s += s; }
  CDuiString& operator=(const char16_t* s) { Assign(s); return *this; }
  CDuiString& operator+=(const CDuiString& s) { m_s += s.m_s; return *this; }
  CDuiString& operator+=(const char16_t* s) { Append(s); return *this; }
  CDuiString& operator+=(char16_t ch) { m_s += ch; return *this; }
  // a is taken by value, so the sum is built in that copy and returned.
  friend CDuiString operator+(CDuiString a, const CDuiString& b) { a += b; return a; }
  friend CDuiString operator+(CDuiString a, const char16_t* b) { a += b; return a; }

  int Compare(const char16_t* s) const { return m_s.compare(s ? s : u""); }
  int CompareNoCase(const char16_t* s) const;
  bool operator==(const CDuiString& o) const { return m_s == o.m_s; }
  // A null pointer compares equal to an empty string.
  bool operator==(const char16_t* s) const { return Compare(s) == 0; }
  bool operator!=(const CDuiString& o) const { return m_s != o.m_s; }
  bool operator!=(const char16_t* s) const { return Compare(s) != 0; }
  // Orders by raw UTF-16 code units, case-sensitively.
  bool operator<(const CDuiString& o) const { return m_s < o.m_s; }

  void MakeUpper();
  void MakeLower();
  CDuiString Left(int n) const;
  CDuiString Mid(int pos, int n = -1) const;
  CDuiString Right(int n) const;
  int Find(char16_t ch, int pos = 0) const;
  int Find(const char16_t* s, int pos = 0) const;
  int ReverseFind(char16_t ch) const;
  int Replace(const char16_t* from, const char16_t* to);

 private:
  std::u16string m_s;
};
