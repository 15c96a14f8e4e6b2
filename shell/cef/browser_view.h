// CBrowserViewUI: a control that shows one browser's page the way an embedded browser's
// windowless mode does: the page's newest picture is drawn over the control, and the user's
// mouse, wheel, keys and text in the control go to the page. The page's view follows the
// control's size. UI thread only.
//
// The control takes its window's input messages before the toolkit does (it subclasses the
// window): the page needs moves without a pressed button, the right button's release, key
// releases and the wheel where the pointer is.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/ui/controls.h"

struct SDL_Texture;
struct SDL_Renderer;

class CBrowserViewUI : public CControlUI {
 public:
  CBrowserViewUI();
  ~CBrowserViewUI() override;
  CDuiString GetClass() const override { return u"BrowserViewUI"; }
  bool IsInteractive() const override { return true; }
  void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
  void SetPos(RECT rc) override;
  void DoPaint(ui::Canvas& canvas, const RECT& rcPaint) override;

  // The browser whose page the control shows and whose input it takes (null: none, the control
  // stays white). Other pages send no pictures while they are not shown.
  void ShowBrowser(const browser::BrowserPtr& b);
  browser::BrowserPtr ShownBrowser() const { return m_shown; }
  // A picture of a browser's page; drawn now when that browser is shown, else kept for when it is
  // (a page's first pictures may come before it is selected, and a still page sends no more).
  void TakePicture(const browser::BrowserPtr& b, const browser::PaintFramePtr& frame);
  // When the picture drawn last came from the engine (MonotonicMs), 0 before the first.
  uint64_t LastDrawnPictureMs() const { return m_lastDrawnMs; }

  // The pointer over the page: the shape the shown page gives it, and the page's tooltip, which
  // the toolkit shows after its hover delay. Reports of a page not shown are dropped.
  ui::Cursor GetCursor() const override { return m_pageCursor; }
  void SetPageCursor(const browser::BrowserPtr& b, browser::CursorType type);
  void SetPageTooltip(const browser::BrowserPtr& b, const std::string& text);

 protected:
  // The window's messages, before the toolkit's; true when the page took the message.
  virtual bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void ReleaseTexture();
  uint32_t Modifiers(int16_t (*keyState)(int)) const;
  browser::MouseEvent At(long x, long y) const;
  // The pointer has left the shown page (or the page is no longer shown): the page sees it go.
  void PointerLeft();

  std::shared_ptr<CBrowserViewUI*> m_self;  // cleared at destruction; the window hook checks it
  HWND m_hookedWindow = 0;
  browser::BrowserPtr m_shown;
  browser::PaintFramePtr m_picture;
  std::vector<std::pair<std::weak_ptr<browser::Browser>, browser::PaintFramePtr>> m_kept;
  bool m_pictureFresh = false;
  uint64_t m_lastDrawnMs = 0;
  SDL_Texture* m_texture = nullptr;
  SDL_Renderer* m_textureRenderer = nullptr;
  int m_textureWidth = 0, m_textureHeight = 0;
  // Input state.
  uint32_t m_buttons = 0;  // EVENTFLAG_*_MOUSE_BUTTON held
  bool m_inside = false;
  int m_leftClicks = 0;  // the click count of the left button's last press
  POINT m_lastMouse;
  ui::Cursor m_pageCursor = ui::Cursor::Arrow;
};
