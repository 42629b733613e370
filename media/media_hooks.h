// Services the media classes need from the layers beside and above them: the shell's cursor of the current
// tool, and the card's items until the display offers them to the media code directly. Each is filled when
// its owner starts; an empty hook means "no such service yet" and the media code does what a machine without
// it would do, as each line says.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

struct MediaHooks {
    void (*setToolCursor)() = nullptr;       // the current tool's cursor; empty: the cursor stays
    void (*resetRolloverButton)() = nullptr; // forget the rolled-over button; empty: nothing to forget
    // Whether some card item's rectangle meets rect (card-window coordinates); empty: no items.
    bool (*itemsIntersect)(const RECT &rect) = nullptr;
    // The card's 1-bit item mask (white where no item lies), card-window coordinates; empty or null: none.
    HBITMAP (*getItemMask)() = nullptr;
    // Draws the card items that meet rect into dc, in list order; empty: nothing is drawn over the frame.
    void (*drawItemsInRect)(HDC dc, const RECT &rect) = nullptr;
};

MediaHooks &GetMediaHooks();
