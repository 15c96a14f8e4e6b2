/*
 * Ties one native window to a tree of controls: it turns the window's messages into control
 * events, keeps focus, hot, captured and last-pressed controls, runs control timers on window
 * timers and delivers notifications at once or through a posted message. Painting keeps the
 * window's picture, all but its live controls, in a texture and draws live controls straight to
 * the screen over it. Popups (tooltips, drop lists) are windows of their own whose messages come
 * back through PopupProc to the same mouse handling, each with a control as its root. Init must
 * run on the UI thread before FromWindow can find the manager, and AttachDialog gives it the tree
 * it lays out at the next paint.
 */
#include "platform/ui/paint_manager.h"
#include "platform/ui/video_area.h"

#include <SDL.h>

#include <algorithm>

#include "platform/sys/tick.h"
#include "platform/ui/input.h"
#include "platform/ui/native_window.h"
#include "platform/ui/popup_layer.h"

namespace {
// The toolkit's own message: deliver the window's queued notifications.
constexpr UINT kAsyncNotifyMessage = 0xBF01;
// Window timer ids of control timers stay clear of the ids windows choose themselves.
constexpr UINT_PTR kFirstControlTimer = 0x7F000000;
// Lies below kFirstControlTimer, and control timers only count up from there, so the two never
// share an id.
constexpr UINT_PTR kTooltipTimer = 0x7EFFFF01;
// What a press on the caption leaves as the last thing pressed.
const char kCaptionPressed = 0;
// Bound on the tooltip's text width, used both to wrap its lines and to clamp the measured width.
constexpr int kTooltipMaxWidth = 400;

// A function-local static, so it exists before first use; Init and FromWindow touch it only on the
// UI thread.
std::map<HWND, CPaintManagerUI*>& Managers() {
  static std::map<HWND, CPaintManagerUI*> managers;
  return managers;
}

// The casts sign-extend each 16-bit half, so a point left of or above the window under capture
// comes out negative: a low word of 0xFFFF gives -1.
long LoWord(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
long HiWord(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
}  // namespace

// Control timers take window timer ids counting up from this one.
CPaintManagerUI::CPaintManagerUI() { m_nextTimerId = kFirstControlTimer; }

// Unregisters only when the map still names this manager, since a later Init for the same handle
// can have replaced it.
CPaintManagerUI::~CPaintManagerUI() {
  auto it = Managers().find(m_hWnd);
  if (it != Managers().end() && it->second == this) Managers().erase(it);
  std::vector<HWND> windows;
  // Handles are copied first: closing a popup can run PopupGone, which erases from m_popups while
  // it would be iterated.
  for (const Popup& p : m_popups) windows.push_back(p.hwnd);
  for (HWND h : windows) ui::ClosePopupWindow(h);
  ::KillTimer(m_hWnd, kTooltipTimer);
  delete m_pTooltip;
  m_pTooltip = nullptr;
  // Timers are killed and the root is unhooked from m_pRoot before it is deleted, so nothing
  // reached while the tree is torn down finds it through the manager.
  ui::ReleaseTargetTexture(this);
  for (const Timer& t : m_timers) ::KillTimer(m_hWnd, t.windowTimerId);
  m_timers.clear();
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
}

// Off the UI thread the handle is stored but not registered, so FromWindow never returns this
// manager.
void CPaintManagerUI::Init(HWND hwnd) {
  m_hWnd = hwnd;
  if (ui::IsUiThread()) Managers()[hwnd] = this;
}

// Null off the UI thread, for a handle that is not a toolkit window, or for a window without a
// registered manager.
CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hwnd) {
  if (!ui::IsUiThread() || !ui::IsNativeWindow(hwnd)) return nullptr;
  auto it = Managers().find(hwnd);
  return it == Managers().end() ? nullptr : it->second;
}

// A different root replaces and deletes the old one; passing the current root again only re-runs
// SetManager and asks for layout; null deletes the old tree and returns false.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (m_pRoot && m_pRoot != root) {
    CControlUI* old = m_pRoot;
    m_pRoot = nullptr;
    delete old;
  }
  m_pRoot = root;
  if (root) root->SetManager(this, nullptr);
  NeedUpdate();
  return root != nullptr;
}

// An empty name never matches, even a control without a name.
CControlUI* CPaintManagerUI::FindControl(const CDuiString& name) const {
  return m_pRoot && !name.IsEmpty() ? m_pRoot->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const { return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr; }

// Returns a mask of the edges whose size-box band holds the point, or 0 when maximised, without a
// size box, or outside the client area. Client 800x600 with a size box of 4 on every side: (2,
// 598) gives kEdgeLeft|kEdgeBottom.
int CPaintManagerUI::SizingEdges(POINT pt) const {
  RECT client;
  if (!ui::GetClientRect(m_hWnd, &client) || ui::IsZoomed(m_hWnd)) return 0;
  const RECT& b = m_rcSizeBox;
  if (!b.left && !b.top && !b.right && !b.bottom) return 0;
  int e = 0;
  if (pt.x < client.left + b.left) e |= kEdgeLeft;
  if (pt.x >= client.right - b.right) e |= kEdgeRight;
  if (pt.y < client.top + b.top) e |= kEdgeTop;
  if (pt.y >= client.bottom - b.bottom) e |= kEdgeBottom;
  return PtInRect(client, pt) ? e : 0;
}

namespace {
// Left with top or right with bottom is the NW-SE diagonal: left|top compares kEdgeLeft with
// kEdgeLeft, right|bottom compares 0 with 0; right|top and left|bottom differ and give NE-SW.
ui::Cursor SizingCursor(int e) {
  bool h = e & (CPaintManagerUI::kEdgeLeft | CPaintManagerUI::kEdgeRight);
  bool v = e & (CPaintManagerUI::kEdgeTop | CPaintManagerUI::kEdgeBottom);
  if (h && v) {
    bool nwse = (e & CPaintManagerUI::kEdgeLeft) == ((e & CPaintManagerUI::kEdgeTop) ? CPaintManagerUI::kEdgeLeft : 0);
    return nwse ? ui::Cursor::SizeNWSE : ui::Cursor::SizeNESW;
  }
  return h ? ui::Cursor::SizeWE : ui::Cursor::SizeNS;
}
}  // namespace

// A positive caption right is an offset from the client's left, otherwise it is subtracted from
// the client's right: caption {0,0,0,32} on an 800-wide client covers {0,0,800,32}. Interactive
// controls inside it (caption buttons) keep their clicks.
bool CPaintManagerUI::IsCaptionPoint(POINT pt) const {
  RECT client;
  if (!ui::GetClientRect(m_hWnd, &client)) return false;
  RECT cap{client.left + m_rcCaption.left, client.top + m_rcCaption.top,
           m_rcCaption.right > 0 ? client.left + m_rcCaption.right : client.right - m_rcCaption.right,
           client.top + m_rcCaption.bottom};
  if (!PtInRect(cap, pt)) return false;
  CControlUI* c = FindControl(pt);
  return !c || !c->IsInteractive();
}

// A later font with the same id replaces the earlier; a default one also answers every id that
// GetFont does not know.
void CPaintManagerUI::AddFont(int id, const ui::FontSpec& font, bool isDefault) {
  m_fonts[id] = font;
  if (isDefault) m_defaultFont = font;
}

ui::FontSpec CPaintManagerUI::GetFont(int id) const {
  auto it = m_fonts.find(id);
  return it == m_fonts.end() ? m_defaultFont : it->second;
}

// One list per control name; a later call replaces it.
void CPaintManagerUI::AddDefaultAttributeList(const CDuiString& controlName, const CDuiString& list) {
  m_defaults[controlName] = list;
}

CDuiString CPaintManagerUI::GetDefaultAttributeList(const CDuiString& controlName) const {
  auto it = m_defaults.find(controlName);
  return it == m_defaults.end() ? CDuiString() : it->second;
}

// Null and a notifier already present are ignored, so each is notified once per message.
void CPaintManagerUI::AddNotifier(INotifyUI* n) {
  if (n && std::find(m_notifiers.begin(), m_notifiers.end(), n) == m_notifiers.end()) m_notifiers.push_back(n);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* n) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), n), m_notifiers.end());
}

void CPaintManagerUI::SendNotify(CControlUI* control, const CDuiString& type, WPARAM wParam, LPARAM lParam, bool async) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, async);
}

// The timestamp is taken when the message is sent, so a queued one carries the time it was queued,
// not delivered.
void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
  msg.dwTimestamp = GetTickCount();
  if (async) {
    m_asyncNotify.push_back(msg);
    ::PostMessage(m_hWnd, kAsyncNotifyMessage, 0, 0);
    return;
  }
  // A copy is iterated, so a notifier that adds or removes notifiers during Notify leaves the loop
  // intact.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* n : notifiers) n->Notify(msg);
}

// Delivers only the oldest queued message per posted message. The repost comes before the
// delivery, from a copied handle, because the notifier may destroy this manager; a surplus post
// finds the queue empty and returns at once.
void CPaintManagerUI::DeliverAsync() {
  if (m_asyncNotify.empty()) return;
  TNotifyUI msg = m_asyncNotify.front();
  m_asyncNotify.pop_front();
  bool more = !m_asyncNotify.empty();
  HWND hwnd = m_hWnd;
  if (more) ::PostMessage(hwnd, kAsyncNotifyMessage, 0, 0);
  SendNotify(msg, false);
}

// A control's timer is the pair (control, timerId) mapped to a window timer id; setting the same
// pair again restarts its window timer with the new interval. A failed ::SetTimer still uses up
// the id it took.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT timerId, UINT elapseMs) {
  if (!control) return false;
  for (const Timer& t : m_timers)
    if (t.control == control && t.id == timerId) return ::SetTimer(m_hWnd, t.windowTimerId, elapseMs) != 0;
  UINT_PTR wid = m_nextTimerId++;
  if (!::SetTimer(m_hWnd, wid, elapseMs)) return false;
  m_timers.push_back(Timer{control, timerId, wid});
  return true;
}

// False when the pair was never set or was already killed.
bool CPaintManagerUI::KillTimer(CControlUI* control, UINT timerId) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
    if (it->control == control && it->id == timerId) {
      ::KillTimer(m_hWnd, it->windowTimerId);
      m_timers.erase(it);
      return true;
    }
  return false;
}

// Removes every timer of the control; erase returns the next element, so the loop keeps going over
// the rest.
void CPaintManagerUI::KillTimers(CControlUI* control) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == control) {
      ::KillTimer(m_hWnd, it->windowTimerId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

// m_pFocus changes before KILLFOCUS goes out, so the old control already sees itself unfocused. If
// its handler moves focus elsewhere, the new control gets neither SETFOCUS nor "setfocus". Null
// just takes focus away, with no notification.
void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == m_pFocus) return;
  CControlUI* old = m_pFocus;
  m_pFocus = control;
  if (old) {
    TEventUI e;
    e.Type = UIEVENT_KILLFOCUS;
    e.pSender = old;
    old->DoEvent(e);
  }
  if (control && m_pFocus == control) {
    TEventUI e;
    e.Type = UIEVENT_SETFOCUS;
    e.pSender = control;
    control->DoEvent(e);
    SendNotify(control, u"setfocus");
  }
}

// No control is listed twice in one group.
void CPaintManagerUI::AddOptionGroup(const CDuiString& group, CControlUI* option) {
  auto& v = m_groups[group];
  if (std::find(v.begin(), v.end(), option) == v.end()) v.push_back(option);
}

// A group left empty is dropped, so GetOptionGroup then returns an empty vector for it.
void CPaintManagerUI::RemoveOptionGroup(const CDuiString& group, CControlUI* option) {
  auto it = m_groups.find(group);
  if (it == m_groups.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), option), v.end());
  if (v.empty()) m_groups.erase(it);
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const CDuiString& group) const {
  auto it = m_groups.find(group);
  return it == m_groups.end() ? std::vector<CControlUI*>() : it->second;
}

// Forgets the control everywhere the manager keeps it: focus, hot, tooltip, popups rooted at it,
// capture, last press, timers, queued notifications and option groups. Focus is cleared without a
// KILLFOCUS event.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (m_pFocus == control) m_pFocus = nullptr;
  if (m_pHot == control) m_pHot = nullptr;
  if (m_pTooltipFor == control) HideTooltip();
  // Runs backwards and rechecks the index, because ClosePopup can erase entries through PopupGone
  // before it returns.
  for (size_t i = m_popups.size(); i-- > 0;)
    if (i < m_popups.size() && m_popups[i].root == control) ClosePopup(control);
  if (m_pCaptured == control) m_pCaptured = nullptr;
  if (m_pLastPressed == control) m_pLastPressed = nullptr;
  KillTimers(control);
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [control](const TNotifyUI& n) { return n.pSender == control; }),
                      m_asyncNotify.end());
  for (auto& [name, v] : m_groups) v.erase(std::remove(v.begin(), v.end(), control), v.end());
}

// The whole window is repainted at its next paint, and every open popup is asked to repaint too.
void CPaintManagerUI::Invalidate() {
  m_bFullDirty = true;
  ui::InvalidateWindow(m_hWnd);
  for (const Popup& p : m_popups) ui::InvalidateWindow(p.hwnd);
}

// Empty rectangles are ignored; the dirty area grows to the bounding box of all parts: {0,0,10,10}
// then {50,50,60,60} gives {0,0,60,60}. Its width is 0 right after a paint, since it is reset to
// RECT{}.
void CPaintManagerUI::Invalidate(const RECT& rc) {
  if (RectWidth(rc) <= 0 || RectHeight(rc) <= 0) return;
  if (RectWidth(m_rcDirty) <= 0) m_rcDirty = rc;
  else m_rcDirty = RECT{std::min(m_rcDirty.left, rc.left), std::min(m_rcDirty.top, rc.top),
                        std::max(m_rcDirty.right, rc.right), std::max(m_rcDirty.bottom, rc.bottom)};
  ui::InvalidateWindow(m_hWnd);
}

// Draws the whole surface with no kept picture: every paint of a popup lays its root out to the
// client area first, while the main window lays out only when m_bUpdateNeeded is set.
void CPaintManagerUI::PaintSurface(HWND hwnd, CControlUI* root, bool popup) {
  SDL_Renderer* r = ui::GetWindowRenderer(hwnd);
  RECT client;
  if (!r || !ui::GetClientRect(hwnd, &client)) return;
  if (root && (popup || m_bUpdateNeeded)) {
    if (!popup) m_bUpdateNeeded = false;
    root->SetPos(client);
  }
  SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
  SDL_RenderClear(r);
  {
    ui::Canvas canvas(r);
    if (root) root->DoPaint(canvas, client);
  }
  SDL_RenderPresent(r);
}

namespace {
// A visible live control (CControlUI::IsLive) and the part of it that shows: its containers'
// borders go over its edges and stay in the kept picture.
struct Live {
  CControlUI* control;
  // The control's rectangle clipped to the window and to the child areas of all its containers.
  RECT shown;
};

// Hidden controls are skipped with their whole subtree; a container whose child area misses the
// clip is not entered. A live container's children are searched too.
void CollectLive(CControlUI* c, const RECT& clip, std::vector<Live>* out) {
  if (!c || !c->IsVisible()) return;
  RECT shown;
  if (c->IsLive() && IntersectRect(&shown, c->GetPos(), clip)) out->push_back(Live{c, shown});
  if (auto* box = dynamic_cast<CContainerUI*>(c)) {
    RECT inner;
    if (!IntersectRect(&inner, box->UncoveredChildArea(), clip)) return;
    for (int i = 0; i < box->GetCount(); ++i) CollectLive(box->GetItemAt(i), inner, out);
  }
}

// Edges may touch: a rectangle contains itself.
bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}
}  // namespace

// The window keeps its picture, all but its live controls, in a texture of its own size: a
// partial repaint draws only the controls of that part into it. Every paint then shows the kept
// picture around the live controls and draws those straight onto the screen, so that a new
// video picture costs one pass over its own area and nothing else. Without target textures every
// paint draws everything.
void CPaintManagerUI::Paint() {
  SDL_Renderer* r = ui::GetWindowRenderer(m_hWnd);
  RECT client;
  if (!r || !ui::GetClientRect(m_hWnd, &client)) return;
  std::vector<Live> live;
  bool fresh = false;
  // fresh is set when the texture is new, whose picture must then be drawn whole.
  SDL_Texture* target = ui::TargetTexture(r, this, static_cast<int>(RectWidth(client)), static_cast<int>(RectHeight(client)), &fresh);
  // Without target textures every paint draws everything, but live controls are still told their
  // picture reached the screen.
  if (!target) {
    PaintSurface(m_hWnd, m_pRoot, false);
    m_bFullDirty = false;
    m_rcDirty = RECT{};
    CollectLive(m_pRoot, client, &live);
    for (const Live& l : live) l.control->Presented();
    return;
  }
  // A new texture, a whole-window invalidation or a pending layout repaint the whole client;
  // otherwise only the dirty bounding box.
  bool full = fresh || m_bFullDirty || m_bUpdateNeeded;
  RECT area = full ? client : m_rcDirty;
  m_bFullDirty = false;
  m_rcDirty = RECT{};
  // Layout comes before the live controls are collected so their rectangles are current.
  if (m_bUpdateNeeded && m_pRoot) {
    m_bUpdateNeeded = false;
    m_pRoot->SetPos(client);
    m_bFullDirty = false;  // laying out asked for a repaint that this one is
    m_rcDirty = RECT{};
  }
  CollectLive(m_pRoot, client, &live);
  std::vector<RECT> liveRects;
  for (const Live& l : live) liveRects.push_back(l.shown);
  // A change inside a live control leaves the kept picture as it is.
  const bool onlyLive =
      std::any_of(live.begin(), live.end(), [&](const Live& l) { return Contains(l.control->GetPos(), area); });
  // Otherwise the area is cleared to white in the kept texture and the tree redrawn into it,
  // clipped to the area. IntersectRect also trims the area to the client, since a dirty rectangle
  // can reach past it.
  if (!onlyLive) {
    SDL_SetRenderTarget(r, target);
    ui::Canvas canvas(r);
    canvas.SetDrawsKeptPicture(true);
    canvas.PushClip(area);
    canvas.FillRect(area, 0xFFFFFFFF);
    if (m_pRoot && IntersectRect(&area, area, client)) m_pRoot->DoPaint(canvas, area);
    canvas.PopClip();
  }
  // Back on the screen, the kept picture is copied only where no live control shows, so each live
  // area is drawn once per paint.
  SDL_SetRenderTarget(r, nullptr);
  for (const RECT& part : ui::RectsOutside(client, liveRects)) {
    const SDL_Rect rc{static_cast<int>(part.left), static_cast<int>(part.top), static_cast<int>(RectWidth(part)),
                      static_cast<int>(RectHeight(part))};
    SDL_RenderCopy(r, target, &rc, &rc);
  }
  {
    ui::Canvas canvas(r);
    for (const Live& l : live) {
      canvas.PushClip(l.shown);
      l.control->DoPaint(canvas, l.shown);
      canvas.PopClip();
    }
  }
  SDL_RenderPresent(r);
  // Runs after the present, so a live control learns its picture is on the screen.
  for (const Live& l : live) l.control->Presented();
}

// Invalidates the rectangle of each visible video area; hidden subtrees are skipped. The union
// becomes the dirty area that Paint redraws.
void CPaintManagerUI::InvalidateVideoAreas(CControlUI* c) {
  if (!c || !c->IsVisible()) return;
  if (dynamic_cast<CVideoAreaUI*>(c)) Invalidate(c->GetPos());
  if (auto* box = dynamic_cast<CContainerUI*>(c))
    for (int i = 0; i < box->GetCount(); ++i) InvalidateVideoAreas(box->GetItemAt(i));
}

// The pointer points into m_popups and is invalid after any push_back or erase on it.
CPaintManagerUI::Popup* CPaintManagerUI::FindPopup(CControlUI* root) {
  for (Popup& p : m_popups)
    if (p.root == root) return &p;
  return nullptr;
}

// One popup per root: for an open one it is moved and its handle returned. The entry is added
// before the window exists, so messages arriving during creation find it in PopupProc; it is
// looked up again afterwards because creation may have changed m_popups. On failure PopupGone
// removes it, runs onClosed, and 0 is returned.
HWND CPaintManagerUI::OpenPopup(CControlUI* root, const RECT& rc, ui::WindowRole role, bool takeCapture,
                                std::function<void()> onClosed) {
  if (!root || !ui::IsNativeWindow(m_hWnd)) return 0;
  if (Popup* p = FindPopup(root)) {
    MovePopup(root, rc);
    return p->hwnd;
  }
  m_popups.push_back(Popup{root, 0, takeCapture, std::move(onClosed)});
  // The root is laid out in popup-local coordinates, at the origin with the popup's size.
  root->SetPos(RECT{0, 0, RectWidth(rc), RectHeight(rc)});
  HWND h = ui::CreatePopupWindow(
      ui::PopupSpec{m_hWnd, role, rc, takeCapture},
      [this, root](HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return PopupProc(root, hwnd, msg, w, l); },
      [this, root] { PopupGone(root); });
  if (Popup* p = FindPopup(root)) p->hwnd = h;
  if (!h) PopupGone(root);
  return h;
}

// The window layer's call once a popup window is gone. onClosed is moved out before the entry is
// erased and run last, so it may open another popup or change m_popups freely.
void CPaintManagerUI::PopupGone(CControlUI* root) {
  Popup* p = FindPopup(root);
  if (!p) return;
  std::function<void()> done = std::move(p->onClosed);
  m_popups.erase(m_popups.begin() + (p - m_popups.data()));
  // Hot and captured controls inside the popup's tree are dropped by walking their parent chain up
  // to the root.
  for (CControlUI* c = m_pHot; c; c = c->GetParent())
    if (c == root) {
      m_pHot = nullptr;
      break;
    }
  for (CControlUI* c = m_pCaptured; c; c = c->GetParent())
    if (c == root) {
      m_pCaptured = nullptr;
      break;
    }
  if (done) done();
}

// False when the root has no open popup.
bool CPaintManagerUI::MovePopup(CControlUI* root, const RECT& rc) {
  Popup* p = FindPopup(root);
  return p && ui::MovePopupWindow(p->hwnd, rc);
}

// Only asks for the close; the entry leaves m_popups when PopupGone arrives.
void CPaintManagerUI::ClosePopup(CControlUI* root) {
  if (Popup* p = FindPopup(root)) ui::ClosePopupWindow(p->hwnd);
}

bool CPaintManagerUI::IsPopupOpen(CControlUI* root) const {
  for (const Popup& p : m_popups)
    if (p.root == root) return true;
  return false;
}

HWND CPaintManagerUI::GetPopupWindow(CControlUI* root) const {
  for (const Popup& p : m_popups)
    if (p.root == root) return p.hwnd;
  return 0;
}

// A root already gone from m_popups gets default handling. Key presses go to the popup's root, not
// to the focused control; key-up and char messages get default handling.
LRESULT CPaintManagerUI::PopupProc(CControlUI* root, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Popup* p = FindPopup(root);
  if (!p) return ui::DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT:
      PaintSurface(hwnd, root, true);
      return 0;
    case WM_KEYDOWN: {
      TEventUI e;
      e.Type = UIEVENT_KEYDOWN;
      e.pSender = root;
      e.chKey = static_cast<char16_t>(wParam);
      e.wParam = wParam;
      root->DoEvent(e);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSELEAVE:
      HandleMouse(p, msg, wParam, POINT{LoWord(lParam), HiWord(lParam)});
      return 0;
    default:
      return ui::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// The old control gets MOUSELEAVE before the new one gets MOUSEENTER; any change hides the
// tooltip, and its delay timer restarts only when the new hot control has a tooltip.
void CPaintManagerUI::SetHot(CControlUI* c, POINT pt) {
  if (c == m_pHot) return;
  if (m_pHot) {
    TEventUI e;
    e.Type = UIEVENT_MOUSELEAVE;
    e.pSender = m_pHot;
    e.ptMouse = pt;
    m_pHot->DoEvent(e);
  }
  HideTooltip();
  m_pHot = c;
  if (c) {
    TEventUI e;
    e.Type = UIEVENT_MOUSEENTER;
    e.pSender = c;
    e.ptMouse = pt;
    c->DoEvent(e);
  }
  if (m_pHot && !m_pHot->GetToolTip().IsEmpty()) ::SetTimer(m_hWnd, kTooltipTimer, kTooltipDelayMs);
  else ::KillTimer(m_hWnd, kTooltipTimer);
}

// The delay timer fired; killing it makes it one-shot.
void CPaintManagerUI::ShowTooltip() {
  ::KillTimer(m_hWnd, kTooltipTimer);
  if (!m_pHot || m_pHot->GetToolTip().IsEmpty() || !ui::IsWindowVisible(m_hWnd)) return;
  // None over an open menu or list: they hold the capture while they are up.
  const HWND capture = ui::GetCapture();
  if (capture && capture != m_hWnd) return;
  // The label is made once, owned by the manager, which deletes it in its destructor.
  if (!m_pTooltip) {
    auto* label = new CLabelUI;
    label->SetManager(this, nullptr);
    label->SetBkColor(0xFFFFFFE1);
    label->SetBorderColor(0xFF767676);
    label->SetBorderSize(1);
    label->SetTextColor(0xFF000000);
    label->SetTextPadding(RECT{6, 3, 6, 3});
    label->SetTextStyle(ui::DT_WORDBREAK);
    m_pTooltip = label;
  }
  CDuiString tip = m_pHot->GetToolTip();
  m_pTooltip->SetText(tip);
  ui::FontSpec font = GetFont(-1);
  RECT screen = ui::GetScreenRect();
  // As wide as its text up to a bound; as tall as its lines, up to the screen's height.
  long lineH = std::max(1, ui::LineHeight(font));
  const std::u16string& text = tip.str();
  // At most as many lines as fit the screen: a 1080-high screen with 18-pixel lines allows 60.
  auto lines = ui::WrapLines(text, font, kTooltipMaxWidth, static_cast<size_t>(std::max(1L, RectHeight(screen) / lineH)));
  long w = 0;
  for (auto [start, length] : lines) {
    CDuiString line(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
    w = std::max<long>(w, ui::MeasureText(line, font).cx);
  }
  w = std::min<long>(w, kTooltipMaxWidth);
  // 12 is the left and right text padding (6 each), 6 the top and bottom (3 each), 2 the one-pixel
  // border on both sides.
  long width = w + 12 + 2, height = static_cast<long>(lines.size()) * lineH + 6 + 2;
  POINT at = ui::GetCursorPos();
  // Starts at the pointer, shifted left to end at the screen's right edge, but never left of its
  // left edge.
  long x = std::max(screen.left, std::min(at.x, screen.right - width));
  long y = at.y + 20;
  // Placed 20 below the pointer unless it passes the bottom; then above it: pointer y 1070, height
  // 40, bottom 1080 gives 1090+40 > 1080, so y = 1070-40-4 = 1026.
  if (y + height > screen.bottom) y = at.y - height - 4;
  m_pTooltipFor = m_pHot;
  // No capture, so the pointer keeps reaching the main window; if the tooltip is already open it
  // is moved.
  OpenPopup(m_pTooltip, RECT{x, y, x + width, y + height}, ui::WindowRole::Tooltip, false);
}

// Also cancels a pending show.
void CPaintManagerUI::HideTooltip() {
  ::KillTimer(m_hWnd, kTooltipTimer);
  m_pTooltipFor = nullptr;
  if (m_pTooltip) ClosePopup(m_pTooltip);
}

// Only the hot control's tooltip matters: the shown one is hidden and the delay restarts if there
// is new text.
void CPaintManagerUI::TooltipChanged(CControlUI* control) {
  if (!control || control != m_pHot) return;
  HideTooltip();
  if (!control->GetToolTip().IsEmpty()) ::SetTimer(m_hWnd, kTooltipTimer, kTooltipDelayMs);
}

// Empty when no tooltip popup is open.
CDuiString CPaintManagerUI::GetShownTooltip() const {
  return m_pTooltip && IsPopupOpen(m_pTooltip) ? m_pTooltip->GetText() : CDuiString();
}

namespace {
// Depth-first order is tab order; hidden subtrees and disabled controls are left out, and nothing
// under a combo is.
void CollectTabStops(CControlUI* c, std::vector<CControlUI*>* out) {
  if (!c || !c->IsVisible()) return;
  if (c->IsTabStop() && c->IsEnabled()) out->push_back(c);
  if (dynamic_cast<CComboUI*>(c)) return;  // its items live in its list
  if (auto* box = dynamic_cast<CContainerUI*>(c))
    for (int i = 0; i < box->GetCount(); ++i) CollectTabStops(box->GetItemAt(i), out);
}

// The first enabled default or cancel button in depth-first order, skipping hidden subtrees and
// combos.
CControlUI* FindFlaggedButton(CControlUI* c, bool cancel) {
  if (!c || !c->IsVisible()) return nullptr;
  if (auto* b = dynamic_cast<CButtonUI*>(c))
    if (b->IsEnabled() && (cancel ? b->IsCancelButton() : b->IsDefaultButton())) return b;
  if (dynamic_cast<CComboUI*>(c)) return nullptr;
  if (auto* box = dynamic_cast<CContainerUI*>(c))
    for (int i = 0; i < box->GetCount(); ++i)
      if (CControlUI* hit = FindFlaggedButton(box->GetItemAt(i), cancel)) return hit;
  return nullptr;
}
}  // namespace

// Wraps both ways: with 3 stops and focus at index 0, backward gives (0+3-1)%3 = 2. When focus is
// not a stop, forward starts at the first and backward at the last.
bool CPaintManagerUI::SetNextTabControl(bool forward) {
  std::vector<CControlUI*> stops;
  CollectTabStops(m_pRoot, &stops);
  if (stops.empty()) return false;
  auto it = std::find(stops.begin(), stops.end(), m_pFocus);
  size_t next;
  if (it == stops.end()) next = forward ? 0 : stops.size() - 1;
  else {
    size_t i = static_cast<size_t>(it - stops.begin());
    next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
  }
  SetFocus(stops[next]);
  return true;
}

CControlUI* CPaintManagerUI::FindButton(bool cancel) const { return FindFlaggedButton(m_pRoot, cancel); }

// A focused control that wants the key gets it ahead of navigation. Ctrl+Tab is not navigation and
// goes to the focused control. Enter or Escape without a matching button returns false and is not
// sent to focus. Without focus the result is false, so the window may handle the key.
bool CPaintManagerUI::HandleKey(UINT msg, WPARAM wParam, LPARAM lParam) {
  HideTooltip();
  WPARAM mods = ((GetKeyState(VK_SHIFT) & 0x8000) ? MK_SHIFT : 0) | ((GetKeyState(VK_CONTROL) & 0x8000) ? MK_CONTROL : 0);
  int vk = static_cast<int>(wParam);
  if (msg == WM_KEYDOWN && !(m_pFocus && m_pFocus->WantsKey(vk))) {
    if (vk == VK_TAB && !(mods & MK_CONTROL)) return SetNextTabControl(!(mods & MK_SHIFT));
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
      CControlUI* b = FindButton(vk == VK_ESCAPE);
      if (b) b->Activate();  // may end the window: nothing after this
      return b != nullptr;
    }
  }
  if (!m_pFocus) return false;
  TEventUI e;
  e.Type = msg == WM_KEYDOWN ? UIEVENT_KEYDOWN : msg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
  e.pSender = m_pFocus;
  e.chKey = static_cast<char16_t>(wParam);
  e.wParam = wParam;
  e.lParam = lParam;
  e.wKeyState = mods;
  e.dwTimestamp = GetTickCount();
  m_pFocus->DoEvent(e);
  return true;
}

// Shared by the main window (popup null) and popups; pt is in the client coordinates of the window
// the message came to.
bool CPaintManagerUI::HandleMouse(Popup* popup, UINT msg, WPARAM wParam, POINT pt) {
  CControlUI* root = popup ? popup->root : m_pRoot;
  HWND hwnd = popup ? popup->hwnd : m_hWnd;
  RECT client{};
  ui::GetClientRect(hwnd, &client);
  bool inside = PtInRect(client, pt);
  // Only inside the client area; a control with mouse input off counts as nothing, not as its
  // parent.
  auto find = [&]() -> CControlUI* {
    if (!inside || !root) return nullptr;
    CControlUI* c = nullptr;
    c = root->FindControlAt(pt);
    return c && c->IsMouseEnabled() ? c : nullptr;
  };
  auto event = [&](CControlUI* c, int type) {
    TEventUI e;
    e.Type = type;
    e.pSender = c;
    e.ptMouse = pt;
    e.wKeyState = wParam & 0xFFFF;
    e.wParam = wParam;
    e.dwTimestamp = GetTickCount();
    c->DoEvent(e);
  };
  switch (msg) {
    case WM_MOUSEMOVE: {
      m_bMouseInside = true;
      CControlUI* c = find();
      // Under capture the hot control stays and moves go to the captured one, while the cursor
      // follows the control under the pointer.
      if (!m_pCaptured) SetHot(c, pt);
      ui::SetCursor(c && c->IsEnabled() ? c->GetCursor() : ui::Cursor::Arrow);
      if (m_pCaptured) event(m_pCaptured, UIEVENT_MOUSEMOVE);
      else if (c) event(c, UIEVENT_MOUSEMOVE);
      return true;
    }
    case WM_MOUSELEAVE:
      m_bMouseInside = false;
      // The hot control keeps its state under capture until the button is released.
      if (!m_pCaptured) SetHot(nullptr, pt);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      HideTooltip();
      CControlUI* c = find();
      if (!c || !c->IsEnabled()) {
        // A left press on nothing resets the last press, so the next press cannot count as a
        // double click.
        if (msg != WM_RBUTTONDOWN) m_pLastPressed = nullptr;
        return true;
      }
      if (msg == WM_RBUTTONDOWN) {
        event(c, UIEVENT_RBUTTONDOWN);
        return true;
      }
      // A double click is two clicks on one control; the second of two on different controls
      // (neighbouring rows) is a click of its own, and so is the third of a triple click (the
      // window's messages count every click past the first as another double click).
      bool twice = msg == WM_LBUTTONDBLCLK && m_pLastPressed == c;
      m_pLastPressed = twice ? nullptr : c;
      m_pCaptured = c;
      // A popup's press does not take focus from the main window's controls.
      if (!popup) SetFocus(c);
      // Focus handlers run by SetFocus may take the capture away; then the press is not delivered.
      if (m_pCaptured != c) return true;
      event(c, twice ? UIEVENT_DBLCLICK : UIEVENT_BUTTONDOWN);
      return true;
    }
    case WM_LBUTTONUP: {
      // The release goes to the pressing control even when the pointer has left it; that control
      // decides whether it was a click.
      CControlUI* c = m_pCaptured;
      m_pCaptured = nullptr;
      if (c) event(c, UIEVENT_BUTTONUP);  // may close the window: nothing after this
      return true;
    }
    case WM_RBUTTONUP: {
      // Right buttons use no capture: the release goes to the control under the pointer.
      CControlUI* c = find();
      if (c && c->IsEnabled()) event(c, UIEVENT_RBUTTONUP);
      return true;
    }
    case WM_MOUSEWHEEL: {
      HideTooltip();
      // The control under the pointer (lParam holds the screen point), else the hot one.
      POINT at = ui::ScreenToClient(hwnd, pt);
      // find reads pt by reference, so pt holds the client point for the lookup and is restored
      // after.
      POINT keep = pt;
      pt = at;
      inside = PtInRect(client, pt);
      CControlUI* c = find();
      if (!c) c = m_pHot;
      pt = keep;
      if (c) {
        TEventUI e;
        e.Type = UIEVENT_SCROLLWHEEL;
        e.pSender = c;
        e.ptMouse = at;
        e.wParam = wParam;
        e.wKeyState = wParam & 0xFFFF;
        c->DoEvent(e);
      }
      return true;
    }
    default:
      return false;
  }
}

// Handles the main window's messages; true means consumed, false that the window procedure should
// go on. WM_SIZE and WM_KILLFOCUS do their work and still return false.
bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  POINT pt{LoWord(lParam), HiWord(lParam)};
  switch (msg) {
    case kAsyncNotifyMessage:
      DeliverAsync();
      return true;
    case ui::kVideoFrameReady:
      // A new picture: only the video areas are drawn again.
      InvalidateVideoAreas(m_pRoot);
      return true;
    case WM_PAINT:
      Paint();
      return true;
    case WM_SIZE:
      // Layout is deferred to the next paint.
      NeedUpdate();
      return false;
    case WM_TIMER:
      if (wParam == kTooltipTimer) {
        ShowTooltip();
        return true;
      }
      // The loop returns right after DoEvent, because the control may kill timers there and change
      // m_timers. Unknown ids return false.
      for (const Timer& t : m_timers)
        if (t.windowTimerId == wParam) {
          TEventUI e;
          e.Type = UIEVENT_TIMER;
          e.pSender = t.control;
          e.wParam = t.id;
          e.dwTimestamp = GetTickCount();
          t.control->DoEvent(e);
          return true;
        }
      return false;
    case WM_KILLFOCUS:
      HideTooltip();
      return false;
    case WM_MOUSEMOVE:
      if (m_sizing) {
        // Sizing by an edge: the opposite edges stay; never below the smallest size.
        RECT wr;
        ui::GetWindowRect(m_hWnd, &wr);
        // The pointer's screen position, from the window's current place, minus the press point
        // gives the offset: start {100,100,500,400}, minimum width 200, the left edge dragged +300
        // gives left = min(400, 500-200) = 300.
        long dx = wr.left + pt.x - m_ptDragStart.x, dy = wr.top + pt.y - m_ptDragStart.y;
        SIZE mn = ui::GetMinTrackSize(m_hWnd);
        RECT n = m_rcSizeStart;
        if (m_sizing & kEdgeLeft) n.left = std::min(n.left + dx, n.right - mn.cx);
        if (m_sizing & kEdgeRight) n.right = std::max(n.right + dx, n.left + mn.cx);
        if (m_sizing & kEdgeTop) n.top = std::min(n.top + dy, n.bottom - mn.cy);
        if (m_sizing & kEdgeBottom) n.bottom = std::max(n.bottom + dy, n.top + mn.cy);
        ui::MoveWindow(m_hWnd, static_cast<int>(n.left), static_cast<int>(n.top), static_cast<int>(RectWidth(n)),
                       static_cast<int>(RectHeight(n)));
        return true;
      }
      // Over an edge with nothing captured, the hot control is dropped and a sizing cursor shown.
      if (!m_pCaptured)
        if (int e = SizingEdges(pt)) {
          SetHot(nullptr, pt);
          ui::SetCursor(SizingCursor(e));
          return true;
        }
      if (m_bDragging) {
        RECT wr;
        ui::GetWindowRect(m_hWnd, &wr);
        long gx = wr.left + pt.x, gy = wr.top + pt.y;
        // The window moves by the pointer's offset from the press, keeping its size.
        ui::MoveWindow(m_hWnd, static_cast<int>(m_ptWindowStart.x + gx - m_ptDragStart.x),
                       static_cast<int>(m_ptWindowStart.y + gy - m_ptDragStart.y), static_cast<int>(RectWidth(wr)),
                       static_cast<int>(RectHeight(wr)));
        return true;
      }
      return HandleMouse(nullptr, msg, wParam, pt);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A press on an edge starts sizing; SDL_CaptureMouse keeps moves coming outside the window,
      // and the last press is cleared so no double click follows.
      if (int e = SizingEdges(pt)) {
        HideTooltip();
        m_pLastPressed = nullptr;
        m_sizing = e;
        ui::GetWindowRect(m_hWnd, &m_rcSizeStart);
        m_ptDragStart = POINT{m_rcSizeStart.left + pt.x, m_rcSizeStart.top + pt.y};
        SDL_CaptureMouse(SDL_TRUE);
        return true;
      }
      if (IsCaptionPoint(pt)) {
        HideTooltip();
        // The address of kCaptionPressed marks a caption press in m_pLastPressed, so two presses
        // there make a double click.
        bool twice = msg == WM_LBUTTONDBLCLK && m_pLastPressed == &kCaptionPressed;
        m_pLastPressed = twice ? nullptr : &kCaptionPressed;
        if (twice) {
          // A double click on the caption is the window frame's: maximise or restore.
          WindowProc proc = ui::GetWindowProcedure(m_hWnd);
          // Sent to the window's own procedure as a non-client double click.
          if (proc) proc(m_hWnd, WM_NCLBUTTONDBLCLK, 2, lParam);
          return true;
        }
        RECT wr;
        ui::GetWindowRect(m_hWnd, &wr);
        // A maximised window is not dragged, but the press still counts toward a double click.
        if (!ui::IsZoomed(m_hWnd)) {
          m_bDragging = true;
          m_ptDragStart = POINT{wr.left + pt.x, wr.top + pt.y};
          m_ptWindowStart = POINT{wr.left, wr.top};
          SDL_CaptureMouse(SDL_TRUE);
        }
        return true;
      }
      return HandleMouse(nullptr, msg, wParam, pt);
    }
    case WM_LBUTTONUP:
      // A release ends sizing or dragging first, with EndSizeMove, before any control sees it.
      if (m_sizing) {
        m_sizing = 0;
        SDL_CaptureMouse(SDL_FALSE);
        ui::EndSizeMove(m_hWnd);
        return true;
      }
      if (m_bDragging) {
        m_bDragging = false;
        SDL_CaptureMouse(SDL_FALSE);
        ui::EndSizeMove(m_hWnd);
        return true;
      }
      return HandleMouse(nullptr, msg, wParam, pt);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSELEAVE:
      return HandleMouse(nullptr, msg, wParam, pt);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      return HandleKey(msg, wParam, lParam);
    case WM_IME_COMPOSITION:
      // Only tells the focused control that composition changed; the event carries no text.
      if (m_pFocus) {
        TEventUI e;
        e.Type = UIEVENT_IME_COMPOSITION;
        e.pSender = m_pFocus;
        m_pFocus->DoEvent(e);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// These touch no state of this manager.
void CPaintManagerUI::SetResourcePath(const CDuiString& path) { ui::SetResourceFolder(path); }
CDuiString CPaintManagerUI::GetResourcePath() { return ui::GetResourceFolder(); }
// The process's UI loop, without an accelerator table.
void CPaintManagerUI::MessageLoop() { ui::RunMessageLoop(); }
// Consumes nothing: always false.
bool CPaintManagerUI::TranslateMessage(const MSG* msg) { return false; }
