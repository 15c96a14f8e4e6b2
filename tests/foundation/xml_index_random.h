// Random markup and random edits of a CXmlIndexDoc, for the oracle test and the fuzz target.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "foundation/xml_index_doc.h"

// Every choice comes from the one mt19937 in rng_, so a given seed replays the same markup and the
// same run of edits, as long as the calls come in the same order.
class RandomMarkup {
 public:
  explicit RandomMarkup(uint32_t seed) : rng_(seed) {}

  // A fresh distribution each call gives 0..n-1 inclusive; e.g. Pick(3) yields 0, 1 or 2, and rng_
  // is the only state carried from call to call.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Pick(100) gives 0..99, so Chance(30) is true for 30 of the 100 outcomes; Chance(0) is never
  // true and Chance(100) always is.
  bool Chance(int percent) { return Pick(100) < percent; }
  template <size_t N>
  const char16_t* One(const char16_t* const (&items)[N]) {
    // N is deduced from the array bound, so the index can never leave the table.
    return items[Pick(int(N))];
  }

  const char16_t* Name() {
    // The names mix case ("b" and "B"), a colon, a hyphen and a non-ASCII character, so name
    // matching sees each of these forms.
    static const char16_t* const names[] = {u"a", u"b", u"item", u"B", u"x:y", u"a-b", u"\u4E2D"};
    return One(names);
  }

  std::u16string Value() {
    // The values cover characters that need escaping, an existing reference, a CDATA end marker,
    // the empty string and a character above 0xFFFF, which takes a surrogate pair in UTF-16.
    static const char16_t* const values[] = {u"", u"1", u"x y", u"a&b", u"<>", u"\"q\"", u"'", u"]]>", u"&amp;", u"\U0001F600"};
    return One(values);
  }

  std::u16string Attributes() {
    std::u16string out;
    // Zero to two attributes, each drawn on its own, so the same attribute can appear twice in one
    // tag.
    for (int i = Pick(3); i > 0; --i) {
      switch (Pick(4)) {
        case 0: out += u" n=\"v\""; break;
        case 1: out += u" m='a>b'"; break;
        case 2: out += u" k=v"; break;
        default: out += u" flag"; break;
      }
    }
    return out;
  }

  // One node of content; with `problems`, now and then a token the parser flags.
  std::u16string Node(int depth, bool problems) {
    // Pick(8) reaches only cases 0-7; with problems, Pick(10) adds case 8 and the default, so each
    // problem token comes up about once in ten nodes.
    switch (Pick(problems ? 10 : 8)) {
      case 0: return u"text &amp; more > ";
      case 1: return u"\r\n  ";
      case 2: return u"<!-- c <x> -->";
      case 3: return u"<![CDATA[<y>]]>";
      case 4: return u"<?pi a=\"1\"?>";
      case 5:
      case 6:
      // Three of the eight clean outcomes nest another element one level deeper; Element caps that
      // depth.
      case 7: return Element(depth + 1, problems);
      case 8: return Chance(50) ? u"</zz>" : u"<!q>";
      default: return u"<" + std::u16string(Name()) + u">";  // never ended
    }
  }

  // The name is drawn once and reused for the end tag, so every element built here is balanced.
  std::u16string Element(int depth, bool problems) {
    const std::u16string name = Name();
    const std::u16string start = u"<" + name + Attributes();
    // Past depth 3 the element is always empty, which bounds recursion; e.g. Document starts at 0,
    // so a fifth nested level, at depth 4, can hold nothing.
    if (depth > 3 || Chance(30)) return start + (Chance(50) ? u"/>" : u" />");
    std::u16string out = start + u">";
    // Pick(4) allows zero to three children, so a start/end pair with no content also occurs.
    for (int i = Pick(4); i > 0; --i) out += Node(depth, problems);
    return out + u"</" + name + u">";
  }

  std::u16string Document(bool problems) {
    std::u16string out;
    // The declaration, the DOCTYPE and the trailing break are drawn independently, but exactly one
    // root element is always written.
    if (Chance(30)) out += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    if (Chance(20)) out += u"<!DOCTYPE r [<!ENTITY e 'x>'>]>\r\n";
    out += Element(0, problems);
    if (Chance(30)) out += u"\r\n";
    return out;
  }

  // Markup for AddMarkup and SetElementContent: mostly clean, sometimes not.
  std::u16string Fragment() {
    // Six outcomes with 4 and 5 falling to the default, so a lone element comes up 2 times in 6
    // and the broken markup of case 3 once in 6.
    switch (Pick(6)) {
      case 0: return u"plain &lt; text";
      // Fragments start at depth 2 or 3, so an element at depth 3 nests one more level, to depth
      // 4, where elements are always empty.
      case 1: return Element(2, false) + Element(3, false);
      case 2: return u" <!--c--> " + Element(2, false) + u" tail";
      case 3: return Chance(50) ? u"<a><b></a>" : u"</b>";
      default: return Element(2, false);
    }
  }

  uint32_t Flags() {
    // Each bit is drawn independently, so any combination can come out, including ADD_BEFORE
    // together with ADD_CHILD.
    static const uint32_t bits[] = {ADD_CDATA, ADD_NO_BREAK, ADD_SPACE_SLASH, ADD_KEEP_REFS, ADD_START_ONLY, ADD_BEFORE, ADD_CHILD};
    uint32_t flags = 0;
    for (uint32_t b : bits)
      if (Chance(b == ADD_START_ONLY ? 10 : 25)) flags |= b;
    return flags;
  }

 private:
  std::mt19937 rng_;
};

// A position the edits may aim at: current, child, or any record ever handed out.
inline int SomePosition(RandomMarkup& r, const CXmlIndexDoc& doc) {
  switch (r.Pick(3)) {
    case 0: return doc.GetCurrentPos();
    case 1: return doc.GetChildPos();
    // Pick(count + 1) gives 0..GetRecordCount() inclusive, so 0 and the highest record number can
    // both be chosen.
    default: return r.Pick(doc.GetRecordCount() + 1);
  }
}

// The returned label, with its flags, lets a failing run report the last edit applied.
inline std::string ApplyRandomEdit(RandomMarkup& r, CXmlIndexDoc& doc) {
  const char16_t* name = r.Chance(30) ? nullptr : r.Name();
  // Seventeen outcomes: cases 0-15 and the default, RestorePosition.
  switch (r.Pick(17)) {
    case 0: doc.FindElement(name); return "FindElement";
    case 1: doc.FindChildElement(name); return "FindChildElement";
    case 2: doc.EnterElement(); return "EnterElement";
    case 3: doc.LeaveElement(); return "LeaveElement";
    case 4: doc.ResetPosition(); return "ResetPosition";
    case 5: doc.NextNode(); return "NextNode";
    case 6: {
      const uint32_t flags = r.Flags();
      const std::u16string data = r.Value();
      // data is a named local, so its c_str() pointer stays valid through the call; 40 times in
      // 100 no data is passed.
      doc.AddElement(r.Name(), r.Chance(40) ? nullptr : data.c_str(), flags);
      return "AddElement flags " + std::to_string(flags);
    }
    case 7: {
      const uint32_t flags = r.Flags();
      // The temporary from Fragment() lives to the end of the full expression, so the pointer
      // holds for the whole AddMarkup call.
      doc.AddMarkup(r.Fragment().c_str(), flags);
      return "AddMarkup flags " + std::to_string(flags);
    }
    case 8: {
      static const int types[] = {NODE_ELEMENT, NODE_TEXT, NODE_WHITESPACE, NODE_CDATA, NODE_PI, NODE_COMMENT, NODE_DOCTYPE, NODE_LONE_END_TAG, NODE_ERROR};
      static const char16_t* const texts[] = {u"e", u"t <&> t", u" \r\n", u"d]]>", u"p q", u" c -->", u"<!DOCTYPE d>", u"x"};
      // Type and text are drawn separately, so mismatches such as a CDATA node whose text holds
      // "]]>" exercise rejection.
      const int type = types[r.Pick(9)];
      const uint32_t flags = r.Flags();
      doc.AddNode(type, texts[r.Pick(8)], flags);
      return "AddNode " + std::to_string(type) + " flags " + std::to_string(flags);
    }
    case 9: {
      const std::u16string value = r.Value();
      doc.SetAttribute(SomePosition(r, doc), r.Chance(50) ? u"n" : u"new", value.c_str());
      return "SetAttribute";
    }
    case 10: {
      const std::u16string value = r.Value();
      doc.SetData(SomePosition(r, doc), value.c_str());
      return "SetData";
    }
    case 11: doc.SetElementContent(r.Fragment().c_str()); return "SetElementContent";
    case 12: doc.RemoveElement(); return "RemoveElement";
    case 13: doc.RemoveChildElement(); return "RemoveChildElement";
    case 14: doc.RemoveNode(); return "RemoveNode";
    // Saves and restores draw from the same two names, so a restore can meet a saved position or
    // none at all.
    case 15: doc.SavePosition(r.Chance(50) ? u"p" : u"q"); return "SavePosition";
    default: doc.RestorePosition(r.Chance(50) ? u"p" : u"q"); return "RestorePosition";
  }
}

// The navigation state names live records, and a current node lies inside the text.
inline std::string CheckNavigation(const CXmlIndexDoc& doc) {
  // Position 0 counts as live without a record; any other must still have one.
  auto live = [&](int pos) { return pos == 0 || doc.GetRecord(pos) != nullptr; };
  if (!live(doc.GetParentPos()) || !live(doc.GetCurrentPos()) || !live(doc.GetChildPos())) return "dead position";
  if (doc.GetChildPos() && doc.GetRecord(doc.GetChildPos())->parent != doc.GetCurrentPos()) return "child not under current";
  if (doc.GetCurrentPos() && doc.GetRecord(doc.GetCurrentPos())->parent != doc.GetParentPos()) return "current not under parent";
  // Length is checked non-negative first; e.g. offset 5 with length 3 in 7 characters of text
  // gives 8 > 7 and is rejected.
  if (doc.GetNodeLength() < 0 || size_t(doc.GetNodeOffset()) + doc.GetNodeLength() > doc.GetText().size())
    return "node outside the text";
  if (doc.GetNodeLength() > 0) {
    // A node of markup begins with "<" and ends with ">" (a rejected token may end before a "<").
    const std::u16string_view node(doc.GetText().data() + doc.GetNodeOffset(), size_t(doc.GetNodeLength()));
    const int type = doc.GetNodeType();
    // Only text and whitespace nodes count as non-markup; every other type, NODE_ERROR included,
    // must begin with "<".
    const bool markup = type != NODE_TEXT && type != NODE_WHITESPACE;
    if (markup && (node.front() != u'<' || (type != NODE_ERROR && node.back() != u'>'))) return "stale node";
    // A "<" inside a text node shows its offset or length no longer matches the text after an
    // edit.
    if (!markup && node.find(u'<') != std::u16string_view::npos) return "stale text node";
  }
  // An empty string means every check passed; each failure returns its own short reason.
  return {};
}
