/*
 * Turns key-down messages into WM_COMMAND messages. LoadAccelerators hands out the one static
 * table for its resource number. CreateAcceleratorTable makes a heap copy of the caller's entries.
 * TranslateAccelerator scans a table for the first entry whose key and modifiers both match.
 */
#include "platform/ui/accelerator.h"

#include "platform/ui/input.h"

namespace {
const AcceleratorTable kPlayerTable({
    {FVIRTKEY | FCONTROL, 'V', ID_ACCEL_PASTE},
    {FVIRTKEY | FALT, VK_OEM_2, ID_ACCEL_ABOUT},           // Alt+/
    {FVIRTKEY | FALT | FSHIFT, VK_OEM_2, ID_ACCEL_ABOUT},  // Alt+? on a keyboard where ? is Shift+/
});

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
}  // namespace

HACCEL LoadAccelerators(int resourceId) { return resourceId == IDR_PLAYER_ACCELERATORS ? &kPlayerTable : nullptr; }

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  return new AcceleratorTable(std::vector<ACCEL>(entries, entries + count));
}

void DestroyAcceleratorTable(HACCEL table) {
  // The static built-in table is never freed, so handing it here does nothing.
  if (table && table != &kPlayerTable) delete table;
}

bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (!table || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return false;
  uint8_t mods = (Down(VK_SHIFT) ? FSHIFT : 0) | (Down(VK_CONTROL) ? FCONTROL : 0) | (Down(VK_MENU) ? FALT : 0);
  for (const ACCEL& a : table->Entries()) {
    // Modifiers must match exactly, so Alt+Shift+/ hits only the third built-in entry and never
    // the Alt+/ one.
    if (a.key != msg->wParam || (a.fVirt & (FSHIFT | FCONTROL | FALT)) != mods) continue;
    SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(a.cmd) | (static_cast<WPARAM>(1) << 16), 0);
    return true;
  }
  return false;
}
