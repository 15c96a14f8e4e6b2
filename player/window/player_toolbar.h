// The player's toolbar at every width of the window: the skin's labelled buttons where they fit;
// below that width every button shows its glyph (skin/toolbar/NAME.png, NAME being the button's
// name without "btn_") in place of its label, the buttons sharing the width, so that all of them
// stay on the toolbar and take clicks down to the window's smallest width. The labels' tooltips
// stay.
//
//   PlayerToolbar toolbar(m_PaintManager.GetRoot());   // after the skin is built
//   toolbar.Fit(clientWidth);                          // at the start and at every WM_SIZE
//   toolbar.SetLabel(u"btn_qinxi", u"高清");             // a label that changes (shown when it fits)
//
// UI thread only; the controls belong to the window's paint manager.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class PlayerToolbar {
 public:
  // The control "toolbar" under root and its buttons; does nothing when there is none.
  explicit PlayerToolbar(CControlUI* root);
  void Fit(long windowWidth);
  void SetLabel(const CDuiString& button, const CDuiString& text);
  // The narrowest window that shows the labels.
  long LabelsWidth() const { return m_labelsWidth; }
  bool ShowsGlyphs() const { return m_glyphWidth > 0; }

 private:
  struct Button {
    CButtonUI* control;
    int width;        // the skin's
    CDuiString label;
  };
  CContainerUI* m_bar = nullptr;
  std::vector<Button> m_buttons;
  RECT m_inset{};
  int m_padding = 0;
  long m_labelsWidth = 0;
  int m_glyphWidth = -1;  // width of each button while glyphs show; 0 while labels show; -1 before the first fit
};
