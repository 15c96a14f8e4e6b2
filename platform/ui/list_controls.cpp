/*
 * Implements the scroll bar, the list rows, the list box and the combo box with its dropped list.
 * Rows that implement IListItemUI get their colors, their owner and their index from the list or
 * combo that holds them. Each insertion or removal renumbers the rows from that point on, and the
 * owner's selection index moves so that it stays on the same row. A press on a row calls its
 * owner's SelectItem. The combo keeps its own items and shows them through a CComboDropUI in a
 * popup window opened by the paint manager; the drop lays the items out and scrolls them with its
 * own scroll bar, whose callback lays them out again.
 */
#include <algorithm>
#include <cstdlib>

#include "platform/text/codepage.h"
#include "platform/ui/paint_manager.h"

namespace {
// Non-numeric or empty attribute values parse as 0, because atoi returns 0 when no digits lead.
int ToInt(const CDuiString& v) { return std::atoi(codepage::Utf16ToUtf8(v.str()).c_str()); }
constexpr DWORD kTrack = 0xFFF0F0F0, kThumb = 0xFFC2C2C2, kThumbHot = 0xFFA0A0A0;
// Keeps the thumb tall enough to grab, even when the page is tiny compared with the range.
constexpr int kMinThumb = 16;
// The dropped list's greatest height in pixels when "dropboxsize" gives no height.
constexpr int kDefaultDropHeight = 300;
}  // namespace

// ---------------------------------------------------------------------------------------------
void CScrollBarUI::SetScrollRange(int range, int page) {
  m_range = std::max(0, range);
  m_page = std::max(1, page);
  // Clamps the position straight into m_pos, so a shrinking range does not call m_onScroll; only
  // SetScrollPos does.
  if (m_pos > m_range) m_pos = m_range;
  Invalidate();
}

void CScrollBarUI::SetScrollPos(int pos) {
  pos = std::clamp(pos, 0, m_range);
  // The callback runs only on a real change. Clamped repeats, such as paging past either end, do
  // nothing.
  if (pos == m_pos) return;
  m_pos = pos;
  Invalidate();
  if (m_onScroll) m_onScroll(m_pos);
}

RECT CScrollBarUI::ThumbRect() const {
  long track = RectHeight(m_rcItem);
  if (m_range <= 0 || track <= 0) return m_rcItem;
  // The thumb's share of the track is page / (page + range). Example: a track of 200, page 100 and
  // range 300 give 200*100/400 = 50. At pos 150 the top is 150*150/300 = 75 below the track top.
  long thumb = std::max<long>(kMinThumb, track * m_page / (m_page + m_range));
  thumb = std::min(thumb, track);
  long top = m_rcItem.top + (track - thumb) * m_pos / m_range;
  return RECT{m_rcItem.left + 1, top, m_rcItem.right - 1, top + thumb};
}

void CScrollBarUI::DoEvent(TEventUI& e) {
  switch (e.Type) {
    case UIEVENT_MOUSEENTER: m_bHot = true; Invalidate(); return;
    case UIEVENT_MOUSELEAVE: m_bHot = false; Invalidate(); return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      RECT thumb = ThumbRect();
      if (PtInRect(thumb, e.ptMouse)) {
        m_bDragging = true;
        // Remembers where inside the thumb the press landed, so the thumb does not jump to put its
        // top under the pointer.
        m_dragOffset = e.ptMouse.y - thumb.top;
      } else {
        // A press on the track moves one page toward the press: above the thumb scrolls back,
        // below it scrolls forward.
        SetScrollPos(m_pos + (e.ptMouse.y < thumb.top ? -m_page : m_page));  // a page at a time
      }
      return;
    }
    case UIEVENT_MOUSEMOVE:
      if (m_bDragging && m_range > 0) {
        RECT thumb = ThumbRect();
        long free = RectHeight(m_rcItem) - RectHeight(thumb);
        // Maps the thumb's top back to a position: free pixels of travel span the whole range.
        // Example: free 150 and range 300 give 2 units a pixel; SetScrollPos clamps anything
        // beyond the ends.
        if (free > 0) SetScrollPos(static_cast<int>((e.ptMouse.y - m_dragOffset - m_rcItem.top) * m_range / free));
      }
      return;
    case UIEVENT_BUTTONUP:
      m_bDragging = false;
      return;
    default:
      CControlUI::DoEvent(e);
  }
}

void CScrollBarUI::DoPaint(ui::Canvas& c, const RECT& rcPaint) {
  RECT r;
  if (!IntersectRect(&r, rcPaint, m_rcItem)) return;
  c.FillRect(m_rcItem, kTrack);
  // With no range there is no thumb, only the empty track.
  if (m_range > 0) c.FillRect(ThumbRect(), m_bHot || m_bDragging ? kThumbHot : kThumb);
}

// ---------------------------------------------------------------------------------------------
void CListLabelElementUI::SetItemColors(DWORD text, DWORD selectedText, DWORD selectedBk, DWORD hotBk) {
  // A zero text color keeps the label's own color. The other three are taken as given, zero
  // included.
  if (text) m_dwTextColor = text;
  m_dwSelText = selectedText;
  m_dwSelBk = selectedBk;
  m_dwHotBk = hotBk;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER: m_bHot = true; Invalidate(); return;
    case UIEVENT_MOUSELEAVE: m_bHot = false; Invalidate(); return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && m_pOwner) m_pOwner->SelectItem(m_iIndex);  // may close a combo's list
      return;
    case UIEVENT_BUTTONUP:
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CListLabelElementUI::PaintBkColor(ui::Canvas& c) {
  CLabelUI::PaintBkColor(c);
  // Painted over the base background; selection wins over hover.
  if (m_bSelected) c.FillRect(m_rcItem, m_dwSelBk);
  else if (m_bHot) c.FillRect(m_rcItem, m_dwHotBk);
}

DWORD CListLabelElementUI::CurrentTextColor() const {
  // A zero selected-text color falls back to the label's usual color.
  if (m_bSelected && m_dwSelText) return m_dwSelText;
  return CLabelUI::CurrentTextColor();
}

// ---------------------------------------------------------------------------------------------
CDuiString CListContainerElementUI::GetText() const {
  if (!m_sText.IsEmpty()) return m_sText;
  // Breadth-first search over the row's descendants for the first non-empty text. Indexing keeps
  // the loop valid while push_back grows the vector.
  std::vector<const CControlUI*> todo(m_items.begin(), m_items.end());
  for (size_t i = 0; i < todo.size(); ++i) {
    if (!todo[i]->GetText().IsEmpty()) return todo[i]->GetText();
    if (auto* box = dynamic_cast<const CContainerUI*>(todo[i]))
      for (int k = 0; k < box->GetCount(); ++k) todo.push_back(box->GetItemAt(k));
  }
  return CDuiString();
}

// Container rows draw no text of their own, so only the background colors are kept.
void CListContainerElementUI::SetItemColors(DWORD, DWORD, DWORD selectedBk, DWORD hotBk) {
  m_dwSelBk = selectedBk;
  m_dwHotBk = hotBk;
}

bool CListContainerElementUI::IsHotRow() const {
  if (!m_pManager) return false;
  // The row counts as hot when the hot control is the row itself or any control inside it. That is
  // why DoEvent repaints on every move, enter and leave.
  for (CControlUI* c = m_pManager->GetHotControl(); c; c = c->GetParent())
    if (c == this) return true;
  return false;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
    case UIEVENT_MOUSEMOVE:
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // Presses on the row itself or on a part of it that is no button of its own.
      if (IsEnabled() && m_pOwner) m_pOwner->SelectItem(m_iIndex);  // may close a combo's list
      return;
    case UIEVENT_BUTTONUP:
      return;
    default:
      CHorizontalLayoutUI::DoEvent(event);
  }
}

void CListContainerElementUI::PaintBkColor(ui::Canvas& c) {
  CHorizontalLayoutUI::PaintBkColor(c);
  if (m_bSelected) c.FillRect(m_rcItem, m_dwSelBk);
  else if (IsHotRow()) c.FillRect(m_rcItem, m_dwHotBk);
}

// ---------------------------------------------------------------------------------------------
CListUI::CListUI() { EnableScrollBar(true); }

bool CListUI::Add(CControlUI* control) {
  if (!CVerticalLayoutUI::Add(control)) return false;
  if (auto* e = dynamic_cast<IListItemUI*>(control)) {
    e->SetItemColors(m_itemText, m_itemSelText, m_itemSelBk, m_itemHotBk);
    // The control was just appended, so its index is the last one.
    e->SetOwner(this, GetCount() - 1);  // the rows before it keep their numbers
  }
  return true;
}

bool CListUI::Remove(CControlUI* control) {
  // The index is taken before removal, while the control is still found.
  int index = GetItemIndex(control);
  if (!CVerticalLayoutUI::Remove(control)) return false;
  // Keeps the selection on the same row. Example: removing row 2 with row 5 selected leaves row 4
  // selected. Removing the selected row clears the selection.
  if (index == m_iCurSel) m_iCurSel = -1;
  else if (index < m_iCurSel) --m_iCurSel;
  // Rows after the removed one move up one, so their stored indexes are renewed.
  Renumber(index);
  return true;
}

void CListUI::RemoveAll() {
  CVerticalLayoutUI::RemoveAll();
  m_iCurSel = -1;
}

void CListUI::Renumber(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i)
    if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(i))) e->SetOwner(this, i);
}

bool CListUI::SelectItem(int index, bool sendNotify) {
  // -1 is allowed and clears the selection.
  if (index < -1 || index >= GetCount()) return false;
  if (index == m_iCurSel) return true;
  // With no previous selection GetItemAt(-1) yields no row, so the cast finds nothing to deselect.
  int old = m_iCurSel;
  if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(old))) e->SetSelected(false);
  m_iCurSel = index;
  if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(index))) e->SetSelected(true);
  EnsureVisible(GetItemAt(index));
  // The notification carries the new index in wParam and the old one in lParam.
  if (sendNotify && m_pManager) m_pManager->SendNotify(this, u"itemselect", static_cast<WPARAM>(index), old);
  return true;
}

void CListUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"itemtextcolor") m_itemText = ui::ParseColor(value);
  else if (name == u"itemselectedtextcolor") m_itemSelText = ui::ParseColor(value);
  else if (name == u"itemselectedbkcolor") m_itemSelBk = ui::ParseColor(value);
  else if (name == u"itemhotbkcolor") m_itemHotBk = ui::ParseColor(value);
  else CVerticalLayoutUI::SetAttribute(name, value);
}

void CListUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_KEYDOWN && GetCount() > 0) {
    // With no selection (-1) both Up and Down select row 0: max(0, -2) and min(n-1, 0).
    if (event.chKey == VK_UP) { SelectItem(std::max(0, m_iCurSel - 1)); return; }
    if (event.chKey == VK_DOWN) { SelectItem(std::min(GetCount() - 1, m_iCurSel + 1)); return; }
  }
  CVerticalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The dropped list of a combo: shows the combo's items in the popup window, scrolled.
class CComboDropUI : public CControlUI {
 public:
  explicit CComboDropUI(CComboUI* owner) : m_owner(owner) {
    // Any scroll position change lays the items out again at the new offset and repaints.
    m_scroll.SetOwner([this](int) {
      Place();
      Invalidate();
    });
  }
  void Attach(CPaintManagerUI* manager) {
    SetManager(manager, m_owner);
    m_scroll.SetManager(manager, this);
  }
  long ContentHeight() const {
    long h = 0;
    for (CControlUI* c : m_owner->m_items)
      if (c->IsVisible()) h += std::max(1, c->GetFixedHeight());
    return h;
  }
  RECT View() const {
    // Inset by 1 pixel on each side for the border drawn in DoPaint.
    RECT v{m_rcItem.left + 1, m_rcItem.top + 1, m_rcItem.right - 1, m_rcItem.bottom - 1};
    // The scroll bar takes its width from the view's right side only while there is something to
    // scroll.
    if (m_scroll.GetScrollRange() > 0) v.right -= CScrollBarUI::kWidth;
    return v;
  }
  void SetPos(RECT rc) override {
    CControlUI::SetPos(rc);
    long view = RectHeight(rc) - 2;
    // The range must be set before Place, because View and Place read it to decide whether the
    // scroll bar shows. Example: a height of 302 gives a view of 300; content of 480 gives range
    // 180 and page 300.
    m_scroll.SetScrollRange(static_cast<int>(std::max(0L, ContentHeight() - view)), static_cast<int>(std::max(1L, view)));
    Place();
  }
  void Place() {
    RECT v = View();
    if (m_scroll.GetScrollRange() > 0) m_scroll.SetPos(RECT{v.right, v.top, v.right + CScrollBarUI::kWidth, v.bottom});
    // Items start above the view by the scroll position; those outside it are clipped in DoPaint.
    long y = v.top - m_scroll.GetScrollPos();
    for (CControlUI* c : m_owner->m_items) {
      if (!c->IsVisible()) continue;
      long h = std::max(1, c->GetFixedHeight());
      c->SetPos(RECT{v.left, y, v.right, y + h});
      y += h;
    }
  }
  void ScrollTo(int index) {
    CControlUI* c = m_owner->GetItemAt(index);
    if (!c) return;
    RECT v = View();
    const RECT& r = c->GetPos();
    // Scrolls by exactly the amount needed to bring the item's top or bottom edge inside the view,
    // and not at all if it is already inside.
    if (r.top < v.top) m_scroll.SetScrollPos(m_scroll.GetScrollPos() - static_cast<int>(v.top - r.top));
    else if (r.bottom > v.bottom) m_scroll.SetScrollPos(m_scroll.GetScrollPos() + static_cast<int>(r.bottom - v.bottom));
  }
  CControlUI* FindControlAt(POINT pt) override {
    if (!PtInRect(m_rcItem, pt)) return nullptr;
    // The scroll bar is tested first. Items are hit only inside the view, so rows scrolled under
    // the border or out of sight are not hit.
    if (m_scroll.GetScrollRange() > 0 && PtInRect(m_scroll.GetPos(), pt)) return &m_scroll;
    if (PtInRect(View(), pt))
      for (CControlUI* c : m_owner->m_items)
        if (CControlUI* hit = c->FindControlAt(pt)) return hit;
    return this;
  }
  void DoEvent(TEventUI& e) override {
    switch (e.Type) {
      case UIEVENT_SCROLLWHEEL:
        // The high word is the signed wheel distance; whole notches of 120 scroll three item
        // heights each. Example: one notch away from the user with an item height of 24 moves up
        // 72 pixels. Partial notches are truncated to nothing.
        m_scroll.SetScrollPos(m_scroll.GetScrollPos() - static_cast<int16_t>(e.wParam >> 16) / 120 * m_owner->m_itemHeight * 3);
        return;
      case UIEVENT_KEYDOWN: {
        int n = m_owner->GetCount(), cur = m_owner->m_iCurSel;
        if (e.chKey == VK_UP || e.chKey == VK_DOWN) {
          int next = std::clamp(cur + (e.chKey == VK_UP ? -1 : 1), 0, n - 1);
          if (n > 0) {
            // Up and Down select inside the open list without closing it, and the selection is
            // kept in view.
            m_owner->SelectItemInList(next);
            ScrollTo(next);
          }
        } else if (e.chKey == VK_RETURN) {
          // Enter closes the list and leaves the selection where the arrows put it.
          m_owner->SetDropped(false);
        }
        return;
      }
      default:
        return;  // presses beside the items do nothing
    }
  }
  void DoPaint(ui::Canvas& c, const RECT& rcPaint) override {
    c.FillRect(m_rcItem, m_owner->m_dropBk);
    RECT v = View();
    // Clipping to the view keeps partly scrolled rows off the border and the scroll bar.
    c.PushClip(v);
    for (CControlUI* item : m_owner->m_items)
      if (item->IsVisible()) item->DoPaint(c, v);
    c.PopClip();
    if (m_scroll.GetScrollRange() > 0) m_scroll.DoPaint(c, m_rcItem);
    // The border is drawn last so that nothing covers it. Without a border color it is drawn in
    // gray.
    c.DrawBorder(m_rcItem, 1, m_owner->m_dwBorderColor ? m_owner->m_dwBorderColor : 0xFF808080);
  }
  CScrollBarUI& Scroll() { return m_scroll; }

 private:
  CComboUI* m_owner;
  CScrollBarUI m_scroll;
};

CComboUI::CComboUI() : m_pDrop(new CComboDropUI(this)) {}

CComboUI::~CComboUI() {
  // The popup is closed while the drop and the items still exist, so its close callback finds
  // them.
  if (m_pManager && m_pDrop) m_pManager->ClosePopup(m_pDrop);
  // The items go first (the container's destructor would otherwise reach the list after it).
  for (CControlUI* c : m_items) delete c;
  m_items.clear();
  delete m_pDrop;
}

void CComboUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
  CContainerUI::SetManager(manager, parent);
  m_pDrop->Attach(manager);
}

void CComboUI::Style(CControlUI* control) {
  // Rows get the combo's item colors; label rows also get its font, if one is set, and its text
  // padding.
  if (auto* e = dynamic_cast<IListItemUI*>(control)) e->SetItemColors(m_itemText, m_itemSelText, m_itemSelBk, m_itemHotBk);
  if (auto* e = dynamic_cast<CListLabelElementUI*>(control)) {
    if (m_itemFont >= 0) e->SetFont(m_itemFont);
    e->SetTextPadding(m_itemTextPadding);
  }
  // Only items without a height of their own get the combo's item height.
  if (control->GetFixedHeight() <= 0) control->SetFixedHeight(m_itemHeight);
}

bool CComboUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

bool CComboUI::AddAt(CControlUI* control, int index) {
  if (!control || index < 0 || index > GetCount()) return false;
  // The items belong to the combo and are given its manager, with the combo as their parent.
  control->SetManager(m_pManager, this);
  m_items.insert(m_items.begin() + index, control);
  Style(control);
  // An insertion at or before the selection moves the selection one down, so it stays on the same
  // item.
  if (m_iCurSel >= index) ++m_iCurSel;
  Renumber(index);
  // A selection the skin named before the items existed takes effect once its item does.
  if (m_iCurSel < 0 && m_iPendingSel >= 0 && m_iPendingSel < GetCount()) {
    int pending = m_iPendingSel;
    m_iPendingSel = -1;
    SelectItem(pending, false);
  }
  // An open list is resized to fit the new item.
  if (m_bDropped && m_pManager) m_pManager->MovePopup(m_pDrop, DropRect());
  NeedUpdate();
  return true;
}

bool CComboUI::Remove(CControlUI* control) { return RemoveAt(GetItemIndex(control)); }

bool CComboUI::RemoveAt(int index) {
  CControlUI* c = GetItemAt(index);
  if (!c) return false;
  m_items.erase(m_items.begin() + index);
  if (index == m_iCurSel) m_iCurSel = -1;
  else if (index < m_iCurSel) --m_iCurSel;
  Renumber(index);
  // The combo owns its items, so a removed item is deleted here.
  delete c;
  if (m_bDropped && m_pManager) {
    // An open list closes when its last item goes; otherwise it is resized.
    if (m_items.empty()) SetDropped(false);
    else m_pManager->MovePopup(m_pDrop, DropRect());
  }
  Invalidate();
  return true;
}

void CComboUI::RemoveAll() {
  // The list is closed before its items go.
  SetDropped(false);
  CContainerUI::RemoveAll();
  m_iCurSel = -1;
}

void CComboUI::Renumber(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i)
    if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(i))) e->SetOwner(this, i);
}

// Used by the open list's arrow keys. Unlike SelectItem it keeps the list open and always
// notifies.
bool CComboUI::SelectItemInList(int index) {
  if (index < -1 || index >= GetCount()) return false;
  if (index == m_iCurSel) return true;
  int old = m_iCurSel;
  if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(old))) e->SetSelected(false);
  m_iCurSel = index;
  if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(index))) e->SetSelected(true);
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, u"itemselect", static_cast<WPARAM>(index), old);
  return true;
}

bool CComboUI::SelectItem(int index, bool sendNotify) {
  if (index < -1 || index >= GetCount()) return false;
  // Any call that passes the range check closes an open list, even when the index is the one
  // already selected.
  if (m_bDropped) SetDropped(false);
  if (index == m_iCurSel) return true;
  int old = m_iCurSel;
  if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(old))) e->SetSelected(false);
  m_iCurSel = index;
  if (auto* e = dynamic_cast<IListItemUI*>(GetItemAt(index))) e->SetSelected(true);
  Invalidate();
  if (sendNotify && m_pManager) m_pManager->SendNotify(this, u"itemselect", static_cast<WPARAM>(index), old);
  return true;
}

CDuiString CComboUI::GetText() const {
  CControlUI* c = GetItemAt(m_iCurSel);
  return c ? c->GetText() : CDuiString();
}

RECT CComboUI::DropRect() const {
  HWND owner = m_pManager ? m_pManager->GetPaintWindow() : 0;
  POINT tl = ui::ClientToScreen(owner, POINT{m_rcItem.left, m_rcItem.top});
  // The width is "dropboxsize"'s first value or the combo's width. The height is the content plus
  // the 2 border pixels, capped by the second value or kDefaultDropHeight.
  long width = m_dropBox.cx > 0 ? m_dropBox.cx : RectWidth(m_rcItem);
  long most = m_dropBox.cy > 0 ? m_dropBox.cy : kDefaultDropHeight;
  long height = std::min(m_pDrop->ContentHeight() + 2, most);
  RECT screen = ui::GetScreenRect();
  long below = tl.y + RectHeight(m_rcItem);
  // Opens below unless it would pass the screen's bottom while there is room above. Example:
  // screen bottom 1080, combo top 1000, height 24, list 302: 1024 + 302 > 1080 and 1000 - 302 =
  // 698 fits, so the list opens at 698.
  long top = below + height <= screen.bottom || tl.y - height < screen.top ? below : tl.y - height;
  // Shifts the list left to keep it on screen, but never past the screen's left edge.
  long left = std::max(screen.left, std::min(tl.x, screen.right - width));
  return RECT{left, top, left + width, top + std::max(1L, height)};
}

HWND CComboUI::GetDropWindow() const { return m_bDropped && m_pManager ? m_pManager->GetPopupWindow(m_pDrop) : 0; }

void CComboUI::SetDropped(bool dropped) {
  if (m_bDropped == dropped || !m_pManager) return;
  if (dropped) {
    // An empty combo never drops.
    if (m_items.empty()) return;
    // The flag is set before OpenPopup. The callback clears it whenever the popup ends by any
    // route, such as a click elsewhere or ClosePopup.
    m_bDropped = true;
    if (!m_pManager->OpenPopup(m_pDrop, DropRect(), ui::WindowRole::PopupMenu, true, [this] {
          m_bDropped = false;
          Invalidate();
        })) {
      // The popup could not open, so the combo stays closed without notifying.
      m_bDropped = false;
      return;
    }
    m_pDrop->ScrollTo(m_iCurSel);
    m_pManager->SendNotify(this, u"dropdown");
  } else {
    m_pManager->ClosePopup(m_pDrop);  // its end runs the callback above
    m_bDropped = false;
  }
  Invalidate();
}

void CComboUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  // An open list follows the combo when the combo moves.
  if (m_bDropped && m_pManager) m_pManager->MovePopup(m_pDrop, DropRect());
}

void CComboUI::SetAttribute(const CDuiString& name, const CDuiString& value) {
  if (name == u"itemtextcolor") m_itemText = ui::ParseColor(value);
  else if (name == u"itemselectedtextcolor") m_itemSelText = ui::ParseColor(value);
  else if (name == u"itemselectedbkcolor") m_itemSelBk = ui::ParseColor(value);
  else if (name == u"itemhotbkcolor") m_itemHotBk = ui::ParseColor(value);
  else if (name == u"itemfont") m_itemFont = ToInt(value);
  else if (name == u"itemtextpadding") m_itemTextPadding = ui::ParseRect(value);
  else if (name == u"itemheight") m_itemHeight = std::max(1, ToInt(value));
  else if (name == u"dropbkcolor") m_dropBk = ui::ParseColor(value);
  else if (name == u"dropboxsize") {
    RECT r = ui::ParseRect(value);
    // The first two numbers of the rectangle are the list's width and height; negative values
    // become 0, which means the defaults in DropRect.
    m_dropBox = SIZE{std::max(0L, r.left), std::max(0L, r.top)};
  } else if (name == u"normalimage") m_sNormalImage = value;
  else if (name == u"hotimage") m_sHotImage = value;
  else if (name == u"pushedimage") m_sPushedImage = value;
  else if (name == u"disabledimage") m_sDisabledImage = value;
  else if (name == u"selectedid") {
    int index = ToInt(value);
    // A negative index is passed on; -1 clears the selection and lower values are refused. An
    // index beyond the current items waits in m_iPendingSel for AddAt.
    if (index < GetCount()) SelectItem(index, false);
    else m_iPendingSel = index;
  } else CContainerUI::SetAttribute(name, value);
}

CControlUI* CComboUI::FindControlAt(POINT pt) {
  // The items are found in the list's own window, never in the box.
  return IsVisible() && PtInRect(m_rcItem, pt) ? this : nullptr;
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEENTER: m_bHot = true; Invalidate(); return;
    case UIEVENT_MOUSELEAVE: m_bHot = false; Invalidate(); return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) Activate();
      return;
    case UIEVENT_BUTTONUP:
      return;
    case UIEVENT_KEYDOWN:
      if (!IsEnabled()) return;
      // Arrow keys on a closed combo move the selection and send "itemselect". They stop at the
      // first and last item without wrapping.
      if (event.chKey == VK_UP && m_iCurSel > 0) SelectItem(m_iCurSel - 1);
      else if (event.chKey == VK_DOWN && m_iCurSel + 1 < GetCount()) SelectItem(m_iCurSel + 1);
      else if (event.chKey == VK_RETURN || event.chKey == VK_F1 + 3) Activate();
      return;
    case UIEVENT_SCROLLWHEEL:
      // The wheel is handed to the parent, so it scrolls the combo's container rather than
      // changing the selection.
      if (m_pParent) m_pParent->DoEvent(event);
      return;
    default:
      CContainerUI::DoEvent(event);
  }
}

bool CComboUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // Toggles the list, but only when the base activation succeeds.
  SetDropped(!m_bDropped);
  return true;
}

void CComboUI::DoPaint(ui::Canvas& canvas, const RECT& rcPaint) {
  RECT r;
  if (!IntersectRect(&r, rcPaint, m_rcItem)) return;
  CControlUI::DoPaint(canvas, rcPaint);
  canvas.PushClip(m_rcItem);
  // The image is chosen in this order: disabled, then dropped, then hot, then normal. A state
  // whose image is empty falls through to the next one.
  const CDuiString& image = !IsEnabled() && !m_sDisabledImage.IsEmpty() ? m_sDisabledImage
                            : m_bDropped && !m_sPushedImage.IsEmpty()  ? m_sPushedImage
                            : m_bHot && !m_sHotImage.IsEmpty()         ? m_sHotImage
                                                                       : m_sNormalImage;
  canvas.DrawImage(image, m_rcItem);
  ui::FontSpec font = m_pManager ? m_pManager->GetFont(m_itemFont) : ui::FontSpec{};
  RECT tr{m_rcItem.left + 4 + m_itemTextPadding.left, m_rcItem.top, m_rcItem.right - 4, m_rcItem.bottom};
  // A zero item text color draws in opaque black.
  canvas.DrawText(GetText(), tr, font, m_itemText ? m_itemText : 0xFF000000, ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_END_ELLIPSIS);
  canvas.PopClip();
}
