#include "platform/ui/paint_manager.h"
#include "platform/ui/video_area.h"

#include <SDL.h>

#include <algorithm>

#include "platform/sys/tick.h"
#include "platform/ui/native_window.h"

namespace {
// The toolkit's own message: deliver the window's queued notifications.
constexpr UINT kAsyncNotifyMessage = 0xBF01;
// Window timer ids of control timers stay clear of the ids windows choose themselves.
constexpr UINT_PTR kFirstControlTimer = 0x7F000000;

std::map<HWND, CPaintManagerUI*>& Managers() {
  static std::map<HWND, CPaintManagerUI*> managers;
  return managers;
}

long LoWord(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
long HiWord(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }
}  // namespace

CPaintManagerUI::CPaintManagerUI() { m_nextTimerId = kFirstControlTimer; }

CPaintManagerUI::~CPaintManagerUI() {
  auto it = Managers().find(m_hWnd);
  if (it != Managers().end() && it->second == this) Managers().erase(it);
  for (const Timer& t : m_timers) ::KillTimer(m_hWnd, t.windowTimerId);
  m_timers.clear();
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
}

void CPaintManagerUI::Init(HWND hwnd) {
  m_hWnd = hwnd;
  if (ui::IsUiThread()) Managers()[hwnd] = this;
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hwnd) {
  if (!ui::IsUiThread() || !ui::IsNativeWindow(hwnd)) return nullptr;
  auto it = Managers().find(hwnd);
  return it == Managers().end() ? nullptr : it->second;
}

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

CControlUI* CPaintManagerUI::FindControl(const CDuiString& name) const {
  return m_pRoot && !name.IsEmpty() ? m_pRoot->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (m_pDropped)
    if (CControlUI* c = m_pDropped->FindControlAt(pt)) return c;
  return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr;
}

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

void CPaintManagerUI::AddFont(int id, const ui::FontSpec& font, bool isDefault) {
  m_fonts[id] = font;
  if (isDefault) m_defaultFont = font;
}

ui::FontSpec CPaintManagerUI::GetFont(int id) const {
  auto it = m_fonts.find(id);
  return it == m_fonts.end() ? m_defaultFont : it->second;
}

void CPaintManagerUI::AddDefaultAttributeList(const CDuiString& controlName, const CDuiString& list) {
  m_defaults[controlName] = list;
}

CDuiString CPaintManagerUI::GetDefaultAttributeList(const CDuiString& controlName) const {
  auto it = m_defaults.find(controlName);
  return it == m_defaults.end() ? CDuiString() : it->second;
}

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

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
  msg.dwTimestamp = GetTickCount();
  if (async) {
    m_asyncNotify.push_back(msg);
    ::PostMessage(m_hWnd, kAsyncNotifyMessage, 0, 0);
    return;
  }
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* n : notifiers) n->Notify(msg);
}

void CPaintManagerUI::DeliverAsync() {
  if (m_asyncNotify.empty()) return;
  TNotifyUI msg = m_asyncNotify.front();
  m_asyncNotify.pop_front();
  bool more = !m_asyncNotify.empty();
  HWND hwnd = m_hWnd;
  if (more) ::PostMessage(hwnd, kAsyncNotifyMessage, 0, 0);
  SendNotify(msg, false);
}

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT timerId, UINT elapseMs) {
  if (!control) return false;
  for (const Timer& t : m_timers)
    if (t.control == control && t.id == timerId) return ::SetTimer(m_hWnd, t.windowTimerId, elapseMs) != 0;
  UINT_PTR wid = m_nextTimerId++;
  if (!::SetTimer(m_hWnd, wid, elapseMs)) return false;
  m_timers.push_back(Timer{control, timerId, wid});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT timerId) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
    if (it->control == control && it->id == timerId) {
      ::KillTimer(m_hWnd, it->windowTimerId);
      m_timers.erase(it);
      return true;
    }
  return false;
}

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

void CPaintManagerUI::AddOptionGroup(const CDuiString& group, CControlUI* option) {
  auto& v = m_groups[group];
  if (std::find(v.begin(), v.end(), option) == v.end()) v.push_back(option);
}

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

void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (m_pFocus == control) m_pFocus = nullptr;
  if (m_pHot == control) m_pHot = nullptr;
  if (m_pCaptured == control) m_pCaptured = nullptr;
  if (m_pDropped == control) m_pDropped = nullptr;
  KillTimers(control);
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [control](const TNotifyUI& n) { return n.pSender == control; }),
                      m_asyncNotify.end());
  for (auto& [name, v] : m_groups) v.erase(std::remove(v.begin(), v.end(), control), v.end());
}

void CPaintManagerUI::Invalidate() { ui::InvalidateWindow(m_hWnd); }

void CPaintManagerUI::Paint() {
  SDL_Renderer* r = ui::GetWindowRenderer(m_hWnd);
  RECT client;
  if (!r || !ui::GetClientRect(m_hWnd, &client)) return;
  if (m_bUpdateNeeded && m_pRoot) {
    m_bUpdateNeeded = false;
    m_pRoot->SetPos(client);
  }
  SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
  SDL_RenderClear(r);
  {
    ui::Canvas canvas(r);
    if (m_pRoot) m_pRoot->DoPaint(canvas, client);
    if (m_pDropped) m_pDropped->PaintDrop(canvas);
  }
  SDL_RenderPresent(r);
}

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  POINT pt{LoWord(lParam), HiWord(lParam)};
  switch (msg) {
    case kAsyncNotifyMessage:
      DeliverAsync();
      return true;
    case ui::kVideoFrameReady:
      Invalidate();
      return true;
    case WM_PAINT:
      Paint();
      return true;
    case WM_SIZE:
      NeedUpdate();
      return false;
    case WM_TIMER:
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
    case WM_MOUSEMOVE: {
      if (m_bDragging) {
        RECT wr;
        ui::GetWindowRect(m_hWnd, &wr);
        long gx = wr.left + pt.x, gy = wr.top + pt.y;
        ui::MoveWindow(m_hWnd, static_cast<int>(m_ptWindowStart.x + gx - m_ptDragStart.x),
                       static_cast<int>(m_ptWindowStart.y + gy - m_ptDragStart.y), static_cast<int>(RectWidth(wr)),
                       static_cast<int>(RectHeight(wr)));
        return true;
      }
      CControlUI* c = FindControl(pt);
      if (c && !c->IsMouseEnabled()) c = nullptr;
      if (c != m_pHot) {
        if (m_pHot) {
          TEventUI e;
          e.Type = UIEVENT_MOUSELEAVE;
          e.pSender = m_pHot;
          e.ptMouse = pt;
          m_pHot->DoEvent(e);
        }
        m_pHot = c;
        if (c) {
          TEventUI e;
          e.Type = UIEVENT_MOUSEENTER;
          e.pSender = c;
          e.ptMouse = pt;
          c->DoEvent(e);
        }
      }
      if (m_pCaptured) {
        TEventUI e;
        e.Type = UIEVENT_MOUSEMOVE;
        e.pSender = m_pCaptured;
        e.ptMouse = pt;
        m_pCaptured->DoEvent(e);
      }
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CControlUI* c = FindControl(pt);
      if (m_pDropped && c != m_pDropped && (!c || c->GetParent() != m_pDropped)) m_pDropped->SetDropped(false);
      if (IsCaptionPoint(pt)) {
        if (msg == WM_LBUTTONDBLCLK) {
          // A double click on the caption is the window frame's: maximise or restore.
          WindowProc proc = ui::GetWindowProcedure(m_hWnd);
          if (proc) proc(m_hWnd, WM_NCLBUTTONDBLCLK, 2, lParam);
          return true;
        }
        RECT wr;
        ui::GetWindowRect(m_hWnd, &wr);
        if (!ui::IsZoomed(m_hWnd)) {
          m_bDragging = true;
          m_ptDragStart = POINT{wr.left + pt.x, wr.top + pt.y};
          m_ptWindowStart = POINT{wr.left, wr.top};
          SDL_CaptureMouse(SDL_TRUE);
        }
        return true;
      }
      if (!c || !c->IsMouseEnabled() || !c->IsEnabled()) return true;
      m_pCaptured = c;
      SetFocus(c);
      if (m_pCaptured != c) return true;
      TEventUI e;
      e.Type = msg == WM_LBUTTONDBLCLK ? UIEVENT_DBLCLICK : UIEVENT_BUTTONDOWN;
      e.pSender = c;
      e.ptMouse = pt;
      e.dwTimestamp = GetTickCount();
      c->DoEvent(e);
      return true;
    }
    case WM_LBUTTONUP: {
      if (m_bDragging) {
        m_bDragging = false;
        SDL_CaptureMouse(SDL_FALSE);
        ui::EndSizeMove(m_hWnd);
        return true;
      }
      CControlUI* c = m_pCaptured;
      m_pCaptured = nullptr;
      if (!c) return true;
      TEventUI e;
      e.Type = UIEVENT_BUTTONUP;
      e.pSender = c;
      e.ptMouse = pt;
      e.dwTimestamp = GetTickCount();
      c->DoEvent(e);  // may close the window: nothing after this
      return true;
    }
    case WM_RBUTTONDOWN: {
      CControlUI* c = FindControl(pt);
      if (c && c->IsEnabled()) {
        TEventUI e;
        e.Type = UIEVENT_RBUTTONDOWN;
        e.pSender = c;
        e.ptMouse = pt;
        c->DoEvent(e);
      }
      return true;
    }
    case WM_MOUSEWHEEL:
      if (m_pHot) {
        TEventUI e;
        e.Type = UIEVENT_SCROLLWHEEL;
        e.pSender = m_pHot;
        e.wParam = wParam;
        m_pHot->DoEvent(e);
      }
      return true;
    case WM_KEYDOWN:
      if (m_pFocus) {
        TEventUI e;
        e.Type = UIEVENT_KEYDOWN;
        e.pSender = m_pFocus;
        e.chKey = static_cast<char16_t>(wParam);
        e.wParam = wParam;
        m_pFocus->DoEvent(e);
        return true;
      }
      return false;
    case WM_CHAR:
      if (m_pFocus) {
        TEventUI e;
        e.Type = UIEVENT_CHAR;
        e.pSender = m_pFocus;
        e.chKey = static_cast<char16_t>(wParam);
        e.wParam = wParam;
        m_pFocus->DoEvent(e);
        return true;
      }
      return false;
    default:
      return false;
  }
}

void CPaintManagerUI::SetResourcePath(const CDuiString& path) { ui::SetResourceFolder(path); }
CDuiString CPaintManagerUI::GetResourcePath() { return ui::GetResourceFolder(); }
void CPaintManagerUI::MessageLoop() { ui::RunMessageLoop(); }
bool CPaintManagerUI::TranslateMessage(const MSG* msg) { return false; }
