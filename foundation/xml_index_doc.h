// CXmlIndexDoc: an XML-like markup document held as one UTF-16 text with an index of its
// elements beside it: one 32-byte record per element (offsets into the text and tree links), in
// pages of 65,536 records. There is no tree of node objects: reading and editing work on the text
// through the index, and every edit corrects the records in place, so that they always equal
// what a fresh parse of the edited text would build. The parser is forgiving: it indexes what it
// can, flags the problems on the records and names the first one, with its offset, in the result.
//
// A session, on one thread (an object is not shared between threads):
//   CXmlIndexDoc doc;
//   doc.LoadFile(u"/path/a.xml");                  // UTF-8 file; GetResult() says what happened
//   doc.FindElement(u"config");                     // the root, by name
//   doc.EnterElement() or doc.FindChildElement(u"item");
//   std::u16string v = doc.GetAttribute(u"id");     // of the current element, unescaped
//   doc.AddElement(u"item", u"x < y", ADD_CHILD);   // "<item>x &lt; y</item>" under it
//   doc.SetAttribute(doc.GetChildPos(), u"id", 7);
//   doc.SavePosition(u"here"); ... doc.RestorePosition(u"here");
//   doc.SaveFile(u"/path/a.xml");
//
// Offsets and lengths count UTF-16 units of the text. A position names an element record: the
// high 16 bits its page, the low 16 bits the record in it; 0 is the document itself. Positions
// stay valid across edits (records never move; removed ones are only flagged) until the next
// parse. Operations that cannot apply return false or an empty text and change nothing.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One element. `tagLengths`: bits 0-21 the start tag's length, bits 22-31 the end tag's (0 when
// it has none); `flags`: bits 0-15 the nesting level (the root 0, its children 1...) and the
// ELEM_* bits. The first child's `prev` names the last child.
struct ElementRecord {
  int32_t start;
  int32_t length;
  uint32_t tagLengths;
  uint32_t flags;
  int32_t parent;
  int32_t child;
  int32_t next;
  int32_t prev;
};
static_assert(sizeof(ElementRecord) == 32, "element records are eight 32-bit words");

enum : uint32_t {
  ELEM_LEVEL_MASK = 0xFFFF,
  ELEM_FREED = 0x20000,
  ELEM_FIRST_CHILD = 0x80000,
  ELEM_UNENDED = 0x100000,          // not ended: the record covers its start tag only
  ELEM_CONTENT_PROBLEM = 0x200000,  // a lone end tag or a rejected token in its own content
  ELEM_ILL_FORMED = 0x800000,       // on the record a parse started from, when anything went wrong
};

// What the record's fields can hold. Longer tags and deeper nesting are refused as ill-formed
// by the parser and refused by the edits.
constexpr int kMaxStartTagUnits = 0xFFFFF;  // the start-tag length is read with the mask 0x2FFFFF
constexpr int kMaxEndTagUnits = 0x3FF;
constexpr int kMaxLevel = 0xFFFF;
// The longest text, so that offsets, lengths and their sums stay inside 32-bit words.
constexpr int kMaxDocumentUnits = 0x40000000;
constexpr int kElementPageRecords = 65536;

enum NodeType : int {
  NODE_ELEMENT = 1,
  NODE_TEXT = 2,
  NODE_WHITESPACE = 4,
  NODE_CDATA = 8,
  NODE_PI = 16,
  NODE_COMMENT = 32,
  NODE_DOCTYPE = 64,  // also a declaration inside it
  NODE_LONE_END_TAG = 128,
  NODE_ERROR = 0x8000,  // a rejected token
};

// Flags of the add and escape operations.
enum : uint32_t {
  ADD_CDATA = 1,            // element data written as a CDATA section
  ADD_NO_BREAK = 2,         // no CR LF after the new text
  ADD_SPACE_SLASH = 4,      // an empty element ends with " />"
  ADD_KEEP_REFS = 8,        // entity references already in the data are kept
  ADD_START_ONLY = 0x10,    // only a start tag; the element is not ended
  ESC_ATTRIBUTE = 0x100,    // escape both quote characters as well
  ADD_REPLACE_CONTENT = 0x1000,  // internal: the text replaces the parent's content
  ADD_BEFORE = 0x2000,      // before the reference instead of after it
  ADD_CHILD = 0x4000,       // one level down: under the current element, relative to the child
};

// `docFlags`: tag and attribute names compare without regard to (ASCII) case.
constexpr uint32_t DOC_IGNORE_CASE = 8;

// One token as the tokenizer found it. The name (of a start tag, or the target of a processing
// instruction) is a range of the scanned text; `message` is set for a rejected token.
struct NodeToken {
  int type = 0;
  int start = 0;
  int length = 0;
  uint32_t flags = 0;  // TOKEN_EMPTY_ELEMENT
  int nameStart = 0;
  int nameLength = 0;
  std::u16string message;
};
constexpr uint32_t TOKEN_EMPTY_ELEMENT = 0x10000;  // a start tag written as "<name/>"
constexpr uint32_t TOKEN_UNTERMINATED = 0x20000;   // rejected: its end is nowhere in the text

// Where the tokenizer stands in a text. An end tag's name range is left here.
struct TokenCursor {
  int nameStart = 0;
  int nameEnd = 0;
  int next = 0;
  const char16_t* text = nullptr;
  int textLength = 0;
  uint32_t docFlags = 0;
};

// A named position (SavePosition).
struct SavedPosition {
  std::u16string name;
  int32_t pos = 0;
  uint32_t flags = 0;  // SAVED_*
};
enum : uint32_t { SAVED_CURRENT = 1, SAVED_CHILD = 2, SAVED_USED = 4 };

class CXmlIndexDoc {
 public:
  explicit CXmlIndexDoc(const char16_t* text = nullptr);
  explicit CXmlIndexDoc(const std::u16string& text);
  CXmlIndexDoc(const CXmlIndexDoc& other);
  CXmlIndexDoc& operator=(const CXmlIndexDoc& other);
  ~CXmlIndexDoc();

  // --- Loading, saving, parsing ---
  // Each rebuilds the index and returns whether the document is well-formed: one root element,
  // nothing flagged ill-formed. GetResult() holds the first problem in words.
  bool SetText(const char16_t* text);
  bool SetText(const std::u16string& text);
  // A UTF-8 file without byte-order mark. False, with the system's error text in the result and
  // the document unchanged, when the file cannot be read.
  bool LoadFile(const std::u16string& path);
  bool SaveFile(const std::u16string& path);
  bool IsWellFormed() const;

  const std::u16string& GetText() const { return text; }
  const std::u16string& GetResult() const { return result; }
  uint32_t GetDocFlags() const { return docFlags; }
  // Takes effect for the next parse and search.
  void SetDocFlags(uint32_t flags) { docFlags = flags; }

  // The record at a position, or null when none lives there (freed, or never used).
  const ElementRecord* GetRecord(int pos) const;
  // One past the highest position handed out.
  int GetRecordCount() const { return nextFree; }

  // --- Navigation ---
  int GetParentPos() const { return parentPos; }
  int GetCurrentPos() const { return currentPos; }
  int GetChildPos() const { return childPos; }
  int GetNodeType() const { return nodeType; }
  int GetNodeOffset() const { return nodeOffset; }
  int GetNodeLength() const { return nodeLength; }

  // Moves to the next sibling element (of that name, when one is given).
  bool FindElement(const char16_t* name = nullptr);
  // Moves the child to the next child element of the current one (of that name).
  bool FindChildElement(const char16_t* name = nullptr);
  bool EnterElement();
  bool LeaveElement();
  void ResetPosition();
  // Steps to the next node under the parent: its type, or 0 at the parent's end.
  int NextNode();
  std::u16string GetNodeName() const;
  std::u16string GetTagName(int pos) const;
  std::u16string GetAttributeName(int index) const;
  std::u16string GetAttribute(int pos, const char16_t* name) const;
  std::u16string GetAttribute(const char16_t* name) const { return GetAttribute(currentPos, name); }
  bool SetAttribute(int pos, const char16_t* name, const char16_t* value);
  bool SetAttribute(int pos, const char16_t* name, int value);
  std::u16string GetData(int pos) const;
  bool SetData(int pos, const char16_t* value);
  bool SetData(int pos, int value);
  std::u16string GetElementContent(int pos) const;
  bool SetElementContent(const char16_t* markup);
  std::u16string GetElementMarkup(int pos) const;
  std::u16string GetElementPath(int pos) const;

  // --- Editing ---
  // data null: an empty element "<name/>".
  bool AddElement(const char16_t* name, const char16_t* data = nullptr, uint32_t flags = 0);
  bool AddElement(const char16_t* name, int data, uint32_t flags = 0);
  // True when the markup held exactly one element and parsed cleanly. Markup that does not
  // parse cleanly is refused: the index could not describe the text it would make.
  bool AddMarkup(const char16_t* markup, uint32_t flags = 0);
  bool AddNode(int type, const char16_t* text, uint32_t flags = 0);
  bool RemoveElement();
  bool RemoveChildElement();
  bool RemoveNode();
  bool SavePosition(const char16_t* name);
  bool RestorePosition(const char16_t* name);

  // --- Escaping and encodings ---
  static std::u16string EscapeText(std::u16string_view text, uint32_t flags);
  // length -1: up to the terminating 0.
  static std::u16string UnescapeText(const char16_t* text, int length = -1);
  static std::u16string MakeCData(std::u16string_view text);
  // False when the text would break the markup of a node of that type.
  static bool MakeNodeText(int type, std::u16string_view text, std::u16string& out);
  // With a buffer: the bytes written (a terminating 0 follows when room is left); without one:
  // the bytes needed.
  static int Utf16ToUtf8(char* out, std::u16string_view text, int outSize);
  // With a buffer: the bytes consumed; without one: the UTF-16 units needed. Stops at a 0 byte
  // (stored, with a buffer).
  static int Utf8ToUtf16(char16_t* out, int outUnits, const char* bytes, int byteCount);
  // The code point, or -1 for an invalid, overlong or surrogate sequence (the cursor then stands
  // after what belonged to it).
  static int DecodeUtf8Char(const unsigned char*& cursor, const unsigned char* end);
  static int EncodeUtf8Char(int codePoint, char* buf, int index);
  static int DecodeUtf16Char(const char16_t*& cursor, const char16_t* end);
  static int EncodeUtf16Char(int codePoint, char16_t* buf, int index);
  static std::u16string GetDeclaredEncoding(const std::u16string& text);
  static std::u16string ErrnoText();

 private:
  struct Placement;

  // parsing (xml_index_parse.cpp)
  bool Parse();
  int ParseElements(int startRecord, TokenCursor& cursor);
  static int ParseToken(TokenCursor& cursor, NodeToken& token);
  bool GrowElements(int wanted);
  int NewRecord();
  void FreePages();
  ElementRecord& Rec(int pos) { return pages[pos >> 16][pos & 0xFFFF]; }
  const ElementRecord& Rec(int pos) const { return pages[pos >> 16][pos & 0xFFFF]; }
  bool IsLive(int pos) const;
  TokenCursor CursorAt(int offset) const;
  void SetProblem(int startRecord, const std::u16string& message);

  // navigation (xml_index_navigate.cpp)
  int FindSibling(int parent, int after, const char16_t* name) const;
  bool HasPi(int pos) const;
  bool FindAttribute(int pos, const char16_t* name, int index, int& valueStart, int& valueLength,
                     int& nameStart, int& nameLength, bool& quoted, bool& hasValue) const;
  bool TagRange(int pos, int& from, int& to) const;
  bool IsEmptyElement(int pos) const;
  int ContentStart(int pos) const;
  int ContentEnd(int pos) const;

  // editing (xml_index_edit.cpp)
  bool InsertText(int parent, int ref, bool onNode, uint32_t flags, std::u16string text, Placement& out);
  bool ReplaceText(int offset, int removeLength, std::u16string_view with, bool ofNode = false);
  bool EndTagWouldMatch(int parent, std::u16string_view name) const;
  bool FollowsCompleteToken(int parent, int after, int place) const;
  bool CanEdit(int offset) const { return unterminatedOffset < 0 || offset <= unterminatedOffset; }
  void FindUnterminated(int from);
  void ShiftOffsets(int pos, int delta, bool skipChildren);
  void ShiftDescendants(int pos, int delta);
  void AdjustAfterNodeChange(int parent, int pos, int delta);
  void LinkElement(int parent, int after, int element);
  int UnlinkElement(int pos);
  void FreeSubtree(int pos);
  void PurgeSavedPositions();
  bool RemoveElementAt(int pos, bool withBlanks, int& before);
  void RecheckContent(int pos);
  int ParseScratch(const std::u16string& markup, int level, int& scratch);
  void DropScratch(int scratch);
  void SetCurrentElement(int parent, int current, int child);
  void ClearNode();

  std::u16string text;
  std::u16string result;
  int32_t parentPos = 0;
  int32_t currentPos = 0;
  int32_t childPos = 0;
  int32_t nextFree = 0;
  int32_t freedList = 0;
  int32_t nodeType = 0;
  int32_t nodeOffset = 0;
  int32_t nodeLength = 0;
  uint32_t docFlags = 0;
  // Offset of the first token that looked for its end up to the end of the text and found none,
  // or -1. Text after it is not edited: whatever came there could end that token.
  int32_t unterminatedOffset = -1;
  // 7 buckets by the sum of a name's units; null until the first save.
  std::unique_ptr<std::array<std::vector<SavedPosition>, 7>> savedPositions;
  // Every page holds kElementPageRecords records but the last, which holds what `capacity` needs.
  std::vector<std::unique_ptr<ElementRecord[]>> pages;
  int32_t capacity = 0;
};
