// CXmlIndexDoc: changes to the text. Each edits the one text in place and then corrects the
// element records, so that they stay what a fresh parse of the new text would build.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/xml_index_doc.h"
#include "foundation/xml_index_words.h"

using namespace xmlidx;

// Where InsertText put its text.
struct CXmlIndexDoc::Placement {
  int offset = 0;    // first unit of the text proper
  int length = 0;    // its length, without the line break after it
  int inserted = 0;  // units written, layout included
  int replaced = 0;  // units the insertion replaced
  int after = 0;     // the sibling a new element follows; 0: it becomes the first child
};

// Replaces removeLength units at offset with `with`, refusing when the new size would exceed
// kMaxDocumentUnits or the edit starts past the unterminated token. It then keeps
// unterminatedOffset and the current node in step, but leaves the element records to the caller.
// ofNode marks an edit of the current node itself, which neither moves nor clears it.
bool CXmlIndexDoc::ReplaceText(int offset, int removeLength, std::u16string_view with, bool ofNode) {
  const size_t needed = text.size() - size_t(removeLength) + with.size();
  if (needed > size_t(kMaxDocumentUnits) || !CanEdit(offset)) return false;
  // Growing by half again plus 128 units spares a reallocation on each of many small edits in a
  // row.
  if (needed > text.capacity()) text.reserve(needed + needed / 2 + 128);
  text.replace(size_t(offset), size_t(removeLength), with.data(), with.size());
  if (unterminatedOffset >= 0) {
    // An edit wholly before the token moves it by the size change: with the token at 50, replacing
    // 3 units at 10 by 7 moves it to 54. An edit reaching into it may have ended it, so the text
    // from the edit on is scanned again.
    if (offset + removeLength <= unterminatedOffset)
      unterminatedOffset += int(with.size()) - removeLength;
    else
      FindUnterminated(offset);  // the edit took that token away
  }
  // The current node stays on its text: it moves with an edit before it and is given up when an
  // edit of something else covers it.
  if (nodeLength != 0 && !ofNode) {
    // An insertion exactly at the node's start, or any edit ending at or before it, pushes the
    // node along. An edit overlapping its range clears it, and one entirely after it leaves it
    // alone.
    if (offset + removeLength <= nodeOffset && (offset < nodeOffset || removeLength == 0))
      nodeOffset += int(with.size()) - removeLength;
    else if (offset < nodeOffset + nodeLength)
      ClearNode();
  }
  return true;
}

// Scans token by token from `from` to the end of the text, where ParseToken returns -2, and keeps
// the start of the first token flagged TOKEN_UNTERMINATED. When there is none, -1 stays.
void CXmlIndexDoc::FindUnterminated(int from) {
  unterminatedOffset = -1;
  TokenCursor cursor = CursorAt(from);
  NodeToken token;
  while (ParseToken(cursor, token) != -2) {
    if (token.flags & TOKEN_UNTERMINATED) {
      unterminatedOffset = token.start;
      return;
    }
  }
}

// Tells whether an end tag within the parent's reach would be read as the end of a start-only
// element `name`. It checks the parent's own end tag, then every end tag in the parent's content
// outside its child elements, or in the whole text for the document, comparing with
// NamePrefixMatches under docFlags.
bool CXmlIndexDoc::EndTagWouldMatch(int parent, std::u16string_view name) const {
  auto matches = [&](std::u16string_view endName) { return NamePrefixMatches(name, endName, docFlags); };
  int from = 0, to = int(text.size());
  if (parent != 0) {
    const ElementRecord& p = Rec(parent);
    // An unended parent is given an end tag of its own name when InsertText opens it, so only that
    // name is compared.
    if (EndTagLength(p) == 0) return matches(TagTokenName(text, p.start));  // opening it adds one
    TokenCursor end = CursorAt(ContentEnd(parent));
    NodeToken token;
    // ParseToken returns 0 for an end tag and leaves its name range in the cursor.
    if (ParseToken(end, token) == 0 && matches(std::u16string_view(text).substr(end.nameStart, end.nameEnd - end.nameStart)))
      return true;
    from = ContentStart(parent);
    to = ContentEnd(parent);
  }
  TokenCursor cursor = CursorAt(from);
  // Capping textLength at the content end keeps tokens from running into the parent's end tag.
  cursor.textLength = to;
  NodeToken token;
  // Child elements are stepped over whole, so their own end tags are not counted. Children lie in
  // text order, so one pointer keeps pace with the scan.
  for (int child = Rec(parent).child; cursor.next < to;) {
    if (child != 0 && cursor.next == Rec(child).start) {
      cursor.next = Rec(child).start + Rec(child).length;
      child = Rec(child).next;
      continue;
    }
    if (ParseToken(cursor, token) == 0 &&
        matches(std::u16string_view(text).substr(cursor.nameStart, cursor.nameEnd - cursor.nameStart)))
      return true;
  }
  return false;
}

// Writes `ins` into the text under `parent` and reports the place in `out`; linking and shifting
// records is left to the caller. The place comes from the current node (onNode), else the
// reference element, else an empty or unended parent to be opened, else the parent's content start
// (before or replace) or end. Unless ADD_NO_BREAK is set, a CR LF follows the text.
bool CXmlIndexDoc::InsertText(int parent, int ref, bool onNode, uint32_t flags, std::u16string ins,
                              Placement& out) {
  const bool noBreak = flags & ADD_NO_BREAK;
  const bool replace = flags & ADD_REPLACE_CONTENT;
  const bool before = flags & ADD_BEFORE;
  const std::u16string_view lineBreak = noBreak ? u"" : u"\r\n";
  // AtPlace is a plain insertion. OpenEmpty and OpenUnended rewrite the parent's tag to give it
  // content, and ReplaceContent removes the parent's whole content.
  enum { AtPlace, OpenEmpty, OpenUnended, ReplaceContent } layout = AtPlace;
  int place = 0;
  int after = 0;
  if (onNode) {
    // The node lies after element ref, or at the parent's start when ref is 0, so ref remains the
    // element before the new text.
    place = before ? nodeOffset : nodeOffset + nodeLength;
    after = ref;
  } else if (ref != 0) {
    const ElementRecord& r = Rec(ref);
    place = before ? r.start : r.start + r.length;
    // Before ref, the new text follows ref's previous sibling. A first child's prev names the last
    // child, so it yields 0 instead.
    after = !before ? ref : (r.flags & ELEM_FIRST_CHILD) ? 0 : r.prev;
  } else if (IsEmptyElement(parent)) {
    layout = OpenEmpty;
  } else if (parent != 0 && (Rec(parent).flags & ELEM_UNENDED)) {
    layout = OpenUnended;
  } else if (before || replace) {
    place = parent ? ContentStart(parent) : 0;
    if (replace) layout = ReplaceContent;
  } else {
    place = parent ? ContentEnd(parent) : int(text.size());
    // Appending at the content end puts the new element after the last child, which the first
    // child's prev names. Record 0 stands for the document here.
    const int first = Rec(parent).child;
    after = first ? Rec(first).prev : 0;
  }

  // After an element or node, the new text goes past the blanks that lead to the next tag.
  if (layout == AtPlace && !noBreak) {
    // Skips blanks up to the next '<' or the text end, so the text and its CR LF land just before
    // the next tag. In "</a>\r\n  <b/>" the place moves from after "</a>" to the '<' of "<b/>",
    // keeping the indent before the new text. Blanks before other text stay where they are.
    size_t p = size_t(place);
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p == text.size() || text[p] == u'<') place = int(p);
  }

  // Text inserted right after a rejected token that is still open could be swallowed by it, so
  // that place is refused.
  if (layout == AtPlace && !FollowsCompleteToken(parent, after, place)) return false;

  // The length is taken before the line break is appended, so out.length covers the text proper
  // only.
  const int length = int(ins.size());
  ins += lineBreak;
  std::u16string written;
  int at = place, removed = 0, offset = place;
  if (layout == OpenEmpty || layout == OpenUnended) {
    // "<p/>" becomes "<p>" + text + "</p>": the old ">" closes the new end tag. A start tag that
    // was not ended gets the same before its ">".
    ElementRecord& p = Rec(parent);
    const std::u16string_view name = TagTokenName(text, p.start);
    // The 3 covers "</" and ">", and the whole end tag must fit its field. The written text ends
    // in "</" + name, and the old '>' finishes it.
    if (int(name.size()) + 3 > kMaxEndTagUnits) return false;
    written = u">" + std::u16string(lineBreak) + ins + u"</" + std::u16string(name);
    if (layout == OpenEmpty) {
      // For "<p/>" at start 10 (length 4), `at` is 12, the '/'. With " />" the blank stays inside
      // the start tag.
      at = p.start + StartTagLength(p) - 2;  // the "/"
      removed = 1;
      // Without its "/" the tag must still end where it did, as a start tag ("<p//>" would not).
      const std::u16string opened = text.substr(p.start, StartTagLength(p) - 2) + u">";
      TokenCursor cursor;
      cursor.text = opened.data();
      cursor.textLength = int(opened.size());
      NodeToken token;
      // The re-parse must yield a single element start tag covering all of `opened` and not
      // flagged empty.
      if (ParseToken(cursor, token) != NODE_ELEMENT || token.length != int(opened.size()) ||
          (token.flags & TOKEN_EMPTY_ELEMENT))
        return false;
    } else {
      at = p.start + StartTagLength(p) - 1;  // the ">"
    }
    // The text proper begins after the '>' written at `at` and the line break.
    offset = at + 1 + int(lineBreak.size());
    if (!ReplaceText(at, removed, written)) return false;
    // "<p/>" (start tag 4) becomes "<p>" (3) plus an end tag "</p>" (4) that reuses the old '>'.
    // An unended "<p>" keeps its 3. The parent's length grows with the shift the caller applies.
    const int startTag = StartTagLength(p) - removed;
    p.tagLengths = TagLengths(startTag, int(name.size()) + 3);
    p.flags &= ~ELEM_UNENDED;
  } else if (layout == ReplaceContent) {
    // Everything from the content start to the content end is removed and replaced by the new
    // text.
    removed = ContentEnd(parent) - place;
    written = std::move(ins);
    if (!ReplaceText(at, removed, written)) return false;
  } else {
    // A parent with an end tag but empty content, as in "<p></p>", gets a line break before the
    // new text as well.
    if (parent != 0 && EndTagLength(Rec(parent)) > 0 && ContentStart(parent) == ContentEnd(parent)) {
      written = std::u16string(lineBreak) + ins;
      offset = place + int(lineBreak.size());
    } else {
      written = std::move(ins);
    }
    if (!ReplaceText(at, 0, written)) return false;
  }
  out.offset = offset;
  out.length = length;
  out.inserted = int(written.size());
  out.replaced = removed;
  out.after = after;
  return true;
}

// A rejected token that ran to the end of the text, or ended before a "<", would take in what is
// inserted right after it (an unterminated tag finds its ">", an open quote its partner), so
// nothing is inserted there.
bool CXmlIndexDoc::FollowsCompleteToken(int parent, int after, int place) const {
  // Scans from the end of element `after`, or from the parent's content start, up to place; place
  // must fall on a token boundary. type starts at 1 so that an empty scan counts as complete.
  TokenCursor cursor = CursorAt(after ? Rec(after).start + Rec(after).length : parent ? ContentStart(parent) : 0);
  NodeToken token;
  int type = 1;
  while (cursor.next < place) {
    type = ParseToken(cursor, token);
    if (type == -2) break;
  }
  if (cursor.next != place) return false;
  // Only a rejected last token (-1) can fail here: it passes only when place is inside the text
  // and the unit before place is '>'.
  return type != -1 || (place < int(text.size()) && text[place - 1] == u'>');
}

// --- Keeping the records current ---

void CXmlIndexDoc::ShiftDescendants(int pos, int delta) {
  // Adds delta to the start of every element below pos, depth first, without recursion or a stack:
  // down to a child, else on to the next sibling, else up until an ancestor below pos has one.
  // Lengths stay as they are, because the subtree moves as a block.
  int x = Rec(pos).child;
  while (x != 0) {
    Rec(x).start += delta;
    if (Rec(x).child) {
      x = Rec(x).child;
      continue;
    }
    while (x != pos && Rec(x).next == 0) x = Rec(x).parent;
    x = x == pos ? 0 : Rec(x).next;
  }
}

// Run after the text at or inside pos changed size by delta. Unless skipChildren is set, pos's
// descendants move; every later sibling of pos and of each ancestor moves with its subtree, and
// each ancestor's length, up to record 0, grows by delta. pos's own start and length are the
// caller's.
void CXmlIndexDoc::ShiftOffsets(int pos, int delta, bool skipChildren) {
  // pos 0 is the document, which has no siblings or parent to correct.
  if (pos == 0 || delta == 0) return;
  if (!skipChildren) ShiftDescendants(pos, delta);
  for (int cur = pos; cur != 0;) {
    for (int s = Rec(cur).next; s != 0; s = Rec(s).next) {
      Rec(s).start += delta;
      ShiftDescendants(s, delta);
    }
    cur = Rec(cur).parent;
    Rec(cur).length += delta;
  }
}

// Corrects the records after text that is not an element, under parent, changed size by delta. pos
// is the element before that text, or 0 when it sits at the parent's content start; then the first
// child and all after it move, or in a childless parent only the parent and its ancestors grow.
void CXmlIndexDoc::AdjustAfterNodeChange(int parent, int pos, int delta) {
  if (delta == 0) return;
  if (pos != 0) {
    ShiftOffsets(pos, delta, true);
    return;
  }
  const int first = Rec(parent).child;
  if (first != 0) {
    Rec(first).start += delta;
    ShiftOffsets(first, delta, false);
  } else {
    Rec(parent).length += delta;
    ShiftOffsets(parent, delta, true);
  }
}

// Inserts element into parent's child list after `after`, or first when after is 0. It keeps the
// list's rules: only the first child carries ELEM_FIRST_CHILD, and that child's prev names the
// last child. Below an element, the level is set one deeper; start and length stay with the
// caller.
void CXmlIndexDoc::LinkElement(int parent, int after, int element) {
  ElementRecord& e = Rec(element);
  ElementRecord& p = Rec(parent);
  e.parent = parent;
  if (parent != 0) SetLevel(e, Level(p) + 1);
  if (after == 0) {
    if (p.child != 0) {
      ElementRecord& old = Rec(p.child);
      old.flags &= ~ELEM_FIRST_CHILD;
      e.prev = old.prev;
      old.prev = element;
    } else {
      // An only child's prev names itself, as the last child.
      e.prev = element;
    }
    e.next = p.child;
    e.flags |= ELEM_FIRST_CHILD;
    p.child = element;
    return;
  }
  ElementRecord& a = Rec(after);
  e.flags &= ~ELEM_FIRST_CHILD;
  e.next = a.next;
  e.prev = after;
  a.next = element;
  // When the new element is last, the first child's prev must now name it.
  if (e.next != 0)
    Rec(e.next).prev = element;
  else
    Rec(p.child).prev = element;
}

// Takes pos out of its parent's child list and returns the sibling before it, or 0 when it was
// first. The record keeps its parent field and is left like an only child, with prev naming
// itself.
int CXmlIndexDoc::UnlinkElement(int pos) {
  ElementRecord& e = Rec(pos);
  ElementRecord& p = Rec(e.parent);
  int before = 0;
  if (e.flags & ELEM_FIRST_CHILD) {
    p.child = e.next;
    if (e.next != 0) {
      ElementRecord& n = Rec(e.next);
      n.flags |= ELEM_FIRST_CHILD;
      // The new first child inherits the pointer to the last child.
      n.prev = e.prev;
    }
  } else {
    before = e.prev;
    Rec(e.prev).next = e.next;
    if (e.next != 0)
      Rec(e.next).prev = e.prev;
    else
      Rec(p.child).prev = e.prev;
  }
  e.flags &= ~ELEM_FIRST_CHILD;
  e.next = 0;
  e.prev = pos;
  return before;
}

void CXmlIndexDoc::FreeSubtree(int pos) {
  // The whole subtree is gathered before any next is overwritten, because next is also the sibling
  // link used to walk the children. The records are then flagged and threaded onto freedList
  // through next. Unlinking pos is the caller's task.
  std::vector<int> gone{pos};
  for (size_t i = 0; i < gone.size(); ++i)
    for (int c = Rec(gone[i]).child; c != 0; c = Rec(c).next) gone.push_back(c);
  for (int g : gone) {
    ElementRecord& r = Rec(g);
    r.flags |= ELEM_FREED;
    r.next = freedList;
    freedList = g;
  }
}

// A lone end tag or a rejected token in an element's own content flags it; after such a node is
// removed or replaced, the flag must say what the content holds now.
void CXmlIndexDoc::RecheckContent(int pos) {
  // Walks pos's content, or the whole text for the document, jumping over child elements. It flags
  // a rejected token (-1), an end tag (0), a start tag outside the records, or a token running
  // past the next child's start. An unended element has no content, so its flag is cleared.
  ElementRecord& r = Rec(pos);
  bool problem = false;
  if (pos == 0 || !(r.flags & ELEM_UNENDED)) {
    const int to = pos ? ContentEnd(pos) : int(text.size());
    TokenCursor cursor = CursorAt(pos ? ContentStart(pos) : 0);
    cursor.textLength = to;
    NodeToken token;
    int child = r.child;
    while (!problem && cursor.next < to) {
      if (child != 0 && cursor.next == Rec(child).start) {
        cursor.next = Rec(child).start + Rec(child).length;
        child = Rec(child).next;
        continue;
      }
      const int type = ParseToken(cursor, token);
      problem = type == -1 || type == 0 || type == NODE_ELEMENT || (child != 0 && cursor.next > Rec(child).start);
    }
  }
  if (problem)
    r.flags |= ELEM_CONTENT_PROBLEM;
  else
    r.flags &= ~ELEM_CONTENT_PROBLEM;
}

// Parses markup under a new scratch record of the given level; the records made are the ones
// from the scratch record to nextFree, with offsets into the markup.
int CXmlIndexDoc::ParseScratch(const std::u16string& markup, int level, int& scratch) {
  scratch = NewRecord();
  SetLevel(Rec(scratch), level);
  TokenCursor cursor;
  cursor.text = markup.data();
  cursor.textLength = int(markup.size());
  cursor.docFlags = docFlags;
  const int first = ParseElements(scratch, cursor);
  // The scratch record spans all of the markup, as the document record spans the text.
  Rec(scratch).length = int(markup.size());
  // Under an element at the deepest level no element fits: the level field would wrap.
  if (level > kMaxLevel && first != 0)
    SetProblem(scratch, u"Element tag at offset " + Number(Rec(first).start) + u" nested too deeply");
  return first;
}

// Records past the scratch record are the newest: handing them back leaves no trace.
void CXmlIndexDoc::DropScratch(int scratch) { nextFree = scratch; }

// --- Adding ---

bool CXmlIndexDoc::AddElement(const char16_t* name, int data, uint32_t flags) {
  const std::u16string d = Number(data);
  return AddElement(name, d.c_str(), flags);
}

// Builds "<name>data</name>", "<name/>", "<name />" or "<name>", inserts it beside the current
// element or node under the parent, or with ADD_CHILD beside the child under the current element,
// and links a new record for it.
bool CXmlIndexDoc::AddElement(const char16_t* name, const char16_t* data, uint32_t flags) {
  // ADD_REPLACE_CONTENT is internal; dropping it keeps callers from wiping the parent's content.
  flags &= ~ADD_REPLACE_CONTENT;
  if (pages.empty() || !name || !IsValidMarkupName(name)) return false;
  if ((flags & ADD_START_ONLY) && data) return false;
  const bool child = flags & ADD_CHILD;
  if (child && currentPos == 0) return false;
  const int parent = child ? currentPos : parentPos;
  const int ref = child ? childPos : currentPos;
  // With ADD_CHILD the current node is not used as a reference: the node lies under the parent,
  // not under the current element.
  const bool onNode = !child && nodeLength != 0;
  if (parent != 0 && Level(Rec(parent)) + 1 > kMaxLevel) return false;

  const std::u16string n(name);
  std::u16string markup;
  int startTag, endTag = 0;
  if (data) {
    const std::u16string d = (flags & ADD_CDATA) ? MakeCData(data) : EscapeText(data, flags);
    markup = u"<" + n + u">" + d + u"</" + n + u">";
    // For "item", the start tag "<item>" is 6 units and the end tag "</item>" is 7.
    startTag = int(n.size()) + 2;
    endTag = int(n.size()) + 3;
  } else {
    markup = u"<" + n + ((flags & ADD_START_ONLY) ? u">" : (flags & ADD_SPACE_SLASH) ? u" />" : u"/>");
    // An empty or start-only element is all start tag, with an end tag length of 0.
    startTag = int(markup.size());
  }
  if (startTag > kMaxStartTagUnits || endTag > kMaxEndTagUnits) return false;
  if (markup.size() > size_t(kMaxDocumentUnits)) return false;
  // An element that is not ended stays so only while no end tag after it in its parent would
  // end it instead.
  if ((flags & ADD_START_ONLY) && EndTagWouldMatch(parent, n)) return false;

  Placement pl;
  if (!InsertText(parent, ref, onNode, flags, markup, pl)) return false;
  const int pos = NewRecord();
  ElementRecord& r = Rec(pos);
  r.start = pl.offset;
  r.length = int(markup.size());
  r.tagLengths = TagLengths(startTag, endTag);
  if (flags & ADD_START_ONLY) r.flags |= ELEM_UNENDED;
  LinkElement(parent, pl.after, pos);
  // The new record's start is already final, so this moves its later siblings and grows its
  // ancestors. Opening "<p/>" with "<q/>" and CR LF writes 12 units and replaces 1 (the '/'), so
  // delta is 11 and p's length goes from 4 to 15.
  ShiftOffsets(pos, pl.inserted - pl.replaced, false);
  if (child)
    SetCurrentElement(parentPos, currentPos, pos);
  else
    SetCurrentElement(parent, pos, 0);
  return true;
}

// Parses the markup alone under a scratch record one level below the parent and refuses it when
// flagged ill-formed. Only the span from the first to the last top element is inserted, and the
// scratch records are reused, moved to that place. Markup with no element is still inserted as
// plain text, but false is returned.
bool CXmlIndexDoc::AddMarkup(const char16_t* markup, uint32_t flags) {
  flags &= ~ADD_REPLACE_CONTENT;
  if (pages.empty() || !markup) return false;
  const bool child = flags & ADD_CHILD;
  if (child && currentPos == 0) return false;
  const int parent = child ? currentPos : parentPos;
  const int ref = child ? childPos : currentPos;
  const bool onNode = !child && nodeLength != 0;
  const std::u16string m(markup);
  if (m.size() > size_t(kMaxDocumentUnits)) return false;

  int scratch;
  ParseScratch(m, parent ? Level(Rec(parent)) + 1 : 0, scratch);
  if (Rec(scratch).flags & ELEM_ILL_FORMED) {
    DropScratch(scratch);
    return false;
  }
  std::vector<int> tops;
  for (int t = Rec(scratch).child; t != 0; t = Rec(t).next) tops.push_back(t);

  Placement pl;
  if (tops.empty()) {
    DropScratch(scratch);
    if (!InsertText(parent, ref, onNode, flags | ADD_NO_BREAK, m, pl)) return false;
    AdjustAfterNodeChange(parent, pl.after, pl.inserted - pl.replaced);
    ClearNode();
    return false;
  }
  const int from = Rec(tops.front()).start;
  const int to = Rec(tops.back()).start + Rec(tops.back()).length;
  if (!InsertText(parent, ref, onNode, flags, m.substr(from, to - from), pl)) {
    DropScratch(scratch);
    return false;
  }
  // With markup "  <a/><b/>" (from 2) placed at 40, every scratch record moves by 38.
  const int shift = pl.offset - from;
  for (int p = scratch + 1; p < nextFree; ++p) Rec(p).start += shift;
  int after = pl.after;
  for (int t : tops) {
    LinkElement(parent, after, t);
    after = t;
  }
  // A content problem among the new top elements passes to the parent's flag.
  if (Rec(scratch).flags & ELEM_CONTENT_PROBLEM) Rec(parent).flags |= ELEM_CONTENT_PROBLEM;
  // Clearing the child link makes FreeSubtree free the scratch record alone, not the elements now
  // linked under parent.
  Rec(scratch).child = 0;
  FreeSubtree(scratch);
  // The new records already hold their final offsets, so only what follows the last one shifts and
  // the ancestors grow.
  ShiftOffsets(tops.back(), pl.inserted - pl.replaced, true);
  if (child)
    SetCurrentElement(parentPos, currentPos, tops.front());
  else
    SetCurrentElement(parent, tops.front(), 0);
  return tops.size() == 1;
}

bool CXmlIndexDoc::AddNode(int type, const char16_t* nodeText, uint32_t flags) {
  if (pages.empty()) return false;
  std::u16string markup;
  if (!MakeNodeText(type, nodeText ? nodeText : u"", markup)) return false;
  flags &= ~(ADD_REPLACE_CONTENT | ADD_CHILD);
  // Only instructions, comments and doctypes get a line break after them.
  if (type != NODE_PI && type != NODE_COMMENT && type != NODE_DOCTYPE) flags |= ADD_NO_BREAK;
  const int parent = parentPos;
  if (type == NODE_ELEMENT && parent != 0 && Level(Rec(parent)) + 1 > kMaxLevel) return false;
  Placement pl;
  if (!InsertText(parent, currentPos, nodeLength != 0, flags, markup, pl)) return false;
  const int delta = pl.inserted - pl.replaced;
  if (type == NODE_ELEMENT) {
    const int pos = NewRecord();
    ElementRecord& r = Rec(pos);
    r.start = pl.offset;
    r.length = pl.length;
    // The whole inserted text is recorded as a start tag with no end tag.
    r.tagLengths = TagLengths(pl.length, 0);
    LinkElement(parent, pl.after, pos);
    ShiftOffsets(pos, delta, false);
    SetCurrentElement(parent, pos, 0);
    return true;
  }
  AdjustAfterNodeChange(parent, pl.after, delta);
  SetCurrentElement(parent, pl.after, 0);
  // An empty node leaves no current node.
  if (pl.length != 0) {
    nodeType = type;
    nodeOffset = pl.offset;
    nodeLength = pl.length;
  }
  return true;
}

// --- Changing ---

bool CXmlIndexDoc::SetAttribute(int pos, const char16_t* name, int value) {
  const std::u16string v = Number(value);
  return SetAttribute(pos, name, v.c_str());
}

// Writes name="value", with the value escaped for both quote kinds, into pos's start tag or into
// the current instruction when HasPi(pos) holds. It replaces an existing value, gives a bare name
// a value, or appends after the tag's last word.
bool CXmlIndexDoc::SetAttribute(int pos, const char16_t* name, const char16_t* value) {
  if (!name || !IsValidMarkupName(name)) return false;
  int from, to;
  if (!TagRange(pos, from, to)) return false;
  const bool pi = HasPi(pos);
  const std::u16string quoted = u"\"" + EscapeText(value ? value : u"", ESC_ATTRIBUTE) + u"\"";
  int vs, vl, ns, nl;
  bool q, eq;
  int at, removed;
  std::u16string written;
  if (FindAttribute(pos, name, 0, vs, vl, ns, nl, q, eq)) {
    if (eq) {
      at = q ? vs - 1 : vs;
      // The span runs from the opening quote through its matching closing quote when there is one.
      // For a='xy', `at` is the first quote and 4 units go. An unclosed quote loses only up to the
      // value's end.
      removed = vs + vl - at + ((q && vs + vl < to && text[vs + vl] == text[vs - 1]) ? 1 : 0);
      written = quoted;
    } else {
      at = ns + nl;  // a name without a value gets one
      removed = 0;
      written = u"=" + quoted;
    }
    // An unquoted value (or an unclosed quote) of an instruction reads on into its "?>"; the
    // replaced text stops before it, or the instruction would lose its end.
    if (pi && at + removed > to - 2) removed = std::max(0, to - 2 - at);
  } else {
    // After the tag's last word: before the blanks and the "/>", ">" or "?>" that end it.
    int end = to - 1;
    if (pi)
      end = to - 2;
    else if (IsEmptyElement(pos) && text[end - 1] == u'/')
      --end;
    while (end > from && IsBlank(text[end - 1])) --end;
    at = end;
    removed = 0;
    written = u" " + std::u16string(name) + u"=" + quoted;
  }
  const int delta = int(written.size()) - removed;
  // The start tag must still fit its field after the change.
  if (!pi && StartTagLength(Rec(pos)) + delta > kMaxStartTagUnits) return false;
  // For an instruction, ofNode keeps the current node, the instruction itself, from being cleared.
  if (!ReplaceText(at, removed, written, pi)) return false;
  if (pi) {
    nodeLength += delta;
    AdjustAfterNodeChange(parentPos, currentPos, delta);
    return true;
  }
  ElementRecord& r = Rec(pos);
  // The start tag length is rebuilt with the change, and the end tag length is kept.
  r.tagLengths = TagLengths(StartTagLength(r) + delta, EndTagLength(r));
  r.length += delta;
  ShiftOffsets(pos, delta, false);
  return true;
}

bool CXmlIndexDoc::SetData(int pos, int value) {
  const std::u16string v = Number(value);
  return SetData(pos, v.c_str());
}

// When pos is the current element and a node is current, that node's text is rewritten in its own
// kind of markup. Otherwise a childless element's content is replaced by the escaped value.
bool CXmlIndexDoc::SetData(int pos, const char16_t* value) {
  if (!value) value = u"";
  if (pos == currentPos && nodeLength != 0) {
    std::u16string markup;
    if (!MakeNodeText(nodeType, value, markup)) return false;
    // Text not starting with '<' could be taken in by a rejected token just before the node, so it
    // is checked.
    if ((markup.empty() || markup[0] != u'<') && !FollowsCompleteToken(parentPos, currentPos, nodeOffset))
      return false;
    if (!ReplaceText(nodeOffset, nodeLength, markup, true)) return false;
    const int delta = int(markup.size()) - nodeLength;
    // Replacing a lone end tag or rejected token may remove the parent's content problem.
    const bool wasProblem = nodeType == NODE_LONE_END_TAG || nodeType == NODE_ERROR;
    AdjustAfterNodeChange(parentPos, currentPos, delta);
    nodeLength = int(markup.size());
    // An empty value removes the node, so no current node remains.
    if (nodeLength == 0) ClearNode();
    if (wasProblem) RecheckContent(parentPos);
    return true;
  }
  // The document, freed records and elements with children are refused.
  if (pos == 0 || !IsLive(pos) || Rec(pos).child != 0) return false;
  Placement pl;
  // An empty or unended element is opened by InsertText; one with content has that content
  // replaced.
  if (!InsertText(pos, 0, false, ADD_REPLACE_CONTENT | ADD_NO_BREAK, EscapeText(value, 0), pl)) return false;
  const int delta = pl.inserted - pl.replaced;
  Rec(pos).length += delta;
  // The old content, with any problem token in it, is gone, and escaped text adds none.
  Rec(pos).flags &= ~ELEM_CONTENT_PROBLEM;
  ShiftOffsets(pos, delta, true);
  return true;
}

// Replaces the current element's content with markup parsed first under a scratch record one level
// deeper. Ill-formed markup changes nothing. The old children are freed and the new top elements
// are linked in order.
bool CXmlIndexDoc::SetElementContent(const char16_t* markup) {
  if (currentPos == 0 || nodeLength != 0 || !markup) return false;
  const int e = currentPos;
  const std::u16string m(markup);
  if (m.size() > size_t(kMaxDocumentUnits)) return false;
  int scratch;
  ParseScratch(m, Level(Rec(e)) + 1, scratch);
  if (Rec(scratch).flags & ELEM_ILL_FORMED) {
    DropScratch(scratch);
    return false;
  }
  Placement pl;
  if (!InsertText(e, 0, false, ADD_REPLACE_CONTENT | ADD_NO_BREAK, m, pl)) {
    DropScratch(scratch);
    return false;
  }
  const bool hadChildren = Rec(e).child != 0;
  for (int c = Rec(e).child; c != 0;) {
    const int next = Rec(c).next;
    FreeSubtree(c);
    c = next;
  }
  Rec(e).child = 0;
  std::vector<int> tops;
  for (int t = Rec(scratch).child; t != 0; t = Rec(t).next) tops.push_back(t);
  // Scratch offsets count from the markup's start, and the new content begins at pl.offset.
  for (int p = scratch + 1; p < nextFree; ++p) Rec(p).start += pl.offset;
  int after = 0;
  for (int t : tops) {
    LinkElement(e, after, t);
    after = t;
  }
  const int delta = pl.inserted - pl.replaced;
  Rec(e).length += delta;
  // The flag now reflects the new markup's own content.
  Rec(e).flags = (Rec(e).flags & ~ELEM_CONTENT_PROBLEM) | (Rec(scratch).flags & ELEM_CONTENT_PROBLEM);
  Rec(scratch).child = 0;
  FreeSubtree(scratch);
  ShiftOffsets(e, delta, true);
  if (hadChildren) PurgeSavedPositions();
  SetCurrentElement(parentPos, e, 0);
  return true;
}

// --- Removing ---

bool CXmlIndexDoc::RemoveElementAt(int pos, bool withBlanks, int& before) {
  // Cuts element pos out of the text, taking the blanks after it up to the next tag when
  // withBlanks is set. It shifts later records back, unlinks and frees the subtree, and returns
  // the preceding sibling through `before`.
  const ElementRecord& r = Rec(pos);
  const int from = r.start;
  // What comes after it must not run into the token before it.
  if (!CanEdit(from) || !FollowsCompleteToken(r.parent, (r.flags & ELEM_FIRST_CHILD) ? 0 : r.prev, from)) return false;
  size_t to = size_t(r.start) + r.length;
  if (withBlanks) {
    size_t after = to;
    while (after < text.size() && IsBlank(text[after])) ++after;
    // Blanks go only when a tag or the text end follows. Removing "<a/>" from "<a/>\r\n  <b/>"
    // takes 8 units.
    if (after == text.size() || text[after] == u'<') to = after;
  }
  const int removed = int(to) - from;
  if (!ReplaceText(from, removed, u"")) return false;
  // The subtree is freed, so its own offsets need no shift.
  ShiftOffsets(pos, -removed, true);
  before = UnlinkElement(pos);
  FreeSubtree(pos);
  PurgeSavedPositions();
  return true;
}

bool CXmlIndexDoc::RemoveElement() {
  if (currentPos == 0 || nodeLength != 0) return false;
  const int parent = Rec(currentPos).parent;
  int before;
  if (!RemoveElementAt(currentPos, true, before)) return false;
  // The preceding sibling, or none at the parent's start, becomes current.
  SetCurrentElement(parent, before, 0);
  return true;
}

bool CXmlIndexDoc::RemoveChildElement() {
  int before;
  if (childPos == 0 || !RemoveElementAt(childPos, true, before)) return false;
  childPos = before;
  return true;
}

// Removes the current node, or else the current element without its trailing blanks. The last node
// between the element before the gap and the gap then becomes current, so repeated calls walk
// backwards.
bool CXmlIndexDoc::RemoveNode() {
  if (nodeLength == 0 && currentPos == 0) return false;
  int parent, before, from;
  bool wasProblem = false;
  if (nodeLength != 0) {
    parent = parentPos;
    before = currentPos;
    from = nodeOffset;
    if (!FollowsCompleteToken(parent, before, from)) return false;
    wasProblem = nodeType == NODE_LONE_END_TAG || nodeType == NODE_ERROR;
    const int removed = nodeLength;
    if (!ReplaceText(nodeOffset, removed, u"", true)) return false;
    AdjustAfterNodeChange(parent, currentPos, -removed);
  } else {
    parent = Rec(currentPos).parent;
    from = Rec(currentPos).start;
    if (!RemoveElementAt(currentPos, false, before)) return false;
  }

  // The node just before the removed range, in the same parent, becomes current.
  const int scanFrom = before ? Rec(before).start + Rec(before).length : parent ? ContentStart(parent) : 0;
  TokenCursor cursor = CursorAt(scanFrom);
  NodeToken token;
  int lastType = 0, lastStart = 0, lastLength = 0;
  while (cursor.next < from) {
    const int type = ParseToken(cursor, token);
    if (type == -2) break;
    // Rejected tokens and stray start tags are reported as NODE_ERROR, and end tags as
    // NODE_LONE_END_TAG.
    lastType = type == -1 || type == NODE_ELEMENT ? int(NODE_ERROR) : type == 0 ? int(NODE_LONE_END_TAG) : type;
    lastStart = token.start;
    lastLength = token.length;
  }
  SetCurrentElement(parent, before, 0);
  if (lastLength != 0) {
    nodeType = lastType;
    nodeOffset = lastStart;
    nodeLength = lastLength;
  }
  // Removing a lone end tag or rejected token may clear the parent's content problem.
  if (wasProblem) RecheckContent(parent);
  return true;
}
