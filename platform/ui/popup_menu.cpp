/*
 * Shows a popup menu and waits for a choice. TrackPopupMenu builds a MenuHost, which lays the
 * items out as CMenuElementUI rows in a capturing popup driven by a private CPaintManagerUI, then
 * pumps messages until the menu is no longer open. Keys are handled in MenuHost::Proc, and mouse
 * events reach the rows' DoEvent, which call back Highlight and Choose. Choose stores the item id
 * and clears m_open; a dismissal by the popup layer clears it too, leaving the result 0. Only one
 * menu runs at a time, tracked by g_openMenu.
 */
#include "platform/ui/popup_menu.h"

#include <algorithm>

#include "platform/ui/paint_manager.h"
#include "platform/ui/popup_layer.h"

namespace ui {
namespace {

constexpr int kItemHeight = 26, kSeparatorHeight = 9, kTextLeft = 28, kTextRight = 24, kMinWidth = 120;
constexpr DWORD kBackground = 0xFFF9F9F9, kBorder = 0xFFA0A0A0, kHot = 0xFFD9E8F7, kText = 0xFF1A1A1A,
                kDisabledText = 0xFFA0A0A0, kSeparator = 0xFFD0D0D0;

HWND g_openMenu = 0;

// The label without its "&" marks, and the letter that follows the first single "&".
std::u16string Plain(const std::u16string& s, char16_t* key) {
  std::u16string out;
  if (key) *key = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Example: "&File" gives "File" and key 'F', and "&open" gives key 'O'. "A&&B" gives "A&B" and
    // no key, while a trailing "&" stays as it is.
    if (s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      // Lowercase letters are raised to uppercase so the key matches the virtual-key code of
      // WM_KEYDOWN, which is uppercase for letters.
      if (s[i] != u'&' && key && !*key) *key = (s[i] >= u'a' && s[i] <= u'z') ? static_cast<char16_t>(s[i] - 32) : s[i];
    }
    out += s[i];
  }
  return out;
}

class MenuHost;

class CMenuElementUI : public CLabelUI {
 public:
  CMenuElementUI(MenuHost* host, int index, const MenuItem& item) : m_host(host), m_index(index), m_item(item) {
    SetText(Plain(item.text, &m_key));
    SetFixedHeight(item.separator ? kSeparatorHeight : kItemHeight);
    SetTextPadding(RECT{kTextLeft, 0, kTextRight, 0});
    SetEnabled(!item.disabled && !item.separator);
  }
  bool IsInteractive() const override { return true; }
  bool Selectable() const { return !m_item.separator && !m_item.disabled; }
  char16_t Key() const { return m_key; }
  UINT Id() const { return m_item.id; }
  void SetHighlighted(bool on) {
    m_bHot = on;
    Invalidate();
  }
  void DoEvent(TEventUI& e) override;
  void DoPaint(ui::Canvas& c, const RECT& rcPaint) override {
    if (m_item.separator) {
      long y = (m_rcItem.top + m_rcItem.bottom) / 2;
      c.FillRect(RECT{m_rcItem.left + 4, y, m_rcItem.right - 4, y + 1}, kSeparator);
      return;
    }
    if (m_bHot && Selectable()) c.FillRect(RECT{m_rcItem.left + 2, m_rcItem.top, m_rcItem.right - 2, m_rcItem.bottom}, kHot);
    CLabelUI::DoPaint(c, rcPaint);
  }

 protected:
  DWORD CurrentTextColor() const override { return Selectable() ? kText : kDisabledText; }

 private:
  MenuHost* m_host;
  int m_index;
  MenuItem m_item;
  char16_t m_key = 0;
  bool m_bHot = false;
};

class MenuHost {
 public:
  MenuHost(HWND owner, const std::vector<MenuItem>& items, int x, int y) {
    auto* list = new CVerticalLayoutUI;
    list->SetBkColor(kBackground);
    list->SetBorderColor(kBorder);
    list->SetBorderSize(1);
    list->SetInset(RECT{1, 3, 1, 3});
    ui::FontSpec font;
    // The height starts from the list's vertical inset (3+3) plus 2, and the width gets 2 for the
    // side insets. Two items and one separator give 8+26+9+26 = 69.
    long width = kMinWidth, height = 6 + 2;
    for (size_t i = 0; i < items.size(); ++i) {
      auto* e = new CMenuElementUI(this, static_cast<int>(i), items[i]);
      m_items.push_back(e);
      list->Add(e);
      height += e->GetFixedHeight();
      if (!items[i].separator)
        width = std::max(width, ui::MeasureText(e->GetText(), font).cx + kTextLeft + kTextRight + 2);
    }
    RECT screen = GetScreenRect();
    // The menu is pulled left to fit on screen. With screen right 1920, width 200 and x 1800, left
    // becomes 1720.
    long left = std::max(screen.left, std::min<long>(x, screen.right - width));
    // A menu that would pass the screen's bottom opens above y instead.
    long top = y + height > screen.bottom ? std::max(screen.top, y - height) : y;
    m_list = list;
    m_hwnd = CreatePopupWindow(PopupSpec{owner, WindowRole::PopupMenu, RECT{left, top, left + width, top + height}, true},
                               [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Proc(h, m, w, l); },
                               [this] { m_open = false; });
    if (!m_hwnd) {
      // The list is deleted here because it was never attached to a manager.
      delete list;
      m_list = nullptr;
      return;
    }
    m_pm.Init(m_hwnd);
    m_pm.AttachDialog(list);
  }
  // If the menu was already closed or dismissed, ClosePopupWindow returns at once.
  ~MenuHost() { ClosePopupWindow(m_hwnd); }
  HWND Window() const { return m_hwnd; }
  bool Open() const { return m_open && IsPopupOpen(m_hwnd); }
  UINT Result() const { return m_result; }

  void Choose(int index) {
    // m_hot is -1 when Enter comes with nothing highlighted, so this check also covers that case.
    // Separators and disabled items are never chosen.
    if (index < 0 || index >= static_cast<int>(m_items.size()) || !m_items[index]->Selectable()) return;
    m_result = m_items[index]->Id();
    m_open = false;
  }
  void Highlight(int index) {
    if (m_hot >= 0 && m_hot < static_cast<int>(m_items.size())) m_items[m_hot]->SetHighlighted(false);
    m_hot = index;
    if (m_hot >= 0 && m_hot < static_cast<int>(m_items.size())) m_items[m_hot]->SetHighlighted(true);
  }
  int Hot() const { return m_hot; }

 private:
  void Step(int dir) {
    int n = static_cast<int>(m_items.size());
    for (int k = 1; k <= n; ++k) {
      // With nothing highlighted, forward starts at -1 and backward at 0, so the first step lands
      // on item 0 or item n-1. Adding 2n keeps the value positive: n=4, dir -1, hot -1 gives
      // (0-1+8)%4 = 3. When no item is selectable, nothing changes.
      int i = ((m_hot < 0 ? (dir > 0 ? -1 : 0) : m_hot) + dir * k + 2 * n) % n;
      if (m_items[i]->Selectable()) {
        Highlight(i);
        return;
      }
    }
  }
  // The layer has dismissed the menu on a press elsewhere, Escape and Alt before this is called.
  LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case WM_KEYDOWN:
        switch (static_cast<int>(w)) {
          case VK_UP: Step(-1); return 0;
          case VK_DOWN: Step(1); return 0;
          // Keys return without reaching m_pm, so the manager's own key handling never runs for
          // this popup.
          case VK_RETURN: case VK_SPACE: Choose(m_hot); return 0;
          default:
            // The first item whose access key matches is chosen, even if it is disabled, in which
            // case Choose ignores it.
            for (size_t i = 0; i < m_items.size(); ++i)
              if (m_items[i]->Key() && m_items[i]->Key() == static_cast<char16_t>(w)) {
                Choose(static_cast<int>(i));
                break;
              }
            return 0;
        }
      case WM_CHAR:
        // Characters are swallowed; access keys were already matched on WM_KEYDOWN.
        return 0;
      default:
        break;
    }
    LRESULT r = 0;
    if (m_pm.MessageHandler(msg, w, l, r)) return r;
    return DefWindowProc(h, msg, w, l);
  }

  HWND m_hwnd = 0;
  CControlUI* m_list = nullptr;  // the manager owns it once attached
  CPaintManagerUI m_pm;
  std::vector<CMenuElementUI*> m_items;
  int m_hot = -1;
  bool m_open = true;
  UINT m_result = 0;
};

void CMenuElementUI::DoEvent(TEventUI& e) {
  switch (e.Type) {
    case UIEVENT_MOUSEENTER:
      if (Selectable()) m_host->Highlight(m_index);
      return;
    case UIEVENT_MOUSELEAVE:
      // The highlight is cleared only if it is still this row's, since the arrow keys may have
      // moved it.
      if (m_host->Hot() == m_index) m_host->Highlight(-1);
      return;
    case UIEVENT_BUTTONUP:
      // A release outside the row, after a press that began on it, chooses nothing.
      if (PtInRect(m_rcItem, e.ptMouse)) m_host->Choose(m_index);
      return;
    default:
      return;
  }
}

}  // namespace

UINT TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items, int x, int y) {
  // Returns 0 for an empty list, a call from another thread, or while another menu is open.
  if (items.empty() || !IsUiThread() || g_openMenu) return 0;
  MenuHost menu(owner, items, x, y);
  if (!menu.Window()) return 0;
  g_openMenu = menu.Window();
  int code = 0;
  bool quit = false;
  // The loop also ends when the owner's window goes.
  while (menu.Open() && (!owner || IsNativeWindow(owner))) {
    if (!PumpOnce(10, &code)) {
      quit = true;
      break;
    }
  }
  g_openMenu = 0;
  UINT result = menu.Result();
  // A WM_QUIT taken by the pump is posted again so the outer loop also ends; the menu then returns
  // 0.
  if (quit) PostQuitMessage(code);
  return quit ? 0 : result;
}

HWND GetOpenMenuWindow() { return IsNativeWindow(g_openMenu) ? g_openMenu : 0; }

}  // namespace ui
