// CPaintManagerUI: one per skinned window. It holds the window's control tree, fonts, option
// groups, control timers, focus and hot tracking; it lays out and paints the tree and turns the
// window's mouse, keyboard and timer messages into control events and notifications.
// Its static part is the resource path and the message loop of the UI thread.
//
// Threads: UI thread only, like the window it belongs to.
//
// Keyboard of a dialog: Tab and Shift+Tab move the focus among the controls that take it, in the
// order of the skin; Enter presses the focused button, or the button marked default="true";
// Escape presses the button marked cancel="true". A focused control that wants a key itself
// (WantsKey) gets it instead.
//
// Popups: control subtrees of the window shown above it in windows of the popup layer
// (popup_layer.h: combo lists, tooltips). Their controls stay this manager's: their notifications
// reach the window's notifiers.
//
// A double click reaches a control (UIEVENT_DBLCLICK) only when the click before it was on the
// same control: two clicks on neighbouring rows are two clicks.
//
// Tooltips: a control's tooltip shows kTooltipDelayMs after the pointer came to rest on it, and
// goes when the pointer leaves the control, a button is pressed or a key typed.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/native_window.h"
#include "platform/ui/render.h"

struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hwnd);
  // The manager of a skinned window of this thread, or null.
  static CPaintManagerUI* FromWindow(HWND hwnd);
  HWND GetPaintWindow() const { return m_hWnd; }
  // Takes ownership of the tree (deleting the previous one).
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_pRoot; }
  CControlUI* FindControl(const CDuiString& name) const;
  CControlUI* FindControl(POINT pt) const;

  // Window settings read from the skin's root element.
  void SetInitSize(int cx, int cy) { m_szInit = SIZE{cx, cy}; }
  SIZE GetInitSize() const { return m_szInit; }
  void SetCaptionRect(RECT rc) { m_rcCaption = rc; }
  RECT GetCaptionRect() const { return m_rcCaption; }
  void SetMinInfo(int cx, int cy) { m_szMin = SIZE{cx, cy}; }
  // Widths of the borders by which the user sizes the window ("sizebox"); none: no sizing.
  void SetSizeBox(RECT rc) { m_rcSizeBox = rc; }
  RECT GetSizeBox() const { return m_rcSizeBox; }
  // Which borders a point lies on (kEdgeLeft | kEdgeTop ...), 0 when none or no sizing.
  static constexpr int kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8;
  int SizingEdges(POINT pt) const;
  SIZE GetMinInfo() const { return m_szMin; }
  // True when the point (client coordinates) lies in the caption and not on a control that
  // takes clicks.
  bool IsCaptionPoint(POINT pt) const;

  // Fonts by skin index; -1 is the default font.
  void AddFont(int id, const ui::FontSpec& font, bool isDefault);
  ui::FontSpec GetFont(int id) const;
  void SetDefaultTextColor(DWORD c) { m_dwDefaultTextColor = c; }
  DWORD GetDefaultTextColor() const { return m_dwDefaultTextColor; }
  void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  // Skin defaults for a class of controls (the <Default> elements).
  void AddDefaultAttributeList(const CDuiString& controlName, const CDuiString& list);
  CDuiString GetDefaultAttributeList(const CDuiString& controlName) const;

  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  // Delivers a notification now, or from the loop when async is set.
  void SendNotify(CControlUI* control, const CDuiString& type, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool async = false);
  void SendNotify(TNotifyUI& msg, bool async = false);

  // Timers of a control: each tick reaches the control as UIEVENT_TIMER ("timer" notification).
  bool SetTimer(CControlUI* control, UINT timerId, UINT elapseMs);
  bool KillTimer(CControlUI* control, UINT timerId);
  void KillTimers(CControlUI* control);

  void SetFocus(CControlUI* control);
  CControlUI* GetFocus() const { return m_pFocus; }
  // Moves the focus to the next (or previous) control that Tab stops at; false when none.
  bool SetNextTabControl(bool forward = true);
  // The control under the pointer, null when the pointer is outside the window's controls.
  CControlUI* GetHotControl() const { return m_pHot; }

  // Popups (see the top of this file). The root is laid out over the popup's client area; the
  // caller keeps it and must close the popup before deleting it. onClosed runs once the popup is
  // gone, whatever closed it.
  HWND OpenPopup(CControlUI* root, const RECT& screenRect, ui::WindowRole role, bool takeCapture,
                 std::function<void()> onClosed = {});
  bool MovePopup(CControlUI* root, const RECT& screenRect);
  void ClosePopup(CControlUI* root);
  bool IsPopupOpen(CControlUI* root) const;
  HWND GetPopupWindow(CControlUI* root) const;

  static constexpr UINT kTooltipDelayMs = 500;
  // The tooltip on screen, empty when none shows.
  CDuiString GetShownTooltip() const;
  // A control's tooltip text changed while the pointer may be on it (a control whose parts have
  // tooltips of their own): the one shown goes, the new one shows after the delay.
  void TooltipChanged(CControlUI* control);
  // Option groups.
  void AddOptionGroup(const CDuiString& group, CControlUI* option);
  void RemoveOptionGroup(const CDuiString& group, CControlUI* option);
  std::vector<CControlUI*> GetOptionGroup(const CDuiString& group) const;
  // A control leaves the tree: nothing may point at it any more.
  void ReapObjects(CControlUI* control);

  // Asks for a repaint of the window and its popups.
  void Invalidate();
  // Asks for a repaint of part of the window (client coordinates): only the controls there are
  // drawn again, over what the window last showed.
  void Invalidate(const RECT& rc);
  void NeedUpdate() { m_bUpdateNeeded = true; Invalidate(); }
  // Lays out (when needed) and paints the window, then presents it.
  void Paint();
  // Handles the window's messages; true when the message was consumed.
  bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  static void SetResourcePath(const CDuiString& path);
  static CDuiString GetResourcePath();
  // Runs the UI thread's loop until WM_QUIT.
  static void MessageLoop();
  // The toolkit's keyboard pre-translation; true when the message was consumed.
  static bool TranslateMessage(const MSG* msg);

 private:
  struct Popup {
    CControlUI* root;
    HWND hwnd;
    bool capture;
    std::function<void()> onClosed;
  };
  void DeliverAsync();
  // Mouse and key handling of one surface: the window itself (popup null) or a popup.
  bool HandleMouse(Popup* popup, UINT msg, WPARAM wParam, POINT pt);
  bool HandleKey(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT PopupProc(CControlUI* root, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void PopupGone(CControlUI* root);
  Popup* FindPopup(CControlUI* root);
  void PaintSurface(HWND hwnd, CControlUI* root, bool popup);
  void SetHot(CControlUI* control, POINT pt);
  void InvalidateVideoAreas(CControlUI* c);
  void ShowTooltip();
  void HideTooltip();
  CControlUI* FindButton(bool cancel) const;
  friend struct PaintManagerAccess;
  HWND m_hWnd = 0;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pHot = nullptr;
  CControlUI* m_pCaptured = nullptr;
  // What the last left press was on (a control, or the caption): a double click counts only on
  // the same.
  const void* m_pLastPressed = nullptr;
  SIZE m_szInit, m_szMin;
  RECT m_rcCaption;
  bool m_bUpdateNeeded = true;
  bool m_bDragging = false;
  POINT m_ptDragStart, m_ptWindowStart;
  RECT m_rcSizeBox, m_rcSizeStart;
  int m_sizing = 0;  // the edges being dragged
  std::map<int, ui::FontSpec> m_fonts;
  ui::FontSpec m_defaultFont;
  DWORD m_dwDefaultTextColor = 0xFF000000, m_dwDefaultDisabledColor = 0xFFA7A6AA;
  std::map<CDuiString, CDuiString> m_defaults;
  std::vector<INotifyUI*> m_notifiers;
  std::deque<TNotifyUI> m_asyncNotify;
  struct Timer {
    CControlUI* control;
    UINT id;
    UINT_PTR windowTimerId;
  };
  std::vector<Timer> m_timers;
  UINT_PTR m_nextTimerId = 0x1000;
  std::map<CDuiString, std::vector<CControlUI*>> m_groups;
  RECT m_rcDirty;  // part waiting for a repaint; empty: none
  bool m_bFullDirty = true;
  std::vector<Popup> m_popups;
  CControlUI* m_pTooltip = nullptr;  // the tooltip's label, made on first use
  CControlUI* m_pTooltipFor = nullptr;
  bool m_bMouseInside = false;
};
