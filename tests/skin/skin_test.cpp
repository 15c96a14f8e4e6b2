// The shipped skins as a user sees them, laid out and drawn off screen (no display needed): the
// title bars' window buttons look alike, every button of the player's toolbar has room (its label
// or its glyph) at every width the player window takes, and the quality popup names each choice
// as the toolbar does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/text/codepage.h"
#include "platform/ui/dialog_builder.h"
#include "platform/ui/paint_manager.h"
#include "player/window/player_toolbar.h"
#include "player/window/player_window_size.h"
#include "player/window/quality.h"

namespace {

// A skin built from the skin folder of the build; custom controls (the video area, the browser)
// are plain controls.
struct BuiltSkin : IDialogBuilderCallback {
  explicit BuiltSkin(const char16_t* file) {
    CPaintManagerUI::SetResourcePath(CDuiString(codepage::Utf8ToUtf16(ZV_BIN_DIR "/skin/")));
    CDialogBuilder builder;
    root.reset(builder.Create(file, this, &pm));
  }
  CControlUI* CreateControl(const char16_t*) override { return new CControlUI; }
  CControlUI* Find(const char16_t* name) { return root ? root->FindControlByName(name) : nullptr; }
  void Layout(long width, long height) { root->SetPos(RECT{0, 0, width, height}); }
  CPaintManagerUI pm;
  std::unique_ptr<CControlUI> root;
};

// Draws the skin at its place into ARGB pixels with SDL's software renderer.
class OffscreenPicture {
 public:
  OffscreenPicture(CControlUI* root, long width, long height)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 32,
                                                SDL_PIXELFORMAT_ARGB8888)),
        renderer_(surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr) {
    if (!renderer_) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    ui::Canvas canvas(renderer_);
    root->DoPaint(canvas, RECT{0, 0, width, height});
    SDL_RenderPresent(renderer_);
  }
  ~OffscreenPicture() {
    if (renderer_) {
      ui::ForgetRenderer(renderer_);
      SDL_DestroyRenderer(renderer_);
    }
    if (surface_) SDL_FreeSurface(surface_);
  }
  bool Ok() const { return renderer_ != nullptr; }
  uint32_t At(long x, long y) const {
    return static_cast<const uint32_t*>(surface_->pixels)[y * (surface_->pitch / 4) + x] & 0xFFFFFF;
  }
  // The bounding box of the pixels of rc that differ clearly from the button's background (its
  // pixel left of the middle): what is drawn on the button. The window's border, along the edges
  // of the title bar, is left out.
  RECT Drawn(const RECT& button) const {
    const RECT rc{button.left + 3, button.top + 3, button.right - 3, button.bottom - 3};
    const uint32_t bg = At(rc.left, (rc.top + rc.bottom) / 2);
    RECT box{rc.right, rc.bottom, rc.left, rc.top};
    for (long y = rc.top; y < rc.bottom; ++y)
      for (long x = rc.left; x < rc.right; ++x) {
        uint32_t p = At(x, y);
        int d = 0;
        for (int shift : {0, 8, 16})
          d += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((bg >> shift) & 0xFF));
        if (d < 120) continue;
        box = RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
      }
    return box;
  }

 private:
  SDL_Surface* surface_;
  SDL_Renderer* renderer_;
};

TEST(TitleBar, TheWindowButtonsAreDrawnAlike) {
  struct Row {
    const char16_t* skin;
    long width, height;
  };
  for (const Row& row : {Row{u"mainweb.xml", 1200, 760}, Row{u"player.xml", 800, 550}}) {
    const std::string skin = codepage::Utf16ToUtf8(row.skin);
    BuiltSkin s(row.skin);
    ASSERT_TRUE(s.root) << skin;
    // The restore button stands where maximise does once the window is maximised.
    for (bool maximised : {false, true}) {
      s.Find(u"btn_max")->SetVisible(!maximised);
      s.Find(u"btn_restore")->SetVisible(maximised);
      s.Layout(row.width, row.height);
      OffscreenPicture picture(s.root.get(), row.width, row.height);
      ASSERT_TRUE(picture.Ok());
      RECT close = picture.Drawn(s.Find(u"btn_close")->GetPos());
      RECT minimise = picture.Drawn(s.Find(u"btn_min")->GetPos());
      RECT middle = picture.Drawn(s.Find(maximised ? u"btn_restore" : u"btn_max")->GetPos());
      EXPECT_GE(RectWidth(close), 8) << skin;
      EXPECT_NEAR(RectWidth(middle), RectWidth(close), 1) << skin << " maximised " << maximised;
      EXPECT_NEAR(RectHeight(middle), RectHeight(close), 1) << skin << " maximised " << maximised;
      EXPECT_NEAR(RectWidth(minimise), RectWidth(close), 1) << skin;
      // All centred on one line.
      EXPECT_NEAR(middle.top + middle.bottom, close.top + close.bottom, 2) << skin;
    }
  }
}

TEST(PlayerToolbar, EveryButtonHasRoomAtEveryWidthOfTheWindow) {
  BuiltSkin s(u"player.xml");
  ASSERT_TRUE(s.root);
  // The skin's smallest window is the one the main window tiles players down to.
  EXPECT_EQ(s.pm.GetMinInfo().cx, kPlayerMinWidth);
  EXPECT_EQ(s.pm.GetMinInfo().cy, kPlayerMinHeight);
  PlayerToolbar toolbar(s.root.get());
  EXPECT_LE(toolbar.LabelsWidth(), 480) << "the portrait window (480 wide) shows the labels";
  const char16_t* buttons[] = {u"btn_back", u"btn_home", u"btn_clean", u"btn_vol_min", u"btn_vol_add",
                               u"btn_orient", u"btn_qinxi", u"btn_snap", u"btn_arrange", u"btn_more"};
  const char16_t* titleBar[] = {u"ck_topmost", u"btn_min", u"btn_max", u"btn_close"};
  // The narrowest window, tiled widths, just below and at the labels' width, portrait, landscape,
  // maximised on this screen size; glyphs, then labels again.
  const long labels = toolbar.LabelsWidth();
  for (long width : {static_cast<long>(kPlayerMinWidth), 170L, 240L, 273L, 384L, labels - 1, labels, 480L, 800L, 1600L}) {
    toolbar.Fit(width);
    s.Layout(width, 870);
    const bool glyphs = width < labels;
    EXPECT_EQ(toolbar.ShowsGlyphs(), glyphs) << width;
    OffscreenPicture picture(s.root.get(), width, 870);
    ASSERT_TRUE(picture.Ok());
    long previousRight = 0;
    for (const char16_t* name : buttons) {
      const std::string n = codepage::Utf16ToUtf8(name);
      auto* b = dynamic_cast<CButtonUI*>(s.Find(name));
      ASSERT_NE(b, nullptr) << n;
      ASSERT_TRUE(b->IsVisible()) << n;
      RECT r = b->GetPos();
      // Inside the window, after the one before it, and wide enough for its longest text or its
      // glyph, which is drawn inside it.
      EXPECT_GE(r.left, previousRight) << n << " at " << width;
      EXPECT_LE(r.right, width) << n << " at " << width;
      EXPECT_GT(RectHeight(r), 20) << n;
      if (glyphs) {
        EXPECT_TRUE(b->GetText().IsEmpty()) << n << " at " << width;
        EXPECT_GE(RectWidth(r), 16) << n << " at " << width;
        RECT drawn = picture.Drawn(r);
        EXPECT_TRUE(RectWidth(drawn) >= 3 && RectHeight(drawn) >= 3) << n << " shows no glyph at " << width;
      } else {
        long text = ui::MeasureText(b->GetText(), s.pm.GetFont(b->GetFont())).cx;
        if (n == "btn_qinxi")  // its text names the quality
          for (int choice = 0; choice <= 3; ++choice)
            text = std::max(text, ui::MeasureText(QualityForChoice(choice).text, s.pm.GetFont(b->GetFont())).cx);
        EXPECT_FALSE(b->GetText().IsEmpty()) << n << " at " << width;
        EXPECT_GE(RectWidth(r), text + 4) << n << " at " << width;
      }
      previousRight = r.right;
    }
    // The title bar's buttons stay inside the window as well.
    for (const char16_t* name : titleBar) {
      RECT r = s.Find(name)->GetPos();
      EXPECT_TRUE(r.left >= 0 && r.right <= width && RectWidth(r) > 20) << codepage::Utf16ToUtf8(name) << " at " << width;
    }
  }
  // A label that changes while glyphs show is the one shown once the labels fit again.
  toolbar.Fit(kPlayerMinWidth);
  toolbar.SetLabel(u"btn_qinxi", QualityForChoice(3).text);
  EXPECT_TRUE(s.Find(u"btn_qinxi")->GetText().IsEmpty());
  toolbar.Fit(800);
  EXPECT_EQ(s.Find(u"btn_qinxi")->GetText().str(), std::u16string(QualityForChoice(3).text));
}

TEST(QualityPopup, EachChoiceHasTheToolbarsText) {
  BuiltSkin s(u"huazhi.xml");
  ASSERT_TRUE(s.root);
  struct Row {
    const char16_t* option;
    int choice;
  };
  for (const Row& row : {Row{u"auto_option", 0}, Row{u"ultrafast_option", 1}, Row{u"normal_option", 2},
                         Row{u"hd_option", 3}}) {
    CControlUI* option = s.Find(row.option);
    ASSERT_NE(option, nullptr) << row.choice;
    EXPECT_EQ(option->GetText().str(), std::u16string(QualityForChoice(row.choice).text)) << row.choice;
  }
}

}  // namespace
