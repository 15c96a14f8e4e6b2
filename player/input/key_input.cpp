/*
 * Decides what the player window does for each key message. Esc becomes the device's back key, and
 * mapped editing keys become edit commands while Ctrl is not held. C or X released within
 * kCtrlChordMs of Ctrl going down, or while Ctrl is physically down, becomes a copy or cut
 * request. Ctrl's state and the time it last went down persist between calls.
 */
#include "player/input/key_input.h"

#include "platform/ui/input.h"
#include "player/input/pointer_input.h"

KeyInput::KeyInput()
    : m_keyMap{{VK_BACK, kEditKeyDelete},  {VK_DELETE, kEditKeyDelete}, {VK_RETURN, kEditKeyEnter},
               {VK_RIGHT, kEditKeyRight},  {VK_LEFT, kEditKeyLeft},     {VK_UP, kEditKeyUp},
               {VK_DOWN, kEditKeyDown}} {}

KeyDecision KeyInput::OnKeyDown(int vk, uint32_t now) {
  KeyDecision d;
  if (vk == VK_SPACE) {
    // Space is only marked handled; it falls through to the map lookup, which has no entry for it.
    d.handled = true;
  } else if (vk == VK_CONTROL) {
    m_ctrlDown = true;
    m_ctrlSeen = true;
    m_ctrlDownTime = now;
  } else if (vk == VK_ESCAPE) {
    d.sendCommand = true;
    d.commandClass = kDeviceKeyClass;
    d.commandCode = kDeviceKeyBack;
    // Esc returns early, so it is never marked handled and DuiLib still sees it.
    return d;
  }
  if (!m_ctrlDown) {
    auto it = m_keyMap.find(vk);
    if (it != m_keyMap.end()) {
      d.sendCommand = true;
      d.commandClass = kEditKeyClass;
      d.commandCode = static_cast<uint32_t>(it->second);
      d.handled = true;
    }
  } else if (vk == 'C' || vk == 'X') {
    d.handled = true;
  }
  return d;
}

KeyDecision KeyInput::OnKeyUp(int vk, uint32_t now, bool ctrlPhysicallyDown) {
  KeyDecision d;
  if (vk == VK_CONTROL) m_ctrlDown = false;
  // The unsigned difference survives the tick wrapping: Ctrl down at 1000 and X up at 1400 gives
  // 400, under 500, so it counts as a cut.
  if ((m_ctrlSeen && now - m_ctrlDownTime < kCtrlChordMs) || ctrlPhysicallyDown) {
    if (vk == 'C') d.request = ClipboardRequest::Copy;
    if (vk == 'X') d.request = ClipboardRequest::Cut;
    d.handled = d.request != ClipboardRequest::None;
  }
  return d;
}

bool KeyInput::IsTextUnit(char16_t unit, bool ctrlDown) {
  if (ctrlDown) return false;
  // Control characters below space and DEL (0x7F) are not text.
  return unit >= 0x20 && unit != 0x7F;
}

bool DeviceKeyOfButton(const std::u16string& name, uint32_t* code) {
  static const std::map<std::u16string, uint32_t> kButtons = {
      {u"btn_back", kDeviceKeyBack},         {u"btn_home", kDeviceKeyHome},   {u"btn_vol_add", kDeviceKeyVolumeUp},
      {u"btn_vol_min", kDeviceKeyVolumeDown}, {u"btn_clean", kDeviceKeyClean}};
  auto it = kButtons.find(name);
  if (it == kButtons.end()) return false;
  *code = it->second;
  return true;
}
