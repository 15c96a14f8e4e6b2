// Scroll bars, lists and the combo. Threads: UI thread only, like every control.
//
// Items of a list or combo are CListLabelElementUI (a line of text) or CListContainerElementUI
// (a row that holds other controls, such as a label and a delete button: a click on the row
// selects it, a click on a button inside it is that button's click). A CListUI scrolls with its
// scroll bar and the wheel. A CComboUI shows its selected item; its list drops down in a popup
// window of its own (below the box, or above when the screen ends), which may reach past the
// owner window's edges, scrolls when the items are taller than "dropboxsize", and takes Up,
// Down, Enter and Escape.
#pragma once
#include <functional>

class CScrollBarUI : public CControlUI {
 public:
  static constexpr int kWidth = 10;
  CDuiString GetClass() const override { return u"ScrollBarUI"; }
  bool IsInteractive() const override { return true; }
  // range: how far the content can move (0: nothing to scroll); page: the visible length.
  void SetScrollRange(int range, int page);
  int GetScrollRange() const { return m_range; }
  int GetScrollPos() const { return m_pos; }
  // Clamped to [0, range]; tells the owner when it changes.
  void SetScrollPos(int pos);
  void SetOwner(std::function<void(int)> onScroll) { m_onScroll = std::move(onScroll); }
  void DoEvent(TEventUI& event) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;
  RECT ThumbRect() const;

 private:
  int m_range = 0, m_page = 1, m_pos = 0;
  bool m_bDragging = false, m_bHot = false;
  long m_dragOffset = 0;
  std::function<void(int)> m_onScroll;
};

class IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  virtual bool SelectItem(int index, bool sendNotify = true) = 0;
  virtual int GetCurSel() const = 0;
};

// What a list or combo knows of its items.
class IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  virtual void SetOwner(IListOwnerUI* owner, int index) = 0;
  virtual int GetIndex() const = 0;
  virtual bool IsSelected() const = 0;
  virtual void SetSelected(bool selected) = 0;
  virtual void SetItemColors(DWORD text, DWORD selectedText, DWORD selectedBk, DWORD hotBk) = 0;
};

// An item of a list or combo: one line of text.
class CListLabelElementUI : public CLabelUI, public IListItemUI {
 public:
  CDuiString GetClass() const override { return u"ListLabelElementUI"; }
  bool IsInteractive() const override { return true; }
  void SetOwner(IListOwnerUI* owner, int index) override { m_pOwner = owner; m_iIndex = index; }
  int GetIndex() const override { return m_iIndex; }
  bool IsSelected() const override { return m_bSelected; }
  void SetSelected(bool s) override { m_bSelected = s; Invalidate(); }
  void SetItemColors(DWORD text, DWORD selectedText, DWORD selectedBk, DWORD hotBk) override;
  void DoEvent(TEventUI& event) override;

 protected:
  void PaintBkColor(ui::Canvas& c) override;
  DWORD CurrentTextColor() const override;
  IListOwnerUI* m_pOwner = nullptr;
  int m_iIndex = -1;
  bool m_bSelected = false, m_bHot = false;
  DWORD m_dwSelText = 0, m_dwSelBk = 0, m_dwHotBk = 0;
};

// An item of a list or combo that holds other controls (a horizontal row). Its text, when it has
// none of its own, is the first text of its controls.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
 public:
  CDuiString GetClass() const override { return u"ListContainerElementUI"; }
  bool IsInteractive() const override { return true; }
  CDuiString GetText() const override;
  void SetOwner(IListOwnerUI* owner, int index) override { m_pOwner = owner; m_iIndex = index; }
  int GetIndex() const override { return m_iIndex; }
  bool IsSelected() const override { return m_bSelected; }
  void SetSelected(bool s) override { m_bSelected = s; Invalidate(); }
  void SetItemColors(DWORD text, DWORD selectedText, DWORD selectedBk, DWORD hotBk) override;
  void DoEvent(TEventUI& event) override;

 protected:
  void PaintBkColor(ui::Canvas& c) override;
  bool IsHotRow() const;
  IListOwnerUI* m_pOwner = nullptr;
  int m_iIndex = -1;
  bool m_bSelected = false;
  DWORD m_dwSelBk = 0, m_dwHotBk = 0;
};

// A vertical list of items; "itemselect" when the selection changes; scrolls.
class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  CDuiString GetClass() const override { return u"ListUI"; }
  bool IsTabStop() const override { return IsVisible() && IsEnabled(); }
  bool Add(CControlUI* control) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;
  bool SelectItem(int index, bool sendNotify = true) override;
  int GetCurSel() const override { return m_iCurSel; }
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  void DoEvent(TEventUI& event) override;

 private:
  // Numbers the items from `from` on (the ones before it keep theirs).
  void Renumber(int from);
  int m_iCurSel = -1;
  DWORD m_itemText = 0, m_itemSelText = 0, m_itemSelBk = 0, m_itemHotBk = 0;
};

class CComboDropUI;

class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  CComboUI();
  ~CComboUI() override;
  CDuiString GetClass() const override { return u"ComboUI"; }
  bool IsInteractive() const override { return true; }
  bool IsTabStop() const override { return IsVisible() && IsEnabled(); }
  bool WantsKey(int vk) const override { return vk == VK_RETURN; }
  ui::Cursor GetCursor() const override { return ui::Cursor::Hand; }
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index);
  bool Remove(CControlUI* control) override;
  bool RemoveAt(int index);
  void RemoveAll() override;
  bool SelectItem(int index, bool sendNotify = true) override;
  int GetCurSel() const override { return m_iCurSel; }
  CDuiString GetText() const override;
  bool IsDropped() const { return m_bDropped; }
  void SetDropped(bool dropped);
  // The list's window while it is dropped, else 0.
  HWND GetDropWindow() const;
  void SetPos(RECT rc) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetAttribute(const CDuiString& name, const CDuiString& value) override;
  CControlUI* FindControlAt(POINT pt) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;
  bool Activate() override;
  // Where the list drops, in screen coordinates.
  RECT DropRect() const;

 private:
  friend class CComboDropUI;
  // Selection from the open list's keys: the list stays open.
  bool SelectItemInList(int index);
  void Renumber(int from);
  void Style(CControlUI* item);
  int m_iCurSel = -1, m_iPendingSel = -1;
  bool m_bDropped = false, m_bHot = false;
  int m_itemHeight = 24;
  SIZE m_dropBox;  // "dropboxsize": width (0: the box's) and most height of the list
  CDuiString m_sNormalImage, m_sHotImage, m_sPushedImage, m_sDisabledImage;
  DWORD m_itemText = 0xFF000000, m_itemSelText = 0, m_itemSelBk = 0, m_itemHotBk = 0, m_dropBk = 0xFFFFFFFF;
  int m_itemFont = -1;
  RECT m_itemTextPadding;
  CComboDropUI* m_pDrop = nullptr;
};
