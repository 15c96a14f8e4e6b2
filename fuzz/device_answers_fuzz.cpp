// What a device and the menu's definitions hand the player: a clipboard answer, a screenshot
// answer's first bytes and a menu item's definition with its templates. Any bytes give a result
// or a refusal, never a crash; a filled template never grows a placeholder that was not there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/input/device_exchange.h"
#include "player/input/menu_actions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  ParseClipboardAnswer(bytes, &text);
  HasPngSignature(bytes);
  ScreenshotFileName(std::u16string(bytes.begin(), bytes.end()), 1);

  MenuSession session;
  session.localIp = "10.0.0.5";
  session.hostIp = "10.0.0.6";
  session.indexText = std::to_string(size % 100);
  session.rtspPort = static_cast<int>(size);
  CDuiString url, one, two;
  BuildMenuRequestUrl(bytes, "get", session, &url);
  BuildMenuRequestUrl(bytes, "on_events", session, &url);
  MenuStateButtons(bytes, &one, &two);
  // Values without braces: whatever the template, the filled text holds no more "{" than it.
  const std::string filled = FillTemplate(bytes, MenuTemplateValues(bytes, session));
  size_t braces = 0, filledBraces = 0;
  for (char c : bytes) braces += c == '{';
  for (char c : filled) filledBraces += c == '{';
  if (filledBraces > braces) abort();
  return 0;
}
