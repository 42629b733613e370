// The dissolves: screen snapshots, the one-bit mask of the pixel dissolve filled along a maximal-length
// Galois shift-register sequence, effect 14 itself, and the 8 x 8 pattern dissolves 23 to 26. No step
// touches pixels one by one: each builds its mask, then combines old and new images on the snapshot with
// three raster operations (exclusive-or, AND, exclusive-or) and copies the rectangle once. The sequence
// visits every position of the mask but 0 exactly once; the masks go to 32 bits, so any display works.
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
    HDC snapshot = nullptr, maskDC = nullptr, imageDC = nullptr;
    HBITMAP mask = nullptr;
    HGDIOBJ oldMask = nullptr, oldImage = nullptr;
    HPALETTE oldPalette = nullptr;

    bool Open(HDC dc, HBITMAP image, int width, int height) {
        snapshot = SnapshotScreenDC(dc);
        maskDC = snapshot ? CreateCompatibleDC(dc) : nullptr;
        imageDC = maskDC ? CreateCompatibleDC(dc) : nullptr;
        mask = imageDC && width > 0 && height > 0 ? CreateBitmap(width, height, 1, 1, nullptr) : nullptr;
        if (!mask) return false;
        oldMask = SelectObject(maskDC, mask);
        oldImage = SelectObject(imageDC, image);
        if (HPALETTE palette = GetAppPalette()) oldPalette = SelectPalette(imageDC, palette, FALSE);
        SetBkColor(snapshot, RGB(0, 0, 0));
        SetTextColor(snapshot, RGB(255, 255, 255));
        return true;
    }
    void Close() {
        if (oldPalette) SelectPalette(imageDC, oldPalette, FALSE);
        if (oldImage) SelectObject(imageDC, oldImage);
        if (oldMask) SelectObject(maskDC, oldMask);
        if (mask) DeleteObject(mask);
        if (imageDC) DeleteDC(imageDC);
        if (maskDC) DeleteDC(maskDC);
        if (snapshot) ReleaseSnapshotDC(snapshot);
        *this = MaskedReveal{};
    }
};

} // namespace

HDC SnapshotScreenDC(HDC dc) {
    if (!dc) return nullptr;
    int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    RECT client;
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
    HGDIOBJ copy = SelectObject(snapshot, MutableTransitionState().snapshotSavedBitmap);
    if (copy) DeleteObject(copy);
    DeleteDC(snapshot);
    MutableTransitionState().snapshotSavedBitmap = nullptr;
}

void RevealThroughMask(HDC snapshot, HDC imageDC, HDC maskDC, const RECT &rect, int maskX, int maskY) {
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    BitBlt(snapshot, rect.left, rect.top, w, h, imageDC, rect.left, rect.top, SRCINVERT);
    BitBlt(snapshot, rect.left, rect.top, w, h, maskDC, maskX, maskY, SRCAND); // a set bit gives black
    BitBlt(snapshot, rect.left, rect.top, w, h, imageDC, rect.left, rect.top, SRCINVERT);
}

// Feedback masks of maximal-length sequences (shift right; exclusive-or when a 1 is shifted out), by the
// number of bits; 0 and 1 bits have none.
const uint32_t kDissolveTapTable[kDissolveTapCount] = {
    0,         0,         0x3,        0x6,        0xC,        0x14,      0x30,     0x60,      0xB8,
    0x110,     0x240,     0x500,      0xCA0,      0x1B00,     0x3500,    0x6000,   0xB400,    0x12000,
    0x20400,   0x72000,   0x90000,    0x140000,   0x300000,   0x420000,  0xE10000, 0x1200000, 0x2000023,
    0x4000013, 0x9000000, 0x14000000, 0x20000029, 0x48000000, 0x80200003};

uint32_t RoundUpToPowerOfTwo(uint32_t size) {
    uint32_t power = 1;
    while (power < size && power < 0x80000000u) power <<= 1;
    return power;
}

int InitDissolve(const RECT &rect, DissolveState *state) {
    *state = DissolveState{};
    state->width = rect.right - rect.left, state->height = rect.bottom - rect.top;
    if (state->width <= 0 || state->height <= 0 || state->width > 0xFFFF || state->height > 0xFFFF) return 0;
    uint32_t w = std::max<uint32_t>(RoundUpToPowerOfTwo(uint32_t(state->width)), 16);
    uint32_t h = RoundUpToPowerOfTwo(uint32_t(state->height));
    uint64_t area = uint64_t(w) * h;
    int bits = 0;
    while ((uint64_t(1) << bits) < area) bits++;
    if (bits >= kDissolveTapCount || area / 8 > 0x7FFFFFF0u) return 0;
    state->roundedWidth = int32_t(w), state->roundedHeight = int32_t(h);
    state->feedback = kDissolveTapTable[bits];
    state->rowBytes = w / 8;
    state->maskBytes = uint32_t(area / 8);
    state->mask = NewMemRef(state->maskBytes);
    if (!state->mask) return 0;
    state->bits = static_cast<uint8_t *>(LockMemRef(state->mask));
    if (!state->bits) {
        DisposeMemRef(state->mask);
        state->mask = 0;
        return 0;
    }
    state->state = 1;
    state->count = area - 1;
    return 1;
}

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
    if (state->count == 0) CompleteDissolveMask(state);
}

void CompleteDissolveMask(DissolveState *state) {
    if (state->bits) std::memset(state->bits, 0xFF, std::min<uint32_t>(kCompleteMaskBytes, state->maskBytes));
}

void EndDissolve(DissolveState *state) {
    if (state->mask) {
        UnlockMemRef(state->mask);
        DisposeMemRef(state->mask);
    }
    *state = DissolveState{};
}

bool LoadDissolveMask(const DissolveState &state, HDC maskDC, HBITMAP maskBitmap) {
    if (!state.bits || state.width <= 0 || state.height <= 0) return false;
    uint32_t dibRow = DibRowBytes(state.width, 1);
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD) +
                               size_t(dibRow) * size_t(state.height));
    auto *info = reinterpret_cast<BITMAPINFO *>(block.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = state.width;
    info->bmiHeader.biHeight = -state.height; // the mask's rows top row first
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 1;
    info->bmiHeader.biCompression = BI_RGB;
    RGBQUAD *colors = info->bmiColors;
    colors[0] = RGBQUAD{0, 0, 0, 0};
    colors[1] = RGBQUAD{255, 255, 255, 0};
    uint8_t *rows = block.data() + sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD);
    uint32_t take = std::min(dibRow, state.rowBytes);
    for (int32_t y = 0; y < state.height; y++)
        std::memcpy(rows + size_t(y) * dibRow, state.bits + size_t(y) * state.rowBytes, take);
    return SetDIBits(maskDC, maskBitmap, 0, UINT(state.height), rows, info, DIB_RGB_COLORS) > 0;
}

int TransitionDissolve(HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    RECT area = RevealableRect(image);
    int w = area.right - area.left, h = area.bottom - area.top;
    MaskedReveal reveal;
    DissolveState dissolve{};
    if (!reveal.Open(s.dc, image, w, h) || !InitDissolve(area, &dissolve)) {
        reveal.Close();
        return TransitionFastest(image);
    }
    BeginTransitionSteps(16);
    uint64_t n = dissolve.count / 16 + 1;
    while (dissolve.count != 0) {
        MediaTaskAll();
        DissolveStep(&dissolve, n);
        LoadDissolveMask(dissolve, reveal.maskDC, reveal.mask);
        RevealThroughMask(reveal.snapshot, reveal.imageDC, reveal.maskDC, area, 0, 0);
        BitBlt(s.dc, area.left, area.top, w, h, reveal.snapshot, area.left, area.top, SRCCOPY);
        WaitTransitionStep(s.fade);
    }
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

void MakeRazorPattern(bool right, uint8_t pattern[64]) {
    for (int f = 0; f < 8; f++)
        for (int r = 0; r < 8; r++) {
            int shift = (r + f) % 8;
            pattern[8 * f + r] = right ? uint8_t(0x80u >> shift) : uint8_t(0x01u << shift);
        }
}

int PatternDissolve(const uint8_t pattern[64], HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    RECT area = RevealableRect(image);
    int w = area.right - area.left, h = area.bottom - area.top;
    MaskedReveal reveal;
    if (!reveal.Open(s.dc, image, w, h)) {
        reveal.Close();
        return TransitionFastest(image);
    }
    BeginTransitionSteps(8);
    bool allFrames = true;
    for (int f = 0; f < 8; f++) {
        uint8_t rows[16] = {}; // each row padded to 16 bits
        for (int r = 0; r < 8; r++) rows[2 * r] = pattern[8 * f + r];
        HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
        HBRUSH brush = bits ? CreatePatternBrush(bits) : nullptr;
        if (!brush) {
            if (bits) DeleteObject(bits);
            allFrames = false;
            break;
        }
        HGDIOBJ oldBrush = SelectObject(reveal.maskDC, brush);
        SetBrushOrgEx(reveal.maskDC, 0, 0, nullptr);
        PatBlt(reveal.maskDC, 0, 0, w, h, PATCOPY);
        SelectObject(reveal.maskDC, oldBrush);
        RevealThroughMask(reveal.snapshot, reveal.imageDC, reveal.maskDC, area, 0, 0);
        BitBlt(s.dc, area.left, area.top, w, h, reveal.snapshot, area.left, area.top, SRCCOPY);
        WaitTransitionStep(s.fade);
        DeleteObject(brush);
        DeleteObject(bits);
    }
    reveal.Close();
    if (!allFrames) return TransitionFastest(image);
    return 0;
}

int TransitionDiamondDissolve(HBITMAP image) { return PatternDissolve(kDiamondPattern, image); }
int TransitionBowTies(HBITMAP image) { return PatternDissolve(kBowTiesPattern, image); }
int TransitionRazorLeft(HBITMAP image) {
    uint8_t pattern[64];
    MakeRazorPattern(false, pattern);
    return PatternDissolve(pattern, image);
}
int TransitionRazorRight(HBITMAP image) {
    uint8_t pattern[64];
    MakeRazorPattern(true, pattern);
    return PatternDissolve(pattern, image);
}
