// Where a picture goes in the video area: the turn, the destination rectangle handed to the
// renderer and the rectangle the picture covers on screen (g_VideoRect). A pure function, so the
// table test holds every case; the video view draws exactly what it says.
#pragma once
#include "platform/ui/ui_types.h"

struct PresentInput {
  int clientWidth, clientHeight;    // the video area (W, H)
  int pictureWidth, pictureHeight;  // the texture (w, h)
  bool maximized;                   // the player window is maximised
  bool portraitWindow;              // g_PortraitWindow
  bool rotated;                     // g_Rotated
};

struct PresentLayout {
  bool turned;        // drawn turned by 90 degrees clockwise
  RECT dest;          // destination rectangle before the turn (left, top, right, bottom)
  POINT center;       // the turn's centre, relative to dest's top-left corner
  RECT videoRect;     // what the picture covers, in the area's coordinates
};

// When maximised the picture is turned exactly when `rotated`; otherwise exactly when
// `portraitWindow`. Not turned: stretched over the area. Turned in a normal window: the
// (0, 0, H, W) rectangle turned around (W / 2, W / 2), filling the area. Turned and maximised:
// letterboxed with the aspect kept, turned around its own centre.
PresentLayout ComputePresentLayout(const PresentInput& in);
