// CWindowWnd and WindowImplBase: a skinned top-level window built from a skin file.
//
// A window is created on the UI thread (see native_window.h for the thread rule) and lives until
// its WM_NCDESTROY, after which OnFinalMessage is called (a window that owns itself deletes
// itself there). When the window goes while handlers of the object run (a modal box raised in a
// handler, and the window closed meanwhile), OnFinalMessage waits until the outermost of them has
// returned; until then the object is whole and its m_hWnd is 0. Close(n) ends the window with
// result n; a close by the window manager or by a WM_CLOSE from elsewhere ends it with
// IDCLOSE_RESULT, never with another result. ShowModal disables the owner and runs the thread's
// loop (other windows, timers and sends from other threads keep being handled) until the window
// is gone, then returns its result.
#pragma once
#include <memory>

#include "platform/ui/dialog_builder.h"
#include "platform/ui/native_window.h"

// The result of a window that was closed other than by Close(n).
constexpr UINT IDCLOSE_RESULT = 2;

class CWindowWnd {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // Size 0: the skin's. Place CW_USEDEFAULT (x): the system's, wholly on the screen of the owner
  // (else of the foreground window), in its middle, and no larger than that screen.
  HWND Create(HWND hwndParent, const char16_t* pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = 0, int cy = 0);
  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  UINT ShowModal();
  void Close(UINT nRet = IDOK);
  // Centres the window over its owner (over the screen without a visible owner).
  void CenterWindow();
  // The program's icon resource nRes ("icon/<nRes>.png" of the skin folder) as the window's icon.
  bool SetIcon(UINT nRes);
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  bool PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

  virtual const char16_t* GetWindowClassName() const = 0;
  virtual void OnFinalMessage(HWND hWnd) {}
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);

 protected:
  HWND m_hWnd = 0;
  UINT m_nCloseResult = IDCLOSE_RESULT;
  bool m_bCloseRequested = false;

 private:
  std::shared_ptr<CWindowWnd*> m_self;  // cleared at destruction; the window procedure checks it
  int m_handlerDepth = 0;                // this object's handlers running now, nested ones included
  bool m_finalPending = false;           // the window has gone; OnFinalMessage follows the outermost
};

class WindowImplBase : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override;

  virtual void InitWindow() {}
  void OnFinalMessage(HWND hWnd) override {}
  void Notify(TNotifyUI& msg) override;
  virtual void OnClick(TNotifyUI& msg) {}
  virtual CDuiString GetSkinFolder() { return CDuiString(); }
  virtual CDuiString GetSkinFile() = 0;
  CControlUI* CreateControl(const char16_t* pstrClass) override { return nullptr; }
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  CPaintManagerUI m_PaintManager;

 protected:
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
};
