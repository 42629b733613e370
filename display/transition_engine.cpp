// The transition engine: the effect table, DoTransition with its choice of effect and speed, the step
// timing every stepped effect keeps, the strip copy, the values the go-to action leaves (colour and
// origin), and the name service over one numbering. A step k of n may not end before k x speed x 32 / n
// quarter ticks from the start, computed as one product so that many short steps still spread over the
// effect's whole length; a late step is never skipped.
#include "display/display_hooks.h"
#include "display/transitions_internal.h"

#include "core/drawing_helpers.h"
#include "core/localization.h"
#include "display/device_bitmaps.h"
#include "display/palette.h"
#include "platform/text.h"
#include "platform/time.h"

#include <algorithm>
#include <cstring>

namespace {

// The rectangle outlives a transition, so a later DoTransition without a rect reuses it. The dc is
// set only while DoTransition runs, and Crossfade::Close tests it before copying to the card
// window.
TransitionState gState{};
TransitionDrawOver gDrawOver = nullptr;
COLORREF gTransitionColor = 0;
POINT gTransitionOrigin{0, 0};

// Indexed by effect number, with slot 0 empty so that effect 1 sits at index 1. DoTransition
// indexes it unchecked because NormalizeTransitionEffect returns only numbers that have a handler.
const TransitionHandler kHandlers[kEffectCount + 1] = {
    nullptr,
    TransitionLeftToRight,
    TransitionRightToLeft,
    TransitionFastest,
    TransitionBottomToTop,
    TransitionFadeToBlack,
    TransitionFadeToWhite,
    TransitionBlocks,
    TransitionDiagonalRight,
    TransitionDiagonalLeft,
    TransitionBlinds,
    TransitionTopToBottom,
    TransitionBars,
    TransitionRain,
    TransitionDissolve,
    TransitionBarnOpen,
    TransitionBarnClose,
    TransitionMouthOpen,
    TransitionMouthClose,
    TransitionIrisOpen,
    TransitionIrisClose,
    TransitionZoomIn,
    TransitionZoomOut,
    TransitionRazorLeft,
    TransitionRazorRight,
    TransitionBowTies,
    TransitionDiamondDissolve,
    TransitionFadeToButtonColor,
    TransitionCrossfade,
    TransitionQuickTime,
};

// The effect numbers of the names 2750 to 2776, in that order.
const int16_t kNameOrderNumbers[kNamedEffectCount] = {1,  2,  3,  4,  11, 5,  6,  7,  8,  9,  10, 12, 13, 14,
                                                      15, 16, 20, 19, 18, 17, 26, 25, 24, 23, 22, 21, 27};

constexpr int kNameBufferBytes = 256;

int InstalledEffectCount() {
    auto count = GetDisplayHooks().countInstalledQTEffects;
    return count ? std::max(0, count()) : 0;
}

// The offset is computed as int, so it cannot wrap; with three installed effects the first three
// numbers pass and the fourth fails.
bool IsInstalledEffectNumber(int16_t number) {
    return number >= kFirstInstalledEffectNumber &&
           number - kFirstInstalledEffectNumber < InstalledEffectCount();
}

// Narrows rect in place to the bitmap's pixels, which start at 0,0. False means no readable bitmap
// or no overlap, and callers then draw nothing.
bool ClipToBitmap(RECT *rect, HBITMAP bitmap) {
    BITMAP info;
    if (!bitmap || GetObject(bitmap, sizeof info, &info) != int(sizeof info)) return false;
    RECT bounds{0, 0, info.bmWidth, info.bmHeight};
    return IntersectRect(rect, rect, &bounds);
}

} // namespace

void CallMediaTaskAll() {
    if (auto task = GetDisplayHooks().mediaTaskAll) task();
}

TransitionState &MutableTransitionState() { return gState; }
const TransitionState &GetTransitionState() { return gState; }
RECT TransitionRect() { return RECT{gState.left, gState.top, gState.right, gState.bottom}; }
TransitionDrawOver CurrentTransitionDrawOver() { return gDrawOver; }

void SetTransitionColor(COLORREF color) { gTransitionColor = color; }
COLORREF GetTransitionColor() { return gTransitionColor; }
void SetTransitionOrigin(POINT origin) { gTransitionOrigin = origin; }
POINT GetTransitionOrigin() { return gTransitionOrigin; }

TransitionHandler TransitionHandlerFor(int effect) {
    return effect >= 1 && effect <= kEffectCount ? kHandlers[effect] : nullptr;
}

// The order of the tests decides: an effect below 1 is a cut even with a qtEffect, while a
// qtEffect whose low 16 bits are nonzero overrides every other effect. Thus (5, 7) gives
// QuickTime, (0, 7) gives the cut, and (5, 65536) stays 5 because its low word is zero.
int16_t NormalizeTransitionEffect(int16_t effect, int32_t qtEffect) {
    if (effect < 1) return kEffectFastest;
    if (uint16_t(qtEffect) != 0) return kEffectQuickTime;
    if (effect <= kEffectCount) return effect;
    return IsInstalledEffectNumber(effect) ? kEffectQuickTime : kEffectFastest;
}

uint16_t NormalizeTransitionSpeed(uint16_t speed) {
    return speed == 8 || speed == 16 || speed == 32 ? speed : 8;
}

// Runs a whole transition synchronously. A null image or a failed GetDC returns before any state
// changes, so a colour set beforehand then stays set for the next call.
void DoTransition(int16_t effect, int32_t qtEffect, uint16_t speed, HWND window, const RECT *rect,
                  HBITMAP image, int32_t fade) {
    if (!image) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    gState.window = window;
    gState.dc = dc;
    gState.speed = int16_t(NormalizeTransitionSpeed(speed));
    gState.fade = fade;
    HPALETTE previousPalette = SelectAndRealizePalette(dc, GetAppPalette(), FALSE);
    if (rect) {
        gState.left = rect->left, gState.top = rect->top;
        gState.right = rect->right, gState.bottom = rect->bottom;
    }
    // Nothing outside the rectangle changes, whatever an effect draws.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, gState.left, gState.top, gState.right, gState.bottom);

    int16_t chosen = NormalizeTransitionEffect(effect, qtEffect);
    const DisplayHooks &hooks = GetDisplayHooks();
    if (chosen == kEffectQuickTime) {
        if (effect >= 1 && uint16_t(qtEffect) != 0) {
            if (hooks.selectQTEffect) hooks.selectQTEffect(uint16_t(qtEffect));
        } else if (effect > kEffectCount) {
            // The hook takes a zero-based index. If it refuses, chosen becomes the cut, which also
            // skips the freeTransitionSource call below.
            if (!hooks.selectInstalledQTEffect ||
                !hooks.selectInstalledQTEffect(effect - kFirstInstalledEffectNumber))
                chosen = kEffectFastest;
        }
    }
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    kHandlers[chosen](image);
    // Also runs when TransitionQuickTime itself fell back to the cut, since chosen is unchanged by
    // that.
    if (chosen == kEffectQuickTime && hooks.freeTransitionSource) hooks.freeTransitionSource();
    FinishTransitionSteps(fade); // a handler that stopped early still lets the palette morph complete

    RestoreDC(dc, saved);
    if (previousPalette) SelectPalette(dc, previousPalette, FALSE);
    ReleaseDC(window, dc);
    gState.dc = nullptr;
    // The colour lasts for one transition, so it must be set before each fade that uses it; the
    // origin is kept.
    gTransitionColor = 0;
}

void DoTransitionDrawingOver(int16_t effect, int32_t qtEffect, uint16_t speed, HWND window, const RECT *rect,
                             HBITMAP image, int32_t fade, TransitionDrawOver drawOver) {
    gDrawOver = drawOver;
    DoTransition(effect, qtEffect, speed, window, rect, image, fade);
    gDrawOver = nullptr;
}

// Must precede a handler's first wait, since it restarts both the counter and the clock.
// perStepTime is rounded down (speed 8 over 3 steps gives 85), so WaitTransitionStep works from
// the full product instead.
void BeginTransitionSteps(int16_t count) {
    gState.currentStep = 0;
    gState.stepCount = count;
    gState.startTick = TickCount();
    gState.perStepTime = count < 1 ? 0 : int16_t(gState.speed * 32 / count);
}

void PresentTransitionStep() { GdiFlush(); }

// The unsigned subtraction stays right when the tick counter wraps. Waiting for 10 quarter ticks
// ends at 3 elapsed ticks, as 2 give only 8.
void WaitUntilQuarterTicks(uint32_t start, int64_t quarterTicks) {
    PresentTransitionStep();
    while (int64_t(TickCount() - start) * 4 < quarterTicks) {}
}

void WaitTransitionStep(int32_t fade) {
    if (fade) {
        int n = std::max<int>(gState.stepCount, 1);
        // The palette position runs up to 256: with 16 steps the first gives 16 and the last 256.
        // The cap holds it there if a handler takes more steps than it announced.
        FadePalette(std::min(256, (gState.currentStep + 1) * 256 / n));
    }
    CallMediaTaskAll();
    // Counted before the wait, so the step just drawn is number k from 1 and is held until its own
    // end.
    gState.currentStep++;
    // A step that does not wait is shown with the next one that does, or when the transition ends: steps
    // drawn back to back would reach the screen within the same frame anyway.
    if (gState.stepCount < 1 || gState.speed <= 0) return;
    PresentTransitionStep();
    // Multiplying elapsed time by the step count avoids a rounding division. At speed 8 with 3
    // steps, step 1 is due at 256: 21 ticks give 252 and 22 give 264, so it ends at tick 22.
    int64_t due = int64_t(gState.speed) * 32 * gState.currentStep; // in quarter ticks x step count
    while (int64_t(TickCount() - gState.startTick) * 4 * gState.stepCount < due) {}
}

// Leaves currentStep at or past stepCount, so a following handler that begins no steps of its own
// adds no waiting here.
void FinishTransitionSteps(int32_t fade) {
    while (gState.currentStep < gState.stepCount) WaitTransitionStep(fade);
}

// The part of the transition rectangle that both the image and the window's client area cover, or
// all zeros if there is none. Image and client share one origin, so a single rectangle serves
// both.
RECT RevealableRect(HBITMAP image) {
    RECT r = TransitionRect(), client;
    if (!ClipToBitmap(&r, image)) return RECT{0, 0, 0, 0};
    if (gState.window && GetClientRect(gState.window, &client) && !IntersectRect(&r, &r, &client))
        return RECT{0, 0, 0, 0};
    return r;
}

// Media tasks run first, even when clipping leaves nothing to copy, so an effect made of many
// strips keeps them served.
void TransitionCopyRect(const RECT &rect, HBITMAP image) {
    CallMediaTaskAll();
    RECT r = rect, area = TransitionRect(), client;
    if (!IntersectRect(&r, &r, &area) || !ClipToBitmap(&r, image)) return;
    if (gState.window && GetClientRect(gState.window, &client) && !IntersectRect(&r, &r, &client)) return;
    BlitImageToDC(gState.dc, image, r.left, r.top, r.right, r.bottom);
}

int TransitionQuickTime(HBITMAP image) {
    if (auto run = GetDisplayHooks().transitionQuickTime; run && run(image)) return 0;
    return TransitionFastest(image);
}

// Index 4, for example, gives effect 11. Effects 28 and 29 are absent from the name order.
int16_t EffectNumberAtNameIndex(int index) {
    return index >= 0 && index < kNamedEffectCount ? kNameOrderNumbers[index] : -1;
}

// Built-in names are tried first and ignore case; installed names must match exactly. A name found
// in both therefore yields the built-in number.
int16_t TransitionNumberForName(const char *name) {
    if (!name) return -1;
    char buffer[kNameBufferBytes];
    for (int i = 0; i < kNamedEffectCount; i++) {
        // Skipping a failed load keeps the text of the previous name from being compared again.
        if (LoadResString(kFirstEffectNameString + i, buffer, sizeof buffer) <= 0) continue;
        if (EqualIgnoringCase(buffer, name)) return kNameOrderNumbers[i];
    }
    auto installedName = GetDisplayHooks().installedQTEffectName;
    int count = InstalledEffectCount();
    for (int i = 0; installedName && i < count; i++) {
        buffer[0] = 0;
        if (installedName(i, buffer, sizeof buffer) > 0 && std::strcmp(buffer, name) == 0)
            return int16_t(kFirstInstalledEffectNumber + i);
    }
    return -1;
}

// Returns the length of the text left in name, or 0 with an empty string when the number has no
// name.
int TransitionNameForNumber(int16_t number, char *name, int size) {
    if (!name || size < 1) return 0;
    name[0] = 0;
    for (int i = 0; i < kNamedEffectCount; i++)
        if (kNameOrderNumbers[i] == number) {
            LoadResString(kFirstEffectNameString + i, name, size);
            return int(std::strlen(name));
        }
    auto installedName = GetDisplayHooks().installedQTEffectName;
    if (!installedName || !IsInstalledEffectNumber(number)) return 0;
    int length = installedName(number - kFirstInstalledEffectNumber, name, size);
    // Terminates the text even if the hook filled the whole buffer, before strlen reads it.
    name[size - 1] = 0;
    return length > 0 ? int(std::strlen(name)) : 0;
}

// Accepts 28 and 29 too, although the built-in name order has no entry for them.
bool IsTransitionNumber(int16_t number) {
    return (number >= 1 && number <= kEffectCount) || IsInstalledEffectNumber(number);
}
