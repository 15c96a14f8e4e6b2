// Sizing a borderless window by its edges, its icon, and the rules of texts: line breaks for
// Chinese, end ellipsis, the fallback font.
#include <gtest/gtest.h>
// After gtest: X11 defines names (None) that gtest uses.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include "platform/text/codepage.h"
#include "platform/ui/render.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

ui::FontSpec Font14() {
  ui::FontSpec f;
  f.size = 14;
  return f;
}

TEST(TextRules, ClosingMarksNeverStartALineAndOpeningMarksNeverEndOne) {
  ui::FontSpec f = Font14();
  int ch = ui::MeasureText(u"中", f).cx;
  ASSERT_GT(ch, 0);
  struct Case {
    std::u16string text;
    int chars;  // room for this many CJK characters a line
  } cases[] = {
      {u"设备长时间没有操作已断开连接。请重新连接。", 13},  // "。" would start line 2
      {u"剪贴板字符长度太长，请分开粘贴，谢谢！", 9},
      {u"服务端繁忙（请稍候再试）好的", 5},              // "（" would end line 1
      {u"截图成功!图片保存在当前应用Image目录下!", 10},
  };
  const std::u16string closing = u"。，、！？；：）」』】》!?,.;:)";
  const std::u16string opening = u"（「『【《(";
  for (const Case& c : cases) {
    auto lines = ui::WrapLines(c.text, f, ch * c.chars + ch / 2);
    ASSERT_GT(lines.size(), 1u);
    std::u16string joined;
    for (auto [start, len] : lines) {
      std::u16string line = c.text.substr(static_cast<size_t>(start), static_cast<size_t>(len));
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(closing.find(line.front()), std::u16string::npos) << "line starts with a closing mark";
      EXPECT_EQ(opening.find(line.back()), std::u16string::npos) << "line ends with an opening mark";
      EXPECT_LE(ui::MeasureText(CDuiString(line), f).cx, ch * c.chars + ch / 2);
      joined += line;
    }
    EXPECT_EQ(joined, c.text) << "nothing lost, nothing repeated";
  }
  // Latin words move down whole; line feeds break.
  auto words = ui::WrapText(u"hello wonderful world\nnext", f, ui::MeasureText(u"hello wonderful", f).cx + 2);
  EXPECT_EQ(words, (std::vector<std::u16string>{u"hello wonderful", u"world", u"next"}));
}

TEST(TextRules, EndEllipsisAndTheFallbackFont) {
  ui::FontSpec f = Font14();
  std::u16string text = u"当前设备 : 一个名字很长很长很长的设备";
  int width = ui::MeasureText(u"当前设备 : 一个", f).cx;
  std::u16string cut = ui::EllipsizeText(text, f, width);
  EXPECT_EQ(cut.back(), u'…');
  EXPECT_LE(ui::MeasureText(CDuiString(cut), f).cx, width);
  EXPECT_EQ(text.compare(0, cut.size() - 1, cut, 0, cut.size() - 1), 0);
  EXPECT_EQ(ui::EllipsizeText(u"短", f, width), u"短");

  static std::vector<std::string> logged;
  ui::SetLogSink([](const char* line) { logged.push_back(line); });
  std::string configured = ui::GetFontFile();
  ui::SetFontFile("/nonexistent/simhei.ttf");
  EXPECT_GT(ui::MeasureText(u"提示", f).cx, 0) << "a font of the system's draws";
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("/nonexistent/simhei.ttf"), std::string::npos);
  ui::MeasureText(u"再次", f);
  EXPECT_EQ(logged.size(), 1u) << "said once";
  ui::SetFontFile(configured);
  ui::SetLogSink(nullptr);
}

// Draws onto a picture in memory: no display needed.
class MemoryCanvas {
 public:
  MemoryCanvas()
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, 400, 400, 32, SDL_PIXELFORMAT_ARGB8888)),
        renderer_(surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr) {}
  ~MemoryCanvas() {
    if (renderer_) {
      ui::ForgetRenderer(renderer_);
      SDL_DestroyRenderer(renderer_);
    }
    if (surface_) SDL_FreeSurface(surface_);
  }
  SDL_Renderer* Renderer() const { return renderer_; }

 private:
  SDL_Surface* surface_;
  SDL_Renderer* renderer_;
};

uint64_t Calls(const ui::TextMeasureCount& a, const ui::TextMeasureCount& b) { return b.calls - a.calls; }
uint64_t Units(const ui::TextMeasureCount& a, const ui::TextMeasureCount& b) { return b.units - a.units; }

// A long text in a box (a page's alert): the lines that show keep their breaks, the last one
// ends with "…", and fitting costs what shows, not the text's length.
TEST(TextRules, ALongTextCostsWhatShowsOfItAndKeepsItsLineBreaks) {
  ui::FontSpec f = Font14();
  const int lineH = ui::LineHeight(f), width = 300;
  const UINT format = ui::DT_WORDBREAK | ui::DT_END_ELLIPSIS | ui::DT_CENTER | ui::DT_VCENTER;
  std::u16string numbered;
  for (int i = 1; i <= 600; ++i) numbered += u"line " + codepage::Utf8ToUtf16(std::to_string(i)) + u"\n";
  EXPECT_EQ(ui::TextLines(CDuiString(numbered), f, width, lineH * 4 + lineH / 2, format),
            (std::vector<std::u16string>{u"line 1", u"line 2", u"line 3", u"line 4…"}));

  // Texts without a break, longer and longer, in boxes of more and more lines: the measurements
  // grow with the lines shown only.
  struct Row {
    size_t length;
    int lines;
  } rows[] = {{1000, 4}, {16000, 4}, {64000, 4}, {64000, 8}, {64000, 16}};
  for (const Row& r : rows) {
    std::u16string text(r.length, u'L');
    text[r.length / 2] = u' ';
    ui::TextMeasureCount before = ui::TextMeasurements();
    auto shown = ui::TextLines(CDuiString(text), f, width, lineH * r.lines, format);
    ui::TextMeasureCount after = ui::TextMeasurements();
    ASSERT_EQ(shown.size(), static_cast<size_t>(r.lines)) << r.length;
    EXPECT_EQ(shown.back().back(), u'…');
    size_t chars = 0;
    for (const auto& line : shown) {
      EXPECT_LE(ui::MeasureText(CDuiString(line), f).cx, width);
      chars += line.size();
    }
    EXPECT_LE(Calls(before, after), 2u * r.lines + 4) << r.length << " in " << r.lines << " lines";
    EXPECT_LE(Units(before, after), 6 * chars + 200) << r.length << " in " << r.lines << " lines";
  }

  // Drawn again at the same size: nothing is measured again; at another size it is fitted anew.
  MemoryCanvas memory;
  ASSERT_NE(memory.Renderer(), nullptr) << SDL_GetError();
  ui::Canvas canvas(memory.Renderer());
  std::u16string text(16000, u'L');
  canvas.DrawText(CDuiString(text), RECT{0, 0, width, lineH * 6}, f, 0xFF000000, format);
  ui::TextMeasureCount before = ui::TextMeasurements();
  for (int i = 0; i < 30; ++i) canvas.DrawText(CDuiString(text), RECT{0, 0, width, lineH * 6}, f, 0xFF000000, format);
  EXPECT_EQ(Calls(before, ui::TextMeasurements()), 0u);
  canvas.DrawText(CDuiString(text), RECT{0, 0, width - 40, lineH * 6}, f, 0xFF000000, format);
  EXPECT_GT(Calls(before, ui::TextMeasurements()), 0u);
}

// A character beyond the basic plane (an emoji) is one glyph: where the font lacks it, one box
// as wide as that of any character the font lacks; never cut in two.
TEST(TextRules, ACharacterBeyondTheBasicPlaneIsOneGlyph) {
  ui::FontSpec f = Font14();
  const std::u16string emoji = u"\U0001F600";
  int box = ui::MeasureText(u"\u0378", f).cx;  // a code point no font has
  ASSERT_GT(box, 0);
  EXPECT_EQ(ui::MeasureText(CDuiString(emoji), f).cx, box);
  EXPECT_EQ(ui::MeasureText(CDuiString(u"a" + emoji + u"b"), f).cx,
            ui::MeasureText(u"a", f).cx + box + ui::MeasureText(u"b", f).cx);
  std::u16string row = u"ab" + emoji + emoji + emoji + u"cd";
  for (int width = 1; width < ui::MeasureText(CDuiString(row), f).cx; width += 3) {
    for (auto [start, len] : ui::WrapLines(row, f, width)) {
      EXPECT_FALSE(start > 0 && row[static_cast<size_t>(start)] >= 0xDC00 && row[static_cast<size_t>(start)] <= 0xDFFF)
          << width;
      EXPECT_GT(len, 0) << width;
    }
    std::u16string cut = ui::EllipsizeText(row, f, width);
    EXPECT_FALSE(cut.size() >= 2 && cut[cut.size() - 2] >= 0xD800 && cut[cut.size() - 2] <= 0xDBFF) << width;
  }
}

const char* kSizable = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" sizebox="6,6,6,6" mininfo="250,200" caption="0,0,0,30">
  <VerticalLayout bkcolor="#FFFFFFFF" bordercolor="#FF3377CC" bordersize="1"><Button name="b" height="40" text="b"/></VerticalLayout>
</Window>)";

TEST(WindowFrame, EdgesSizeTheWindowDownToItsSmallestSize) {
  if (!uitest::HaveDisplay()) GTEST_SKIP();
  uitest::UseTestSkin();
  uitest::XInput x;
  uitest::SkinWindow w(kSizable);
  HWND h = w.Show(300, 200);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  uitest::PumpFor(100);
  RECT start;
  ui::GetWindowRect(h, &start);
  // The bottom-right corner, 80 right and 60 down.
  x.MoveTo(start.right - 2, start.bottom - 2);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetCurrentCursor() == ui::Cursor::SizeNWSE; }));
  x.Button(1, true);
  uitest::PumpFor(50);
  x.MoveTo(start.right + 38, start.bottom + 28);
  uitest::PumpFor(50);
  x.MoveTo(start.right + 78, start.bottom + 58);
  uitest::PumpFor(50);
  x.Button(1, false);
  RECT r{};
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetWindowRect(h, &r);
    return RectWidth(r) == 480 && RectHeight(r) == 360;
  })) << RectWidth(r) << "x" << RectHeight(r);
  EXPECT_EQ(r.left, start.left);
  EXPECT_EQ(r.top, start.top);
  // The left edge dragged far right stops at the smallest width; the right edge stays.
  x.MoveTo(r.left + 2, (r.top + r.bottom) / 2);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetCurrentCursor() == ui::Cursor::SizeWE; }));
  x.Button(1, true);
  uitest::PumpFor(50);
  x.MoveTo(r.left + 400, (r.top + r.bottom) / 2);
  uitest::PumpFor(50);
  x.Button(1, false);
  RECT after{};
  ASSERT_TRUE(uitest::PumpUntil([&] {
    ui::GetWindowRect(h, &after);
    return RectWidth(after) == 250;
  })) << RectWidth(after);
  EXPECT_EQ(after.right, r.right);
  // Inside, the arrow and the controls again.
  POINT b = uitest::ScreenCentre(h, w.Find(u"b"));
  x.MoveTo(b.x, b.y);
  EXPECT_TRUE(uitest::PumpUntil([&] { return ui::GetCurrentCursor() == ui::Cursor::Hand; }));

  // The program's icon: resource 131 of the skin, on the X window for the desktop to show.
  EXPECT_TRUE(w.SetIcon(131));
  EXPECT_FALSE(w.SetIcon(999));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(ui::GetSdlWindow(h), &info));
  Display* d = info.info.x11.display;
  Atom type;
  int format;
  unsigned long n = 0, left;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, info.info.x11.window, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                     &format, &n, &left, &data);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[0], 48);
  XFree(data);
  w.Close(0);
  uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); });
}

}  // namespace
