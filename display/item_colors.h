// The colours items keep (a button's text and fill, a text object's colour, a graphic's border and its
// 8-bit picture), moved to a new palette when a card's colours are rearranged.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"

#include <cstdint>

// Each colour number of the card's items (and, for a group's master card, of every member card's items)
// becomes the 1-based number of the entry of `palette` nearest to the colour it names in the card's stored
// colours now; an 8-bit graphic picture's indices move the same way (stored again per-row LZRW1, its mask
// kept). A number outside the stored colours stays as it is. Call it before the stored colours are replaced
// by `palette`'s.
void RemapCardItemColors(MemRef card, HPALETTE palette);

// One colour number through the two palettes' entries (`from` holds fromCount entries).
uint16_t RemapColorNumber(uint16_t number, const PALETTEENTRY *from, int fromCount, HPALETTE to);
