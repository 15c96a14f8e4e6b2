/*
 * Implements the single-line edit box and the multi-line rich edit on top of ui::TextEditState,
 * which keeps the text, caret, selection, composition and masking. DoEvent turns mouse, key,
 * character and composition events into calls on that state, and every result goes through
 * Changed, which copies the text to m_sText and sends "textchanged", or through CaretMoved, which
 * scrolls to the caret, restarts the blink, moves the text-input rectangle and repaints. Painting
 * and hit testing work on the shown text, masked and with the composition inserted at the caret,
 * and ShownIndex and EditedIndex convert positions both ways. CEditUI caches prefix widths per
 * shown text and font; CRichEditUI wraps the shown text into lines in Relayout and scrolls them
 * with its own scroll bar.
 */
#include <algorithm>
#include <cstdlib>

#include "platform/text/codepage.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/paint_manager.h"

namespace {

// Only "true" and "1" count; "TRUE" or an empty value is false.
bool IsTrue(const CDuiString& v) { return v == u"true" || v == u"1"; }
// Text that is not a number gives 0.
int ToInt(const CDuiString& v) { return std::atoi(codepage::Utf16ToUtf8(v.str()).c_str()); }
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The id the caret timer is set and killed with, and the time between two toggles of the caret.
constexpr UINT kCaretTimer = 0x7EC0;
constexpr UINT kCaretBlinkMs = 530;

// Hands the edit state's clipboard requests to the desktop clipboard.
class DesktopClipboard : public ui::TextClipboard {
 public:
  bool Get(std::u16string* text) override { return ui::GetClipboardText(text); }
  bool Set(const std::u16string& text) override { return ui::SetClipboardText(text); }
};

// Index in the shown text of a position in the edited text (masking and composition counted).
int ShownIndex(const ui::TextEditState& e, int pos) {
  // In password mode each character shows as one mask unit, so only units that are not the second
  // half of a pair count: for "a", a surrogate pair and "b", position 3 shows at 2. Positions
  // after the caret then move right by the composition: caret 2, composition 3 long, position 4
  // shows at 7.
  int shown = pos;
  if (e.IsPassword()) {
    shown = 0;
    for (int i = 0; i < pos; ++i)
      if (!LowSurrogate(e.Text()[i])) ++shown;
  }
  if (!e.Composition().empty() && pos > e.Caret()) shown += static_cast<int>(e.Composition().size());
  return shown;
}

// Position in the edited text of an index of the shown text (the composition counts as none).
int EditedIndex(const ui::TextEditState& e, int shown) {
  // Shown indices inside the composition fall onto the caret: with the caret shown at 2 and a
  // composition 3 long, shown 4 gives 2 and shown 6 gives 3.
  int caretShown = ShownIndex(e, e.Caret());
  int comp = static_cast<int>(e.Composition().size());
  if (comp && shown > caretShown) shown = std::max(caretShown, shown - comp);
  if (!e.IsPassword()) return shown;
  int units = 0;
  const std::u16string& t = e.Text();
  // Each shown unit is one character, a surrogate pair taking two units: over "a", a pair and "b",
  // shown 2 gives units 1, then 3.
  for (int chars = 0; units < static_cast<int>(t.size()) && chars < shown; ++chars) {
    ++units;
    if (units < static_cast<int>(t.size()) && LowSurrogate(t[units])) ++units;
  }
  return units;
}

}  // namespace

// Defaults of a fresh box; skin attributes applied later override them.
CEditUI::CEditUI() {
  m_uTextStyle = ui::DT_SINGLELINE | ui::DT_VCENTER;
  m_rcTextPadding = RECT{4, 2, 4, 2};
  m_cursor = ui::Cursor::IBeam;
  m_edit.SetMaxChars(255);
}

CEditUI::~CEditUI() {
  // Text input is started only for the focused box, so it is stopped only then.
  if (m_pManager && m_bFocused) ui::StopTextInput(m_pManager->GetPaintWindow());
}

void CEditUI::SetText(const CDuiString& text) {
  // m_sText is taken back from the state so both hold the same text; no "textchanged" is sent.
  m_edit.SetText(text.str());
  m_sText = CDuiString(m_edit.Text());
  m_scrollX = 0;
  ScrollToCaret();
  Invalidate();
}

void CEditUI::SetPasswordMode(bool password) {
  m_edit.SetPassword(password);
  Invalidate();
}

void CEditUI::SetMaxChar(int n) {
  m_edit.SetMaxChars(n);
  // A limit below the current length sends the text again through the state's SetText under the
  // new limit; zero or a negative limit skips this.
  if (n > 0 && static_cast<int>(m_edit.Text().size()) > n) SetText(CDuiString(m_edit.Text()));
}

void CEditUI::SetSel(int start, int end) {
  int n = static_cast<int>(m_edit.Text().size());
  // A negative end or one past the text means its end and the start is clamped into it; the first
  // caret call anchors, the second extends, so SetSel(0, -1) selects everything.
  if (end < 0 || end > n) end = n;
  m_edit.SetCaret(std::clamp(start, 0, n), false);
  m_edit.SetCaret(end, true);
  CaretMoved();
}

void CEditUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"password") SetPasswordMode(IsTrue(value));
  else if (name == u"passwordchar") SetPasswordChar(value.IsEmpty() ? u'*' : value.GetAt(0));
  else if (name == u"maxchar") SetMaxChar(ToInt(value));
  else if (name == u"readonly") SetReadOnly(IsTrue(value));
  else if (name == u"focusbordercolor") m_dwFocusBorderColor = ui::ParseColor(value);
  else if (name == u"selectbkcolor") m_dwSelectBkColor = ui::ParseColor(value);
  else if (name == u"text") SetText(value);
  else CLabelUI::SetAttribute(name, value);
}

void CEditUI::PaintBorder(ui::Canvas& c) {
  // When focused with a focus colour, the border is drawn at least one pixel wide even with a zero
  // border size.
  if (m_bFocused && m_dwFocusBorderColor) c.DrawBorder(m_rcItem, std::max(1, m_nBorderSize), m_dwFocusBorderColor);
  else CLabelUI::PaintBorder(c);
}

RECT CEditUI::TextRect() const {
  return RECT{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
              m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
}

ui::FontSpec CEditUI::Font() const { return m_pManager ? m_pManager->GetFont(m_iFont) : ui::FontSpec{}; }

// The widths cached for the shown text stay valid only while text and font are unchanged, so
// either change clears them; the reference returned is to the cache itself.
const std::u16string& CEditUI::Shown() const {
  std::u16string shown = m_edit.Display(m_cPassword);
  ui::FontSpec font = Font();
  ShownMetrics& m = m_shown;
  if (shown != m.text || font.size != m.font.size || font.bold != m.font.bold || font.underline != m.font.underline) {
    m.text = std::move(shown);
    m.font = font;
    m.widthAt.clear();
    m.unitsWithin.clear();
  }
  return m.text;
}

int CEditUI::ShownX(int index) const {
  const std::u16string& shown = Shown();
  auto it = m_shown.widthAt.find(index);
  if (it == m_shown.widthAt.end())
    it = m_shown.widthAt.emplace(index, ui::PrefixWidth(shown, index, m_shown.font)).first;
  return it->second;
}

int CEditUI::ShownUnitsWithin(long width) const {
  const std::u16string& shown = Shown();
  auto it = m_shown.unitsWithin.find(width);
  if (it == m_shown.unitsWithin.end())
    it = m_shown.unitsWithin.emplace(width, ui::UnitsWithin(shown, static_cast<int>(width), m_shown.font)).first;
  return it->second;
}

void CEditUI::PaintText(ui::Canvas& c) {
  const std::u16string& shown = Shown();
  RECT tr = TextRect();
  if (RectWidth(tr) <= 0 || RectHeight(tr) <= 0) return;
  ui::FontSpec font = Font();
  int lineH = ui::LineHeight(font);
  // The line is centred vertically: a 24-pixel text rect with a 16-pixel line starts 4 pixels
  // down. x0 is where the start of the shown text lies, left of the rect by the scroll.
  long top = tr.top + (RectHeight(tr) - lineH) / 2, x0 = tr.left - m_scrollX;
  c.PushClip(tr);
  // What is in view: from the character at the left edge on.
  int first = m_scrollX > 0 ? ShownUnitsWithin(m_scrollX) : 0;
  CDuiString inView(shown.substr(static_cast<size_t>(first)));
  RECT line{x0 + ShownX(first), top, tr.right, top + lineH};
  c.DrawText(inView, line, font, CurrentTextColor(), ui::DT_SINGLELINE);
  // The selection is filled and the same text is drawn again in white, clipped to it, so
  // characters keep their places.
  if (m_bFocused && m_edit.HasSelection()) {
    auto [a, b] = m_edit.Selection();
    int sa = ShownIndex(m_edit, a), sb = ShownIndex(m_edit, b);
    RECT sel{x0 + ShownX(sa), top, x0 + ShownX(sb), top + lineH};
    c.FillRect(sel, m_dwSelectBkColor);
    c.PushClip(sel);
    c.DrawText(inView, line, font, 0xFFFFFFFF, ui::DT_SINGLELINE);
    c.PopClip();
  }
  // The composition is underlined by a one-pixel line two pixels above the line's bottom.
  if (!m_edit.Composition().empty()) {
    int from = ShownIndex(m_edit, m_edit.Caret()), to = from + static_cast<int>(m_edit.Composition().size());
    c.FillRect(RECT{x0 + ShownX(from), top + lineH - 2, x0 + ShownX(to), top + lineH - 1}, CurrentTextColor());
  }
  if (m_bFocused && m_bCaretOn && !IsReadOnly()) {
    long cx = x0 + ShownX(m_edit.DisplayCaret());
    c.FillRect(RECT{cx, top, cx + 1, top + lineH}, 0xFF000000);
  }
  c.PopClip();
}

int CEditUI::HitTest(POINT pt) const {
  const std::u16string& shown = Shown();
  // x is measured from the start of the shown text, scroll included; the nearest boundary is then
  // turned back into an edited position.
  long x = pt.x - TextRect().left + m_scrollX;
  return EditedIndex(m_edit, ui::NearestBoundary(shown, static_cast<int>(x), m_shown.font));
}

void CEditUI::ScrollToCaret() {
  // A text set before the box is laid out (a window's first texts) shows from its start.
  if (RectWidth(TextRect()) <= 0) {
    m_scrollX = 0;
    return;
  }
  // One pixel is held back so the caret at the right edge stays visible. A caret past either edge
  // scrolls just enough, then the scroll is clamped to [0, total - view]: view 99, total 300,
  // caret 250 from scroll 0 gives 151.
  long view = std::max(1L, RectWidth(TextRect()) - 1), caret = ShownX(m_edit.DisplayCaret());
  long total = ShownX(static_cast<int>(Shown().size()));
  if (caret - m_scrollX > view) m_scrollX = caret - view;
  if (caret < m_scrollX) m_scrollX = caret;
  m_scrollX = std::max(0L, std::min(m_scrollX, total - view));  // no empty room after the end
}

RECT CEditUI::CaretRect() const {
  RECT tr = TextRect();
  int lineH = ui::LineHeight(Font());
  long top = tr.top + (RectHeight(tr) - lineH) / 2, x = tr.left - m_scrollX + ShownX(m_edit.DisplayCaret());
  return RECT{x, top, x + 1, top + lineH};
}

void CEditUI::CaretMoved() {
  ScrollToCaret();
  m_bCaretOn = true;
  if (m_pManager && m_bFocused) {
    m_pManager->SetTimer(this, kCaretTimer, kCaretBlinkMs);  // the caret stays on while it moves
    // The caret rectangle is given to the window's text input.
    ui::StartTextInput(m_pManager->GetPaintWindow(), CaretRect());
  }
  Invalidate();
}

void CEditUI::Changed() {
  // m_sText is updated before the notify so a handler reading GetText sees the new text.
  m_sText = CDuiString(m_edit.Text());
  CaretMoved();
  if (m_pManager) m_pManager->SendNotify(this, u"textchanged");
}

void CEditUI::DoEvent(TEventUI& event) {
  DesktopClipboard cb;
  bool shift = (event.wKeyState & MK_SHIFT) != 0, ctrl = (event.wKeyState & MK_CONTROL) != 0;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      CLabelUI::DoEvent(event);
      // CaretMoved starts the blink timer and text input only when m_bFocused is set, so it runs
      // after the base handling.
      CaretMoved();
      return;
    case UIEVENT_KILLFOCUS:
      CLabelUI::DoEvent(event);
      if (m_pManager) {
        m_pManager->KillTimer(this, kCaretTimer);
        ui::StopTextInput(m_pManager->GetPaintWindow());
      }
      // A focus loss drops the composition, hides the caret and ends a mouse selection.
      m_edit.SetComposition(u"", 0);
      m_bCaretOn = m_bSelecting = false;
      Invalidate();
      return;
    case UIEVENT_TIMER:
      // Only the caret timer toggles the caret; any other timer goes to the base class.
      if (event.wParam == kCaretTimer) {
        m_bCaretOn = !m_bCaretOn;
        Invalidate();
        return;
      }
      CLabelUI::DoEvent(event);
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) return;
      SetFocus();
      // A double click selects all; a single click places the caret, extends with Shift, and
      // starts a drag selection that mouse moves follow until the button is released.
      if (event.Type == UIEVENT_DBLCLICK) {
        m_edit.SelectAll();
      } else {
        m_edit.SetCaret(HitTest(event.ptMouse), shift);
        m_bSelecting = true;
      }
      CaretMoved();
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_bSelecting) {
        m_edit.SetCaret(HitTest(event.ptMouse), true);
        CaretMoved();
      }
      return;
    case UIEVENT_BUTTONUP:
      m_bSelecting = false;
      return;
    case UIEVENT_KEYDOWN: {
      if (!IsEnabled()) return;
      // Enter inserts a newline only in a multi-line box that wants it; otherwise it sends
      // "return".
      if (event.chKey == VK_RETURN) {
        if (m_bMultiline && WantsKey(VK_RETURN)) {
          if (m_edit.Insert(u"\n")) Changed();
        } else if (m_pManager) {
          m_pManager->SendNotify(this, u"return");
        }
        return;
      }
      // Other keys go to the state, which may use the clipboard; a change notifies, a move only
      // scrolls and repaints.
      auto r = m_edit.OnKey(static_cast<int>(event.chKey), shift, ctrl, cb);
      if (r == ui::TextEditState::KeyResult::Changed) Changed();
      else if (r == ui::TextEditState::KeyResult::Moved) CaretMoved();
      return;
    }
    case UIEVENT_CHAR: {
      char16_t ch = event.chKey;
      bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
      // Control characters, DEL and Ctrl combinations without Alt insert nothing.
      if (!IsEnabled() || ch < 0x20 || ch == 0x7F || (ctrl && !alt)) return;
      // A character beyond the basic plane comes as two units: it goes in whole.
      if (ch >= 0xD800 && ch <= 0xDBFF) {
        m_highSurrogate = ch;
        return;
      }
      std::u16string typed(1, ch);
      // A low surrogate after a stored high one goes in as a pair; a lone low goes in alone, and
      // any character clears the stored high one.
      if (LowSurrogate(ch) && m_highSurrogate) typed.insert(typed.begin(), m_highSurrogate);
      m_highSurrogate = 0;
      if (m_edit.Insert(typed)) Changed();
      return;
    }
    case UIEVENT_IME_COMPOSITION: {
      ui::ImeComposition comp;
      // A read-only box takes no composition.
      if (m_pManager && ui::GetImeComposition(m_pManager->GetPaintWindow(), &comp) && !IsReadOnly()) {
        m_edit.SetComposition(comp.text, comp.cursor);
        CaretMoved();
      }
      return;
    }
    default:
      CLabelUI::DoEvent(event);
  }
}

// ---------------------------------------------------------------------------------------------
CRichEditUI::CRichEditUI() {
  // The state is rebuilt as multi-line with a 30000-character limit, and text wraps at words.
  m_bMultiline = true;
  m_edit = ui::TextEditState(true);
  m_edit.SetMaxChars(30000);
  m_uTextStyle = ui::DT_WORDBREAK;
  m_pScroll = nullptr;
}

CRichEditUI::~CRichEditUI() { delete m_pScroll; }

void CRichEditUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CEditUI::SetManager(manager, parent);
  // The scroll bar is made once, on the first SetManager, and deleted by the destructor; later
  // calls only pass it the new manager. Its callback stores the position and repaints.
  if (!m_pScroll) {
    m_pScroll = new CScrollBarUI;
    m_pScroll->SetOwner([this](int pos) {
      m_scrollY = pos;
      Invalidate();
    });
  }
  m_pScroll->SetManager(manager, this);
}

void CRichEditUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  // "multiline" false also turns off wantreturn; any other "multiline" value goes on to CEditUI.
  if (name == u"wantreturn") m_bWantReturn = IsTrue(value);
  else if (name == u"multiline" && !IsTrue(value)) m_bWantReturn = false;
  else CEditUI::SetAttribute(name, value);
}

void CRichEditUI::SetPos(RECT rc) {
  CEditUI::SetPos(rc);
  Relayout();
}

void CRichEditUI::Relayout() {
  ui::FontSpec font = Font();
  m_lineHeight = std::max(1, ui::LineHeight(font));
  RECT tr = TextRect();
  long view = RectHeight(tr);
  std::u16string shown = m_edit.Display(m_cPassword);
  // Lines are wrapped at the text width less the scroll bar's width, whether or not the bar shows.
  auto lines = ui::WrapLines(shown, font, static_cast<int>(RectWidth(tr) - CScrollBarUI::kWidth));
  m_lines.clear();
  for (auto [start, len] : lines) m_lines.push_back(Line{start, len});
  long content = static_cast<long>(m_lines.size()) * m_lineHeight;
  if (m_pScroll) {
    // The range is content minus view with the view as page: 10 lines of 16 pixels in a 100-pixel
    // view give range 60 and a visible bar. m_scrollY is read back from the bar after the new
    // range.
    m_pScroll->SetScrollRange(static_cast<int>(std::max(0L, content - view)), static_cast<int>(std::max(1L, view)));
    m_pScroll->SetVisible(content > view);
    m_pScroll->SetPos(RECT{m_rcItem.right - CScrollBarUI::kWidth - 1, m_rcItem.top + 1, m_rcItem.right - 1, m_rcItem.bottom - 1});
    m_scrollY = m_pScroll->GetScrollPos();
  }
}

int CRichEditUI::GetScrollRange() const { return m_pScroll ? m_pScroll->GetScrollRange() : 0; }

void CRichEditUI::SetScrollPos(int pos) {
  if (m_pScroll) m_pScroll->SetScrollPos(pos);
}

CControlUI* CRichEditUI::FindControlAt(POINT pt) {
  if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
  // The visible bar takes the mouse over its own rectangle.
  if (m_pScroll && m_pScroll->IsVisible() && PtInRect(m_pScroll->GetPos(), pt)) return m_pScroll;
  return this;
}

void CRichEditUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  CEditUI::DoPaint(canvas, rcPaint);
  if (m_pScroll && m_pScroll->IsVisible()) m_pScroll->DoPaint(canvas, rcPaint);
}

void CRichEditUI::PaintText(ui::Canvas& c) {
  std::u16string shown = m_edit.Display(m_cPassword);
  RECT tr = TextRect();
  if (m_pScroll && m_pScroll->IsVisible()) tr.right -= CScrollBarUI::kWidth;
  ui::FontSpec font = Font();
  DWORD color = m_dwTextColor ? m_dwTextColor : CurrentTextColor();  // read-only text stays legible
  int selA = -1, selB = -1;
  if (m_edit.HasSelection()) {
    auto [a, b] = m_edit.Selection();
    selA = ShownIndex(m_edit, a);
    selB = ShownIndex(m_edit, b);
  }
  int caret = m_edit.DisplayCaret();
  c.PushClip(tr);
  for (size_t i = 0; i < m_lines.size(); ++i) {
    // Lines wholly above the view are skipped and drawing stops at the first line below it.
    long top = tr.top + static_cast<long>(i) * m_lineHeight - m_scrollY;
    if (top + m_lineHeight < tr.top) continue;
    if (top > tr.bottom) break;
    const Line& l = m_lines[i];
    std::u16string text = shown.substr(static_cast<size_t>(l.start), static_cast<size_t>(l.length));
    // The rectangle runs past the right edge; the clip pushed above still limits drawing to the
    // text rect.
    RECT line{tr.left, top, tr.right + 1000, top + m_lineHeight};
    c.DrawText(CDuiString(text), line, font, color, ui::DT_SINGLELINE);
    // The selection is cut to this line's shown range.
    int from = std::max(selA, l.start), to = std::min(selB, l.start + l.length);
    if (m_bFocused && from < to) {
      long left = tr.left + ui::PrefixWidth(text, from - l.start, font);
      RECT sel{left, top, tr.left + ui::PrefixWidth(text, to - l.start, font), top + m_lineHeight};
      c.FillRect(sel, m_dwSelectBkColor);
      c.PushClip(sel);
      c.DrawText(CDuiString(text), line, font, 0xFFFFFFFF, ui::DT_SINGLELINE);
      c.PopClip();
    }
    bool last = i + 1 == m_lines.size() || m_lines[i + 1].start > caret;
    if (m_bFocused && m_bCaretOn && !IsReadOnly() && IsEnabled() && caret >= l.start && caret <= l.start + l.length && last) {
      long cx = tr.left + ui::PrefixWidth(text, caret - l.start, font);
      c.FillRect(RECT{cx, top, cx + 1, top + m_lineHeight}, 0xFF000000);
    }
  }
  c.PopClip();
}

int CRichEditUI::HitTest(POINT pt) const {
  if (m_lines.empty()) return 0;
  RECT tr = TextRect();
  // Points above or below the lines hit the first or last line; empty text gives 0.
  long row = (pt.y - tr.top + m_scrollY) / std::max(1, m_lineHeight);
  row = std::clamp(row, 0L, static_cast<long>(m_lines.size()) - 1);
  const Line& l = m_lines[static_cast<size_t>(row)];
  std::u16string shown = m_edit.Display(m_cPassword);
  std::u16string text = shown.substr(static_cast<size_t>(l.start), static_cast<size_t>(l.length));
  return EditedIndex(m_edit, l.start + ui::NearestBoundary(text, static_cast<int>(pt.x - tr.left), Font()));
}

RECT CRichEditUI::CaretRect() const {
  RECT tr = TextRect();
  int caret = m_edit.DisplayCaret();
  std::u16string shown = m_edit.Display(m_cPassword);
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const Line& l = m_lines[i];
    // The line is chosen as in painting; with no matching line the caret sits at the text rect's
    // top left.
    if (caret < l.start || caret > l.start + l.length) continue;
    if (i + 1 < m_lines.size() && m_lines[i + 1].start <= caret) continue;
    std::u16string text = shown.substr(static_cast<size_t>(l.start), static_cast<size_t>(l.length));
    long top = tr.top + static_cast<long>(i) * m_lineHeight - m_scrollY;
    long x = tr.left + ui::PrefixWidth(text, caret - l.start, Font());
    return RECT{x, top, x + 1, top + m_lineHeight};
  }
  return RECT{tr.left, tr.top, tr.left + 1, tr.top + m_lineHeight};
}

void CRichEditUI::ScrollToCaret() {
  // The lines are wrapped again first, since the text may have changed; then the scroll moves only
  // as far as needed to show the caret's line.
  Relayout();
  RECT tr = TextRect();
  RECT caret = CaretRect();
  if (caret.bottom > tr.bottom) SetScrollPos(m_scrollY + static_cast<int>(caret.bottom - tr.bottom));
  else if (caret.top < tr.top) SetScrollPos(m_scrollY - static_cast<int>(tr.top - caret.top));
}

void CRichEditUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    // A read-only or disabled text still scrolls.
    int notches = static_cast<int16_t>(event.wParam >> 16) / 120;
    SetScrollPos(m_scrollY - notches * 3 * m_lineHeight);
    return;
  }
  CEditUI::DoEvent(event);
}
