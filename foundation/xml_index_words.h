// Small text helpers shared by the parts of CXmlIndexDoc: blanks, words, name comparison and the
// fields of an element record. Internal to the markup document.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/xml_index_doc.h"

namespace xmlidx {

inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The first character of a start tag's name.
inline bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c >= u'a'; }

// Ends a word (GetTagName, GetNodeName): alone it forms a word of its own.
inline bool IsWordDelimiter(char16_t c) {
  return IsBlank(c) || c == u'<' || c == u'>' || c == u'=' || c == u'\\' || c == u'/' || c == u'?' ||
         c == u'!';
}

// Where a name compared by its prefix may go on.
inline bool IsNameContinuation(char16_t c) { return c == u' ' || c == u'=' || c == u'/' || c == u'[' || c == u']'; }

// A tag or attribute name that new markup may carry: it must read back as the same one name.
inline bool IsValidMarkupName(std::u16string_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char16_t c : name)
    if (IsWordDelimiter(c) || c == u'"' || c == u'\'' || c == u'&') return false;
  return true;
}

inline char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// True when `longer` begins with `shorter` and goes on with its end or a name continuation.
inline bool NamePrefixMatches(std::u16string_view longer, std::u16string_view shorter, uint32_t docFlags) {
  if (longer.size() < shorter.size()) return false;
  const bool fold = docFlags & DOC_IGNORE_CASE;
  for (size_t i = 0; i < shorter.size(); ++i) {
    char16_t a = longer[i], b = shorter[i];
    if (fold ? FoldCase(a) != FoldCase(b) : a != b) return false;
  }
  return longer.size() == shorter.size() || IsNameContinuation(longer[shorter.size()]);
}

// The word at `from`, blanks skipped, read no further than `end`.
inline std::u16string_view ReadWord(std::u16string_view text, size_t from, size_t end = std::u16string_view::npos) {
  if (end > text.size()) end = text.size();
  while (from < end && IsBlank(text[from])) ++from;
  if (from >= end) return {};
  if (IsWordDelimiter(text[from])) return text.substr(from, 1);
  size_t to = from;
  while (to < end && !IsWordDelimiter(text[to])) ++to;
  return text.substr(from, to - from);
}

// A start tag's name as the tokenizer reads it: up to a blank, "/" or ">".
inline std::u16string_view TagTokenName(std::u16string_view text, size_t lt) {
  size_t to = lt + 1;
  while (to < text.size() && !IsBlank(text[to]) && text[to] != u'/' && text[to] != u'>') ++to;
  return text.substr(lt + 1, to - lt - 1);
}

inline int StartTagLength(const ElementRecord& r) { return int(r.tagLengths & 0x2FFFFF); }
inline int EndTagLength(const ElementRecord& r) { return int(r.tagLengths >> 22); }
inline uint32_t TagLengths(int startTag, int endTag) { return uint32_t(startTag) | (uint32_t(endTag) << 22); }
inline int Level(const ElementRecord& r) { return int(r.flags & ELEM_LEVEL_MASK); }
inline void SetLevel(ElementRecord& r, int level) { r.flags = (r.flags & ~ELEM_LEVEL_MASK) | (uint32_t(level) & ELEM_LEVEL_MASK); }

inline std::u16string Number(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

}  // namespace xmlidx
