// The transition engine: a composed image (the card's screen bitmap, or a redisplayed item's bitmap) comes
// into the card window piece by piece under one of 29 numbered effects at speed 8, 16 or 32 (larger is
// slower; a stepped effect lasts about speed x 8 ticks). DoTransition is the one entry point. Transitions
// block the thread for their length, wait in busy loops on the tick count, give movies and sounds their idle
// time once per step and before each copied rectangle, and dispatch no messages. Each step is drawn into the
// window and presented at once. Only one transition runs at a time; its state is one set of globals.
//
// Numbering, one table for the engine and the name service: 1 to 27 are the named effects; 28 is the
// crossfade and 29 the QuickTime effect made current beforehand, neither with a name; the installed
// QuickTime effects offered by name are numbered from 30 up, so that a number a script gets for a name
// runs that effect and never another.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <cstdint>

// Effect numbers
constexpr int16_t kEffectLeftToRight = 1, kEffectRightToLeft = 2, kEffectFastest = 3, kEffectBottomToTop = 4,
                  kEffectFadeToBlack = 5, kEffectFadeToWhite = 6, kEffectBlocks = 7, kEffectDiagonalRight = 8,
                  kEffectDiagonalLeft = 9, kEffectBlinds = 10, kEffectTopToBottom = 11, kEffectBars = 12,
                  kEffectRain = 13, kEffectDissolve = 14, kEffectBarnOpen = 15, kEffectBarnClose = 16,
                  kEffectMouthOpen = 17, kEffectMouthClose = 18, kEffectIrisOpen = 19, kEffectIrisClose = 20,
                  kEffectZoomIn = 21, kEffectZoomOut = 22, kEffectRazorLeft = 23, kEffectRazorRight = 24,
                  kEffectBowTies = 25, kEffectDiamondDissolve = 26, kEffectFadeToButtonColor = 27,
                  kEffectCrossfade = 28, kEffectQuickTime = 29;
constexpr int16_t kEffectCount = 29;
constexpr int16_t kNamedEffectCount = 27;
constexpr int16_t kFirstInstalledEffectNumber = 30; // the installed QuickTime effects, by name
constexpr uint16_t kFirstEffectNameString = 2750;   // names 2750 to 2776, in name order

// Brings image into rect of window (none: the rectangle of the previous transition). Nothing happens for a
// null image or a window without a context. effect below 1 is the cut (3); a nonzero low word of qtEffect
// makes that 'QTFX' effect current and runs effect 29; 30 and up run an installed QuickTime effect; any
// other number above 29 is the cut. A speed other than 8, 16 or 32 is 8. fade morphs the palette from the
// old card's colours to the new card's in step (8-bit displays). TransitionColor is 0 afterwards.
void DoTransition(int16_t effect, int32_t qtEffect, uint16_t speed, HWND window, const RECT *rect,
                  HBITMAP image, int32_t fade);
// DoTransition, with drawOver(dc, piece) called for each piece of the window the cut brings in, after the
// piece's pixels and before they are presented, in the window's context clipped to the piece: what the
// image does not hold is drawn over it in the window alone. Other effects never call it.
void DoTransitionDrawingOver(int16_t effect, int32_t qtEffect, uint16_t speed, HWND window, const RECT *rect,
                             HBITMAP image, int32_t fade, void (*drawOver)(HDC dc, const RECT &piece));

// The values the go-to action leaves for the next transition: the clicked button's fill colour
// (0x00BBGGRR, for "Fade to button color") and the centre of its rectangle (for the zooms).
void SetTransitionColor(COLORREF color);
COLORREF GetTransitionColor();
void SetTransitionOrigin(POINT origin);
POINT GetTransitionOrigin();

// The state of the running (or last) transition.
struct TransitionState {
    int16_t perStepTime; // quarter ticks
    int16_t stepCount;
    int16_t currentStep; // steps done so far
    int16_t speed;
    uint32_t startTick;
    int32_t fade;
    int32_t left, top, right, bottom; // the transition rectangle, window client coordinates
    HWND window;
    HDC dc;                      // the window's context while a transition runs
    HGDIOBJ snapshotSavedBitmap; // what a snapshot context held before its copy
};
const TransitionState &GetTransitionState();

// Step timing of the stepped effects: step k of n ends no earlier than k x speed x 8 / n ticks after the
// start, and a late step is never skipped.
void BeginTransitionSteps(int16_t count);
void WaitTransitionStep(int32_t fade);
void FinishTransitionSteps(int32_t fade);
// Copies rect of image to the same place in the window, within the transition rectangle and both bitmaps.
void TransitionCopyRect(const RECT &rect, HBITMAP image);

// Before a card is composed for a fade (5, 6, 27) on an 8-bit display: the card window is redrawn with its
// pixels off the static colours, so the fade reaches all of it. Nothing on other displays or effects.
void PrepareFadeSnapshot(int effect);
// Fades the palette to a colour (0x00BBGGRR), puts the image in beneath it and fades back in to the new
// card's colours; the cut on displays other than 8 bits.
void FadeThroughColor(COLORREF color, HBITMAP image);

// The handler of an effect number (1 to 29), else null.
using TransitionHandler = int (*)(HBITMAP image);
TransitionHandler TransitionHandlerFor(int effect);
// The effect the engine runs for a requested number and QuickTime id (after the cut and range rules), and
// the speed it runs at.
int16_t NormalizeTransitionEffect(int16_t effect, int32_t qtEffect);
uint16_t NormalizeTransitionSpeed(uint16_t speed);

// The name service: the 27 names in name order beside their effect numbers, then the installed QuickTime
// effects from 30. A built-in name is found without regard to case, an installed one exactly; -1 for none.
int16_t EffectNumberAtNameIndex(int index); // 0 to 26
int16_t TransitionNumberForName(const char *name);
// The name of a number into name (size bytes, zero-terminated); its length, 0 when the number has no name.
int TransitionNameForNumber(int16_t number, char *name, int size);
// Whether a number names an effect the engine runs as itself (1 to 29, or an installed effect).
bool IsTransitionNumber(int16_t number);
