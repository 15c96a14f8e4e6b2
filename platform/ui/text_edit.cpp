/*
 * The editing model behind a text box. Every change to the text goes through Insert, which filters
 * and clips the input, or through Erase, which cuts a range and collapses the selection at its
 * start. Every caret move goes through SetCaret, which clamps the position and pulls it out of a
 * surrogate pair. Prev and Next step one code point; the word moves and word deletes are built on
 * them. OnKey maps keys onto these methods, and the input method's composition stays apart from
 * m_text until Display and DisplayCaret merge it in.
 */
#include "platform/ui/text_edit.h"

#include <algorithm>

#include "platform/ui/input.h"

namespace ui {
namespace {
// UTF-16 high (leading) surrogate range.
bool High(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
// UTF-16 low (trailing) surrogate range.
bool Low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Word separators for the word moves: ASCII blanks plus the ideographic space 0x3000.
bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x3000; }
}  // namespace

void TextEditState::SetText(const std::u16string& text) {
  m_text.clear();
  m_caret = m_anchor = 0;
  m_composition.clear();
  // Insert refuses all input while read-only, so the flag is lifted for this call and restored
  // after; the limit and the control-character filter still apply.
  bool ro = m_readOnly;
  m_readOnly = false;
  // Single-line boxes keep line breaks that their owner sets; only typing filters them.
  bool multi = m_multiline;
  m_multiline = true;
  Insert(text);
  m_multiline = multi;
  m_readOnly = ro;
}

// Ordered so a selection made leftwards (caret 2, anchor 7) still reads {2, 7}.
std::pair<int, int> TextEditState::Selection() const { return {std::min(m_caret, m_anchor), std::max(m_caret, m_anchor)}; }

std::u16string TextEditState::SelectedText() const {
  auto [a, b] = Selection();
  return m_text.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

void TextEditState::SetCaret(int pos, bool extend) {
  // After clamping, a position between a high and a low surrogate moves back onto the high one:
  // for "a" followed by a pair, position 2 becomes 1.
  pos = std::clamp(pos, 0, static_cast<int>(m_text.size()));
  if (pos > 0 && pos < static_cast<int>(m_text.size()) && Low(m_text[pos]) && High(m_text[pos - 1])) --pos;
  m_caret = pos;
  if (!extend) m_anchor = pos;
}

void TextEditState::SelectAll() {
  m_anchor = 0;
  m_caret = static_cast<int>(m_text.size());
}

// One unit back, then one more if that lands between a pair: in "x" plus a pair, Prev(3) reaches
// 2, where text[2] is low and text[1] high, so it returns 1.
int TextEditState::Prev(int pos) const {
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && Low(m_text[pos]) && High(m_text[pos - 1])) --pos;
  return pos;
}

// Mirror of Prev: Next(1) reaches 2 and then skips to 3 across the pair.
int TextEditState::Next(int pos) const {
  int n = static_cast<int>(m_text.size());
  if (pos >= n) return n;
  ++pos;
  if (pos < n && Low(m_text[pos]) && High(m_text[pos - 1])) ++pos;
  return pos;
}

// Skips the blanks left of pos, then the word before them: in "ab  cd", 6 gives 4, and 4 gives 0.
int TextEditState::WordLeft(int pos) const {
  while (pos > 0 && Space(m_text[pos - 1])) pos = Prev(pos);
  while (pos > 0 && !Space(m_text[pos - 1])) pos = Prev(pos);
  return pos;
}

// Skips the rest of the current word, then the blanks after it, landing on the next word's start:
// in "ab  cd", 0 gives 4.
int TextEditState::WordRight(int pos) const {
  int n = static_cast<int>(m_text.size());
  while (pos < n && !Space(m_text[pos])) pos = Next(pos);
  while (pos < n && Space(m_text[pos])) pos = Next(pos);
  return pos;
}

bool TextEditState::Erase(int from, int to) {
  // An empty range leaves caret and anchor untouched and reports no change, which Backspace and
  // Delete pass on.
  if (from >= to) return false;
  m_text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  m_caret = m_anchor = from;
  return true;
}

bool TextEditState::Insert(const std::u16string& in) {
  if (m_readOnly) return false;
  std::u16string text;
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c == u'\r') {
      // A lone \r becomes \n; a \r right before \n is dropped, so \r\n yields one \n; a single
      // line drops both.
      if (m_multiline && !(i + 1 < in.size() && in[i + 1] == u'\n')) text += u'\n';
      continue;
    }
    if (c == u'\n' && !m_multiline) continue;
    // Other C0 control characters are dropped; tab is kept.
    if (c < 0x20 && c != u'\n' && c != u'\t') continue;
    text += c;
  }
  if (text.empty()) return false;  // nothing typed: the selection stays
  auto [a, b] = Selection();
  // The selection goes even if the limit then leaves no room, and changed records that.
  bool changed = Erase(a, b);
  if (m_max > 0) {
    // Room is counted after the erase, so selected units count as free: with limit 10, text 8 and
    // 3 selected, room is 5; the max(0, …) holds when the text already exceeds a newly lowered
    // limit.
    size_t room = static_cast<size_t>(std::max(0, m_max - static_cast<int>(m_text.size())));
    if (text.size() > room) {
      text.resize(room);
      if (!text.empty() && High(text.back())) text.pop_back();  // never half a pair
    }
  }
  // Nothing fits: the result only reports whether the erase happened.
  if (text.empty()) return changed;
  m_text.insert(static_cast<size_t>(m_caret), text);
  m_caret = m_anchor = m_caret + static_cast<int>(text.size());
  return true;
}

bool TextEditState::Backspace(bool word) {
  if (m_readOnly) return false;
  if (HasSelection()) {
    auto [a, b] = Selection();
    return Erase(a, b);
  }
  // At position 0 Prev gives 0, so the empty range reports no change.
  return Erase(word ? WordLeft(m_caret) : Prev(m_caret), m_caret);
}

bool TextEditState::Delete(bool word) {
  if (m_readOnly) return false;
  if (HasSelection()) {
    auto [a, b] = Selection();
    return Erase(a, b);
  }
  return Erase(m_caret, word ? WordRight(m_caret) : Next(m_caret));
}

void TextEditState::Left(bool extend, bool word) {
  // Without Shift, a selection collapses to its left end instead of the caret moving.
  if (HasSelection() && !extend) {
    SetCaret(Selection().first, false);
    return;
  }
  SetCaret(word ? WordLeft(m_caret) : Prev(m_caret), extend);
}

void TextEditState::Right(bool extend, bool word) {
  if (HasSelection() && !extend) {
    SetCaret(Selection().second, false);
    return;
  }
  SetCaret(word ? WordRight(m_caret) : Next(m_caret), extend);
}

void TextEditState::Home(bool extend) {
  int pos = m_caret;
  // In a multiline box the caret goes to just after the previous line break; a single line has one
  // line.
  if (m_multiline)
    while (pos > 0 && m_text[pos - 1] != u'\n') --pos;
  else
    pos = 0;
  SetCaret(pos, extend);
}

void TextEditState::End(bool extend) {
  int n = static_cast<int>(m_text.size()), pos = m_caret;
  if (m_multiline)
    while (pos < n && m_text[pos] != u'\n') ++pos;
  else
    pos = n;
  SetCaret(pos, extend);
}

bool TextEditState::Copy(TextClipboard& cb) const {
  // False on an empty selection; otherwise the clipboard's own result.
  if (m_password || !HasSelection()) return false;
  return cb.Set(SelectedText());
}

bool TextEditState::Cut(TextClipboard& cb) {
  // The erase only follows a successful copy, so a failing clipboard leaves the text intact.
  if (m_readOnly || !Copy(cb)) return false;
  auto [a, b] = Selection();
  return Erase(a, b);
}

bool TextEditState::Paste(TextClipboard& cb) {
  std::u16string text;
  if (m_readOnly || !cb.Get(&text)) return false;
  return Insert(text);
}

TextEditState::KeyResult TextEditState::OnKey(int vk, bool shift, bool ctrl, TextClipboard& cb) {
  // Moved means handled without a text change, which includes copies and moves that went nowhere.
  auto changed = [](bool c) { return c ? KeyResult::Changed : KeyResult::Moved; };
  switch (vk) {
    case VK_LEFT: Left(shift, ctrl); return KeyResult::Moved;
    case VK_RIGHT: Right(shift, ctrl); return KeyResult::Moved;
    case VK_HOME: Home(shift); return KeyResult::Moved;
    case VK_END: End(shift); return KeyResult::Moved;
    case VK_BACK: return changed(Backspace(ctrl));
    case VK_DELETE:
      // Ctrl+Shift+Delete is not a cut and falls through to the word delete.
      if (shift && !ctrl) return changed(Cut(cb));
      return changed(Delete(ctrl));
    case VK_INSERT:
      if (shift && !ctrl) return changed(Paste(cb));
      if (ctrl && !shift) Copy(cb);
      // Insert alone and Ctrl+Insert are both reported as handled.
      return KeyResult::Moved;
    default: break;
  }
  // Letter shortcuts need Ctrl without Shift; vk is compared with uppercase ASCII.
  if (!ctrl || shift) return KeyResult::Ignored;
  switch (vk) {
    case 'A': SelectAll(); return KeyResult::Moved;
    case 'C': Copy(cb); return KeyResult::Moved;
    case 'X': return changed(Cut(cb));
    case 'V': return changed(Paste(cb));
    default: return KeyResult::Ignored;
  }
}

void TextEditState::SetComposition(const std::u16string& text, int cursor) {
  m_composition = text;
  // The cursor is clamped into the composition, so it stays at most its length.
  m_compositionCursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
}

std::u16string TextEditState::Display(char16_t mask) const {
  std::u16string shown;
  if (m_password) {
    // One mask per code point: low surrogates are skipped, so a pair shows as a single mask.
    for (size_t i = 0; i < m_text.size(); ++i)
      if (!Low(m_text[i])) shown += mask;
  } else {
    shown = m_text;
  }
  // Insertion point is the caret's place in the shown text: caret 3 with composition "abc" and
  // cursor 2 gives DisplayCaret 5, so it is inserted at 3.
  return shown.insert(static_cast<size_t>(DisplayCaret() - m_compositionCursor), m_composition);
}

int TextEditState::DisplayCaret() const {
  int caret = m_caret;
  if (m_password) {
    // In password mode the caret counts masks, i.e. code points before it.
    caret = 0;
    for (int i = 0; i < m_caret; ++i)
      if (!Low(m_text[i])) ++caret;
  }
  // The composition cursor only counts while there is a composition.
  return caret + (m_composition.empty() ? 0 : m_compositionCursor);
}

}  // namespace ui
