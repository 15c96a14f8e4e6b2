// The controls of the skins: plain control, containers and layouts (with a vertical scroll bar
// where the skin asks for one), label, text, button, option (with groups), check box, progress;
// the edit boxes (edit_controls.h) and the lists and combo (list_controls.h).
// Threads: a control belongs to one window's CPaintManagerUI and lives on the UI thread.
#pragma once
#include <functional>
#include <vector>

#include "platform/text/dui_string.h"
#include "platform/ui/input.h"
#include "platform/ui/render.h"
#include "platform/ui/ui_types.h"

class CPaintManagerUI;
class CControlUI;
class CScrollBarUI;

enum UIEventType {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSELEAVE,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_KEYDOWN,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_TIMER,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KEYUP,
  UIEVENT_RBUTTONUP,
  UIEVENT_IME_COMPOSITION,  // the window's composition changed: ui::GetImeComposition
  UIEVENT_CONTEXTMENU,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  char16_t chKey = 0;
  WPARAM wKeyState = 0;  // MK_* flags of mouse events; for keys, MK_SHIFT and MK_CONTROL
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual CDuiString GetClass() const { return u"ControlUI"; }
  // True for controls that take clicks themselves (the caption does not drag through them).
  virtual bool IsInteractive() const { return false; }
  // True for controls that Tab stops at.
  virtual bool IsTabStop() const { return false; }
  // Keys that the control handles itself when it has the focus, rather than the dialog (Tab,
  // Enter, Escape).
  virtual bool WantsKey(int vk) const { return false; }
  // The pointer's shape over the control ("cursor" attribute: "hand", "arrow", "ibeam").
  virtual ui::Cursor GetCursor() const { return m_cursor; }
  // A control whose picture changes on its own many times a second (video). The window does not
  // keep it with the rest of its picture but draws it straight onto the screen at every paint,
  // so that a new picture costs one pass over the control alone. Such a control draws nothing
  // while the kept picture is drawn (Canvas::DrawsKeptPicture); nothing of the window lies over
  // it.
  virtual bool IsLive() const { return false; }
  // A live control's picture has reached the screen (called after the present).
  virtual void Presented() {}

  CDuiString GetName() const { return m_sName; }
  void SetName(const CDuiString& name) { m_sName = name; }
  virtual CDuiString GetText() const { return m_sText; }
  virtual void SetText(const CDuiString& text);
  CDuiString GetToolTip() const { return m_sToolTip; }
  void SetToolTip(const CDuiString& tip) { m_sToolTip = tip; }
  CDuiString GetUserData() const { return m_sUserData; }
  void SetUserData(const CDuiString& data) { m_sUserData = data; }
  UINT_PTR GetTag() const { return m_tag; }
  void SetTag(UINT_PTR tag) { m_tag = tag; }

  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc);
  int GetFixedWidth() const { return m_cxyFixed.cx; }
  void SetFixedWidth(int cx);
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedHeight(int cy);
  const RECT& GetPadding() const { return m_rcPadding; }
  void SetPadding(RECT rc);
  bool IsFloat() const { return m_bFloat; }
  void SetFloat(bool f);
  const RECT& GetFloatPos() const { return m_rcFloat; }
  void SetFloatPos(RECT rc);

  DWORD GetBkColor() const { return m_dwBkColor; }
  void SetBkColor(DWORD argb);
  CDuiString GetBkImage() const { return m_sBkImage; }
  void SetBkImage(const CDuiString& image);
  void SetBorderColor(DWORD argb);
  void SetBorderSize(int size);

  bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  virtual void SetVisible(bool visible = true);
  virtual void SetInternVisible(bool visible = true);
  bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enabled = true);
  bool IsMouseEnabled() const { return m_bMouseEnabled; }
  void SetMouseEnabled(bool e) { m_bMouseEnabled = e; }
  bool IsFocused() const { return m_bFocused; }
  void SetFocus();

  CPaintManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

  virtual void SetAttribute(const CDuiString& name, const CDuiString& value);
  // A list of name="value" pairs (skin defaults).
  void ApplyAttributeList(const CDuiString& list);

  // The topmost visible control under the point, or null.
  virtual CControlUI* FindControlAt(POINT pt);
  virtual CControlUI* FindControlByName(const CDuiString& name);
  virtual void DoEvent(TEventUI& event);
  virtual void DoPaint(ui::Canvas& canvas, const RECT& rcPaint);
  virtual bool Activate();
  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();

 protected:
  virtual void PaintBkColor(ui::Canvas& c);
  virtual void PaintBkImage(ui::Canvas& c);
  virtual void PaintStatusImage(ui::Canvas& c) {}
  virtual void PaintText(ui::Canvas& c) {}
  virtual void PaintBorder(ui::Canvas& c);

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sName, m_sText, m_sToolTip, m_sUserData, m_sBkImage;
  UINT_PTR m_tag = 0;
  RECT m_rcItem, m_rcPadding, m_rcFloat;
  SIZE m_cxyFixed;
  bool m_bFloat = false;
  bool m_bVisible = true, m_bInternVisible = true, m_bEnabled = true, m_bMouseEnabled = true;
  bool m_bFocused = false;
  ui::Cursor m_cursor = ui::Cursor::Arrow;
  DWORD m_dwBkColor = 0, m_dwBorderColor = 0;
  int m_nBorderSize = 0;
};

class CContainerUI : public CControlUI {
 public:
  ~CContainerUI() override;
  CDuiString GetClass() const override { return u"ContainerUI"; }
  virtual bool Add(CControlUI* control);
  virtual bool Remove(CControlUI* control);  // deletes it
  virtual void RemoveAll();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  const RECT& GetInset() const { return m_rcInset; }
  void SetInset(RECT rc);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int padding);
  // A vertical scroll bar ("vscrollbar" attribute) that shows when the children are taller than
  // the container; the wheel over any child scrolls it.
  void EnableScrollBar(bool vertical = true);
  CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
  int GetScrollPos() const;
  void SetScrollPos(int pos);
  int GetScrollRange() const;
  // Scrolls so that the child is wholly in view.
  void EnsureVisible(CControlUI* child);
  // Where the children show and nothing of the container is drawn over them: the part they are
  // drawn in (without the scroll bar), less the border that goes over their edges.
  RECT UncoveredChildArea() const;

  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  CControlUI* FindControlAt(POINT pt) override;
  CControlUI* FindControlByName(const CDuiString& name) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;
  void DoEvent(TEventUI& event) override;

 protected:
  RECT InnerRect() const;
  // The part of the inner rectangle that the children show in (without the scroll bar).
  RECT ViewRect() const;
  void PlaceFloat(CControlUI* child, const RECT& inner);
  // Sets the scroll bar for children that need `content` pixels; returns the view rectangle.
  RECT LayoutScrollBar(long content);
  std::vector<CControlUI*> m_items;
  RECT m_rcInset;
  int m_iChildPadding = 0;
  CScrollBarUI* m_pVerticalScrollBar = nullptr;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  CDuiString GetClass() const override { return u"VerticalLayoutUI"; }
  void SetPos(RECT rc) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  CDuiString GetClass() const override { return u"HorizontalLayoutUI"; }
  void SetPos(RECT rc) override;
};

// Shows one child at a time.
class CTabLayoutUI : public CContainerUI {
 public:
  CDuiString GetClass() const override { return u"TabLayoutUI"; }
  bool Add(CControlUI* control) override;
  int GetCurSel() const { return m_iCurSel; }
  bool SelectItem(int index);
  bool SelectItem(CControlUI* control);
  void SetPos(RECT rc) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;

 private:
  int m_iCurSel = -1;
};

// Draws its text literally.
class CLabelUI : public CControlUI {
 public:
  CDuiString GetClass() const override { return u"LabelUI"; }
  void SetTextColor(DWORD argb);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD argb) { m_dwDisabledTextColor = argb; Invalidate(); }
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  void SetTextStyle(UINT style);
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextPadding(RECT rc);
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;

 protected:
  void PaintText(ui::Canvas& c) override;
  virtual CDuiString DisplayText() const { return m_sText; }
  virtual DWORD CurrentTextColor() const;
  DWORD m_dwTextColor = 0, m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  UINT m_uTextStyle = ui::DT_VCENTER | ui::DT_SINGLELINE;
  RECT m_rcTextPadding;
};

// A label whose text breaks into lines.
class CTextUI : public CLabelUI {
 public:
  CTextUI();
  CDuiString GetClass() const override { return u"TextUI"; }
};

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  CDuiString GetClass() const override { return u"ButtonUI"; }
  bool IsInteractive() const override { return true; }
  bool IsTabStop() const override { return IsVisible() && IsEnabled(); }
  bool WantsKey(int vk) const override { return vk == VK_RETURN || vk == VK_SPACE; }
  // Enter and Escape of the window press these ("default" and "cancel" attributes).
  bool IsDefaultButton() const { return m_bDefault; }
  bool IsCancelButton() const { return m_bCancel; }
  void SetNormalImage(const CDuiString& s) { m_sNormalImage = s; Invalidate(); }
  void SetHotImage(const CDuiString& s) { m_sHotImage = s; Invalidate(); }
  void SetPushedImage(const CDuiString& s) { m_sPushedImage = s; Invalidate(); }
  void SetDisabledImage(const CDuiString& s) { m_sDisabledImage = s; Invalidate(); }
  bool IsHot() const { return m_bHot; }
  bool IsPushed() const { return m_bPushed; }
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void DoEvent(TEventUI& event) override;
  bool Activate() override;

 protected:
  void PaintStatusImage(ui::Canvas& c) override;
  DWORD CurrentTextColor() const override;
  CDuiString m_sNormalImage, m_sHotImage, m_sPushedImage, m_sDisabledImage;
  DWORD m_dwHotTextColor = 0, m_dwPushedTextColor = 0, m_dwHotBkColor = 0, m_dwPushedBkColor = 0;
  bool m_bHot = false, m_bPushed = false, m_bCaptured = false;
  bool m_bDefault = false, m_bCancel = false;
};

// A button that stays selected; options of one group exclude each other.
class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  CDuiString GetClass() const override { return u"OptionUI"; }
  CDuiString GetGroup() const { return m_sGroupName; }
  void SetGroup(const CDuiString& group);
  bool IsSelected() const { return m_bSelected; }
  // Sends "selectchanged" when the state changes and sendNotify is set.
  virtual void Selected(bool selected, bool sendNotify = true);
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  bool Activate() override;

 protected:
  void PaintStatusImage(ui::Canvas& c) override;
  DWORD CurrentTextColor() const override;
  bool m_bSelected = false;
  CDuiString m_sGroupName, m_sSelectedImage;
  DWORD m_dwSelectedTextColor = 0, m_dwSelectedBkColor = 0;
};

class CCheckBoxUI : public COptionUI {
 public:
  CDuiString GetClass() const override { return u"CheckBoxUI"; }
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool check) { Selected(check); }
};

class CProgressUI : public CLabelUI {
 public:
  CDuiString GetClass() const override { return u"ProgressUI"; }
  int GetMinValue() const { return m_nMin; }
  int GetMaxValue() const { return m_nMax; }
  int GetValue() const { return m_nValue; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  void SetValue(int v);  // clamped to [min, max]
  void SetForeImage(const CDuiString& s) { m_sForeImage = s; Invalidate(); }
  void SetForeColor(DWORD argb) { m_dwForeColor = argb; Invalidate(); }
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;

 protected:
  void PaintStatusImage(ui::Canvas& c) override;
  int m_nMin = 0, m_nMax = 100, m_nValue = 0;
  bool m_bHorizontal = true;
  CDuiString m_sForeImage;
  DWORD m_dwForeColor = 0;
};

#include "platform/ui/edit_controls.h"
#include "platform/ui/list_controls.h"
