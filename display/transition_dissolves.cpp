// The dissolves: screen snapshots, the one-bit mask of the pixel dissolve filled along a maximal-length
// Galois shift-register sequence, effect 14 itself, and the 8 x 8 pattern dissolves 23 to 26. No step
// touches pixels one by one: each builds its mask, then brings the new image into the window through it in
// one masked raster operation (where a bit is set the image, elsewhere the window keeps what it shows, so
// what a step revealed stays revealed). The sequence visits every position of the mask but 0 exactly once;
// the masks go to 32 bits, so any display works.
#include "display/display_hooks.h"
#include "display/transitions_internal.h"

#include "display/palette.h"
#include "platform/display.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kCompleteMaskBytes = 34;

// The contexts and bitmaps of one masked effect, freed on every path.
struct MaskedReveal {
    // The image belongs to the caller; only the context and the mask are owned. While open, the
    // image is selected here and cannot be selected in another context.
    HDC imageDC = nullptr;
    HBITMAP mask = nullptr;
    HGDIOBJ oldImage = nullptr;
    HPALETTE oldPalette = nullptr;

    // On failure a context may already exist, so Close must be called whatever Open answers.
    bool Open(HDC dc, HBITMAP image, int width, int height) {
        imageDC = CreateCompatibleDC(dc);
        // Made without initial bits, so its contents are undefined until the first SetBitmapBits.
        mask = imageDC && width > 0 && height > 0 ? CreateBitmap(width, height, 1, 1, nullptr) : nullptr;
        if (!mask) return false;
        oldImage = SelectObject(imageDC, image);
        if (HPALETTE palette = GetAppPalette()) oldPalette = SelectPalette(imageDC, palette, FALSE);
        return true;
    }
    // Each member is tested, so this also cleans up after an Open that stopped halfway. The image
    // is deselected before the context goes, and the reset makes a second call do nothing.
    void Close() {
        if (oldPalette) SelectPalette(imageDC, oldPalette, FALSE);
        if (oldImage) SelectObject(imageDC, oldImage);
        if (mask) DeleteObject(mask);
        if (imageDC) DeleteDC(imageDC);
        *this = MaskedReveal{};
    }
};

} // namespace

// The replaced bitmap is kept in one shared slot, so only one snapshot may be out at a time, to be
// given back with ReleaseSnapshotDC.
HDC SnapshotScreenDC(HDC dc) {
    if (!dc) return nullptr;
    int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    RECT client;
    // A window can be larger than the display, so the snapshot takes the larger of the two in each
    // direction.
    if (HWND window = WindowFromDC(dc); window && GetClientRect(window, &client))
        width = std::max<int>(width, client.right), height = std::max<int>(height, client.bottom);
    HDC snapshot = CreateCompatibleDC(dc);
    if (!snapshot) return nullptr;
    HBITMAP copy = width > 0 && height > 0 ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (!copy) {
        DeleteDC(snapshot);
        return nullptr;
    }
    MutableTransitionState().snapshotSavedBitmap = SelectObject(snapshot, copy);
    if (HPALETTE palette = GetAppPalette()) {
        SelectPalette(snapshot, palette, FALSE);
        RealizePalette(snapshot);
    }
    BitBlt(snapshot, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    return snapshot;
}

void ReleaseSnapshotDC(HDC snapshot) {
    if (!snapshot) return;
    // Selecting the old bitmap back answers the copy, whose handle is kept nowhere else.
    HGDIOBJ copy = SelectObject(snapshot, MutableTransitionState().snapshotSavedBitmap);
    if (copy) DeleteObject(copy);
    DeleteDC(snapshot);
    MutableTransitionState().snapshotSavedBitmap = nullptr;
}

// The image is read at the same coordinates as the destination, while the mask is read from
// (maskX, maskY). A mask at 0, 0 therefore lines up with the rectangle's corner, not the window's.
void RevealThroughMask(HDC dest, HDC imageDC, HBITMAP mask, const RECT &rect, int maskX, int maskY) {
    MaskBlt(dest, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, imageDC, rect.left,
            rect.top, mask, maskX, maskY, kThroughMask);
}

// Feedback masks of maximal-length sequences (shift right; exclusive-or when a 1 is shifted out), by the
// number of bits; 0 and 1 bits have none.
const uint32_t kDissolveTapTable[kDissolveTapCount] = {
    0,         0,         0x3,        0x6,        0xC,        0x14,      0x30,     0x60,      0xB8,
    0x110,     0x240,     0x500,      0xCA0,      0x1B00,     0x3500,    0x6000,   0xB400,    0x12000,
    0x20400,   0x72000,   0x90000,    0x140000,   0x300000,   0x420000,  0xE10000, 0x1200000, 0x2000023,
    0x4000013, 0x9000000, 0x14000000, 0x20000029, 0x48000000, 0x80200003};

// 100 gives 128, and 0 and 1 give 1. The loop stops at 0x80000000 because one more shift would
// give 0 and never end; larger sizes get that value.
uint32_t RoundUpToPowerOfTwo(uint32_t size) {
    uint32_t power = 1;
    while (power < size && power < 0x80000000u) power <<= 1;
    return power;
}

// For 640 x 480 the mask is 1024 x 512, or 2^19 positions: feedback entry 19, 128 bytes a row,
// 65536 bytes in all and 524287 positions to visit. On failure nothing stays allocated.
int InitDissolve(const RECT &rect, DissolveState *state) {
    *state = DissolveState{};
    state->width = rect.right - rect.left, state->height = rect.bottom - rect.top;
    if (state->width <= 0 || state->height <= 0 || state->width > 0xFFFF || state->height > 0xFFFF) return 0;
    // At least 16 wide keeps the rows in whole 16-bit words and gives 4 or more bits, past the two
    // table entries without feedback.
    uint32_t w = std::max<uint32_t>(RoundUpToPowerOfTwo(uint32_t(state->width)), 16);
    uint32_t h = RoundUpToPowerOfTwo(uint32_t(state->height));
    uint64_t area = uint64_t(w) * h;
    int bits = 0;
    while ((uint64_t(1) << bits) < area) bits++;
    // The table ends at 32 bits, and the byte count must fit the allocation.
    if (bits >= kDissolveTapCount || area / 8 > 0x7FFFFFF0u) return 0;
    state->roundedWidth = int32_t(w), state->roundedHeight = int32_t(h);
    state->feedback = kDissolveTapTable[bits];
    state->rowBytes = w / 8;
    state->maskBytes = uint32_t(area / 8);
    state->mask = NewMemRef(state->maskBytes);
    if (!state->mask) return 0;
    // The block stays locked until EndDissolve, as bits points into it.
    state->bits = static_cast<uint8_t *>(LockMemRef(state->mask));
    if (!state->bits) {
        DisposeMemRef(state->mask);
        state->mask = 0;
        return 0;
    }
    // The register must start nonzero: 0 shifts to 0 and would never leave. That is also why the
    // sequence has area - 1 positions.
    state->state = 1;
    state->count = area - 1;
    return 1;
}

// The register value is itself the position to set. With 4 bits and feedback 0xC, 10 sets bit 0x20
// of byte 1, then shifts to 5; 5 shifts out a 1 and becomes 2 xor 0xC = 14. Bits are only added,
// and the register is kept, so the next call goes on where this one stopped.
void DissolveStep(DissolveState *state, uint64_t n) {
    if (!state->bits) return;
    uint64_t k = std::min(n, state->count);
    state->count -= k;
    uint32_t x = state->state, feedback = state->feedback;
    uint8_t *bits = state->bits;
    for (; k > 0; k--) {
        bits[x >> 3] |= uint8_t(0x80u >> (x & 7));
        uint32_t out = x & 1;
        x >>= 1;
        if (out) x ^= feedback;
    }
    state->state = x;
    // Position 0 is never reached by the register, so the finished mask gets it here.
    if (state->count == 0) CompleteDissolveMask(state);
}

void CompleteDissolveMask(DissolveState *state) {
    // The smaller of the two sizes keeps the fill inside a tiny mask, such as the 2 bytes of a 16
    // x 1 one.
    if (state->bits) std::memset(state->bits, 0xFF, std::min<uint32_t>(kCompleteMaskBytes, state->maskBytes));
}

// Also accepts a state whose InitDissolve failed, since its mask is then 0.
void EndDissolve(DissolveState *state) {
    if (state->mask) {
        UnlockMemRef(state->mask);
        DisposeMemRef(state->mask);
    }
    *state = DissolveState{};
}

// Crops the rounded mask to the real size. At width 100 the mask has 16 bytes a row and the bitmap
// 14, so 14 are copied; positions outside the rectangle are visited but never shown.
bool LoadDissolveMask(const DissolveState &state, HBITMAP maskBitmap) {
    if (!state.bits || state.width <= 0 || state.height <= 0) return false;
    // the bitmap's rows are whole 16-bit words, top row first; the mask's rows are W' / 8 bytes
    size_t bitmapRow = size_t((state.width + 15) / 16) * 2,
           take = std::min<size_t>(bitmapRow, state.rowBytes);
    std::vector<uint8_t> rows(bitmapRow * size_t(state.height));
    for (int32_t y = 0; y < state.height; y++)
        std::memcpy(&rows[size_t(y) * bitmapRow], state.bits + size_t(y) * state.rowBytes, take);
    return SetBitmapBits(maskBitmap, DWORD(rows.size()), rows.data()) > 0;
}

int TransitionDissolve(HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    RECT area = RevealableRect(image);
    int w = area.right - area.left, h = area.bottom - area.top;
    MaskedReveal reveal;
    DissolveState dissolve{};
    // InitDissolve runs only after Open succeeds and frees its own block on failure, so closing
    // the reveal is all the cleanup needed.
    if (!reveal.Open(s.dc, image, w, h) || !InitDissolve(area, &dissolve)) {
        reveal.Close();
        return TransitionFastest(image);
    }
    BeginTransitionSteps(16);
    // Rounding up ends the loop in 16 steps at most: 524287 / 16 + 1 = 32768, and 16 x 32768
    // covers them all. The smallest mask, with 15 positions, takes 15 steps of one.
    uint64_t n = dissolve.count / 16 + 1;
    while (dissolve.count != 0) {
        CallMediaTaskAll();
        DissolveStep(&dissolve, n);
        LoadDissolveMask(dissolve, reveal.mask);
        RevealThroughMask(s.dc, reveal.imageDC, reveal.mask, area, 0, 0);
        WaitTransitionStep(s.fade);
    }
    // The top row is copied outright, so it is complete whatever the mask held there.
    TransitionCopyRect(RECT{area.left, area.top, area.right, area.top + 1}, image);
    EndDissolve(&dissolve);
    reveal.Close();
    return 0;
}

const uint8_t kDiamondPattern[64] = {
    0x00, 0x00, 0x10, 0x38, 0x38, 0x10, 0x00, 0x00, 0x00, 0x10, 0x18, 0x3C, 0x7C, 0x38, 0x10, 0x00,
    0x00, 0x10, 0x38, 0x7C, 0xFC, 0x7C, 0x38, 0x10, 0x10, 0x38, 0x7C, 0x7E, 0xFF, 0x7C, 0x38, 0x10,
    0x10, 0x38, 0x7C, 0xFF, 0xFF, 0xFE, 0x7C, 0x38, 0x38, 0x7C, 0xFE, 0xFF, 0xFF, 0xFE, 0xFC, 0x78,
    0x3E, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x7C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

const uint8_t kBowTiesPattern[64] = {
    0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
    0xC1, 0xE2, 0x64, 0x38, 0x18, 0x2C, 0x46, 0x83, 0xC3, 0xE7, 0x6E, 0x38, 0x38, 0x6C, 0xC6, 0x83,
    0xC3, 0xE7, 0xFE, 0x78, 0x3C, 0x7E, 0xCF, 0x83, 0xC7, 0xEF, 0xFF, 0x7C, 0x7C, 0xFE, 0xEF, 0xC3,
    0xE7, 0xFF, 0xFF, 0x7E, 0x7E, 0xFF, 0xFF, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Each row of a frame has one bit, moved by one from row to row and frame to frame. Over the eight
// frames every row sets each of its eight bits once, so the whole image is revealed.
void MakeRazorPattern(bool right, uint8_t pattern[64]) {
    for (int f = 0; f < 8; f++)
        for (int r = 0; r < 8; r++) {
            // Frame 1, row 2 gives shift 3: 0x10 for right, 0x08 for left.
            int shift = (r + f) % 8;
            pattern[8 * f + r] = right ? uint8_t(0x80u >> shift) : uint8_t(0x01u << shift);
        }
}

// The pattern is eight frames of eight row bytes. A frame need not repeat the bits of earlier
// ones, since what they revealed stays in the window, but together the frames must cover every
// bit.
int PatternDissolve(const uint8_t pattern[64], HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    RECT area = RevealableRect(image);
    int w = area.right - area.left, h = area.bottom - area.top;
    MaskedReveal reveal;
    if (!reveal.Open(s.dc, image, w, h)) {
        reveal.Close();
        return TransitionFastest(image);
    }
    // The frame's 8 x 8 cell repeats from the mask's origin, the rectangle's top-left corner: every byte of
    // mask row y is row y mod 8 of the cell.
    size_t rowBytes = size_t((w + 15) / 16) * 2;
    // One buffer serves all frames, as each frame overwrites every row. In frame 3, mask row 10 is
    // filled with pattern[8 * 3 + 2], byte 26.
    std::vector<uint8_t> rows(rowBytes * size_t(h));
    BeginTransitionSteps(8);
    for (int f = 0; f < 8; f++) {
        for (int y = 0; y < h; y++)
            std::memset(&rows[rowBytes * size_t(y)], pattern[8 * f + (y & 7)], rowBytes);
        SetBitmapBits(reveal.mask, DWORD(rows.size()), rows.data());
        RevealThroughMask(s.dc, reveal.imageDC, reveal.mask, area, 0, 0);
        WaitTransitionStep(s.fade);
    }
    reveal.Close();
    return 0;
}

int TransitionDiamondDissolve(HBITMAP image) { return PatternDissolve(kDiamondPattern, image); }
int TransitionBowTies(HBITMAP image) { return PatternDissolve(kBowTiesPattern, image); }
int TransitionRazorLeft(HBITMAP image) {
    // A local array is enough because PatternDissolve plays all its frames before it returns.
    uint8_t pattern[64];
    MakeRazorPattern(false, pattern);
    return PatternDissolve(pattern, image);
}
int TransitionRazorRight(HBITMAP image) {
    uint8_t pattern[64];
    MakeRazorPattern(true, pattern);
    return PatternDissolve(pattern, image);
}
