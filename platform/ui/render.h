// Drawing for the toolkit's windows: colours, skin images and CJK text on a window's renderer.
// UI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/dui_string.h"
#include "platform/ui/ui_types.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace ui {

// Text formats (DrawText's meaning).
constexpr UINT DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_END_ELLIPSIS = 0x8000;

struct FontSpec {
  int size = 12;  // pixels
  bool bold = false;
  bool underline = false;
};

// The font file that draws every text (a CJK TrueType collection). Default: $ZV_UI_FONT, else
// /usr/share/fonts/truetype/wqy/wqy-microhei.ttc. When the file is missing, the first CJK (else
// any) font of the system's that exists draws instead, and one log line says so.
void SetFontFile(const std::string& path);
std::string GetFontFile();
// Where the toolkit's own log lines go (UTF-8, no line end); standard error until one is set.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);
// The skin folder that image names are relative to; always ends with '/'.
void SetResourceFolder(const CDuiString& path);
CDuiString GetResourceFolder();
// Texts and images are drawn from textures kept per renderer, made on first use.
// The renderer goes away: everything kept for it (textures of texts and images) is released.
void ForgetRenderer(SDL_Renderer* renderer);
// Drops the kept textures of texts and images of every renderer (they are made again on use).
void ClearRenderCaches();
// A texture that the renderer can draw into, kept per (renderer, owner) at the given size; *fresh
// tells that its content is undefined (new, or resized). Null where targets are unsupported.
SDL_Texture* TargetTexture(SDL_Renderer* renderer, const void* owner, int width, int height, bool* fresh);
void ReleaseTargetTexture(const void* owner);
// A streaming texture (pictures from elsewhere) kept per (renderer, owner) in the given pixel
// format and size, released with the renderer like the others; *fresh when it was just made.
// Null when it cannot be made.
SDL_Texture* StreamingTexture(SDL_Renderer* renderer, const void* owner, uint32_t format, int width, int height,
                              bool* fresh);
// The owner's streaming texture of that renderer, null when none (or the renderer went away).
SDL_Texture* FindStreamingTexture(SDL_Renderer* renderer, const void* owner);
void ReleaseStreamingTexture(const void* owner);
// A loaded image (cached by full path), or null.
SDL_Surface* LoadImageFile(const CDuiString& fileName);

// "#AARRGGBB", "#RRGGBB" or "0xAARRGGBB" to 0xAARRGGBB; opaque when no alpha is given.
DWORD ParseColor(const CDuiString& s);
// "l,t,r,b" (missing parts 0).
RECT ParseRect(const CDuiString& s);

class Canvas {
 public:
  explicit Canvas(SDL_Renderer* renderer);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Clipping nests: each clip is intersected with the current one.
  void PushClip(const RECT& rc);
  void PopClip();
  void FillRect(const RECT& rc, DWORD argb);
  void DrawBorder(const RECT& rc, int size, DWORD argb);
  // spec: a file name, or "file='a.png' source='l,t,r,b' corner='l,t,r,b' fade='255'".
  bool DrawImage(const CDuiString& spec, const RECT& rc);
  // Draws the text as it is: no markup, no format characters. What it shows in the rectangle is
  // kept until the text, the font, the rectangle's size or the format changes; a multi-line
  // text cut at the bottom shows from its start, and with DT_END_ELLIPSIS its last line shown
  // ends with "…".
  void DrawText(const CDuiString& text, const RECT& rc, const FontSpec& font, DWORD argb, UINT format);
  SDL_Renderer* Renderer() const { return m_renderer; }
  // True while a window's kept picture is drawn: live controls (CControlUI::IsLive) draw
  // nothing then, they are drawn onto the screen afterwards.
  bool DrawsKeptPicture() const { return m_keptPicture; }
  void SetDrawsKeptPicture(bool kept) { m_keptPicture = kept; }

 private:
  void ApplyClip();
  SDL_Renderer* m_renderer;
  std::vector<RECT> m_clips;
  bool m_keptPicture = false;
};

// The parts of `area` that none of `holes` covers, as rectangles that do not overlap.
std::vector<RECT> RectsOutside(const RECT& area, const std::vector<RECT>& holes);

// Measuring and fitting texts. Each fit measures about one line of text per line it gives (the
// font's own search finds where a line ends), so a long text costs what is shown of it, not its
// length. A surrogate pair is one character, drawn and measured as one glyph.
//
// The size of a single line of text in a font.
SIZE MeasureText(const CDuiString& text, const FontSpec& font);
// Breaks a text into lines no wider than width: at line feeds, at spaces where a word would
// not fit, else between any two characters; a closing mark ("。", "，", "）", "」" ...) never
// starts a line and an opening mark ("（", "「" ...) never ends one (the character before it
// moves down with it). Each line is (start, length) in the text; line feeds belong to no line.
// With maxLines, the first maxLines lines only.
std::vector<std::pair<int, int>> WrapLines(const std::u16string& text, const FontSpec& font, int width, size_t maxLines = 0);
std::vector<std::u16string> WrapText(const std::u16string& text, const FontSpec& font, int width, size_t maxLines = 0);
// The text cut to fit width with "…" at its end (as it is when it fits).
std::u16string EllipsizeText(const std::u16string& text, const FontSpec& font, int width);
// The lines that Canvas::DrawText shows of a text in a rectangle of that size (kept as DrawText
// keeps them).
std::vector<std::u16string> TextLines(const CDuiString& text, const FontSpec& font, int width, int height, UINT format);
// Positions in a single line of text (UTF-16 units; never inside a surrogate pair): the width of
// its first `units` units; how many units fit in `width`; the boundary nearest to x.
int PrefixWidth(const std::u16string& text, int units, const FontSpec& font);
int UnitsWithin(const std::u16string& text, int width, const FontSpec& font);
int NearestBoundary(const std::u16string& text, int x, const FontSpec& font);
// What measuring has cost since the process started: the measurements asked of the font and the
// UTF-16 units they covered.
struct TextMeasureCount {
  uint64_t calls = 0;
  uint64_t units = 0;
};
TextMeasureCount TextMeasurements();
int LineHeight(const FontSpec& font);

}  // namespace ui
