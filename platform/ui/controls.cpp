/*
 * Implements a retained control tree in which CControlUI holds geometry, colors and state, and
 * CContainerUI owns child pointers and deletes them. The layout subclasses place children inside
 * the inset rectangle whenever SetPos is called. Property setters either ask the manager for a
 * repaint (Invalidate) or for a relayout (NeedUpdate). SetAttribute turns markup-style name/value
 * strings into those setters, and each class hands names it does not know to its base. Events a
 * control does not handle bubble to its parent, and buttons and options report clicks and
 * selection changes through the manager's SendNotify.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/codepage.h"
#include "platform/ui/paint_manager.h"

namespace {
// Only the exact strings "true" and "1" count as true; "TRUE", "yes" or an empty value give false.
bool IsTrue(const CDuiString& v) { return v == u"true" || v == u"1"; }
// Goes through UTF-8 and atoi, so non-numeric text yields 0 and anything after the leading digits
// is ignored; for example "12px" gives 12.
int ToInt(const CDuiString& v) { return std::atoi(codepage::Utf16ToUtf8(v.str()).c_str()); }
}  // namespace

// ---------------------------------------------------------------------------------------------
CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // Runs only for a control attached to a manager; detached controls skip it.
  if (m_pManager) m_pManager->ReapObjects(this);
}

void CControlUI::SetText(const CDuiString& text) {
  // An unchanged string requests no repaint.
  if (m_sText == text) return;
  m_sText = text;
  Invalidate();
}

void CControlUI::SetPos(RECT rc) {
  // An inverted rectangle collapses to zero width or height at its left or top edge, so extents
  // are never negative; for example left 50 and right 40 become 50..50.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  m_rcItem = rc;
  Invalidate();
}

void CControlUI::SetFixedWidth(int cx) {
  // Negative values clamp to 0, which the layouts treat as having no fixed width, so the child
  // stretches.
  m_cxyFixed.cx = std::max(0, cx);
  // Size changes need a relayout rather than only a repaint.
  NeedParentUpdate();
}
void CControlUI::SetFixedHeight(int cy) {
  m_cxyFixed.cy = std::max(0, cy);
  NeedParentUpdate();
}
void CControlUI::SetPadding(RECT rc) {
  m_rcPadding = rc;
  NeedParentUpdate();
}
void CControlUI::SetFloat(bool f) {
  m_bFloat = f;
  NeedParentUpdate();
}
void CControlUI::SetFloatPos(RECT rc) {
  m_rcFloat = rc;
  // The fixed size follows from the rectangle: {10,20,110,50} gives 100 by 30.
  m_cxyFixed = SIZE{RectWidth(rc), RectHeight(rc)};
  NeedParentUpdate();
}
void CControlUI::SetBkColor(DWORD argb) {
  m_dwBkColor = argb;
  Invalidate();
}
void CControlUI::SetBkImage(const CDuiString& image) {
  m_sBkImage = image;
  Invalidate();
}
void CControlUI::SetBorderColor(DWORD argb) {
  m_dwBorderColor = argb;
  Invalidate();
}
void CControlUI::SetBorderSize(int size) {
  m_nBorderSize = std::max(0, size);
  Invalidate();
}

void CControlUI::SetVisible(bool visible) {
  // Repeating the current value does nothing, so no relayout is requested.
  if (m_bVisible == visible) return;
  m_bVisible = visible;
  // Focus is cleared when the control is no longer visible after the change.
  if (!IsVisible() && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
  // Containers set this to mirror their own visibility; unlike SetVisible it always assigns and
  // requests no relayout.
  m_bInternVisible = visible;
  if (!IsVisible() && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool enabled) {
  if (m_bEnabled == enabled) return;
  m_bEnabled = enabled;
  if (!enabled && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  Invalidate();
}

void CControlUI::SetFocus() {
  // Without a manager this does nothing.
  if (m_pManager) m_pManager->SetFocus(this);
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  m_pManager = manager;
  m_pParent = parent;
}

void CControlUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  // Unknown names are ignored here; subclasses test their own names first and hand the rest to
  // this method.
  if (name == u"name") SetName(value);
  else if (name == u"text") SetText(value);
  else if (name == u"tooltip") SetToolTip(value);
  else if (name == u"userdata") SetUserData(value);
  else if (name == u"pos") {
    // Sets the float rectangle and the fixed size together but leaves the float flag alone.
    // Without float="true" the size still acts as a fixed width and height in layouts. Negative
    // extents clamp to 0, so "10,10,5,40" gives width 0 and height 30.
    RECT r = ui::ParseRect(value);
    m_rcFloat = r;
    m_cxyFixed = SIZE{std::max(0L, RectWidth(r)), std::max(0L, RectHeight(r))};
    NeedParentUpdate();
  } else if (name == u"float") SetFloat(IsTrue(value));
  else if (name == u"width") SetFixedWidth(ToInt(value));
  else if (name == u"height") SetFixedHeight(ToInt(value));
  else if (name == u"padding") SetPadding(ui::ParseRect(value));
  else if (name == u"bkcolor") SetBkColor(ui::ParseColor(value));
  else if (name == u"bkimage") SetBkImage(value);
  else if (name == u"bordercolor") SetBorderColor(ui::ParseColor(value));
  else if (name == u"bordersize") SetBorderSize(ToInt(value));
  else if (name == u"visible") SetVisible(IsTrue(value));
  else if (name == u"enabled") SetEnabled(IsTrue(value));
  else if (name == u"mouse") SetMouseEnabled(IsTrue(value));
  else if (name == u"cursor") {
    // Any value other than hand or ibeam selects the arrow.
    m_cursor = value == u"hand" ? ui::Cursor::Hand : value == u"ibeam" ? ui::Cursor::IBeam : ui::Cursor::Arrow;
  }
}

// Parses a run of name="value" pairs separated by whitespace; for example text="Hi" width="40"
// calls SetAttribute twice. A value ends at the next double quote, with no escaping. Parsing stops
// at the first pair without '=' or an opening quote, and attributes already applied are kept.
void CControlUI::ApplyAttributeList(const CDuiString& list) {
  const std::u16string& s = list.str();
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r')) ++i;
    // The name runs up to the '=' exactly, so spaces written before the '=' stay part of the name.
    size_t eq = s.find(u'=', i);
    if (eq == std::u16string::npos) break;
    std::u16string name = s.substr(i, eq - i);
    size_t q = eq + 1;
    // The opening quote must come straight after the '='.
    if (q >= s.size() || s[q] != u'"') break;
    size_t end = s.find(u'"', q + 1);
    if (end == std::u16string::npos) break;
    SetAttribute(CDuiString(name), CDuiString(s.substr(q + 1, end - q - 1)));
    i = end + 1;
  }
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
  // A leaf hit test that returns the control itself whenever it is visible and the point is
  // inside, whether or not it is enabled.
  if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
  return this;
}

CControlUI* CControlUI::FindControlByName(const CDuiString& name) { return m_sName == name ? this : nullptr; }

// Timer events become a "timer" notification carrying the event's parameters, and focus events set
// the focus flag and repaint. Every other event except mouse enter and leave bubbles to the
// parent, so an unhandled key or click reaches the nearest ancestor that handles it.
void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && m_pManager)
    m_pManager->SendNotify(this, u"timer", event.wParam, event.lParam);
  else if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
  } else if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
  } else if (m_pParent && event.Type != UIEVENT_MOUSEENTER && event.Type != UIEVENT_MOUSELEAVE) {
    m_pParent->DoEvent(event);
  }
}

// Controls outside the dirty rectangle are skipped. The layers go bottom to top, each over the
// previous one: background color, background image, state image, text, then border, all clipped to
// the control's own rectangle.
void CControlUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  RECT r;
  if (!IntersectRect(&r, rcPaint, m_rcItem)) return;
  canvas.PushClip(m_rcItem);
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
  canvas.PopClip();
}

void CControlUI::PaintBkColor(ui::Canvas& c) { c.FillRect(m_rcItem, m_dwBkColor); }
void CControlUI::PaintBkImage(ui::Canvas& c) { c.DrawImage(m_sBkImage, m_rcItem); }
void CControlUI::PaintBorder(ui::Canvas& c) { c.DrawBorder(m_rcItem, m_nBorderSize, m_dwBorderColor); }

// Only checks that the control may act; the subclass overrides call this first and then perform
// their action.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::Invalidate() {
  if (m_pManager) m_pManager->Invalidate();
}
void CControlUI::NeedUpdate() {
  if (m_pManager) m_pManager->NeedUpdate();
}
// There is no narrower update, so any layout change asks the manager for a full relayout.
void CControlUI::NeedParentUpdate() { NeedUpdate(); }

// ---------------------------------------------------------------------------------------------
CContainerUI::~CContainerUI() {
  // Owns its children and the scroll bar, so destroying a container deletes the whole subtree.
  for (CControlUI* c : m_items) delete c;
  delete m_pVerticalScrollBar;
}

void CContainerUI::EnableScrollBar(bool vertical) {
  // Does nothing when the bar already matches the request.
  if (vertical == (m_pVerticalScrollBar != nullptr)) return;
  if (!vertical) {
    delete m_pVerticalScrollBar;
    m_pVerticalScrollBar = nullptr;
  } else {
    m_pVerticalScrollBar = new CScrollBarUI;
    m_pVerticalScrollBar->SetManager(m_pManager, this);
    // Moving the bar requests a relayout, which places the children again at the new offset.
    m_pVerticalScrollBar->SetOwner([this](int) { NeedUpdate(); });
  }
  NeedUpdate();
}

int CContainerUI::GetScrollPos() const { return m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0; }
int CContainerUI::GetScrollRange() const { return m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0; }
void CContainerUI::SetScrollPos(int pos) {
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetScrollPos(pos);
}

void CContainerUI::EnsureVisible(CControlUI* child) {
  if (!m_pVerticalScrollBar || !child) return;
  RECT view = ViewRect();
  const RECT& r = child->GetPos();
  // Scrolls just far enough to bring the nearer edge into view. A child whose top is 30 px above
  // the view scrolls it up 30; one whose bottom is 20 px below scrolls it down 20.
  if (r.top < view.top) SetScrollPos(GetScrollPos() - static_cast<int>(view.top - r.top));
  else if (r.bottom > view.bottom) SetScrollPos(GetScrollPos() + static_cast<int>(r.bottom - view.bottom));
  // Runs SetPos again with the unchanged rectangle so the children move to the new offset at once.
  SetPos(m_rcItem);
}

RECT CContainerUI::ViewRect() const {
  RECT inner = InnerRect();
  // The bar's width is reserved on the right only while the bar is shown.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) inner.right -= CScrollBarUI::kWidth;
  return inner;
}

// Shows the bar only when the content exceeds a positive view height, then returns the inner
// rectangle narrowed by the bar. With an inner height of 200 and content of 500, the range is set
// with overflow 300 and view 200, and the bar sits in the right strip.
RECT CContainerUI::LayoutScrollBar(long content) {
  RECT inner = InnerRect();
  if (!m_pVerticalScrollBar) return inner;
  long view = RectHeight(inner);
  bool need = content > view && view > 0;
  m_pVerticalScrollBar->SetVisible(need);
  if (!need) {
    // With no overflow the first value is 0, and the second is kept at least 1 even for an empty
    // view.
    m_pVerticalScrollBar->SetScrollRange(0, static_cast<int>(std::max(1L, view)));
    return inner;
  }
  inner.right -= CScrollBarUI::kWidth;
  m_pVerticalScrollBar->SetScrollRange(static_cast<int>(content - view), static_cast<int>(view));
  m_pVerticalScrollBar->SetPos(RECT{inner.right, inner.top, inner.right + CScrollBarUI::kWidth, inner.bottom});
  return inner;
}

void CContainerUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    // The high word of wParam is the signed wheel delta, 120 per notch as on Windows. Each notch
    // scrolls 48 px, so a delta of -240 gives -2 notches and moves the position down by 96. Deltas
    // smaller than 120 truncate to no movement.
    int notches = static_cast<int16_t>(event.wParam >> 16) / 120;
    SetScrollPos(GetScrollPos() - notches * 3 * 16);
    // A wheel event handled here does not bubble; without a visible bar it goes to the base
    // handler and on to the parent.
    return;
  }
  CControlUI::DoEvent(event);
}

// Takes ownership of the control. A child added to a hidden container is marked as hidden by
// inheritance, so it stays hidden until the container is shown.
bool CContainerUI::Add(CControlUI* control) {
  if (!control) return false;
  control->SetManager(m_pManager, this);
  if (!IsVisible()) control->SetInternVisible(false);
  m_items.push_back(control);
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  // Deletes the control as well; returns false and deletes nothing when it is not a direct child.
  auto it = std::find(m_items.begin(), m_items.end(), control);
  if (it == m_items.end()) return false;
  m_items.erase(it);
  delete control;
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  // The list is swapped out first, so the container is already empty while the children are being
  // destroyed.
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* c : items) delete c;
  NeedUpdate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  // Out-of-range indexes, negative ones included, give null.
  return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto it = std::find(m_items.begin(), m_items.end(), control);
  // Gives -1 for a control that is not a direct child.
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void CContainerUI::SetInset(RECT rc) {
  m_rcInset = rc;
  NeedUpdate();
}
void CContainerUI::SetChildPadding(int padding) {
  m_iChildPadding = padding;
  NeedUpdate();
}

// The item rectangle shrunk by the inset on each side: item 0,0,100,50 with inset 5,5,5,5 gives
// 5,5,95,45.
RECT CContainerUI::InnerRect() const {
  return RECT{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
              m_rcItem.bottom - m_rcInset.bottom};
}

// Float coordinates are offsets from the inner top-left corner: inner left 10 and top 20 with
// float 5,5,45,25 place the child at 15,25,55,45.
void CContainerUI::PlaceFloat(CControlUI* child, const RECT& inner) {
  const RECT& f = child->GetFloatPos();
  child->SetPos(RECT{inner.left + f.left, inner.top + f.top, inner.left + f.right, inner.top + f.bottom});
}

// Each visible non-float child covers the whole inner area minus its own padding. A fixed width or
// height pins it to the top-left corner, and child padding is not used in this base layout.
void CContainerUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  RECT inner = InnerRect();
  for (CControlUI* c : m_items) {
    // Hidden children keep their last position.
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, inner);
      continue;
    }
    const RECT& p = c->GetPadding();
    RECT r{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom};
    if (c->GetFixedWidth() > 0) r.right = r.left + c->GetFixedWidth();
    if (c->GetFixedHeight() > 0) r.bottom = r.top + c->GetFixedHeight();
    c->SetPos(r);
  }
}

void CContainerUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  // Each child's inherited flag follows this container's IsVisible after the change, while the
  // child's own visible flag is left as it is.
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
  // Each container override forwards to its own children, so the change reaches the whole subtree.
  CControlUI::SetInternVisible(visible);
  for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CControlUI::SetManager(manager, parent);
  // Children and the scroll bar are pointed at the same manager with this container as parent, so
  // moving a subtree moves all of it.
  for (CControlUI* c : m_items) c->SetManager(manager, this);
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(manager, this);
}

void CContainerUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"inset") SetInset(ui::ParseRect(value));
  else if (name == u"childpadding") SetChildPadding(ToInt(value));
  else if (name == u"vscrollbar") EnableScrollBar(IsTrue(value));
  else CControlUI::SetAttribute(name, value);
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
  if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
  // The scroll bar is tested before the children.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
    if (CControlUI* hit = m_pVerticalScrollBar->FindControlAt(pt)) return hit;
  // Points inside the container but outside the view resolve to the container itself.
  if (m_pVerticalScrollBar && !PtInRect(ViewRect(), pt)) return this;  // scrolled-away children
  // Searches from last to first, so where children overlap the one painted last is hit.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    CControlUI* hit = (*it)->FindControlAt(pt);
    if (hit) return hit;
  }
  return this;
}

CControlUI* CContainerUI::FindControlByName(const CDuiString& name) {
  if (m_sName == name) return this;
  for (CControlUI* c : m_items)
    if (CControlUI* hit = c->FindControlByName(name)) return hit;
  return nullptr;
}

// Paints itself first, then the visible children clipped to the view without the bar, then the
// bar, and then its border again on top. Children receive only the part of the dirty rectangle
// that lies inside that clip.
void CContainerUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  RECT r;
  if (!IntersectRect(&r, rcPaint, m_rcItem)) return;
  CControlUI::DoPaint(canvas, rcPaint);
  RECT clip = m_pVerticalScrollBar ? ViewRect() : m_rcItem;
  canvas.PushClip(clip);
  RECT inView;
  if (IntersectRect(&inView, r, clip))
    for (CControlUI* c : m_items)
      if (c->IsVisible()) c->DoPaint(canvas, inView);
  canvas.PopClip();
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(canvas, r);
  if (m_nBorderSize > 0) {
    canvas.PushClip(m_rcItem);
    PaintBorder(canvas);  // above the children, which may reach the edge
    canvas.PopClip();
  }
}

// The part of the container where children show through: the view, or the whole item rectangle
// when there is no bar, shrunk by the border width on every side. An item 0,0,100,100 with border
// 2 and no bar gives 2,2,98,98.
RECT CContainerUI::UncoveredChildArea() const {
  RECT area = m_pVerticalScrollBar ? ViewRect() : m_rcItem;
  const long b = std::max(0, m_nBorderSize);
  const RECT inside{m_rcItem.left + b, m_rcItem.top + b, m_rcItem.right - b, m_rcItem.bottom - b};
  IntersectRect(&area, area, inside);
  return area;
}

// ---------------------------------------------------------------------------------------------
void CVerticalLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  RECT inner = InnerRect();
  // With a scroll bar children are never stretched: each non-float child takes its fixed height,
  // or 0 when it has none, and the total decides whether the bar shows.
  if (m_pVerticalScrollBar) {
    // Children of their own height stack up; the bar shows when they pass the bottom.
    long content = 0;
    int n = 0;
    for (CControlUI* c : m_items) {
      if (!c->IsVisible() || c->IsFloat()) continue;
      const RECT& p = c->GetPadding();
      content += p.top + p.bottom + std::max(0, c->GetFixedHeight());
      ++n;
    }
    // Padding counts only between children, so three children with padding 4 add 8.
    if (n > 1) content += static_cast<long>(m_iChildPadding) * (n - 1);
    inner = LayoutScrollBar(content);
    // Children start above the inner top by the scroll position, so scrolling by 100 moves each
    // child up 100 px. Children out of view are still laid out and are clipped when painted.
    long y = inner.top - GetScrollPos();
    for (CControlUI* c : m_items) {
      if (!c->IsVisible()) continue;
      if (c->IsFloat()) {
        PlaceFloat(c, inner);
        continue;
      }
      const RECT& p = c->GetPadding();
      long left = inner.left + p.left, right = inner.right - p.right;
      if (c->GetFixedWidth() > 0) right = left + c->GetFixedWidth();
      y += p.top;
      c->SetPos(RECT{left, y, right, y + std::max(0, c->GetFixedHeight())});
      y += std::max(0, c->GetFixedHeight()) + p.bottom + m_iChildPadding;
    }
    return;
  }
  // Without a bar, fixed heights, paddings and gaps are reserved first, and the remaining height
  // is shared among the children that have no fixed height.
  long fixed = 0;
  int stretch = 0, visible = 0;
  for (CControlUI* c : m_items) {
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++visible;
    const RECT& p = c->GetPadding();
    fixed += p.top + p.bottom;
    if (c->GetFixedHeight() > 0) fixed += c->GetFixedHeight();
    else ++stretch;
  }
  if (visible > 1) fixed += static_cast<long>(m_iChildPadding) * (visible - 1);
  // When the fixed parts overflow, rest is 0 and the stretching children get height 0.
  long rest = std::max(0L, RectHeight(inner) - fixed);
  long y = inner.top;
  int seen = 0;
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, inner);
      continue;
    }
    const RECT& p = c->GetPadding();
    long h = c->GetFixedHeight();
    if (h <= 0) {
      ++seen;
      // stretch is at least 1 here, because this branch runs only for children counted as
      // stretching above. The last stretching child takes the division remainder: rest 100 over 3
      // gives 33, 33 and 34.
      h = seen == stretch ? rest - rest / stretch * (stretch - 1) : rest / stretch;
    }
    long left = inner.left + p.left, right = inner.right - p.right;
    if (c->GetFixedWidth() > 0) right = left + c->GetFixedWidth();
    y += p.top;
    c->SetPos(RECT{left, y, right, y + h});
    y += h + p.bottom + m_iChildPadding;
  }
}

// Follows the vertical layout without scrolling, along the x axis. Fixed widths and paddings come
// first, and the remainder is split among children with no fixed width; rest 50 over 4 gives 12,
// 12, 12 and 14. Heights fill the inner area unless fixed.
void CHorizontalLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  RECT inner = InnerRect();
  long fixed = 0;
  int stretch = 0, visible = 0;
  for (CControlUI* c : m_items) {
    if (!c->IsVisible() || c->IsFloat()) continue;
    ++visible;
    const RECT& p = c->GetPadding();
    fixed += p.left + p.right;
    if (c->GetFixedWidth() > 0) fixed += c->GetFixedWidth();
    else ++stretch;
  }
  if (visible > 1) fixed += static_cast<long>(m_iChildPadding) * (visible - 1);
  long rest = std::max(0L, RectWidth(inner) - fixed);
  long x = inner.left;
  int seen = 0;
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, inner);
      continue;
    }
    const RECT& p = c->GetPadding();
    long w = c->GetFixedWidth();
    if (w <= 0) {
      ++seen;
      w = seen == stretch ? rest - rest / stretch * (stretch - 1) : rest / stretch;
    }
    long top = inner.top + p.top, bottom = inner.bottom - p.bottom;
    if (c->GetFixedHeight() > 0) bottom = top + c->GetFixedHeight();
    x += p.left;
    c->SetPos(RECT{x, top, x + w, bottom});
    x += w + p.right + m_iChildPadding;
  }
}

// ---------------------------------------------------------------------------------------------
bool CTabLayoutUI::Add(CControlUI* control) {
  // The first child added becomes selected and stays visible, while later ones are hidden as they
  // are added, so only the selected page shows.
  if (!CContainerUI::Add(control)) return false;
  if (m_iCurSel < 0) m_iCurSel = 0;
  else control->SetVisible(false);
  return true;
}

bool CTabLayoutUI::SelectItem(int index) {
  // An out-of-range index is rejected without any change, and reselecting the current page returns
  // true with no notification.
  if (index < 0 || index >= GetCount()) return false;
  if (index == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = index;
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == index);
  NeedUpdate();
  // The notification carries the new index as wParam and the previous one as lParam.
  if (m_pManager) m_pManager->SendNotify(this, u"tabselect", static_cast<WPARAM>(index), old);
  return true;
}

// An unknown control gives index -1, which SelectItem rejects.
bool CTabLayoutUI::SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

// Each visible page fills the inner area minus its padding, and fixed sizes are ignored.
void CTabLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  RECT inner = InnerRect();
  for (CControlUI* c : m_items) {
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      PlaceFloat(c, inner);
      continue;
    }
    const RECT& p = c->GetPadding();
    c->SetPos(RECT{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom});
  }
}

void CTabLayoutUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  // SelectItem rejects indexes beyond the current count, so this takes effect only once the pages
  // have been added.
  if (name == u"selectedid") SelectItem(ToInt(value));
  else CContainerUI::SetAttribute(name, value);
}

// ---------------------------------------------------------------------------------------------
void CLabelUI::SetTextColor(DWORD argb) {
  m_dwTextColor = argb;
  Invalidate();
}
void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}
void CLabelUI::SetTextStyle(UINT style) {
  m_uTextStyle = style;
  Invalidate();
}
void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}

void CLabelUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"textcolor") SetTextColor(ui::ParseColor(value));
  else if (name == u"disabledtextcolor") SetDisabledTextColor(ui::ParseColor(value));
  else if (name == u"font") SetFont(ToInt(value));
  else if (name == u"textpadding") SetTextPadding(ui::ParseRect(value));
  else if (name == u"align") {
    // The alignment bits are cleared before the new ones are set, so a later value replaces an
    // earlier one. Unknown values leave left alignment.
    m_uTextStyle &= ~(ui::DT_CENTER | ui::DT_RIGHT);
    if (value == u"center") m_uTextStyle |= ui::DT_CENTER;
    else if (value == u"right") m_uTextStyle |= ui::DT_RIGHT;
    Invalidate();
  } else if (name == u"valign") {
    m_uTextStyle &= ~(ui::DT_VCENTER | ui::DT_BOTTOM);
    // "center" is accepted as well as "vcenter".
    if (value == u"vcenter" || value == u"center") m_uTextStyle |= ui::DT_VCENTER;
    else if (value == u"bottom") m_uTextStyle |= ui::DT_BOTTOM;
    Invalidate();
  } else if (name == u"endellipsis") {
    m_uTextStyle = IsTrue(value) ? (m_uTextStyle | ui::DT_END_ELLIPSIS) : (m_uTextStyle & ~ui::DT_END_ELLIPSIS);
    Invalidate();
  } else if (name == u"wordbreak" || name == u"multiline") {
    // Both names drive one switch: true turns word wrap on and single-line off, and false does the
    // reverse.
    if (IsTrue(value)) m_uTextStyle = (m_uTextStyle & ~ui::DT_SINGLELINE) | ui::DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~ui::DT_WORDBREAK) | ui::DT_SINGLELINE;
    Invalidate();
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// A stored 0 counts as unset. The color then falls back to the manager's default, or to a fixed
// constant when the label is detached.
DWORD CLabelUI::CurrentTextColor() const {
  if (!IsEnabled()) {
    if (m_dwDisabledTextColor) return m_dwDisabledTextColor;
    return m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
  }
  if (m_dwTextColor) return m_dwTextColor;
  return m_pManager ? m_pManager->GetDefaultTextColor() : 0xFF000000;
}

void CLabelUI::PaintText(ui::Canvas& c) {
  CDuiString text = DisplayText();
  if (text.IsEmpty()) return;
  RECT r{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
         m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // Detached labels draw with a default FontSpec.
  ui::FontSpec font = m_pManager ? m_pManager->GetFont(m_iFont) : ui::FontSpec{};
  c.DrawText(text, r, font, CurrentTextColor(), m_uTextStyle);
}

CTextUI::CTextUI() { m_uTextStyle = ui::DT_WORDBREAK; }

// ---------------------------------------------------------------------------------------------
CButtonUI::CButtonUI() {
  m_uTextStyle = ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_CENTER;
  m_cursor = ui::Cursor::Hand;
}

void CButtonUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"normalimage") SetNormalImage(value);
  else if (name == u"hotimage") SetHotImage(value);
  else if (name == u"pushedimage") SetPushedImage(value);
  else if (name == u"disabledimage") SetDisabledImage(value);
  else if (name == u"hottextcolor") m_dwHotTextColor = ui::ParseColor(value);
  else if (name == u"pushedtextcolor") m_dwPushedTextColor = ui::ParseColor(value);
  else if (name == u"hotbkcolor") m_dwHotBkColor = ui::ParseColor(value);
  else if (name == u"pushedbkcolor") m_dwPushedBkColor = ui::ParseColor(value);
  else if (name == u"default") m_bDefault = IsTrue(value);
  else if (name == u"cancel") m_bCancel = IsTrue(value);
  else CLabelUI::SetAttribute(name, value);
}

// Tracks hover and press. A press captures the button, moving out while captured shows it
// released, and a click fires only when the button is released inside while still pushed: press,
// drag out, drag back and release inside still clicks.
void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      m_bHot = true;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_bHot = false;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
    // A double click counts as a fresh press, so a quick second click also activates.
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        m_bPushed = m_bCaptured = true;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_bCaptured) {
        bool in = PtInRect(m_rcItem, event.ptMouse);
        if (in != m_bPushed) {
          m_bPushed = in;
          Invalidate();
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_bCaptured) {
        m_bCaptured = false;
        bool click = m_bPushed && PtInRect(m_rcItem, event.ptMouse);
        m_bPushed = false;
        Invalidate();
        if (click) Activate();  // may end the window: nothing after this
      }
      return;
    case UIEVENT_KEYDOWN:
      // Enter (13) and Space (32) activate an enabled button; other keys stop here and do not
      // bubble.
      if (IsEnabled() && (event.chKey == 13 || event.chKey == 32)) Activate();
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, u"click");
  return true;
}

// Picks the state by priority disabled, pushed, hot. When that state's image does not draw, the
// normal image is drawn instead, over any state background already filled.
void CButtonUI::PaintStatusImage(ui::Canvas& c) {
  if (!IsEnabled()) {
    if (c.DrawImage(m_sDisabledImage, m_rcItem)) return;
  } else if (m_bPushed) {
    c.FillRect(m_rcItem, m_dwPushedBkColor);
    if (c.DrawImage(m_sPushedImage, m_rcItem)) return;
  } else if (m_bHot) {
    c.FillRect(m_rcItem, m_dwHotBkColor);
    if (c.DrawImage(m_sHotImage, m_rcItem)) return;
  }
  c.DrawImage(m_sNormalImage, m_rcItem);
}

DWORD CButtonUI::CurrentTextColor() const {
  if (IsEnabled() && m_bPushed && m_dwPushedTextColor) return m_dwPushedTextColor;
  if (IsEnabled() && m_bHot && m_dwHotTextColor) return m_dwHotTextColor;
  return CLabelUI::CurrentTextColor();
}

// ---------------------------------------------------------------------------------------------
COptionUI::~COptionUI() {
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(const CDuiString& group) {
  // Leaves the old group before joining the new one. Re-applying the current selection then
  // deselects any other selected member of the new group, without notifications.
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = group;
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected, false);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  // Unregisters only when the manager actually changes.
  if (m_pManager && m_pManager != manager && !m_sGroupName.IsEmpty())
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CButtonUI::SetManager(manager, parent);
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::Selected(bool selected, bool sendNotify) {
  bool changed = m_bSelected != selected;
  m_bSelected = selected;
  if (m_bSelected && m_pManager && !m_sGroupName.IsEmpty()) {
    // Selecting deselects every other selected member of the same group, each one notifying when
    // sendNotify is true. Deselecting selects nothing else.
    for (CControlUI* c : m_pManager->GetOptionGroup(m_sGroupName)) {
      auto* o = dynamic_cast<COptionUI*>(c);
      if (o && o != this && o->IsSelected()) o->Selected(false, sendNotify);
    }
  }
  Invalidate();
  // A notification goes out only on an actual change.
  if (changed && sendNotify && m_pManager) m_pManager->SendNotify(this, u"selectchanged");
}

void COptionUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"group") SetGroup(value);
  else if (name == u"selected") Selected(IsTrue(value), false);
  else if (name == u"selectedimage") m_sSelectedImage = value;
  else if (name == u"selectedtextcolor") m_dwSelectedTextColor = ui::ParseColor(value);
  else if (name == u"selectedbkcolor") m_dwSelectedBkColor = ui::ParseColor(value);
  else CButtonUI::SetAttribute(name, value);
}

bool COptionUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // In a group a click only selects; alone it toggles.
  Selected(m_sGroupName.IsEmpty() ? !m_bSelected : true);
  // "click" follows "selectchanged", so click handlers already see the new state.
  if (m_pManager) m_pManager->SendNotify(this, u"click");
  return true;
}

void COptionUI::PaintStatusImage(ui::Canvas& c) {
  // The selected state comes before the button states. Without a selected image, button painting
  // follows over the selected fill.
  if (m_bSelected) {
    c.FillRect(m_rcItem, m_dwSelectedBkColor);
    if (c.DrawImage(m_sSelectedImage, m_rcItem)) return;
  }
  CButtonUI::PaintStatusImage(c);
}

DWORD COptionUI::CurrentTextColor() const {
  if (IsEnabled() && m_bSelected && m_dwSelectedTextColor) return m_dwSelectedTextColor;
  return CButtonUI::CurrentTextColor();
}

// ---------------------------------------------------------------------------------------------
void CProgressUI::SetMinValue(int v) {
  // Min, max and value stay ordered. Raising min above max raises max, a max below min stops at
  // min, and the value is clamped again after each change.
  m_nMin = v;
  if (m_nMax < m_nMin) m_nMax = m_nMin;
  SetValue(m_nValue);
}
void CProgressUI::SetMaxValue(int v) {
  m_nMax = std::max(v, m_nMin);
  SetValue(m_nValue);
}
void CProgressUI::SetValue(int v) {
  m_nValue = std::clamp(v, m_nMin, m_nMax);
  Invalidate();
}

void CProgressUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"min") SetMinValue(ToInt(value));
  else if (name == u"max") SetMaxValue(ToInt(value));
  else if (name == u"value") SetValue(ToInt(value));
  else if (name == u"foreimage") SetForeImage(value);
  else if (name == u"forecolor") SetForeColor(ui::ParseColor(value));
  else if (name == u"hor") m_bHorizontal = IsTrue(value);
  else CLabelUI::SetAttribute(name, value);
}

void CProgressUI::PaintStatusImage(ui::Canvas& c) {
  // An empty range draws no bar, which also keeps the division below from dividing by zero.
  if (m_nMax <= m_nMin) return;
  RECT r = m_rcItem;
  long span = m_bHorizontal ? RectWidth(r) : RectHeight(r);
  // Filled length is proportional: a span of 200 with min 0, max 100 and value 25 gives 50 px,
  // from the left when horizontal and up from the bottom otherwise.
  long filled = span * (m_nValue - m_nMin) / (m_nMax - m_nMin);
  if (m_bHorizontal) r.right = r.left + filled;
  else r.top = r.bottom - filled;
  if (filled <= 0) return;
  c.PushClip(r);
  c.FillRect(r, m_dwForeColor);
  // The fore image spans the whole control but is clipped to the filled part, so filling uncovers
  // more of it rather than stretching it.
  c.DrawImage(m_sForeImage, m_rcItem);
  c.PopClip();
}

