// The smallest a player window becomes: the title bar's buttons and the toolbar still fit (the
// toolbar shows glyphs below its labels' width), and sixteen players tile a 1366 x 768 screen in
// either shape. The skin's "mininfo" says the same; the main window tiles players no smaller.
#pragma once

constexpr int kPlayerMinWidth = 168, kPlayerMinHeight = 180;
