// The sizes a player window takes. Its picture is stretched over its video area (input mapping
// relies on that), so every size the player gives itself, and every size "arrange" gives it, is
// one whose video area has the proportions of the picture as it shows there: the window's shape
// is the picture's, with the title bar and the toolbar (and an open "more" menu) around it.
//
//   PlayerShape shape{chrome, picture};                 // picture as shown (turned where turned)
//   RECT r = OwnPlayerWindowRect(portrait, shape, ui::GetScreenRect(), ui::GetWorkArea());
//   RECT a = PlaceInCell(cell, shape, minimum);         // where "arrange" has it
//
// Pure functions: the table tests hold every case.
#pragma once
#include "platform/ui/ui_types.h"

// The smallest a player window becomes: the title bar's buttons and the toolbar still fit (the
// toolbar shows glyphs below its labels' width), and sixteen players tile a 1366 x 768 screen in
// either shape. The skin's "mininfo" says the same; the main window tiles players no smaller.
constexpr int kPlayerMinWidth = 168, kPlayerMinHeight = 180;

// The windows the player gives itself: landscape, and portrait (no taller than the work area).
constexpr int kLandscapeWindowWidth = 800, kLandscapeWindowHeight = 550;
constexpr int kPortraitWindowWidth = 480, kPortraitWindowMaxHeight = 870;

// A box whose video area is this close to the picture's proportions is kept as it is (the sizes
// above hold the device's usual 5:3 pictures within 0.5%).
constexpr double kShapeTolerance = 0.01;

struct PlayerShape {
  SIZE chrome;   // the window's size less its video area's
  SIZE picture;  // the picture as the video area shows it; 0 x 0 while unknown
};

// The largest window within `box` whose video area has the picture's proportions; the box itself
// where its video area already has them (within kShapeTolerance) or the picture is unknown. Never
// below `minimum`: where the proportions need less, that side takes the minimum and the other
// side grows toward the proportions as far as the box lets it, so the picture is stretched along
// the side the minimum holds.
SIZE FitPlayerWindow(SIZE box, const PlayerShape& shape, SIZE minimum);

// Where the player puts itself when it opens and when its orientation button turns it: the
// landscape window (800 x 550) centred on the screen, or the portrait window (480 wide, 870 high
// or the work area's height) centred across the screen and down the work area; both no larger
// than the work area, sized by FitPlayerWindow and moved inside the work area.
RECT OwnPlayerWindowRect(bool portrait, const PlayerShape& shape, const RECT& screen, const RECT& workArea);

// Where a player takes its place in a cell of "arrange": the largest window of its shape in the
// cell (FitPlayerWindow), centred across the cell at its top.
RECT PlaceInCell(const RECT& cell, const PlayerShape& shape, SIZE minimum);

// A cell as the two parameters of WM_PLAYER_ARRANGE (left and top, width and height); false for
// parameters that hold no cell a window could take (a size of 0 or beyond kMaxCellSide).
constexpr long kMaxCellSide = 16384;
void PackCell(const RECT& cell, WPARAM* wParam, LPARAM* lParam);
bool UnpackCell(WPARAM wParam, LPARAM lParam, RECT* cell);
