// CXmlIndexDoc: the tokenizer, the building of the element index, the record pages, loading,
// saving and copying.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"
#include "foundation/xml_index_words.h"

using namespace xmlidx;

namespace {

// Builds the message for a token that starts wrongly, used by Reject.
std::u16string Incorrect(const char16_t* what, int offset) {
  return u"Incorrect " + std::u16string(what) + u" at offset " + Number(offset);
}

std::u16string UnterminatedMessage(const char16_t* what, int offset) {
  return std::u16string(what) + u" at offset " + Number(offset) + u" unterminated";
}

// Index of the first `pattern` at or after `from`, or -1.
int Find(const char16_t* s, int n, int from, std::u16string_view pattern) {
  const int m = int(pattern.size());
  for (int i = from; i + m <= n; ++i) {
    if (s[i] != pattern[0]) continue;
    int k = 1;
    while (k < m && s[i + k] == pattern[k]) ++k;
    if (k == m) return i;
  }
  return -1;
}

// The quoting of start tags: "=" opens a value, a quote right after it (blanks between) runs to
// the same quote, anything else is an unquoted value up to a blank or ">".
struct TagQuotes {
  // Normal is outside any value. ValuePending follows "=". Unquoted and Quoted are inside a value.
  enum State { Normal, ValuePending, Unquoted, Quoted } state = Normal;
  char16_t quote = 0;

  // True when `c` stands outside a value (so ">" and "<" mean what they say).
  bool Outside(char16_t c) {
    switch (state) {
      case Normal:
        if (c == u'=') state = ValuePending;
        return true;
      case ValuePending:
        if (c == u'"' || c == u'\'') {
          state = Quoted;
          quote = c;
          return false;
        }
        if (IsBlank(c)) return true;
        if (c == u'>' || c == u'<') return true;
        state = Unquoted;
        return false;
      case Unquoted:
        if (IsBlank(c)) {
          state = Normal;
          return true;
        }
        return c == u'>' || c == u'<';
      case Quoted:
        if (c == quote) state = Normal;
        return false;
    }
    return true;
  }
};

// End of a rejected token that begins at `start`: its next ">" (inclusive) or the character
// before its next "<", quoted values skipped; the end of the text at the latest.
int RejectedEnd(const char16_t* s, int n, int start) {
  // The scan starts after the token's own "<", so that "<" does not end it.
  TagQuotes q;
  for (int i = start + 1; i < n; ++i) {
    const char16_t c = s[i];
    if (!q.Outside(c)) continue;
    if (c == u'>') return i + 1;
    if (c == u'<') return i;
  }
  return n;
}

// Moving the cursor to the end makes the next ParseToken start right after this token.
int Finish(TokenCursor& c, NodeToken& t, int type, int end) {
  t.type = type;
  t.length = end - t.start;
  c.next = end;
  return type;
}

// A rejected token has type -1. Without an explicit end, RejectedEnd decides how far it reaches,
// so the scan resumes past it.
int Reject(TokenCursor& c, NodeToken& t, std::u16string message, int end = -1) {
  t.message = std::move(message);
  t.flags = 0;
  t.nameStart = t.nameLength = 0;
  return Finish(c, t, -1, end >= 0 ? end : RejectedEnd(c.text, c.textLength, t.start));
}

// A document type from its "<!D": declarations ("<!E", "<!A", "<!N") run to a ">" outside their
// quotes, comments to "-->"; any other "<!" is skipped as a rejected declaration that does not
// reject the document type. The first ">" outside these ends it.
int ScanDoctype(const char16_t* s, int n, int start) {
  // A "-1" result means the document type, or a part nested in it, runs past the end of the text.
  int i = start + 2;
  while (i < n) {
    const char16_t c = s[i];
    if (c == u'>') return i + 1;
    if (c == u'<' && i + 1 < n && s[i + 1] == u'!') {
      // A "<!" in the last two units cannot be classed and leaves the document type unterminated.
      if (i + 2 >= n) return -1;
      const char16_t k = s[i + 2];
      if (k == u'-' && i + 3 < n && s[i + 3] == u'-') {
        int e = Find(s, n, i + 4, u"-->");
        if (e < 0) return -1;
        i = e + 3;
        continue;
      }
      if (k == u'E' || k == u'A' || k == u'N') {
        char16_t quote = 0;
        int j = i + 2;
        for (; j < n; ++j) {
          const char16_t d = s[j];
          if (quote) {
            if (d == quote) quote = 0;
          } else if (d == u'"' || d == u'\'') {
            quote = d;
          } else if (d == u'>') {
            break;
          }
        }
        if (j >= n) return -1;
        i = j + 1;
        continue;
      }
      // Any other "<!" skips only those two units.
      i += 2;
      continue;
    }
    ++i;
  }
  return -1;
}

// A token whose end was looked for up to the end of the text and not found.
int Unterminated(TokenCursor& c, NodeToken& t, const char16_t* what) {
  // The flag is set after Reject because Reject clears flags. ParseElements uses it to record
  // unterminatedOffset.
  const int type = Reject(c, t, UnterminatedMessage(what, t.start));
  t.flags = TOKEN_UNTERMINATED;
  return type;
}

}  // namespace

// Returns -2 at the end of the text, -1 for a rejected token, 0 for an end tag, or a NODE_ type.
// Each call advances c.next past the token it returns. End tag names go into the cursor, not the
// token.
int CXmlIndexDoc::ParseToken(TokenCursor& c, NodeToken& t) {
  const char16_t* s = c.text;
  const int n = c.textLength;
  int i = c.next;
  t.flags = 0;
  t.nameStart = t.nameLength = 0;
  t.message.clear();
  t.start = i;
  if (i >= n) {
    t.type = 0;
    t.length = 0;
    return -2;
  }

  if (s[i] != u'<') {
    // White space while only blanks follow; any other character makes it text, which also ends
    // at a ">" (inclusive).
    int type = IsBlank(s[i]) ? NODE_WHITESPACE : NODE_TEXT;
    for (; i < n; ++i) {
      const char16_t ch = s[i];
      if (ch == u'<') break;
      if (!IsBlank(ch)) type = NODE_TEXT;
      // The ">" stays in the text token. For example, "a>b<" gives "a>" and then "b".
      if (ch == u'>') {
        ++i;
        break;
      }
    }
    return Finish(c, t, type, i);
  }

  const int start = i;
  if (i + 1 >= n) return Unterminated(c, t, u"tag");
  const char16_t k = s[i + 1];

  if (IsNameStart(k)) {
    // The tag name runs to a blank, "/" or ">".
    int j = i + 1;
    while (j < n && !IsBlank(s[j]) && s[j] != u'/' && s[j] != u'>') ++j;
    const int nameEnd = j;
    TagQuotes q;
    bool empty = false;
    for (; j < n; ++j) {
      const char16_t ch = s[j];
      // The state is taken before Outside changes it, so the check below sees whether ">" ended an
      // unquoted value.
      const bool wasValue = q.state == TagQuotes::Unquoted || q.state == TagQuotes::ValuePending;
      if (!q.Outside(ch)) continue;
      if (ch == u'>') {
        // A "/" just before is the empty-element mark unless it ended an unquoted value.
        empty = !wasValue && s[j - 1] == u'/' && j - 1 >= nameEnd;
        break;
      }
    }
    if (j >= n) return Unterminated(c, t, u"Element tag");
    // An over-long start tag is still consumed through its ">".
    if (j + 1 - start > kMaxStartTagUnits)
      return Reject(c, t, u"Element tag at offset " + Number(start) + u" too long", j + 1);
    t.nameStart = start + 1;
    t.nameLength = nameEnd - start - 1;
    t.flags = empty ? TOKEN_EMPTY_ELEMENT : 0;
    return Finish(c, t, NODE_ELEMENT, j + 1);
  }

  if (k == u'/') {
    int j = i + 2;
    while (j < n && s[j] != u'>') ++j;
    if (j >= n) return Unterminated(c, t, u"Element end tag");
    if (j + 1 - start > kMaxEndTagUnits)
      return Reject(c, t, u"Element end tag at offset " + Number(start) + u" too long", j + 1);
    // The end tag name, trimmed of blanks, is stored in the cursor for ParseElements to match.
    int a = i + 2, b = j;
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    c.nameStart = a;
    c.nameEnd = b;
    return Finish(c, t, 0, j + 1);
  }

  if (k == u'?') {
    int j = i + 2;
    while (j < n && !IsBlank(s[j]) && s[j] != u'/' && s[j] != u'>' && s[j] != u'?') ++j;
    int e = Find(s, n, i + 2, u"?>");
    if (e < 0) return Unterminated(c, t, u"Processing instruction");
    t.nameStart = i + 2;
    t.nameLength = j - i - 2;
    return Finish(c, t, NODE_PI, e + 2);
  }

  if (k == u'!') {
    if (i + 2 >= n) return Unterminated(c, t, u"tag");
    const char16_t k2 = s[i + 2];
    if (k2 == u'-') {
      if (i + 3 >= n) return Unterminated(c, t, u"Comment");
      // "<!-" without a second "-" is rejected.
      if (s[i + 3] != u'-') return Reject(c, t, Incorrect(u"comment tag", start));
      int e = Find(s, n, i + 4, u"-->");
      if (e < 0) return Unterminated(c, t, u"Comment");
      return Finish(c, t, NODE_COMMENT, e + 3);
    }
    if (k2 == u'[') {
      if (i + 3 >= n) return Unterminated(c, t, u"tag");
      // Only the "C" after "<![" is checked, and the section ends at the first "]]>".
      if (s[i + 3] != u'C') return Reject(c, t, Incorrect(u"tag", start));
      int e = Find(s, n, i + 3, u"]]>");
      if (e < 0) return Unterminated(c, t, u"CDATA Section");
      return Finish(c, t, NODE_CDATA, e + 3);
    }
    if (k2 == u'D') {
      // Only the "D" after "<!" is checked before the document type is scanned.
      int e = ScanDoctype(s, n, start);
      if (e < 0) return Unterminated(c, t, u"Doctype");
      return Finish(c, t, NODE_DOCTYPE, e);
    }
    return Reject(c, t, Incorrect(u"! tag", start));
  }

  // A "<" followed by a character that cannot start a name, as in "< a" or "<1".
  return Reject(c, t, Incorrect(u"tag name character", start));
}

// --- The element index ---

namespace {

// An element waiting for its end tag. The name span comes from the start tag, for matching end
// tags and for messages.
struct OpenTag {
  int pos;
  int nameStart;
  int nameLength;
};

}  // namespace

// Marks the record where parsing began as ill-formed. Only the first message is kept in result.
void CXmlIndexDoc::SetProblem(int startRecord, const std::u16string& message) {
  Rec(startRecord).flags |= ELEM_ILL_FORMED;
  if (result.empty()) result = message;
}

// Builds records under startRecord from the tokens at the cursor and returns the first new record,
// or 0. In each sibling list the next links end at 0, and the first child's prev points to the
// last child.
int CXmlIndexDoc::ParseElements(int startRecord, TokenCursor& cursor) {
  result.clear();
  const char16_t* s = cursor.text;
  const int startLevel = Level(Rec(startRecord));
  std::vector<OpenTag> open;
  open.reserve(6);
  int parent = startRecord;
  int first = 0;
  bool flattened = false;
  NodeToken token;

  // The open elements above `keep` (an index into `open`, -1 for none) are not ended: each
  // covers its start tag only and its children follow it under the element at `keep`.
  auto unend = [&](int keep) {
    const int dest = keep >= 0 ? open[keep].pos : startRecord;
    for (size_t i = keep + 1; i < open.size(); ++i) {
      ElementRecord& e = Rec(open[i].pos);
      e.flags |= ELEM_UNENDED;
      // The element now covers its start tag only, and its end tag length is 0.
      e.tagLengths = TagLengths(StartTagLength(e), 0);
      e.length = StartTagLength(e);
      // A content problem moves to the element that receives the children.
      if (e.flags & ELEM_CONTENT_PROBLEM) {
        e.flags &= ~ELEM_CONTENT_PROBLEM;
        Rec(dest).flags |= ELEM_CONTENT_PROBLEM;
      }
      const int moved = e.child;
      if (moved == 0) continue;
      e.child = 0;
      ElementRecord& d = Rec(dest);  // has children: open[keep + 1] is its last
      ElementRecord& firstOfDest = Rec(d.child);
      // The moved chain is spliced after dest's last child, and the first child's prev is updated
      // to the new last.
      const int lastOfDest = firstOfDest.prev;
      ElementRecord& m = Rec(moved);
      const int lastMoved = m.prev;
      m.flags &= ~ELEM_FIRST_CHILD;
      m.prev = lastOfDest;
      Rec(lastOfDest).next = moved;
      firstOfDest.prev = lastMoved;
      // Only the moved children are reparented. Their own descendants keep their parent links.
      for (int x = moved; x != 0; x = Rec(x).next) Rec(x).parent = dest;
    }
    // For keep -1 this empties the stack.
    open.resize(keep + 1);
    flattened = true;
  };

  for (;;) {
    const int type = ParseToken(cursor, token);
    if (type == -2) break;
    if (type == NODE_ELEMENT) {
      // Depth counts startRecord's level plus the open elements.
      const int level = startLevel + int(open.size());
      // A start tag nested too deeply gets no record. Its content stays under the current parent,
      // and NextNode reports the tag as NODE_ERROR.
      if (level > kMaxLevel) {
        SetProblem(startRecord, u"Element tag at offset " + Number(token.start) + u" nested too deeply");
        Rec(parent).flags |= ELEM_CONTENT_PROBLEM;
        continue;
      }
      const int pos = NewRecord();
      ElementRecord& r = Rec(pos);
      r.start = token.start;
      r.length = token.length;
      r.tagLengths = TagLengths(token.length, 0);
      r.flags = uint32_t(level);
      r.parent = parent;
      r.child = 0;
      r.next = 0;
      ElementRecord& p = Rec(parent);
      // A lone first child has prev pointing to itself. Later children link after the last one,
      // found through the first child's prev.
      if (p.child == 0) {
        p.child = pos;
        r.flags |= ELEM_FIRST_CHILD;
        r.prev = pos;
      } else {
        ElementRecord& f = Rec(p.child);
        r.prev = f.prev;
        Rec(f.prev).next = pos;
        f.prev = pos;
      }
      if (first == 0) first = pos;
      // Empty element tags are never pushed, so their record is the tag alone and has no children.
      if (!(token.flags & TOKEN_EMPTY_ELEMENT)) {
        open.push_back({pos, token.nameStart, token.nameLength});
        parent = pos;
      }
      continue;
    }
    if (type == 0) {
      const std::u16string_view name(s + cursor.nameStart, cursor.nameEnd - cursor.nameStart);
      // Searches the open stack from the innermost element outward for a matching name.
      int k = int(open.size()) - 1;
      for (; k >= 0; --k) {
        const std::u16string_view openName(s + open[k].nameStart, open[k].nameLength);
        if (NamePrefixMatches(openName, name, cursor.docFlags)) break;
      }
      // An end tag that matches nothing is reported and otherwise ignored.
      if (k < 0) {
        SetProblem(startRecord, u"No start tag for end tag '" + std::u16string(name) + u"' at offset " +
                                    Number(token.start));
        Rec(parent).flags |= ELEM_CONTENT_PROBLEM;
        continue;
      }
      // In `<a><b><c></a>`, k is 0. b and c are not ended, and c is moved to follow b under a
      // before a closes.
      if (k != int(open.size()) - 1) {
        const OpenTag& inner = open.back();
        SetProblem(startRecord, u"End tag '" + std::u16string(name) + u"' at offset " + Number(token.start + 1) +
                                    u" does not match start tag '" +
                                    std::u16string(s + inner.nameStart, inner.nameLength) + u"' at offset " +
                                    Number(Rec(inner.pos).start));
        unend(k);
      }
      ElementRecord& e = Rec(open[k].pos);
      // The element's length now reaches through its end tag.
      e.length = token.start + token.length - e.start;
      e.tagLengths = TagLengths(StartTagLength(e), token.length);
      open.pop_back();
      parent = open.empty() ? startRecord : open.back().pos;
      continue;
    }
    if (type == -1) {
      // Only a parse from the document records the first unterminated offset.
      if ((token.flags & TOKEN_UNTERMINATED) && startRecord == 0 && unterminatedOffset < 0)
        unterminatedOffset = token.start;
      SetProblem(startRecord, token.message);
      Rec(parent).flags |= ELEM_CONTENT_PROBLEM;
    }
  }

  // Elements still open at the end of the text are not ended, and their children move under
  // startRecord.
  if (!open.empty()) {
    const OpenTag& inner = open.back();
    SetProblem(startRecord, u"Element '" + std::u16string(s + inner.nameStart, inner.nameLength) + u"' at offset " +
                                Number(Rec(inner.pos).start) + u" not ended");
    unend(-1);
  }

  // Children moved up to follow an element that was not ended stand one level higher now.
  if (flattened) {
    // A pre-order walk. Moved records would otherwise keep the level they had before they were
    // lifted.
    for (int x = Rec(startRecord).child; x != 0;) {
      ElementRecord& r = Rec(x);
      SetLevel(r, r.parent == startRecord ? startLevel : Level(Rec(r.parent)) + 1);
      if (r.child) {
        x = r.child;
        continue;
      }
      while (x != startRecord && Rec(x).next == 0) x = Rec(x).parent;
      x = x == startRecord ? 0 : Rec(x).next;
    }
  }
  return first;
}

// Rebuilds the whole index from text. Any message already in result, such as the load summary, is
// kept in front of the parse result.
bool CXmlIndexDoc::Parse() {
  const std::u16string before = result;
  parentPos = currentPos = childPos = 0;
  ClearNode();
  nodeType = 0;
  savedPositions.reset();
  // Record 0 stands for the document, so new elements start at 1.
  nextFree = 1;
  unterminatedOffset = -1;
  // Initial capacity is text size / 64 + 8. For example, 6400 units give 108 records.
  GrowElements(int(text.size() / 64 + 8));
  freedList = 0;
  Rec(0) = ElementRecord{};

  if (text.empty()) {
    result = u"Empty document";
  } else {
    TokenCursor cursor = CursorAt(0);
    ParseElements(0, cursor);
    ElementRecord& doc = Rec(0);
    doc.length = int(text.size());
    // The root checks apply only when parsing reported nothing.
    if (result.empty()) {
      if (doc.child == 0)
        result = u"No root element";
      else if (Rec(doc.child).next != 0)
        result = u"Root element has sibling";
    }
  }

  parentPos = currentPos = childPos = 0;
  nodeType = 0;
  // For example, "N bytes to M wide chars, No root element".
  if (!before.empty()) result = result.empty() ? before : before + u", " + result;
  return IsWellFormed();
}

bool CXmlIndexDoc::IsWellFormed() const {
  // Without pages there is no index. Otherwise exactly one root is required, with no problem
  // flagged on the document.
  if (pages.empty() || capacity == 0) return false;
  const ElementRecord& doc = Rec(0);
  return !(doc.flags & ELEM_ILL_FORMED) && doc.child != 0 && Rec(doc.child).next == 0;
}

// Returns a cursor over the whole text, starting at offset.
TokenCursor CXmlIndexDoc::CursorAt(int offset) const {
  TokenCursor c;
  c.text = text.data();
  c.textLength = int(text.size());
  c.next = offset;
  c.docFlags = docFlags;
  return c;
}

// --- Record pages ---

bool CXmlIndexDoc::GrowElements(int wanted) {
  // With 0, capacity grows by half, and by at least one. For example, nextFree 10 asks for 15.
  if (wanted == 0) wanted = std::max(nextFree + nextFree / 2, nextFree + 1);
  if (capacity >= wanted) return true;
  // Each call grows capacity by at most one page beyond the pages in use, so a large request may
  // take several calls.
  const int pagesInUse = (capacity + kElementPageRecords - 1) / kElementPageRecords;
  const long long reach = (long long)(pagesInUse + 1) * kElementPageRecords;
  const int newCapacity = int(std::min<long long>(wanted, reach));
  const int pagesNeeded = (newCapacity + kElementPageRecords - 1) / kElementPageRecords;
  // The page vector is only ever enlarged, with spare slots.
  if (pagesNeeded > int(pages.size())) pages.resize(2 * (pagesNeeded - 1) + 4);
  for (int p = 0; p < pagesNeeded; ++p) {
    const long long base = (long long)p * kElementPageRecords;
    const int oldSize = capacity > base ? int(std::min<long long>(kElementPageRecords, capacity - base)) : 0;
    const int newSize = int(std::min<long long>(kElementPageRecords, newCapacity - base));
    if (newSize == oldSize) continue;
    // Only pages whose size changes are reallocated. memcpy relies on ElementRecord being
    // trivially copyable.
    std::unique_ptr<ElementRecord[]> page(new ElementRecord[newSize]);
    if (oldSize) std::memcpy(page.get(), pages[p].get(), sizeof(ElementRecord) * oldSize);
    pages[p] = std::move(page);
  }
  capacity = newCapacity;
  return true;
}

int CXmlIndexDoc::NewRecord() {
  // Growth always adds at least one record, because nextFree >= capacity and the one-page limit
  // lies above capacity.
  if (nextFree >= capacity) GrowElements(0);
  ElementRecord& r = Rec(nextFree);
  r = ElementRecord{};
  return nextFree++;
}

void CXmlIndexDoc::FreePages() {
  pages.clear();
  capacity = 0;
}

bool CXmlIndexDoc::IsLive(int pos) const {
  // Record 0, the document, is never live.
  return pos > 0 && pos < nextFree && !(Rec(pos).flags & ELEM_FREED);
}

const ElementRecord* CXmlIndexDoc::GetRecord(int pos) const {
  // The document record is returned whenever any capacity exists.
  if (pos == 0 && capacity > 0) return &Rec(0);
  return IsLive(pos) ? &Rec(pos) : nullptr;
}

// --- Construction, copying, text and files ---

CXmlIndexDoc::CXmlIndexDoc(const char16_t* t) { SetText(t); }

CXmlIndexDoc::CXmlIndexDoc(const std::u16string& t) { SetText(t); }

CXmlIndexDoc::CXmlIndexDoc(const CXmlIndexDoc& other) { *this = other; }

CXmlIndexDoc::~CXmlIndexDoc() = default;

// The record pages are rebuilt and only the records below nextFree are copied.
CXmlIndexDoc& CXmlIndexDoc::operator=(const CXmlIndexDoc& other) {
  if (this == &other) return *this;
  text = other.text;
  result = other.result;
  parentPos = other.parentPos;
  currentPos = other.currentPos;
  childPos = other.childPos;
  nextFree = other.nextFree;
  freedList = other.freedList;
  nodeType = other.nodeType;
  nodeOffset = other.nodeOffset;
  nodeLength = other.nodeLength;
  docFlags = other.docFlags;
  unterminatedOffset = other.unterminatedOffset;
  FreePages();
  if (other.capacity > 0) {
    GrowElements(std::max(other.nextFree, 8));
    while (capacity < std::max(other.nextFree, 8)) GrowElements(std::max(other.nextFree, 8));
    for (int p = 0; p * kElementPageRecords < other.nextFree; ++p) {
      const int count = std::min(kElementPageRecords, other.nextFree - p * kElementPageRecords);
      std::memcpy(pages[p].get(), other.pages[p].get(), sizeof(ElementRecord) * count);
    }
  }
  savedPositions.reset();
  // Only used saved entries are copied, compacted to the front of each bucket.
  if (other.savedPositions) {
    savedPositions = std::make_unique<std::array<std::vector<SavedPosition>, 7>>();
    for (size_t b = 0; b < 7; ++b)
      for (const SavedPosition& e : (*other.savedPositions)[b])
        if (e.flags & SAVED_USED) (*savedPositions)[b].push_back(e);
  }
  return *this;
}

bool CXmlIndexDoc::SetText(const char16_t* t) {
  // A null pointer becomes empty text, which Parse reports as "Empty document".
  return SetText(t ? std::u16string(t) : std::u16string());
}

bool CXmlIndexDoc::SetText(const std::u16string& t) {
  // An over-large text is refused before text or the index change.
  if (t.size() > size_t(kMaxDocumentUnits)) {
    result = u"Document too large";
    return false;
  }
  text = t;
  result.clear();
  return Parse();
}

namespace {

// A file never yields more UTF-16 units than it has bytes.
constexpr long kMaxFileBytes = kMaxDocumentUnits;

std::string FsPath(const std::u16string& path) {
  // A first call with no buffer gives the size. The second call writes with room for the
  // terminator std::string keeps.
  std::string out(CXmlIndexDoc::Utf16ToUtf8(nullptr, path, 0), '\0');
  CXmlIndexDoc::Utf16ToUtf8(out.data(), path, int(out.size()) + 1);
  return out;
}

}  // namespace

bool CXmlIndexDoc::LoadFile(const std::u16string& path) {
  FILE* f = std::fopen(FsPath(path).c_str(), "rb");
  if (!f) {
    result = ErrnoText();
    return false;
  }
  std::string bytes;
  char buf[65536];
  size_t got;
  bool tooLarge = false;
  // Reads in 64 KiB chunks and stops as soon as the total would pass the limit.
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (long(bytes.size() + got) > kMaxFileBytes) {
      tooLarge = true;
      break;
    }
    bytes.append(buf, got);
  }
  const bool readFailed = std::ferror(f);
  // errno is taken before fclose can change it.
  const int readErrno = errno;
  std::fclose(f);
  if (tooLarge || readFailed) {
    errno = tooLarge ? EFBIG : readErrno;
    result = ErrnoText();
    return false;
  }
  // A first call measures the UTF-16 length so the limit can be checked before converting.
  const int units = Utf8ToUtf16(nullptr, 0, bytes.data(), int(bytes.size()));
  if (units > kMaxDocumentUnits) {
    errno = EFBIG;
    result = ErrnoText();
    return false;
  }
  // One extra unit is allocated for the converter's terminator and trimmed afterwards.
  std::u16string loaded(size_t(units) + 1, u'\0');
  Utf8ToUtf16(loaded.data(), units + 1, bytes.data(), int(bytes.size()));
  loaded.resize(units);
  text = std::move(loaded);
  // Parse keeps this summary in front of its own result.
  result = Number(long(bytes.size())) + u" bytes to " + Number(units) + u" wide chars";
  return Parse();
}

bool CXmlIndexDoc::SaveFile(const std::u16string& path) {
  // The file is opened for writing before any conversion, so a failed write can leave it partly
  // written.
  FILE* f = std::fopen(FsPath(path).c_str(), "wb");
  if (!f) {
    result = ErrnoText();
    return false;
  }
  std::string bytes(Utf16ToUtf8(nullptr, text, 0), '\0');
  Utf16ToUtf8(bytes.data(), text, int(bytes.size()) + 1);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int writeErrno = errno;
  // A failed close can lose what was written too.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    // The errno from a failed write is kept, not the one from fclose.
    if (!written) errno = writeErrno;
    result = ErrnoText();
    return false;
  }
  result = Number(long(text.size())) + u" wide chars to " + Number(long(bytes.size())) + u" bytes";
  return true;
}
