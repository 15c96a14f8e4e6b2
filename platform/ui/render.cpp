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

std::vector<Uint16> Units(const std::u16string& s) {
  std::vector<Uint16> u(s.begin(), s.end());
  u.push_back(0);
  return u;
}

int Width(TTF_Font* f, const std::u16string& s) {
  if (s.empty()) return 0;
  int w = 0, h = 0;
  auto u = Units(s);
  return TTF_SizeUNICODE(f, u.data(), &w, &h) == 0 ? w : 0;
}

}  // namespace

void SetFontFile(const std::string& path) {
  g_fontFile = path;
  ClearRenderCaches();
  for (auto& [k, f] : g_fonts)
    if (f) TTF_CloseFont(f);
  g_fonts.clear();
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
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

std::vector<std::pair<int, int>> WrapLines(const std::u16string& text, const FontSpec& font, int width) {
  std::vector<std::pair<int, int>> lines;
  TTF_Font* f = OpenFont(font);
  int n = static_cast<int>(text.size());
  int start = 0, i = 0;
  auto fits = [&](int from, int to) {
    return !f || width <= 0 || Width(f, text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from))) <= width;
  };
  while (i < n) {
    char16_t c = text[i];
    if (c == u'\n') {
      int end = i > start && text[i - 1] == u'\r' ? i - 1 : i;
      lines.emplace_back(start, end - start);
      start = ++i;
      continue;
    }
    int next = i + 1;
    if (next < n && LowSurrogate(text[next])) ++next;
    if (c == u' ' || fits(start, next) || next - start <= 1 || (next - start == 2 && LowSurrogate(text[start + 1]))) {
      i = next;
      continue;
    }
    // text[i] does not fit: break before it, or earlier.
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
    start = i = brk;
  }
  lines.emplace_back(start, n - start);
  return lines;
}

std::vector<std::u16string> WrapText(const std::u16string& text, const FontSpec& font, int width) {
  std::vector<std::u16string> out;
  for (auto [start, len] : WrapLines(text, font, width))
    out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(len)));
  return out;
}

std::u16string EllipsizeText(const std::u16string& text, const FontSpec& font, int width) {
  TTF_Font* f = OpenFont(font);
  if (!f || width <= 0 || Width(f, text) <= width) return text;
  const std::u16string dots = u"…";
  std::u16string cut = text;
  while (!cut.empty()) {
    cut.pop_back();
    if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
    if (Width(f, cut + dots) <= width) break;
  }
  return cut + dots;
}

std::vector<int> PrefixWidths(const std::u16string& text, const FontSpec& font) {
  std::vector<int> out(text.size() + 1, 0);
  TTF_Font* f = OpenFont(font);
  if (!f) return out;
  for (size_t i = 1; i <= text.size(); ++i)
    out[i] = i < text.size() && LowSurrogate(text[i]) ? out[i - 1] : Width(f, text.substr(0, i));
  return out;
}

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

void Canvas::DrawText(const CDuiString& text, const RECT& rc, const FontSpec& font, DWORD argb, UINT format) {
  if (text.IsEmpty() || RectWidth(rc) <= 0 || RectHeight(rc) <= 0) return;
  TTF_Font* f = OpenFont(font);
  if (!f) return;
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : text.str())
      if (c != u'\n' && c != u'\r') one += c;
    if (format & DT_END_ELLIPSIS) one = EllipsizeText(one, font, static_cast<int>(RectWidth(rc)));
    lines.push_back(one);
  } else if (format & DT_WORDBREAK) {
    lines = WrapText(text.str(), font, static_cast<int>(RectWidth(rc)));
    int fit = std::max(1, static_cast<int>(RectHeight(rc) / std::max(1, TTF_FontLineSkip(f))));
    if ((format & DT_END_ELLIPSIS) && static_cast<int>(lines.size()) > fit) {
      // What does not fit ends the last line that does, cut with "…".
      std::u16string last;
      for (size_t i = static_cast<size_t>(fit) - 1; i < lines.size(); ++i) last += lines[i];
      lines.resize(static_cast<size_t>(fit));
      lines.back() = EllipsizeText(last, font, static_cast<int>(RectWidth(rc)));
    }
  } else {
    lines = WrapText(text.str(), font, 0);
  }
  int lineH = TTF_FontLineSkip(f);
  int total = lineH * static_cast<int>(lines.size());
  long y = rc.top;
  if (format & DT_VCENTER) y = rc.top + (RectHeight(rc) - total) / 2;
  else if (format & DT_BOTTOM) y = rc.bottom - total;
  PushClip(rc);
  SDL_Color color{static_cast<Uint8>((argb >> 16) & 0xFF), static_cast<Uint8>((argb >> 8) & 0xFF),
                  static_cast<Uint8>(argb & 0xFF), static_cast<Uint8>(argb >> 24)};
  RendererCache& cache = g_caches[m_renderer];
  int style = (font.bold ? TTF_STYLE_BOLD : 0) | (font.underline ? TTF_STYLE_UNDERLINE : 0);
  for (const auto& line : lines) {
    if (!line.empty()) {
      TextKey key{line, std::clamp(font.size, 4, 200), style, argb};
      auto it = cache.texts.find(key);
      if (it == cache.texts.end()) {
        auto u = Units(line);
        SDL_Surface* s = TTF_RenderUNICODE_Blended(f, u.data(), color);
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
