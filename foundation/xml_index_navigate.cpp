// CXmlIndexDoc: moving through the document, reading names, attributes and data, named
// positions and element paths.
#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"
#include "foundation/xml_index_words.h"

using namespace xmlidx;

// Resets the node selection: nodeLength 0 means an element, not a token, is selected, so nodeType
// becomes NODE_ELEMENT when an element is current and 0 otherwise.
void CXmlIndexDoc::ClearNode() {
  nodeType = currentPos ? NODE_ELEMENT : 0;
  nodeOffset = 0;
  nodeLength = 0;
}

// Every element move goes through here, so any token node that NextNode selected is dropped and
// nodeType follows the new current element.
void CXmlIndexDoc::SetCurrentElement(int parent, int current, int child) {
  parentPos = parent;
  currentPos = current;
  childPos = child;
  ClearNode();
}

// An element that was not ended also has a length equal to its start tag, because unend shrinks
// it, so the flag check keeps it from counting as empty; position 0, the document, is never empty.
bool CXmlIndexDoc::IsEmptyElement(int pos) const {
  if (pos == 0) return false;
  const ElementRecord& r = Rec(pos);
  return !(r.flags & ELEM_UNENDED) && StartTagLength(r) == r.length;
}

// Content begins after the start tag; for example, start 10 with a 5-unit start tag gives 15.
int CXmlIndexDoc::ContentStart(int pos) const {
  const ElementRecord& r = Rec(pos);
  return r.start + StartTagLength(r);
}

// Content ends before the end tag; for example, start 10, length 20 and a 6-unit end tag give 24.
int CXmlIndexDoc::ContentEnd(int pos) const {
  const ElementRecord& r = Rec(pos);
  return r.start + r.length - EndTagLength(r);
}

// The search begins after `after`, or at the parent's first child when `after` is 0. With a null
// name that first candidate is returned as is, possibly 0. Otherwise the next links are walked,
// and each element is compared through the word that follows its "<". The result is 0 when nothing
// matches.
int CXmlIndexDoc::FindSibling(int parent, int after, const char16_t* name) const {
  int x = after ? Rec(after).next : Rec(parent).child;
  if (!name) return x;
  const std::u16string_view wanted(name);
  for (; x != 0; x = Rec(x).next)
    if (NamePrefixMatches(wanted, ReadWord(text, Rec(x).start + 1), docFlags)) return x;
  return 0;
}

// Searches the siblings after the current element. On success the child selection is cleared, so a
// later FindChildElement starts at the first child.
bool CXmlIndexDoc::FindElement(const char16_t* name) {
  if (pages.empty()) return false;
  const int x = FindSibling(parentPos, currentPos, name);
  if (x == 0) return false;
  SetCurrentElement(Rec(x).parent, x, 0);
  return true;
}

// With no current element, the parent's first child is made current first, and the search then
// runs among that element's children.
bool CXmlIndexDoc::FindChildElement(const char16_t* name) {
  if (pages.empty()) return false;
  if (currentPos == 0) {
    const int first = Rec(parentPos).child;
    if (first == 0) return false;
    SetCurrentElement(parentPos, first, 0);
  }
  // The search resumes after the selected child, so repeated calls step through children of the
  // same name.
  const int x = FindSibling(currentPos, childPos, name);
  if (x == 0) return false;
  SetCurrentElement(Rec(currentPos).parent, currentPos, x);
  return true;
}

// Descends one level: the child becomes current. When no child was selected, current becomes 0, so
// the next FindElement starts at the first child. This is refused while a token node is selected.
bool CXmlIndexDoc::EnterElement() {
  if (currentPos == 0 || nodeLength != 0) return false;
  SetCurrentElement(currentPos, childPos, 0);
  return true;
}

// The old current element becomes the child selection, so FindChildElement resumes after it.
bool CXmlIndexDoc::LeaveElement() {
  if (parentPos == 0) return false;
  SetCurrentElement(Rec(parentPos).parent, parentPos, currentPos);
  return true;
}

// Returns to the document level, before the root element.
void CXmlIndexDoc::ResetPosition() {
  SetCurrentElement(0, 0, 0);
  nodeType = 0;
}

// Steps through tokens in text order at the current level and returns the type of the one it
// reaches, or 0 when there is nothing more.
int CXmlIndexDoc::NextNode() {
  if (pages.empty()) return 0;
  int from;
  // The scan starts after the selected token, else after the whole current element, else at the
  // parent's content, else at the start of the text.
  if (nodeLength != 0) {
    from = nodeOffset + nodeLength;
  } else if (currentPos != 0) {
    from = Rec(currentPos).start + Rec(currentPos).length;
  } else if (parentPos != 0) {
    // An empty element, or one that is not ended, has no content to step through.
    if (IsEmptyElement(parentPos) || (Rec(parentPos).flags & ELEM_UNENDED)) return 0;
    from = ContentStart(parentPos);
  } else {
    from = 0;
  }
  TokenCursor cursor = CursorAt(from);
  NodeToken token;
  const int type = ParseToken(cursor, token);
  // -2 means the text has ended.
  if (type == -2) return 0;
  if (type == 0) {
    // Reaching the parent's own end tag exhausts this level without moving. Any other end tag has
    // no start tag at this level.
    if (parentPos != 0 && token.start == ContentEnd(parentPos)) return 0;
    nodeType = NODE_LONE_END_TAG;
  } else if (type == NODE_ELEMENT) {
    // A start tag counts as an element only if the index holds the next sibling at that exact
    // offset.
    const int next = currentPos ? Rec(currentPos).next : Rec(parentPos).child;
    if (next != 0 && Rec(next).start == token.start) {
      SetCurrentElement(parentPos, next, 0);
      return NODE_ELEMENT;
    }
    nodeType = NODE_ERROR;  // a start tag the index refused (nested too deeply)
  } else {
    nodeType = type == -1 ? int(NODE_ERROR) : type;
  }
  // currentPos is kept for a token node, so the next element found is still looked up as
  // currentPos's next sibling.
  childPos = 0;
  nodeOffset = token.start;
  nodeLength = token.length;
  return nodeType;
}

std::u16string CXmlIndexDoc::GetNodeName() const {
  if (nodeLength != 0) {
    const size_t end = size_t(nodeOffset) + nodeLength;
    switch (nodeType) {
      case NODE_TEXT:
      case NODE_WHITESPACE:
        return u"#text";
      case NODE_CDATA:
        return u"#cdata-section";
      case NODE_COMMENT:
        return u"#comment";
      case NODE_PI:
      case NODE_LONE_END_TAG:
        // The name of a processing instruction or end tag is the word right after "<?" or "</".
        return std::u16string(ReadWord(text, nodeOffset + 2, end));
      case NODE_DOCTYPE: {
        // For a document type, the first word after "<!" is skipped and the word after it is
        // returned.
        const std::u16string_view first = ReadWord(text, nodeOffset + 2, end);
        return std::u16string(ReadWord(text, size_t(first.data() - text.data()) + first.size(), end));
      }
      default:
        return {};
    }
  }
  // With no token selected, the name is that of the current element, if there is one.
  if (currentPos != 0 && nodeType == NODE_ELEMENT) return GetTagName(currentPos);
  return {};
}

std::u16string CXmlIndexDoc::GetTagName(int pos) const {
  if (!IsLive(pos)) return {};
  const ElementRecord& r = Rec(pos);
  // Reads the tag name from just after "<", bounded by the end of the start tag.
  return std::u16string(ReadWord(text, r.start + 1, size_t(r.start) + StartTagLength(r)));
}

// --- Attributes ---

bool CXmlIndexDoc::HasPi(int pos) const {
  // A processing instruction is readable for attributes only when it is the selected token and pos
  // names the current position.
  return pos == currentPos && nodeLength != 0 && nodeType == NODE_PI;
}

// Sets the range in which attributes are scanned: after "<?" to the token end for a processing
// instruction, otherwise after "<" to the end of the start tag. It fails for a position that is
// not live.
bool CXmlIndexDoc::TagRange(int pos, int& from, int& to) const {
  if (HasPi(pos)) {
    from = nodeOffset + 2;
    to = nodeOffset + nodeLength;
    return true;
  }
  if (!IsLive(pos)) return false;
  from = Rec(pos).start + 1;
  to = Rec(pos).start + StartTagLength(Rec(pos));
  return true;
}

// Words of a start tag or processing instruction: the name or target, then attribute names
// (ending at "=", a blank, ">", "/" or "?"), each with an optional "=" and value, quoted or up to
// a blank or ">". A word beginning with "/", ">" or "?" ends the attributes. Finds the attribute
// of that name, or the index-th one when name is null.
bool CXmlIndexDoc::FindAttribute(int pos, const char16_t* name, int index, int& valueStart, int& valueLength,
                                 int& nameStart, int& nameLength, bool& quoted, bool& hasValue) const {
  int i, end;
  if (!TagRange(pos, i, end)) return false;
  const char16_t* s = text.data();
  auto endsName = [](char16_t c) { return c == u'=' || IsBlank(c) || c == u'>' || c == u'/' || c == u'?'; };
  while (i < end && !endsName(s[i])) ++i;  // the tag name or target
  int count = 0;
  for (;;) {
    while (i < end && IsBlank(s[i])) ++i;
    // Running out of attributes returns false. This also covers an index past the last attribute.
    if (i >= end || s[i] == u'/' || s[i] == u'>' || s[i] == u'?') return false;
    const int n0 = i;
    while (i < end && !endsName(s[i])) ++i;
    const int n1 = i;
    int j = i;
    while (j < end && IsBlank(s[j])) ++j;
    bool eq = j < end && s[j] == u'=';
    int v0 = n1, v1 = n1;
    bool q = false;
    if (eq) {
      ++j;
      while (j < end && IsBlank(s[j])) ++j;
      if (j < end && (s[j] == u'"' || s[j] == u'\'')) {
        const char16_t quote = s[j];
        v0 = ++j;
        while (j < end && s[j] != quote) ++j;
        v1 = j;
        q = true;
        // A missing closing quote leaves the scan at the end of the range.
        i = j < end ? j + 1 : j;
      } else {
        v0 = j;
        while (j < end && !IsBlank(s[j]) && s[j] != u'>') ++j;
        v1 = j;
        i = j;
      }
    }
    // This skips without adding to count. For `<a b="1" c>` with index 1: b is number 0 and c is
    // number 1, with hasValue false and a zero-length value at the end of the name.
    if (n1 == n0) continue;  // an "=" and its value without a name
    const bool hit = name ? NamePrefixMatches(name, std::u16string_view(s + n0, n1 - n0), docFlags) : count == index;
    if (hit) {
      valueStart = v0;
      valueLength = v1 - v0;
      nameStart = n0;
      nameLength = n1 - n0;
      quoted = q;
      hasValue = eq;
      return true;
    }
    ++count;
  }
}

// Reads the attribute from the current position. A negative index or a missing attribute gives an
// empty string.
std::u16string CXmlIndexDoc::GetAttributeName(int index) const {
  int vs, vl, ns, nl;
  bool q, eq;
  if (index < 0 || !FindAttribute(currentPos, nullptr, index, vs, vl, ns, nl, q, eq)) return {};
  return text.substr(ns, nl);
}

// A missing attribute and an empty value both give an empty string. The value is unescaped.
std::u16string CXmlIndexDoc::GetAttribute(int pos, const char16_t* name) const {
  int vs, vl, ns, nl;
  bool q, eq;
  if (!name || !FindAttribute(pos, name, 0, vs, vl, ns, nl, q, eq)) return {};
  return UnescapeText(text.data() + vs, vl);
}

// --- Data and markup ---

namespace {

// The inner text of a CDATA section token.
std::u16string_view CDataInner(std::u16string_view token) {
  // When the full "<![CDATA[" opener is present it is skipped, otherwise 3 units are, and the
  // 3-unit "]]>" is dropped. For "<![CDATA[x]]>" (13 units) this gives "x". A token too short for
  // both gives an empty view.
  const std::u16string_view open = u"<![CDATA[";
  const size_t from = token.substr(0, open.size()) == open ? open.size() : 3;
  return from + 3 <= token.size() ? token.substr(from, token.size() - from - 3) : std::u16string_view();
}

std::u16string_view Strip(std::u16string_view token, size_t head, size_t tail) {
  // Drops head and tail units. For example, "<!--hi-->" with 4 and 3 gives "hi". A token shorter
  // than both gives an empty view.
  return head + tail <= token.size() ? token.substr(head, token.size() - head - tail) : std::u16string_view();
}

}  // namespace

std::u16string CXmlIndexDoc::GetData(int pos) const {
  // When a token node is selected, its inner data is returned, with the markup that frames its
  // type stripped.
  if (pos == currentPos && nodeLength != 0) {
    const std::u16string_view node(text.data() + nodeOffset, nodeLength);
    switch (nodeType) {
      case NODE_TEXT:
      case NODE_WHITESPACE:
        return UnescapeText(node.data(), int(node.size()));
      case NODE_CDATA:
        return std::u16string(CDataInner(node));
      case NODE_PI:
        return std::u16string(Strip(node, 2, 2));
      case NODE_COMMENT:
        return std::u16string(Strip(node, 4, 3));
      case NODE_LONE_END_TAG:
        return std::u16string(Strip(node, 2, 1));
      default:
        return std::u16string(node);
    }
  }
  // An element with child elements has no data of its own.
  if (!IsLive(pos) || Rec(pos).child != 0) return {};
  const int from = ContentStart(pos), to = ContentEnd(pos);
  if (from >= to) return {};
  const std::u16string_view content(text.data() + from, to - from);
  // Content with no "<" is unescaped as a whole.
  if (content.find(u'<') == std::u16string_view::npos) return UnescapeText(content.data(), int(content.size()));
  std::u16string out;
  TokenCursor cursor = CursorAt(from);
  // The cursor is limited to the content end, so tokens stop before the end tag. Only text and
  // CDATA are joined; comments and processing instructions are dropped.
  cursor.textLength = to;
  NodeToken token;
  for (int type; (type = ParseToken(cursor, token)) != -2;) {
    const std::u16string_view t(text.data() + token.start, token.length);
    if (type == NODE_TEXT || type == NODE_WHITESPACE)
      out += UnescapeText(t.data(), int(t.size()));
    else if (type == NODE_CDATA)
      out += CDataInner(t);
  }
  return out;
}

std::u16string CXmlIndexDoc::GetElementContent(int pos) const {
  if (!IsLive(pos)) return {};
  // Returns the raw content between the tags, not unescaped. An empty element gives an empty
  // string.
  const int from = ContentStart(pos), to = ContentEnd(pos);
  return from < to ? text.substr(from, to - from) : std::u16string();
}

std::u16string CXmlIndexDoc::GetElementMarkup(int pos) const {
  if (!IsLive(pos)) return {};
  const ElementRecord& r = Rec(pos);
  // Blanks after the element are included only when a "<" or the end of the text follows them.
  // Otherwise the markup stops at the element's end.
  size_t end = size_t(r.start) + r.length, after = end;
  while (after < text.size() && IsBlank(text[after])) ++after;
  if (after == text.size() || text[after] == u'<') end = after;
  return text.substr(r.start, end - r.start);
}

std::u16string CXmlIndexDoc::GetElementPath(int pos) const {
  if (!IsLive(pos)) return {};
  std::vector<int> chain;
  // Collects the element and its ancestors up to the root, whose parent is 0. The loop below then
  // builds the path from the root downward.
  for (int x = pos; x != 0; x = Rec(x).parent) chain.push_back(x);
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::u16string name = GetTagName(*it);
    // The number is 1 plus the count of earlier siblings with the same name. Matching requires
    // equal sizes, so prefixes do not count. The first of several same-named elements gets no
    // index: "/a/b", then "/a/b[2]".
    int number = 1;
    for (int s = Rec(Rec(*it).parent).child; s != *it && s != 0; s = Rec(s).next) {
      const std::u16string other = GetTagName(s);
      if (other.size() == name.size() && NamePrefixMatches(other, name, docFlags)) ++number;
    }
    path += u"/" + name;
    if (number >= 2) path += u"[" + Number(number) + u"]";
  }
  return path;
}

// --- Named positions ---

namespace {

// Bucket number 0 to 6, from the sum of the name's units. For example, "ab" is 97+98=195, and 195
// mod 7 gives 6.
size_t Bucket(std::u16string_view name) {
  uint32_t sum = 0;
  for (char16_t c : name) sum += c;
  return sum % 7;
}

}  // namespace

// Saves the innermost selection: the child if set, else the current element, else the parent. The
// flags record which one it was. A null or empty name is refused.
bool CXmlIndexDoc::SavePosition(const char16_t* name) {
  if (!name || !*name) return false;
  SavedPosition entry;
  entry.name = name;
  if (childPos) {
    entry.pos = childPos;
    entry.flags = SAVED_CHILD | SAVED_USED;
  } else if (currentPos) {
    entry.pos = currentPos;
    entry.flags = SAVED_CURRENT | SAVED_USED;
  } else {
    entry.pos = parentPos;
    entry.flags = SAVED_USED;
  }
  // The table is allocated on the first save.
  if (!savedPositions) savedPositions = std::make_unique<std::array<std::vector<SavedPosition>, 7>>();
  std::vector<SavedPosition>& bucket = (*savedPositions)[Bucket(entry.name)];
  // Saving an existing name overwrites its entry.
  for (SavedPosition& e : bucket)
    if ((e.flags & SAVED_USED) && e.name == entry.name) {
      e = entry;
      return true;
    }
  for (SavedPosition& e : bucket)
    if (!(e.flags & SAVED_USED)) {
      e = entry;
      return true;
    }
  const size_t used = bucket.size();
  // The bucket grows from 0 to 2 slots, then to 2*(used-1)+12. For example, 2 used slots become
  // 14.
  bucket.resize(used == 0 ? 2 : 2 * (used - 1) + 12);
  bucket[used] = entry;
  return true;
}

bool CXmlIndexDoc::RestorePosition(const char16_t* name) {
  if (!name || !*name || !savedPositions) return false;
  const std::u16string_view wanted(name);
  for (const SavedPosition& e : (*savedPositions)[Bucket(wanted)]) {
    if (!(e.flags & SAVED_USED) || e.name != wanted) continue;
    // An entry whose record was freed, or lies past the records in use, fails the restore.
    // Position 0, the document level, is accepted.
    if (e.pos != 0 && !IsLive(e.pos)) return false;
    // The selection is rebuilt from the record's parent links, so it matches the tree as it stands
    // now.
    if (e.flags & SAVED_CHILD) {
      const int current = Rec(e.pos).parent;
      SetCurrentElement(current ? Rec(current).parent : 0, current, e.pos);
    } else if (e.flags & SAVED_CURRENT) {
      SetCurrentElement(Rec(e.pos).parent, e.pos, 0);
    } else {
      // Saved with nothing current, the position becomes the parent with no element selected.
      SetCurrentElement(e.pos, 0, 0);
    }
    return true;
  }
  return false;
}

// Compacts each bucket in place: unused entries and entries whose record is freed are dropped.
// Survivors move to the front, and the tail is reset while the bucket keeps its size.
void CXmlIndexDoc::PurgeSavedPositions() {
  if (!savedPositions) return;
  for (std::vector<SavedPosition>& bucket : *savedPositions) {
    size_t kept = 0;
    for (size_t i = 0; i < bucket.size(); ++i) {
      const SavedPosition& e = bucket[i];
      if (!(e.flags & SAVED_USED) || (e.pos != 0 && (Rec(e.pos).flags & ELEM_FREED))) continue;
      if (kept != i) bucket[kept] = bucket[i];
      ++kept;
    }
    for (size_t i = kept; i < bucket.size(); ++i) bucket[i] = SavedPosition{};
  }
}
