// Buttons: the eight styles with their frames, regions and shadows, the icon and name laid out in the middle,
// the shape drawn into the item mask, highlighting by inversion and the tracking of a press. A button is
// drawn from its ItemNode; what its actions do belongs to the action runner, reached through the display
// hooks.
#pragma once

#include "display/screen_bitmap.h"
#include "platform/graphics/graphics.h"

// The button's shape for the item mask, drawn with the pen and brush the caller selected.
void DrawButtonMask(HDC dc, const ItemNode *node);
