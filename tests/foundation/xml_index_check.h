// Reads a CXmlIndexDoc's element index in document order and checks that its links hold
// together, so that an index can be compared with the one a fresh parse of its text builds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "foundation/xml_index_doc.h"

// A UTF-16 text for a failure message: ASCII as it is, the rest as \uXXXX.
inline std::string Printable(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
      out += buf;
    }
  }
  return out;
}

struct IndexedElement {
  int start, length, startTag, endTag, level;
  uint32_t flags;  // ELEM_FIRST_CHILD, ELEM_UNENDED, ELEM_CONTENT_PROBLEM
  int parent;      // index of the parent in the list, -1 for a top-level element
  bool operator==(const IndexedElement& o) const {
    return std::tie(start, length, startTag, endTag, level, flags, parent) ==
           std::tie(o.start, o.length, o.startTag, o.endTag, o.level, o.flags, o.parent);
  }
};

inline std::ostream& operator<<(std::ostream& os, const IndexedElement& e) {
  return os << "{start " << e.start << ", length " << e.length << ", tags " << e.startTag << "/" << e.endTag
            << ", level " << e.level << ", flags 0x" << std::hex << e.flags << std::dec << ", parent " << e.parent
            << "}";
}

struct IndexWalk {
  std::vector<IndexedElement> elements;
  std::vector<int> positions;  // the record of each element
  uint32_t documentFlags = 0;  // record 0's ELEM_CONTENT_PROBLEM
  int documentLength = 0;
  std::string problem;         // empty when the links hold together
};

// Walks the tree from record 0; `problem` names the first broken link.
inline IndexWalk WalkIndex(const CXmlIndexDoc& doc) {
  IndexWalk w;
  const ElementRecord* root = doc.GetRecord(0);
  if (!root) {
    w.problem = "no record 0";
    return w;
  }
  w.documentLength = root->length;
  w.documentFlags = root->flags & ELEM_CONTENT_PROBLEM;
  const std::u16string& text = doc.GetText();
  int lastStart = -1;
  auto fail = [&](const std::string& what, int pos) {
    if (w.problem.empty()) w.problem = what + " at record " + std::to_string(pos);
  };
  // Depth first, children in order, with an explicit stack so deep documents are fine.
  std::vector<std::pair<int, int>> todo;  // (pos, parent index)
  std::vector<int> kids;
  auto pushChildren = [&](int parentPos, int parentIndex) {
    const ElementRecord* p = doc.GetRecord(parentPos);
    kids.clear();
    int first = p->child;
    if (first == 0) return;
    const ElementRecord* f = doc.GetRecord(first);
    if (!f) return fail("dead first child", parentPos);
    if (!(f->flags & ELEM_FIRST_CHILD)) fail("first child not flagged", first);
    int prev = 0;
    for (int c = first; c != 0;) {
      const ElementRecord* r = doc.GetRecord(c);
      if (!r) return fail("dead sibling", c);
      if (r->parent != parentPos) fail("wrong parent", c);
      if (c != first && (r->flags & ELEM_FIRST_CHILD)) fail("later child flagged first", c);
      if (c != first && r->prev != prev) fail("wrong prev", c);
      kids.push_back(c);
      if (kids.size() > 50000000) return fail("sibling loop", c);
      prev = c;
      c = r->next;
    }
    if (f->prev != prev) fail("first child's prev is not the last child", first);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back({*it, parentIndex});
  };
  pushChildren(0, -1);
  while (!todo.empty() && w.problem.empty()) {
    const auto [pos, parentIndex] = todo.back();
    todo.pop_back();
    const ElementRecord* r = doc.GetRecord(pos);
    IndexedElement e;
    e.start = r->start;
    e.length = r->length;
    e.startTag = int(r->tagLengths & 0x2FFFFF);
    e.endTag = int(r->tagLengths >> 22);
    e.level = int(r->flags & ELEM_LEVEL_MASK);
    e.flags = r->flags & (ELEM_FIRST_CHILD | ELEM_UNENDED | ELEM_CONTENT_PROBLEM);
    e.parent = parentIndex;
    if (e.start <= lastStart) fail("out of document order", pos);
    lastStart = e.start;
    if (e.start < 0 || e.length < e.startTag + e.endTag || size_t(e.start) + e.length > text.size())
      fail("outside the text", pos);
    else if (text[e.start] != u'<')
      fail("no '<' at the start", pos);
    else if (e.endTag > 0 && text.compare(e.start + e.length - e.endTag, 2, u"</") != 0)
      fail("no end tag at the end", pos);
    if (parentIndex >= 0) {
      const IndexedElement& p = w.elements[parentIndex];
      if (e.start < p.start + p.startTag || e.start + e.length > p.start + p.length - p.endTag)
        fail("outside its parent", pos);
      if (e.level != p.level + 1) fail("wrong level", pos);
    } else if (e.level != 0) {
      fail("top-level element not at level 0", pos);
    }
    w.elements.push_back(e);
    w.positions.push_back(pos);
    pushChildren(pos, int(w.elements.size()) - 1);
  }
  if (w.problem.empty() && size_t(w.documentLength) != text.size()) w.problem = "record 0 length is not the text length";
  return w;
}

// What differs between the document's index and the one a fresh parse of its text builds (with
// the same document flags); empty when they are the same. Record 0's ill-formed mark is left
// out: edits never set it and never clear it.
inline std::string CompareWithFreshParse(const CXmlIndexDoc& doc) {
  const IndexWalk edited = WalkIndex(doc);
  if (!edited.problem.empty()) return "edited index: " + edited.problem;
  CXmlIndexDoc fresh;
  fresh.SetDocFlags(doc.GetDocFlags());
  fresh.SetText(doc.GetText());
  const IndexWalk parsed = WalkIndex(fresh);
  if (!parsed.problem.empty()) return "fresh index: " + parsed.problem;
  if (edited.documentFlags != parsed.documentFlags) return "the document's content-problem mark differs";
  if (edited.elements.size() != parsed.elements.size())
    return std::to_string(edited.elements.size()) + " elements indexed, a fresh parse finds " +
           std::to_string(parsed.elements.size());
  for (size_t i = 0; i < edited.elements.size(); ++i) {
    if (edited.elements[i] == parsed.elements[i]) continue;
    std::ostringstream os;
    os << "element " << i << " (record " << edited.positions[i] << "): " << edited.elements[i] << ", fresh parse "
       << parsed.elements[i];
    return os.str();
  }
  return {};
}
