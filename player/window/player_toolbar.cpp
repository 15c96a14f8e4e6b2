#include "player/window/player_toolbar.h"

#include <algorithm>

#include "platform/text/codepage.h"

namespace {

// The glyphs: kGlyphSize pixels square, in buttons at most kGlyphButtonMaxWidth wide, the bar's
// edges kGlyphInset from the window's and no space between the buttons.
constexpr int kGlyphSize = 16;
constexpr int kGlyphButtonMaxWidth = 32;
constexpr int kGlyphInset = 2;

CDuiString Number(long n) { return CDuiString(codepage::Utf8ToUtf16(std::to_string(n))); }

// The button's glyph in the middle of a button `width` x `height`.
CDuiString GlyphImage(const CDuiString& name, long width, long height) {
  std::u16string file = name.str();
  if (file.rfind(u"btn_", 0) == 0) file = file.substr(4);
  const long left = std::max(0L, (width - kGlyphSize) / 2), top = std::max(0L, (height - kGlyphSize) / 2);
  return CDuiString(u"file='toolbar/" + file + u".png' dest='") + Number(left) + u"," + Number(top) + u"," +
         Number(left + kGlyphSize) + u"," + Number(top + kGlyphSize) + u"'";
}

}  // namespace

PlayerToolbar::PlayerToolbar(CControlUI* root) {
  m_bar = root ? dynamic_cast<CContainerUI*>(root->FindControlByName(u"toolbar")) : nullptr;
  if (!m_bar) return;
  m_inset = m_bar->GetInset();
  m_padding = m_bar->GetChildPadding();
  m_labelsWidth = m_inset.left + m_inset.right;
  int visible = 0;
  for (int i = 0; i < m_bar->GetCount(); ++i) {
    CControlUI* c = m_bar->GetItemAt(i);
    if (!c->IsVisible()) continue;
    ++visible;
    m_labelsWidth += std::max(0, c->GetFixedWidth());
    if (auto* b = dynamic_cast<CButtonUI*>(c)) m_buttons.push_back(Button{b, b->GetFixedWidth(), b->GetText()});
  }
  if (visible > 1) m_labelsWidth += static_cast<long>(m_padding) * (visible - 1);
}

void PlayerToolbar::Fit(long windowWidth) {
  if (!m_bar || m_buttons.empty()) return;
  int glyphWidth = 0;
  if (windowWidth < m_labelsWidth) {
    const long share = (windowWidth - 2 * kGlyphInset) / static_cast<long>(m_buttons.size());
    glyphWidth = static_cast<int>(std::clamp(share, 1L, static_cast<long>(kGlyphButtonMaxWidth)));
  }
  if (glyphWidth == m_glyphWidth) return;
  m_glyphWidth = glyphWidth;
  const bool glyphs = glyphWidth > 0;
  m_bar->SetInset(glyphs ? RECT{kGlyphInset, m_inset.top, kGlyphInset, m_inset.bottom} : m_inset);
  m_bar->SetChildPadding(glyphs ? 0 : m_padding);
  const long height = m_bar->GetFixedHeight() - m_inset.top - m_inset.bottom;
  for (Button& b : m_buttons) {
    b.control->SetFixedWidth(glyphs ? glyphWidth : b.width);
    b.control->SetText(glyphs ? CDuiString() : b.label);
    b.control->SetNormalImage(glyphs ? GlyphImage(b.control->GetName(), glyphWidth, height) : CDuiString());
  }
}

void PlayerToolbar::SetLabel(const CDuiString& button, const CDuiString& text) {
  for (Button& b : m_buttons)
    if (b.control->GetName() == button) {
      b.label = text;
      if (!ShowsGlyphs()) b.control->SetText(text);
    }
}
