// Where "arrange" puts the player windows: a pure function of the work area, the first player's
// size, the number of players, the page's column count and the smallest a player can be, so that
// a table test holds every case; and the step that carries it out on the player windows.
//
//   ArrangeInput in{ui::GetWorkArea(), SIZE{w, h}, n, columns, SIZE{kPlayerMinWidth, kPlayerMinHeight}};
//   std::vector<RECT> cells = ComputePlayerArrangement(in);   // one per player, in list order
//   TilePlayerWindows(playerWindows, columns);                // the main window's "arrange"
//
// The grid: `columns` (5 when below 1), two more for a portrait first player (taller than wide),
// never more than there are players; cells a column's width wide, as tall as the first player's
// shape makes them, filled row by row from the work area's top left corner. Where that grid
// leaves the work area or makes a cell smaller than the minimum, the grid of the largest cells
// that hold every player takes its place (cells keep the first player's shape where they can and
// are widened or heightened to the minimum where they cannot, never beyond their share of the
// area; ties go to the column count nearest the first grid's). Players too many for cells of the
// minimum size get the minimum size and overlap evenly, still inside the work area.
//
// Each player is sent its cell and takes in it the largest window of its own picture's
// proportions (PlaceInCell, player/window/player_window_size.h): only the player knows its
// picture. So landscape and portrait players sit side by side, each in proportion, none leaving
// its cell.
#pragma once
#include <vector>

#include "platform/ui/native_window.h"

// The tiling when the page names no column count, and the size taken for a first player that
// reports none.
constexpr int kDefaultArrangeColumns = 5;
constexpr long kDefaultArrangeWidth = 800, kDefaultArrangeHeight = 550;

struct ArrangeInput {
  RECT workArea;
  SIZE first;    // client size of the first live player
  int count;     // live players
  int columns;   // as the page sent it: any value
  SIZE minimum;  // the smallest size a player window takes
};

// One rectangle per player (empty when count < 1).
std::vector<RECT> ComputePlayerArrangement(const ArrangeInput& in);

// Shows every live window of the list normally (a maximised one is restored), takes the first
// one's client size, and sends each its cell (WM_PLAYER_ARRANGE): the player places itself there,
// on top of the other windows, a moment later; nothing with fewer than two live windows. UI
// thread.
void TilePlayerWindows(const std::vector<HWND>& windows, int columns);
