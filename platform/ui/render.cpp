#include "platform/ui/render.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "platform/text/codepage.h"

namespace ui {
namespace {

std::string g_fontFile;
CDuiString g_resourceFolder;
std::map<std::pair<int, int>, TTF_Font*> g_fonts;
std::map<TTF_Font*, int> g_ellipsisWidths;
// What a text shows in a rectangle: its lines as they are drawn, kept until the text, the font,
// the size or the format changes, so that a paint measures nothing a paint before it did.
struct FitKey {
  std::u16string text;
  int size, style, width, height;
  UINT format;
  bool operator<(const FitKey& o) const {
    return std::tie(size, style, width, height, format, text) < std::tie(o.size, o.style, o.width, o.height, o.format, o.text);
  }
};
struct FittedText {
  std::vector<std::u16string> lines;
  bool overflows = false;  // lines that did not fit were left out
  uint64_t used = 0;
  size_t units = 0;  // held by the entry, its key's text included
};
// Fitted texts kept, and the UTF-16 units they hold; past either the least recently drawn half
// goes.
constexpr size_t kMaxFittedTexts = 512;
constexpr size_t kMaxFittedUnits = size_t{1} << 20;
std::map<FitKey, FittedText> g_fitted;
size_t g_fittedUnits = 0;
uint64_t g_fitClock = 0;
std::map<std::u16string, SDL_Surface*> g_images;

TTF_Font* OpenFont(const FontSpec& spec) {
  if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
  int size = std::clamp(spec.size, 4, 200);
  int style = (spec.bold ? TTF_STYLE_BOLD : 0) | (spec.underline ? TTF_STYLE_UNDERLINE : 0);
  auto key = std::make_pair(size, style);
  auto it = g_fonts.find(key);
  if (it != g_fonts.end()) return it->second;
  TTF_Font* f = TTF_OpenFontIndex(GetFontFile().c_str(), size, 0);
  if (f) TTF_SetFontStyle(f, style);
  g_fonts[key] = f;  // a failure is remembered too
  return f;
}

bool HighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Where the character that starts at s[i] ends (a surrogate pair is one).
size_t CharacterEnd(const std::u16string& s, size_t i) {
  return i + (i + 1 < s.size() && HighSurrogate(s[i]) && LowSurrogate(s[i + 1]) ? 2 : 1);
}

// s[from, to) as the UTF-8 that SDL_ttf draws: a surrogate pair is one character (one glyph), a
// lone surrogate becomes U+FFFD. `starts`, when given, gets the offset from `from` of each
// character's first unit, then to - from.
std::string Utf8Of(const std::u16string& s, size_t from, size_t to, std::vector<int>* starts = nullptr) {
  std::string out;
  out.reserve((to - from) * 3);
  if (starts) starts->clear();
  for (size_t i = from; i < to;) {
    if (starts) starts->push_back(static_cast<int>(i - from));
    uint32_t c = s[i++];
    if (HighSurrogate(static_cast<char16_t>(c)) && i < to && LowSurrogate(s[i])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  if (starts) starts->push_back(static_cast<int>(to - from));
  return out;
}

TextMeasureCount g_measured;

void Counted(size_t units) {
  ++g_measured.calls;
  g_measured.units += units;
}

// The width of s[from, to) drawn as one run.
int Width(TTF_Font* f, const std::u16string& s, size_t from, size_t to) {
  if (from >= to) return 0;
  Counted(to - from);
  int w = 0, h = 0;
  return TTF_SizeUTF8(f, Utf8Of(s, from, to).c_str(), &w, &h) == 0 ? w : 0;
}

int Width(TTF_Font* f, const std::u16string& s) { return Width(f, s, 0, s.size()); }

// How many units of s, from `from`, fit in `width` pixels as one run: whole characters up to the
// text's end or, with stopAtLineFeed, up to the next line feed (a carriage return before it
// counts as none). *lineEnd gets where the line ends (the line feed, else the text's end) when
// the whole line fits, else -1; *used the width of what fits. The text is measured in pieces
// from `from` that double until one holds the end of what fits, so a fit costs about one
// measurement of about a line, however long the text.
int Fit(TTF_Font* f, const std::u16string& s, size_t from, int width, bool stopAtLineFeed, int* lineEnd, int* used) {
  const size_t n = s.size();
  *lineEnd = -1;
  *used = 0;
  if (width <= 0) return 0;
  size_t piece = static_cast<size_t>(std::max(16, width / std::max(1, TTF_FontHeight(f) / 4) + 2));
  size_t scanned = from;  // line feeds looked for before here
  std::vector<int> starts;
  for (;;) {
    size_t end = std::min(n, from + piece);
    if (end < n && end > from && HighSurrogate(s[end - 1]) && LowSurrogate(s[end])) ++end;
    size_t stop = end;
    bool whole = end == n;
    if (stopAtLineFeed) {
      for (; scanned < end; ++scanned)
        if (s[scanned] == u'\n') break;
      if (scanned < end) {
        stop = scanned;
        whole = true;
      }
    }
    size_t measured = stop;
    if (whole && stop < n && stop > from && s[stop - 1] == u'\r') --measured;
    std::string text = Utf8Of(s, from, measured, &starts);
    const int chars = static_cast<int>(starts.size()) - 1;
    int extent = 0, count = 0;
    if (measured > from) {
      Counted(measured - from);
      if (TTF_MeasureUTF8(f, text.c_str(), width, &extent, &count) != 0) count = extent = 0;
    }
    count = std::clamp(count, 0, chars);
    *used = extent;
    if (count < chars) return starts[static_cast<size_t>(count)];
    if (whole) {
      *lineEnd = static_cast<int>(stop);
      return static_cast<int>(measured - from);
    }
    piece *= 2;
  }
}

// The width of "…" in a font, measured once.
int EllipsisWidth(TTF_Font* f) {
  auto it = g_ellipsisWidths.find(f);
  if (it == g_ellipsisWidths.end()) it = g_ellipsisWidths.emplace(f, Width(f, u"…")).first;
  return it->second;
}

// The line s[from, to) cut so that it fits `width` with "…" at its end: the "…" comes whether
// or not the line itself would fit (more text follows it).
std::u16string EndWithEllipsis(TTF_Font* f, const std::u16string& s, size_t from, size_t to, int width) {
  const std::u16string dots = u"…";
  std::u16string line = s.substr(from, to - from);
  int lineEnd = 0, used = 0;
  int keep = Fit(f, line, 0, width - EllipsisWidth(f), false, &lineEnd, &used);
  // Kerning against the "…" may take a pixel more than the parts did.
  while (keep > 0 && Width(f, line.substr(0, static_cast<size_t>(keep)) + dots) > width) {
    --keep;
    if (keep > 0 && LowSurrogate(line[static_cast<size_t>(keep)]) && HighSurrogate(line[static_cast<size_t>(keep) - 1]))
      --keep;
  }
  return line.substr(0, static_cast<size_t>(keep)) + dots;
}

// The text as it is where it fits width, else cut with "…" at its end.
std::u16string Ellipsized(TTF_Font* f, const std::u16string& text, int width) {
  int lineEnd = 0, used = 0;
  if (Fit(f, text, 0, width, false, &lineEnd, &used) == static_cast<int>(text.size())) return text;
  return EndWithEllipsis(f, text, 0, text.size(), width);
}

}  // namespace

void SetFontFile(const std::string& path) {
  g_fontFile = path;
  ClearRenderCaches();
  for (auto& [k, f] : g_fonts)
    if (f) TTF_CloseFont(f);
  g_fonts.clear();
  g_ellipsisWidths.clear();
  g_fitted.clear();
  g_fittedUnits = 0;
}

namespace {
LogSink g_logSink = nullptr;
void Log(const std::string& line) {
  if (g_logSink) g_logSink(line.c_str());
  else fprintf(stderr, "%s\n", line.c_str());
}
const char* const kFallbackFonts[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
std::string g_reportedMissing;
}  // namespace

void SetLogSink(LogSink sink) { g_logSink = sink; }

std::string GetFontFile() {
  std::string wanted = g_fontFile;
  if (wanted.empty()) {
    const char* env = getenv("ZV_UI_FONT");
    wanted = env && *env ? env : kFallbackFonts[0];
  }
  if (access(wanted.c_str(), R_OK) == 0) return wanted;
  std::string found;
  for (const char* f : kFallbackFonts)
    if (access(f, R_OK) == 0) {
      found = f;
      break;
    }
  if (g_reportedMissing != wanted) {
    g_reportedMissing = wanted;
    Log("font file " + wanted + " is missing; texts are drawn with " + (found.empty() ? "no font" : found));
  }
  return found.empty() ? wanted : found;
}

void SetResourceFolder(const CDuiString& path) {
  g_resourceFolder = path;
  if (!g_resourceFolder.IsEmpty() && g_resourceFolder.str().back() != u'/' && g_resourceFolder.str().back() != u'\\')
    g_resourceFolder += u'/';
}

CDuiString GetResourceFolder() { return g_resourceFolder; }

namespace {
// Textures made for one renderer: rasterised text runs and uploaded images are made once and
// drawn many times; a renderer's textures go with it.
struct TextKey {
  std::u16string text;
  int size, style;
  DWORD argb;
  bool operator<(const TextKey& o) const {
    return std::tie(size, style, argb, text) < std::tie(o.size, o.style, o.argb, o.text);
  }
};
struct CachedText {
  SDL_Texture* texture;
  int w, h;
  uint64_t used;
};
struct Target {
  SDL_Texture* texture;
  int w, h;
  uint32_t format = 0;
};
struct RendererCache {
  std::map<TextKey, CachedText> texts;
  std::map<SDL_Surface*, SDL_Texture*> images;
  std::map<const void*, Target> targets;
  std::map<const void*, Target> streams;
  uint64_t clock = 0;
};
// Text runs kept per renderer; past this the least recently drawn half goes.
constexpr size_t kMaxCachedTexts = 1024;
std::map<SDL_Renderer*, RendererCache> g_caches;

void DropTexts(RendererCache& c) {
  for (auto& [k, t] : c.texts) SDL_DestroyTexture(t.texture);
  c.texts.clear();
}

void Trim(RendererCache& c) {
  if (c.texts.size() <= kMaxCachedTexts) return;
  std::vector<uint64_t> uses;
  for (auto& [k, t] : c.texts) uses.push_back(t.used);
  std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
  uint64_t cut = uses[uses.size() / 2];
  for (auto it = c.texts.begin(); it != c.texts.end();) {
    if (it->second.used < cut) {
      SDL_DestroyTexture(it->second.texture);
      it = c.texts.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

void ForgetRenderer(SDL_Renderer* renderer) {
  auto it = g_caches.find(renderer);
  if (it == g_caches.end()) return;
  DropTexts(it->second);
  for (auto& [s, t] : it->second.images) SDL_DestroyTexture(t);
  for (auto& [o, t] : it->second.targets) SDL_DestroyTexture(t.texture);
  for (auto& [o, t] : it->second.streams) SDL_DestroyTexture(t.texture);
  g_caches.erase(it);
}

void ClearRenderCaches() {
  for (auto& [r, c] : g_caches) {
    DropTexts(c);
    for (auto& [s, t] : c.images) SDL_DestroyTexture(t);
    c.images.clear();
  }
}

SDL_Texture* TargetTexture(SDL_Renderer* renderer, const void* owner, int w, int h, bool* fresh) {
  *fresh = false;
  if (!renderer || w <= 0 || h <= 0 || !SDL_RenderTargetSupported(renderer)) return nullptr;
  Target& t = g_caches[renderer].targets[owner];
  if (t.texture && t.w == w && t.h == h) return t.texture;
  if (t.texture) SDL_DestroyTexture(t.texture);
  t.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  t.w = w;
  t.h = h;
  if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_NONE);
  *fresh = true;
  return t.texture;
}

void ReleaseTargetTexture(const void* owner) {
  for (auto& [r, c] : g_caches) {
    auto it = c.targets.find(owner);
    if (it == c.targets.end()) continue;
    SDL_DestroyTexture(it->second.texture);
    c.targets.erase(it);
  }
}

SDL_Texture* StreamingTexture(SDL_Renderer* renderer, const void* owner, uint32_t format, int w, int h, bool* fresh) {
  *fresh = false;
  if (!renderer || w <= 0 || h <= 0) return nullptr;
  Target& t = g_caches[renderer].streams[owner];
  if (t.texture && t.w == w && t.h == h && t.format == format) return t.texture;
  if (t.texture) SDL_DestroyTexture(t.texture);
  t.texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
  t.w = t.texture ? w : 0;
  t.h = t.texture ? h : 0;
  t.format = format;
  *fresh = t.texture != nullptr;
  return t.texture;
}

SDL_Texture* FindStreamingTexture(SDL_Renderer* renderer, const void* owner) {
  auto c = g_caches.find(renderer);
  if (c == g_caches.end()) return nullptr;
  auto it = c->second.streams.find(owner);
  return it == c->second.streams.end() ? nullptr : it->second.texture;
}

void ReleaseStreamingTexture(const void* owner) {
  for (auto& [r, c] : g_caches) {
    auto it = c.streams.find(owner);
    if (it == c.streams.end()) continue;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    c.streams.erase(it);
  }
}

SDL_Surface* LoadImageFile(const CDuiString& fileName) {
  if (fileName.IsEmpty()) return nullptr;
  std::u16string path = fileName.str();
  if (path[0] != u'/') path = g_resourceFolder.str() + path;
  for (auto& c : path)
    if (c == u'\\') c = u'/';
  auto it = g_images.find(path);
  if (it != g_images.end()) return it->second;
  SDL_Surface* s = IMG_Load(codepage::Utf16ToUtf8(path).c_str());
  if (s) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    s = c;
  }
  if (s) g_images[path] = s;  // a missing file is looked for again next time
  return s;
}

DWORD ParseColor(const CDuiString& str) {
  std::u16string s = str.str();
  size_t i = 0;
  if (!s.empty() && s[0] == u'#') i = 1;
  else if (s.size() > 1 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) i = 2;
  DWORD v = 0;
  size_t digits = 0;
  for (; i < s.size() && digits < 8; ++i, ++digits) {
    char16_t c = s[i];
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (d < 0) break;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  if (digits <= 6) v |= 0xFF000000u;
  return v;
}

RECT ParseRect(const CDuiString& str) {
  long v[4] = {0, 0, 0, 0};
  std::string s = codepage::Utf16ToUtf8(str.str());
  const char* p = s.c_str();
  for (int i = 0; i < 4 && *p; ++i) {
    char* end = nullptr;
    v[i] = strtol(p, &end, 10);
    if (end == p) break;
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return RECT{v[0], v[1], v[2], v[3]};
}

SIZE MeasureText(const CDuiString& text, const FontSpec& font) {
  TTF_Font* f = OpenFont(font);
  if (!f) return SIZE{};
  return SIZE{Width(f, text.str()), TTF_FontLineSkip(f)};
}

namespace {
bool NoLineStart(char16_t c) {
  static const std::u16string marks = u"。，、．！？；：）］｝〕〉》」』】〙〗｠»”’…‥—～・,.!?;:)]}%";
  return marks.find(c) != std::u16string::npos;
}
bool NoLineEnd(char16_t c) {
  static const std::u16string marks = u"（［｛〔〈《「『【〘〖｟«“‘([{$";
  return marks.find(c) != std::u16string::npos;
}

// WrapLines in an open font (none: lines end only at line feeds).
std::vector<std::pair<int, int>> Wrap(TTF_Font* f, const std::u16string& text, int width, size_t maxLines) {
  std::vector<std::pair<int, int>> lines;
  const int n = static_cast<int>(text.size());
  int start = 0;
  while (maxLines == 0 || lines.size() < maxLines) {
    int lineEnd = -1, used = 0, i = 0;
    if (!f || width <= 0) {
      size_t lf = text.find(u'\n', static_cast<size_t>(start));
      i = lineEnd = lf == std::u16string::npos ? n : static_cast<int>(lf);
    } else {
      i = start + Fit(f, text, static_cast<size_t>(start), width, true, &lineEnd, &used);
    }
    if (lineEnd < 0) {
      // text[i] does not fit. A line holds at least one character, whatever its width; spaces
      // never break a line, they hang past its end.
      if (i == start) i = static_cast<int>(CharacterEnd(text, static_cast<size_t>(i)));
      while (i < n && text[i] == u' ') ++i;
      if (i >= n || text[i] == u'\n') lineEnd = i;
    }
    if (lineEnd >= 0) {
      int end = lineEnd > start && lineEnd < n && text[lineEnd - 1] == u'\r' ? lineEnd - 1 : lineEnd;
      lines.emplace_back(start, end - start);
      if (lineEnd >= n) break;
      start = lineEnd + 1;
      continue;
    }
    // Break before text[i], or earlier.
    char16_t c = text[i];
    int brk = i;
    int space = -1;
    for (int k = i; k > start; --k)
      if (text[k - 1] == u' ') {
        space = k;
        break;
      }
    bool latin = c < 0x2E80 && c != u' ';
    if (space > start && latin) {
      brk = space;  // a whole word moves down
    } else {
      // Keep closing marks off the line's start and opening marks off its end.
      while (brk - start > 1 && (NoLineStart(text[brk]) || NoLineEnd(text[brk - 1]))) --brk;
      if (brk > start && LowSurrogate(text[brk])) --brk;
    }
    if (brk <= start) brk = i;
    int end = brk;
    while (end > start && text[end - 1] == u' ') --end;  // spaces at a break vanish
    lines.emplace_back(start, end - start);
    while (brk < n && text[brk] == u' ') ++brk;
    start = brk;
  }
  return lines;
}
}  // namespace

std::vector<std::pair<int, int>> WrapLines(const std::u16string& text, const FontSpec& font, int width, size_t maxLines) {
  return Wrap(OpenFont(font), text, width, maxLines);
}

std::vector<std::u16string> WrapText(const std::u16string& text, const FontSpec& font, int width, size_t maxLines) {
  std::vector<std::u16string> out;
  for (auto [start, len] : WrapLines(text, font, width, maxLines))
    out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(len)));
  return out;
}

std::u16string EllipsizeText(const std::u16string& text, const FontSpec& font, int width) {
  TTF_Font* f = OpenFont(font);
  if (!f || width <= 0) return text;
  return Ellipsized(f, text, width);
}

int PrefixWidth(const std::u16string& text, int units, const FontSpec& font) {
  TTF_Font* f = OpenFont(font);
  if (!f) return 0;
  size_t end = static_cast<size_t>(std::clamp(units, 0, static_cast<int>(text.size())));
  return Width(f, text, 0, end);
}

int UnitsWithin(const std::u16string& text, int width, const FontSpec& font) {
  TTF_Font* f = OpenFont(font);
  if (!f) return 0;
  int lineEnd = 0, used = 0;
  return Fit(f, text, 0, width, false, &lineEnd, &used);
}

int NearestBoundary(const std::u16string& text, int x, const FontSpec& font) {
  TTF_Font* f = OpenFont(font);
  if (!f || x <= 0) return 0;
  const size_t n = text.size();
  int lineEnd = 0, used = 0;
  size_t before = static_cast<size_t>(Fit(f, text, 0, x, false, &lineEnd, &used));
  if (before >= n) return static_cast<int>(n);
  size_t after = CharacterEnd(text, before);
  int right = Width(f, text, 0, after);
  return static_cast<int>(x - used <= right - x ? before : after);
}

TextMeasureCount TextMeasurements() { return g_measured; }

int LineHeight(const FontSpec& font) {
  TTF_Font* f = OpenFont(font);
  return f ? TTF_FontLineSkip(f) : font.size + 4;
}

Canvas::Canvas(SDL_Renderer* renderer) : m_renderer(renderer) {}
Canvas::~Canvas() { SDL_RenderSetClipRect(m_renderer, nullptr); }

void Canvas::PushClip(const RECT& rc) {
  RECT r = rc;
  if (!m_clips.empty()) IntersectRect(&r, rc, m_clips.back());
  m_clips.push_back(r);
  ApplyClip();
}

void Canvas::PopClip() {
  if (!m_clips.empty()) m_clips.pop_back();
  ApplyClip();
}

void Canvas::ApplyClip() {
  if (m_clips.empty()) {
    SDL_RenderSetClipRect(m_renderer, nullptr);
    return;
  }
  const RECT& r = m_clips.back();
  SDL_Rect c{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(std::max(0L, RectWidth(r))),
             static_cast<int>(std::max(0L, RectHeight(r)))};
  if (c.w == 0 || c.h == 0) c = SDL_Rect{-1, -1, 0, 0};  // an empty clip draws nothing
  SDL_RenderSetClipRect(m_renderer, &c);
}

void Canvas::FillRect(const RECT& rc, DWORD argb) {
  if ((argb >> 24) == 0) return;
  // An opaque colour is written, not blended: the same pixels, and the software renderer fills
  // them at memory speed instead of blending each one.
  SDL_SetRenderDrawBlendMode(m_renderer, (argb >> 24) == 0xFF ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(m_renderer, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
  SDL_Rect r{static_cast<int>(rc.left), static_cast<int>(rc.top), static_cast<int>(RectWidth(rc)), static_cast<int>(RectHeight(rc))};
  SDL_RenderFillRect(m_renderer, &r);
}

void Canvas::DrawBorder(const RECT& rc, int size, DWORD argb) {
  if (size <= 0 || (argb >> 24) == 0) return;
  FillRect(RECT{rc.left, rc.top, rc.right, rc.top + size}, argb);
  FillRect(RECT{rc.left, rc.bottom - size, rc.right, rc.bottom}, argb);
  FillRect(RECT{rc.left, rc.top + size, rc.left + size, rc.bottom - size}, argb);
  FillRect(RECT{rc.right - size, rc.top + size, rc.right, rc.bottom - size}, argb);
}

namespace {
// Reads "key='value'" pairs of an image description; a bare name is the file.
std::map<std::u16string, std::u16string> ImageSpec(const std::u16string& s) {
  std::map<std::u16string, std::u16string> out;
  if (s.find(u'=') == std::u16string::npos) {
    out[u"file"] = s;
    return out;
  }
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == u' ') ++i;
    size_t eq = s.find(u'=', i);
    if (eq == std::u16string::npos) break;
    std::u16string key = s.substr(i, eq - i);
    size_t q = eq + 1;
    if (q >= s.size() || s[q] != u'\'') break;
    size_t end = s.find(u'\'', q + 1);
    if (end == std::u16string::npos) break;
    out[key] = s.substr(q + 1, end - q - 1);
    i = end + 1;
  }
  return out;
}
}  // namespace

bool Canvas::DrawImage(const CDuiString& specText, const RECT& rc) {
  if (specText.IsEmpty()) return false;
  auto spec = ImageSpec(specText.str());
  SDL_Surface* s = LoadImageFile(CDuiString(spec[u"file"]));
  if (!s) return false;
  RECT src{0, 0, s->w, s->h};
  if (spec.count(u"source")) {
    RECT r = ParseRect(CDuiString(spec[u"source"]));
    IntersectRect(&src, r, RECT{0, 0, s->w, s->h});
  }
  RECT dst = rc;
  if (spec.count(u"dest")) {
    RECT d = ParseRect(CDuiString(spec[u"dest"]));
    dst = RECT{rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
  }
  if (RectWidth(src) <= 0 || RectHeight(src) <= 0) return false;
  SDL_Texture*& t = g_caches[m_renderer].images[s];  // the surface lives as long as the process
  if (!t) t = SDL_CreateTextureFromSurface(m_renderer, s);
  if (!t) return false;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(t, spec.count(u"fade") ? static_cast<Uint8>(std::clamp(std::atoi(codepage::Utf16ToUtf8(spec[u"fade"]).c_str()), 0, 255)) : 255);
  RECT corner = spec.count(u"corner") ? ParseRect(CDuiString(spec[u"corner"])) : RECT{};
  auto blit = [&](long sl, long st, long sr, long sb, long dl, long dt, long dr, long db) {
    if (sr <= sl || sb <= st || dr <= dl || db <= dt) return;
    SDL_Rect a{static_cast<int>(sl), static_cast<int>(st), static_cast<int>(sr - sl), static_cast<int>(sb - st)};
    SDL_Rect b{static_cast<int>(dl), static_cast<int>(dt), static_cast<int>(dr - dl), static_cast<int>(db - dt)};
    SDL_RenderCopy(m_renderer, t, &a, &b);
  };
  if (corner.left || corner.top || corner.right || corner.bottom) {
    // Nine parts: the corners keep their size, the edges and the middle stretch.
    long sx[4] = {src.left, src.left + corner.left, src.right - corner.right, src.right};
    long sy[4] = {src.top, src.top + corner.top, src.bottom - corner.bottom, src.bottom};
    long dx[4] = {dst.left, dst.left + corner.left, dst.right - corner.right, dst.right};
    long dy[4] = {dst.top, dst.top + corner.top, dst.bottom - corner.bottom, dst.bottom};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) blit(sx[i], sy[j], sx[i + 1], sy[j + 1], dx[i], dy[j], dx[i + 1], dy[j + 1]);
  } else {
    blit(src.left, src.top, src.right, src.bottom, dst.left, dst.top, dst.right, dst.bottom);
  }
  return true;
}

namespace {
FittedText FitText(TTF_Font* f, const std::u16string& text, int width, int height, UINT format) {
  FittedText out;
  int lineEnd = 0, used = 0;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    one.reserve(text.size());
    for (char16_t c : text)
      if (c != u'\n' && c != u'\r') one += c;
    if (format & DT_END_ELLIPSIS) {
      one = Ellipsized(f, one, width);
    } else if (!(format & (DT_CENTER | DT_RIGHT)) && one.size() > static_cast<size_t>(width)) {
      // Longer than the room could show (a character takes a pixel at least): what passes the
      // right edge is clipped anyway, so one character of it stays. A texture of a whole long
      // line may pass what the renderer can hold.
      size_t keep = static_cast<size_t>(Fit(f, one, 0, width, false, &lineEnd, &used));
      if (keep < one.size()) keep = CharacterEnd(one, keep);
      one.resize(keep);
    }
    out.lines.push_back(std::move(one));
    return out;
  }
  const int lineH = std::max(1, TTF_FontLineSkip(f));
  const bool dots = (format & DT_WORDBREAK) && (format & DT_END_ELLIPSIS);
  // Only the lines that show are broken (one cut off at the bottom shows in part), and one more
  // tells whether the text goes on.
  const size_t shown = static_cast<size_t>(std::max(1, dots ? height / lineH : (height + lineH - 1) / lineH));
  auto lines = Wrap(f, text, (format & DT_WORDBREAK) ? width : 0, shown + 1);
  out.overflows = lines.size() > shown;
  if (out.overflows) lines.resize(shown);
  for (auto [start, len] : lines)
    out.lines.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(len)));
  // The last line that shows ends with "…", where it breaks.
  if (dots && out.overflows) {
    auto [start, len] = lines.back();
    out.lines.back() = EndWithEllipsis(f, text, static_cast<size_t>(start), static_cast<size_t>(start + len), width);
  }
  return out;
}

const FittedText& FittedFor(TTF_Font* f, const std::u16string& text, const FontSpec& font, int width, int height,
                            UINT format) {
  const UINT kinds = DT_SINGLELINE | DT_WORDBREAK | DT_END_ELLIPSIS | DT_CENTER | DT_RIGHT;
  // A single line's height changes nothing of what shows.
  FitKey key{text, std::clamp(font.size, 4, 200), (font.bold ? 1 : 0) | (font.underline ? 2 : 0), width,
             (format & DT_SINGLELINE) ? 0 : height, format & kinds};
  auto it = g_fitted.find(key);
  if (it == g_fitted.end()) {
    FittedText fitted = FitText(f, text, width, height, format);
    fitted.units = text.size();
    for (const auto& line : fitted.lines) fitted.units += line.size();
    while (!g_fitted.empty() &&
           (g_fitted.size() >= kMaxFittedTexts || g_fittedUnits + fitted.units > kMaxFittedUnits)) {
      std::vector<uint64_t> uses;
      for (auto& [k, v] : g_fitted) uses.push_back(v.used);
      std::nth_element(uses.begin(), uses.begin() + static_cast<long>(uses.size() / 2), uses.end());
      const uint64_t cut = uses[uses.size() / 2];
      for (auto i = g_fitted.begin(); i != g_fitted.end();) {
        if (i->second.used > cut) {
          ++i;
          continue;
        }
        g_fittedUnits -= i->second.units;
        i = g_fitted.erase(i);
      }
    }
    g_fittedUnits += fitted.units;
    it = g_fitted.emplace(std::move(key), std::move(fitted)).first;
  }
  it->second.used = ++g_fitClock;
  return it->second;
}
}  // namespace

std::vector<std::u16string> TextLines(const CDuiString& text, const FontSpec& font, int width, int height, UINT format) {
  TTF_Font* f = OpenFont(font);
  if (!f || text.IsEmpty() || width <= 0 || height <= 0) return {};
  return FittedFor(f, text.str(), font, width, height, format).lines;
}

void Canvas::DrawText(const CDuiString& text, const RECT& rc, const FontSpec& font, DWORD argb, UINT format) {
  if (text.IsEmpty() || RectWidth(rc) <= 0 || RectHeight(rc) <= 0) return;
  TTF_Font* f = OpenFont(font);
  if (!f) return;
  const FittedText& fitted =
      FittedFor(f, text.str(), font, static_cast<int>(RectWidth(rc)), static_cast<int>(RectHeight(rc)), format);
  int lineH = TTF_FontLineSkip(f);
  int total = lineH * static_cast<int>(fitted.lines.size());
  long y = rc.top;
  // A text cut at the bottom shows from its start.
  if ((format & DT_VCENTER) && !fitted.overflows) y = rc.top + (RectHeight(rc) - total) / 2;
  else if ((format & DT_BOTTOM) && !fitted.overflows) y = rc.bottom - total;
  PushClip(rc);
  SDL_Color color{static_cast<Uint8>((argb >> 16) & 0xFF), static_cast<Uint8>((argb >> 8) & 0xFF),
                  static_cast<Uint8>(argb & 0xFF), static_cast<Uint8>(argb >> 24)};
  RendererCache& cache = g_caches[m_renderer];
  int style = (font.bold ? TTF_STYLE_BOLD : 0) | (font.underline ? TTF_STYLE_UNDERLINE : 0);
  for (const auto& line : fitted.lines) {
    if (!line.empty()) {
      TextKey key{line, std::clamp(font.size, 4, 200), style, argb};
      auto it = cache.texts.find(key);
      if (it == cache.texts.end()) {
        SDL_Surface* s = TTF_RenderUTF8_Blended(f, Utf8Of(line, 0, line.size()).c_str(), color);
        SDL_Texture* t = s ? SDL_CreateTextureFromSurface(m_renderer, s) : nullptr;
        if (t) {
          SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
          it = cache.texts.emplace(key, CachedText{t, s->w, s->h, 0}).first;
        }
        if (s) SDL_FreeSurface(s);
      }
      if (it != cache.texts.end()) {
        CachedText& run = it->second;
        run.used = ++cache.clock;
        long x = rc.left;
        if (format & DT_CENTER) x = rc.left + (RectWidth(rc) - run.w) / 2;
        else if (format & DT_RIGHT) x = rc.right - run.w;
        SDL_Rect d{static_cast<int>(x), static_cast<int>(y), run.w, run.h};
        SDL_RenderCopy(m_renderer, run.texture, nullptr, &d);
      }
    }
    y += lineH;
  }
  Trim(cache);
  PopClip();
}

std::vector<RECT> RectsOutside(const RECT& area, const std::vector<RECT>& holes) {
  // Bands between the holes' top and bottom edges; in each band the stretches no hole covers.
  std::vector<long> edges{area.top, area.bottom};
  for (const RECT& h : holes) {
    if (h.top > area.top && h.top < area.bottom) edges.push_back(h.top);
    if (h.bottom > area.top && h.bottom < area.bottom) edges.push_back(h.bottom);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<RECT> out;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const long top = edges[i], bottom = edges[i + 1];
    std::vector<std::pair<long, long>> covered;
    for (const RECT& h : holes)
      if (h.top <= top && h.bottom >= bottom && h.left < area.right && h.right > area.left)
        covered.emplace_back(std::max(h.left, area.left), std::min(h.right, area.right));
    std::sort(covered.begin(), covered.end());
    std::vector<RECT> band;
    long x = area.left;
    for (const auto& [left, right] : covered) {
      if (left > x) band.push_back(RECT{x, top, left, bottom});
      x = std::max(x, right);
    }
    if (x < area.right) band.push_back(RECT{x, top, area.right, bottom});
    // A stretch that continues one of the band above makes that rectangle taller.
    const size_t bandStart = out.size();
    for (const RECT& r : band) {
      auto above = std::find_if(out.begin(), out.begin() + static_cast<long>(bandStart), [&](const RECT& o) {
        return o.left == r.left && o.right == r.right && o.bottom == top;
      });
      if (above != out.begin() + static_cast<long>(bandStart)) above->bottom = bottom;
      else out.push_back(r);
    }
  }
  return out;
}

}  // namespace ui
