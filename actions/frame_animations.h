// Frame animations: a first picture (PackBits) and delta frames played at a fixed place on the card, a
// number of times, a number of ticks apart. Several run at once, in start order; the card window's idle tick
// and the action runner's wait step them.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <cstdint>

// FrameAnimationData (in memory: the head fields in machine order, pair offsets big-endian)
constexpr uint32_t kAnimWidthOffset = 0, kAnimHeightOffset = 2, kAnimDelayOffset = 4, kAnimLoopsOffset = 6,
                   kAnimFrameCountOffset = 8, kAnimDepthOffset = 10, kAnimFlagsOffset = 12;
constexpr uint32_t kAnimFramesOffset = 18;
constexpr uint32_t kAnimFrameHeadSize = 16, kAnimFrameSizeOffset = 8;
enum : uint16_t {
    kAnimRepaintAtEnd = 0x0001,
    kAnimCompactDeltas = 0x0004,
    kAnimStopOthers = 0x0010,
    kAnimFinished = 0x0020, // in a record only: stopped early
    kAnimUnclipped = 0x0040,
    kAnimDataNotOwned = 0x0080, // in a record only
    kAnimFramesInOwner = 0x0100,
};
constexpr uint16_t kCompactBaseStep = 0x0180; // a compact pair of this offset adds 32768 to the base

// Starts an animation of data (its owner: freed at the end unless not owned). owner/ownerPosition: the block
// (and its position in that MemRef) whose tag-56 entry holds the frames when flag 0x0100 is set. 0 when the
// animation could not start (the data is then freed).
int StartFrameAnimation(MemRef data, const RECT &rect, uint16_t ownerId, MemRef owner = 0,
                        uint32_t ownerPosition = 0);
bool StepFrameAnimations(HWND window, HRGN clip); // whether any animation runs
void StopFrameAnimations();
bool AreFrameAnimationsIdle();
bool IsFrameAnimationDone(uint16_t ownerId);
// Frame n of data into the work picture (4 or 8 bits, top row first), then drawn at the rectangle's
// top-left. False when the frame could not be found or is damaged (nothing drawn).
bool DrawAnimationFrame(const uint8_t *data, uint32_t size, uint16_t frame, const RECT &rect, MemRef picture,
                        HWND window, HRGN clip);
// Frame 1 as a device bitmap of the card window (0 when it cannot be made).
HBITMAP MakeFrameAnimationBitmap(const uint8_t *data, uint32_t size, HWND window);

// Applies frame n (n > 1) of data to a picture that shows frame n - 1; false when the frame is damaged.
bool ApplyAnimationFrame(const uint8_t *data, uint32_t size, uint16_t frame, MemRef picture);
// The number of running records (tests).
uint32_t CountFrameAnimations();
