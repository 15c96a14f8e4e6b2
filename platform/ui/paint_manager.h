// CPaintManagerUI: one per skinned window. It holds the window's control tree, fonts, option
// groups, control timers, focus and hot tracking; it lays out and paints the tree and turns the
// window's mouse, keyboard and timer messages into control events and notifications.
// Its static part is the resource path and the message loop of the UI thread.
#pragma once
#include <deque>
#include <map>
#include <vector>

#include "platform/ui/controls.h"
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
  // Option groups.
  void AddOptionGroup(const CDuiString& group, CControlUI* option);
  void RemoveOptionGroup(const CDuiString& group, CControlUI* option);
  std::vector<CControlUI*> GetOptionGroup(const CDuiString& group) const;
  // A control leaves the tree: nothing may point at it any more.
  void ReapObjects(CControlUI* control);
  void SetDroppedCombo(CComboUI* combo) { m_pDropped = combo; }
  CComboUI* GetDroppedCombo() const { return m_pDropped; }

  void Invalidate();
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
  void DeliverAsync();
  friend struct PaintManagerAccess;
  HWND m_hWnd = 0;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pHot = nullptr;
  CControlUI* m_pCaptured = nullptr;
  CComboUI* m_pDropped = nullptr;
  SIZE m_szInit, m_szMin;
  RECT m_rcCaption;
  bool m_bUpdateNeeded = true;
  bool m_bDragging = false;
  POINT m_ptDragStart, m_ptWindowStart;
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
};
