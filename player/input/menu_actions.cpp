/*
 * Starts the "more" menu's HTTP requests and applies state answers to its items. Each call finds
 * an item's definition again by decoding its user data, so nothing about the items is cached here.
 */
#include "player/input/menu_actions.h"

#include "foundation/http_request.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint_manager.h"

int QueryMenuStates(HWND notify, CContainerUI* list, const MenuSession& session) {
  if (!list) return 0;
  int started = 0;
  for (int i = 0; i < list->GetCount(); ++i) {
    CControlUI* item = list->GetItemAt(i);
    if (!item) continue;
    std::string definition = DecodeMenuDefinition(item->GetUserData());
    CDuiString url;
    if (definition.empty() || !BuildMenuRequestUrl(definition, "get", session, &url)) continue;
    // The list index is the request's tag so OnCopyData can route the answer back; items without a
    // definition or a "get" template are skipped and not counted.
    HttpGetAsyncEx(notify, HTTP_KIND_PLAYER_MENU, static_cast<uint32_t>(i), 0, url, StringPairList(), false);
    ++started;
  }
  return started;
}

bool StartMenuEvent(HWND notify, const std::string& definition, const MenuSession& session) {
  CDuiString url;
  if (!BuildMenuRequestUrl(definition, "on_events", session, &url)) return false;
  HttpGetAsyncEx(notify, HTTP_KIND_PLAYER_MENU, kMenuClickTag, 0, url, StringPairList(), false);
  return true;
}

bool ApplyMenuStateAnswer(CContainerUI* list, int index, const std::string& answer) {
  // The index comes from the answer's tag, and the list may have changed since the request, so it
  // is checked against the current count.
  if (!list || index < 0 || index >= list->GetCount()) return false;
  CControlUI* item = list->GetItemAt(index);
  if (!item) return false;
  CDuiString one, two;
  if (!MenuStateButtons(DecodeMenuDefinition(item->GetUserData()), &one, &two)) return false;
  CPaintManagerUI* manager = item->GetManager();
  auto find = [&](const CDuiString& name) -> CControlUI* {
    if (name.str().empty()) return nullptr;
    // Buttons are looked up window-wide through the paint manager when the item has one, otherwise
    // inside the item.
    if (manager) return manager->FindControl(name);
    return item->FindControlByName(name);
  };
  // Any answer other than "1" or "2" hides both buttons.
  if (CControlUI* b = find(one)) b->SetVisible(answer == "1");
  if (CControlUI* b = find(two)) b->SetVisible(answer == "2");
  return true;
}
