// CWndShadow: the soft drop shadow that follows a skinned top-level window.
//
// The shadow is a layered, click-through window owned by the window it decorates; it follows the
// parent's moves, sizes and visibility by subclassing the parent's window procedure and is
// redrawn with per-pixel alpha whenever the parent's shape changes. Layered windows need a
// compositing manager here: Initialize says false without one, and windows then have no shadow.
#pragma once
#include <cstdint>
#include <map>

#include "platform/ui/native_window.h"

class CWndShadow {
 public:
  CWndShadow();
  // Only releases the object; the shadow window goes with its parent. A parent that outlives
  // the object gets its own procedure back.
  virtual ~CWndShadow();
  CWndShadow(const CWndShadow&) = delete;
  CWndShadow& operator=(const CWndShadow&) = delete;

  // Once per process: false when already done or when layered windows cannot be shown.
  static bool Initialize(void* hInstance = nullptr);
  void CreateShadow(HWND hParentWnd);
  // Sizes and offsets are signed bytes: values outside what the shadow supports are refused.
  bool SetSize(int NewSize);
  bool SetSharpness(unsigned NewSharpness);
  bool SetDarkness(unsigned NewDarkness);
  bool SetPosition(int NewXOffset, int NewYOffset);
  bool Refresh();
  void Update(HWND hParent);
  // Computes the shadow image into pixels: (W + 2 size) x (H + 2 size) premultiplied ARGB
  // values, rows from the top, for a parent whose window rectangle is rcParent. Every write is
  // clipped to the image.
  void MakeShadow(uint32_t* pShadBits, HWND hParent, const RECT* rcParent);
  static LRESULT ParentProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  static constexpr HWND kInvalidWindow = -1;
  enum : uint8_t { SS_ENABLED = 1, SS_VISABLE = 2, SS_PARENTVISIBLE = 4 };

  HWND hShadowWnd = kInvalidWindow;
  WindowProc pfnParentProc;
  uint8_t status = 0;
  uint8_t darkness = 150;
  uint8_t sharpness = 5;
  int8_t size = 0;
  int8_t xOffset = 5;
  int8_t yOffset = 5;
  uint32_t parentSize = 0;
  bool updatePending = false;
  COLORREF color = 0;

 private:
  HWND m_hParent = 0;
  static bool s_initialized;
  static std::map<HWND, CWndShadow*>& ShadowMap();
};
