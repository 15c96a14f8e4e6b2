// The player window's keyboard: editing keys and Esc become command messages, Ctrl+C and Ctrl+X
// become the device clipboard's copy and cut requests, typed characters go to the text queue.
// The decisions are made here; the window sends and requests what they say.
//
//   KeyInput keys;
//   KeyDecision d = keys.OnKeyDown(vk, zv_tick());
//   if (d.sendCommand) pointer.SendCommandKey(d.commandClass, d.commandCode);
//   bHandled = d.handled;
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>

// Ctrl+C or Ctrl+X still counts when the C or X key comes up this soon after Ctrl went down.
constexpr uint32_t kCtrlChordMs = 500;

enum class ClipboardRequest { None, Copy, Cut };

struct KeyDecision {
  bool handled = false;  // DuiLib must not see the key
  bool sendCommand = false;
  uint32_t commandClass = 0, commandCode = 0;
  ClipboardRequest request = ClipboardRequest::None;
};

class KeyInput {
 public:
  KeyInput();

  // WM_KEYDOWN with its virtual key; now in milliseconds.
  KeyDecision OnKeyDown(int vk, uint32_t now);
  // WM_KEYUP; ctrlPhysicallyDown: Ctrl is down now (the asynchronous key state).
  KeyDecision OnKeyUp(int vk, uint32_t now, bool ctrlPhysicallyDown);
  // WM_CHAR: true when the unit goes to the text queue. Not while Ctrl is down; Backspace and
  // Enter travel as editing keys and other control characters are not text.
  static bool IsTextUnit(char16_t unit, bool ctrlDown);

  // Virtual-key code to editing code.
  const std::map<int, int>& KeyMap() const { return m_keyMap; }
  bool CtrlDown() const { return m_ctrlDown; }

 private:
  std::map<int, int> m_keyMap;
  bool m_ctrlDown = false;
  bool m_ctrlSeen = false;  // Ctrl went down at least once (m_ctrlDownTime is set)
  uint32_t m_ctrlDownTime = 0;
};

// The device key of a toolbar button ("btn_back", "btn_home", "btn_vol_add", "btn_vol_min",
// "btn_clean"); false for any other name.
bool DeviceKeyOfButton(const std::u16string& name, uint32_t* code);
