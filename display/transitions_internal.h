// What the transition effects share among themselves: the engine's state, the handlers of the effect
// table, screen snapshots, the one-bit dissolve masks and the waits of the effects that keep their own time.
#pragma once

#include "core/memref.h"
#include "display/transitions.h"

#include <cstdint>

TransitionState &MutableTransitionState();
RECT TransitionRect();
// What the cut draws over each piece it brings in (DoTransitionDrawingOver), else null.
using TransitionDrawOver = void (*)(HDC dc, const RECT &piece);
TransitionDrawOver CurrentTransitionDrawOver();
// The part of the transition rectangle an effect can reveal: within the image and the window.
RECT RevealableRect(HBITMAP image);
// Presents what the steps drew, so each step shows at once.
void PresentTransitionStep();
// Busy-waits until (TickCount() - start) x 4 reaches quarterTicks; presents first.
void WaitUntilQuarterTicks(uint32_t start, int64_t quarterTicks);

// Effect handlers, indexed by effect number in the engine's table.
int TransitionLeftToRight(HBITMAP image);
int TransitionRightToLeft(HBITMAP image);
int TransitionFastest(HBITMAP image);
int TransitionBottomToTop(HBITMAP image);
int TransitionFadeToBlack(HBITMAP image);
int TransitionFadeToWhite(HBITMAP image);
int TransitionBlocks(HBITMAP image);
int TransitionDiagonalRight(HBITMAP image);
int TransitionDiagonalLeft(HBITMAP image);
int TransitionBlinds(HBITMAP image);
int TransitionTopToBottom(HBITMAP image);
int TransitionBars(HBITMAP image);
int TransitionRain(HBITMAP image);
int TransitionDissolve(HBITMAP image);
int TransitionBarnOpen(HBITMAP image);
int TransitionBarnClose(HBITMAP image);
int TransitionMouthOpen(HBITMAP image);
int TransitionMouthClose(HBITMAP image);
int TransitionIrisOpen(HBITMAP image);
int TransitionIrisClose(HBITMAP image);
int TransitionZoomIn(HBITMAP image);
int TransitionZoomOut(HBITMAP image);
int TransitionRazorLeft(HBITMAP image);
int TransitionRazorRight(HBITMAP image);
int TransitionBowTies(HBITMAP image);
int TransitionDiamondDissolve(HBITMAP image);
int TransitionFadeToButtonColor(HBITMAP image);
int TransitionCrossfade(HBITMAP image);
int TransitionQuickTime(HBITMAP image);

// Rain's order of the four-pixel columns of a 128-pixel tile, and the order of the 16 x 10 blocks.
extern const uint8_t kRainColumnOrder[32];
constexpr int kBlockOrderCount = 163;
extern const uint8_t kBlockOrder[kBlockOrderCount][2]; // column, row

// Screen snapshots: a memory context holding a copy of the window's content from the window origin, as
// large as the display (and the window, when that is larger), with the application palette (the picture a
// fade starts from).
HDC SnapshotScreenDC(HDC dc);
void ReleaseSnapshotDC(HDC snapshot);

// The one-bit dissolve mask, filled along a maximal-length shift-register sequence: every position of the
// mask but 0 comes once, and completing the mask sets the rest.
struct DissolveState {
    MemRef mask;
    uint8_t *bits;
    uint32_t rowBytes;     // W' / 8
    int32_t width, height; // the rectangle moved to the origin
    int32_t roundedWidth, roundedHeight;
    uint32_t maskBytes;
    uint64_t count; // positions still to mark
    uint32_t state; // the sequence, from 1
    uint32_t feedback;
};
constexpr int kDissolveTapCount = 33;
extern const uint32_t kDissolveTapTable[kDissolveTapCount]; // indexed by log2 of the mask's area
uint32_t RoundUpToPowerOfTwo(uint32_t size);
int InitDissolve(const RECT &rect, DissolveState *state); // nonzero when the mask exists
void DissolveStep(DissolveState *state, uint64_t n);
void CompleteDissolveMask(DissolveState *state);
void EndDissolve(DissolveState *state);
// Loads the mask's rows (top row first) into a one-bit bitmap of the rectangle's size, in the bitmap's own
// row size whatever the mask's row size is.
bool LoadDissolveMask(const DissolveState &state, HBITMAP maskBitmap);

// Brings rect of the image into dest through a one-bit mask placed at maskX, maskY: where a mask bit is set
// dest takes the image, elsewhere it keeps its pixels. One masked raster operation.
constexpr DWORD kThroughMask = 0xAACC0020;      // foreground SRCCOPY, background the destination
constexpr DWORD kBlackThroughMask = 0xAA000042; // foreground BLACKNESS, background the destination
void RevealThroughMask(HDC dest, HDC imageDC, HBITMAP mask, const RECT &rect, int maskX, int maskY);

// The pattern dissolve of effects 23 to 26: 8 frames of 8 rows of 8 pixels, the leftmost the high bit.
int PatternDissolve(const uint8_t pattern[64], HBITMAP image);
void MakeRazorPattern(bool right, uint8_t pattern[64]);
extern const uint8_t kDiamondPattern[64];
extern const uint8_t kBowTiesPattern[64];

// The zoom outlines: direction 1 out, 0 in, from a 4 x 4 square around the origin to the rectangle.
RECT ZoomOutline(const RECT &from, const RECT &to, double t);
void ZoomRectangles(int direction, const RECT &from, const RECT &to);
