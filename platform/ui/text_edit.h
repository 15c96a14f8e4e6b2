// The editing state of a text box, apart from any window: text, caret, selection, the input
// method's composition, limits, password masking, and what each editing key does. The edit
// controls drive it; tests drive it without a display. Positions count UTF-16 units; a caret
// never stands inside a surrogate pair.
#pragma once
#include <string>
#include <utility>

namespace ui {

// Where cut and copied text goes and pasted text comes from (the desktop clipboard, or a stand-in).
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  virtual bool Get(std::u16string* text) = 0;
  virtual bool Set(const std::u16string& text) = 0;
};

class TextEditState {
 public:
  enum class KeyResult { Ignored, Moved, Changed };

  explicit TextEditState(bool multiline = false) : m_multiline(multiline) {}

  void SetMaxChars(int units) { m_max = units > 0 ? units : 0; }  // 0: no limit
  int MaxChars() const { return m_max; }
  void SetPassword(bool on) { m_password = on; }
  bool IsPassword() const { return m_password; }
  void SetReadOnly(bool on) { m_readOnly = on; }
  bool IsReadOnly() const { return m_readOnly; }

  const std::u16string& Text() const { return m_text; }
  // Replaces the text (cut to the limit); the caret goes to its end.
  void SetText(const std::u16string& text);
  int Caret() const { return m_caret; }
  int Anchor() const { return m_anchor; }
  bool HasSelection() const { return m_caret != m_anchor; }
  // [start, end) of the selection.
  std::pair<int, int> Selection() const;
  std::u16string SelectedText() const;
  void SetCaret(int pos, bool extend);
  void SelectAll();

  // Typed or pasted text replaces the selection; line breaks of a single line become nothing;
  // what passes the limit is dropped. True when the text changed.
  bool Insert(const std::u16string& text);
  bool Backspace(bool word);
  bool Delete(bool word);
  void Left(bool extend, bool word);
  void Right(bool extend, bool word);
  void Home(bool extend);
  void End(bool extend);
  // Password text is never copied or cut.
  bool Copy(TextClipboard& cb) const;
  bool Cut(TextClipboard& cb);
  bool Paste(TextClipboard& cb);

  // The key of a key-down with its modifiers: arrows, Home, End, Backspace, Delete, Ctrl+A,
  // Ctrl+C, Ctrl+X, Ctrl+V, Shift+Delete (cut), Shift+Insert (paste), Ctrl+Insert (copy).
  KeyResult OnKey(int vk, bool shift, bool ctrl, TextClipboard& cb);

  // The input method's text that is being composed at the caret (not part of the text yet).
  void SetComposition(const std::u16string& text, int cursor);
  const std::u16string& Composition() const { return m_composition; }
  // What the box shows: the text (masked in password mode) with the composition at the caret,
  // and where the caret is in it.
  std::u16string Display(char16_t mask) const;
  int DisplayCaret() const;

 private:
  int Prev(int pos) const;
  int Next(int pos) const;
  int WordLeft(int pos) const;
  int WordRight(int pos) const;
  bool Erase(int from, int to);

  std::u16string m_text, m_composition;
  int m_caret = 0, m_anchor = 0, m_compositionCursor = 0, m_max = 0;
  bool m_multiline, m_password = false, m_readOnly = false;
};

}  // namespace ui
