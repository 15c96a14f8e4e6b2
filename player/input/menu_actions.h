// The "more" menu: each item of the list "list_btn" carries in its user data (base64 of a JSON
// object) the URL templates of its actions ("events": {"on_events": click, "get": state query})
// and, for a two-way item, "state_dict" {"1": button, "2": button} naming the buttons that show
// its state. A template's placeholders are filled from the session:
//
//   {local}  "l_ip"                    {host} "hIp", only when the template has no {local}
//   {api}    9082 on RTSP port 10000,  else index * 3 + 10000; only when there is no {rpa}
//   {rpa}    9083 on RTSP port 10000,  else index * 10 + 11000
//   {index}  the session's index text
//
// A state query carries the item's index as the request's tag, so its answer ("1" or "2") is
// applied to the item that asked.
//
// Threads: UI thread only (the request itself runs on the request pool).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/text/dui_string.h"
#include "platform/win/types.h"

class CContainerUI;

struct MenuSession {
  std::string localIp;    // "l_ip"
  std::string hostIp;     // "hIp"
  std::string indexText;  // "idx"
  int rtspPort = 0;
};

using TemplateValues = std::vector<std::pair<std::string, std::string>>;

// Replaces every "{name}" of the template by its value in one pass: an inserted value is never
// searched again; braces of other names stay as they are.
std::string FillTemplate(const std::string& templ, const TemplateValues& values);
// The five placeholders' values for one template (the ones not filled are empty).
TemplateValues MenuTemplateValues(const std::string& templ, const MenuSession& session);
// The item's definition: its user data base64-decoded (code page 936 bytes); "" when empty.
std::string DecodeMenuDefinition(const CDuiString& userData);
// The filled URL of the definition's action ("on_events" or "get"); false when the definition
// does not parse, is empty, has no such template, or ("get") has no state buttons.
bool BuildMenuRequestUrl(const std::string& definition, const std::string& action, const MenuSession& session,
                         CDuiString* url);
// The names of the buttons of "state_dict" members "1" and "2"; false when it has none.
bool MenuStateButtons(const std::string& definition, CDuiString* one, CDuiString* two);

// Starts the state query of every item of the list, tagged with the item's index; returns how
// many were started.
int QueryMenuStates(HWND notify, CContainerUI* list, const MenuSession& session);
// The tag of a click's request: its answer is no item's state.
constexpr uint32_t kMenuClickTag = 0xFFFFFFFFu;

// Starts the click request of an item's definition; false when there is nothing to send.
bool StartMenuEvent(HWND notify, const std::string& definition, const MenuSession& session);
// A state answer for item `index`: its "1" button shows exactly when the answer is "1", its "2"
// button exactly when it is "2". False when the index or the item does not fit.
bool ApplyMenuStateAnswer(CContainerUI* list, int index, const std::string& answer);
