// The text boxes of the skins. Threads: UI thread only, like every control.
//
// CEditUI: one line of text input with a caret, selection by Shift+keys and by the mouse, word
// moves with Ctrl, Delete, Backspace, Ctrl+A/C/X/V with the desktop clipboard, horizontal
// scrolling past its right edge, input-method composition shown at the caret, a password mode
// and a length limit ("maxchar"). Notifications: "textchanged" on every change, "return" on Enter.
// CRichEditUI: several lines that wrap at the box's width, with a vertical scroll bar and the
// wheel; read-only or disabled it is a scrollable text display (its text stays selectable and
// copyable unless disabled).
#pragma once
#include <map>

#include "platform/ui/text_edit.h"

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  ~CEditUI() override;
  CDuiString GetClass() const override { return u"EditUI"; }
  bool IsInteractive() const override { return true; }
  bool IsTabStop() const override { return IsVisible() && IsEnabled(); }
  bool WantsKey(int vk) const override { return vk == VK_RETURN; }
  CDuiString GetText() const override { return CDuiString(m_edit.Text()); }
  void SetText(const CDuiString& text) override;
  void SetPasswordMode(bool password);
  bool IsPasswordMode() const { return m_edit.IsPassword(); }
  void SetPasswordChar(char16_t c) { m_cPassword = c; Invalidate(); }
  void SetMaxChar(int n);
  int GetMaxChar() const { return m_edit.MaxChars(); }
  void SetReadOnly(bool ro) { m_edit.SetReadOnly(ro); }
  bool IsReadOnly() const { return m_edit.IsReadOnly(); }
  // Selection in UTF-16 units; SetSel(0, -1) selects everything.
  void SetSel(int start, int end);
  std::pair<int, int> GetSel() const { return m_edit.Selection(); }
  const ui::TextEditState& EditState() const { return m_edit; }
  // How far the text is scrolled left to keep the caret in view, in pixels.
  long GetTextScroll() const { return m_scrollX; }
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void DoEvent(TEventUI& event) override;

 protected:
  void PaintText(ui::Canvas& c) override;
  void PaintBorder(ui::Canvas& c) override;
  RECT TextRect() const;
  ui::FontSpec Font() const;
  // The caret position (in the display text) nearest to a point of the box.
  virtual int HitTest(POINT pt) const;
  virtual void ScrollToCaret();
  virtual RECT CaretRect() const;  // in window coordinates
  void Changed();
  void CaretMoved();
  // The text the box shows (masked, with the composition), and where its boundaries stand: each
  // measured once while the text and the font stay.
  const std::u16string& Shown() const;
  int ShownX(int index) const;
  int ShownUnitsWithin(long width) const;
  struct ShownMetrics {
    std::u16string text;
    ui::FontSpec font;
    std::map<int, int> widthAt;
    std::map<long, int> unitsWithin;
  };
  mutable ShownMetrics m_shown;
  char16_t m_highSurrogate = 0;  // typed, waiting for the rest of its character
  bool m_bMultiline = false;
  ui::TextEditState m_edit;
  char16_t m_cPassword = u'*';
  DWORD m_dwFocusBorderColor = 0, m_dwSelectBkColor = 0xFF3399FF;
  long m_scrollX = 0;
  bool m_bCaretOn = false, m_bSelecting = false;
};

class CRichEditUI : public CEditUI {
 public:
  CRichEditUI();
  ~CRichEditUI() override;
  CDuiString GetClass() const override { return u"RichEditUI"; }
  bool WantsKey(int vk) const override { return vk == VK_RETURN && m_bWantReturn; }
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void SetPos(RECT rc) override;
  CControlUI* FindControlAt(POINT pt) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  int GetScrollPos() const { return m_scrollY; }
  int GetScrollRange() const;
  void SetScrollPos(int pos);

 protected:
  struct Line {
    int start, length;  // in the display text
  };
  void PaintText(ui::Canvas& c) override;
  int HitTest(POINT pt) const override;
  void ScrollToCaret() override;
  RECT CaretRect() const override;
  void Relayout();
  std::vector<Line> m_lines;
  int m_lineHeight = 16, m_scrollY = 0;
  bool m_bWantReturn = true;
  CScrollBarUI* m_pScroll = nullptr;
};
