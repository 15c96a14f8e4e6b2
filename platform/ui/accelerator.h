// Accelerator tables: key combinations that become WM_COMMAND messages before a keyboard message
// reaches its window. UI thread only (TranslateAccelerator reads the key state of the message
// being handled); a table itself is immutable and may be made anywhere.
//
//   HACCEL accel = LoadAccelerators(IDR_PLAYER_ACCELERATORS);
//   ui::RunMessageLoop(accel);   // Ctrl+V in a window: WM_COMMAND (MAKEWPARAM(ID_ACCEL_PASTE, 1), 0)
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win/messages.h"

// fVirt bits of an entry: the key is a virtual-key code (always, here) and these modifiers must
// be down, and no other of Shift, Ctrl and Alt.
constexpr uint8_t FVIRTKEY = 0x01;
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;

struct ACCEL {
  uint8_t fVirt;
  uint16_t key;
  uint16_t cmd;
};

class AcceleratorTable {
 public:
  explicit AcceleratorTable(std::vector<ACCEL> entries) : m_entries(std::move(entries)) {}
  const std::vector<ACCEL>& Entries() const { return m_entries; }

 private:
  std::vector<ACCEL> m_entries;
};
using HACCEL = const AcceleratorTable*;

// The program's own tables, by resource number.
constexpr int IDR_PLAYER_ACCELERATORS = 109;  // the player process's loop
constexpr uint16_t ID_ACCEL_PASTE = 32771;     // Ctrl+V
constexpr uint16_t ID_ACCEL_ABOUT = 104;       // Alt+/ and Alt+?

// A table of the program's resources (lives for the process), null for an unknown number.
HACCEL LoadAccelerators(int resourceId);
// A table of one's own; freed with DestroyAcceleratorTable.
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
void DestroyAcceleratorTable(HACCEL table);
// When msg is a key-down (WM_KEYDOWN or WM_SYSKEYDOWN) matching an entry with the modifiers that
// are down for it, sends WM_COMMAND (MAKEWPARAM(cmd, 1), 0) to hwnd and returns true.
bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);
