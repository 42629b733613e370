// The geometric effects: the cut ("Fastest"), the four wipes, Blinds, the diagonals, the barn and mouth
// doors, Bars, the irises, Blocks and Rain. Each step copies the strips that change straight from the new
// image, then waits for its time. The geometry is single-precision and truncated; "min(x, m) steps" means x
// steps of one pixel when x is below m, else m steps of x / m pixels. Every strip is clipped to the
// transition rectangle and the bitmaps, and the last step of each effect reaches the rectangle's far edges,
// so odd sizes leave nothing of the old image behind. Rain brings the image in through a one-bit mask
// that grows in eight passes.
#include "display/display_hooks.h"
#include "display/transitions_internal.h"

#include "display/palette.h"
#include "stack/model.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Steps {
    int count;
    float size;
};

Steps StepsOf(int extent, int most) {
    if (extent < most) return Steps{std::max(extent, 0), 1.0f};
    return Steps{most, float(extent) / float(most)};
}

int Trunc(float value) { return int(value); }

struct Area {
    int L, T, R, B, W, H;
};

Area CurrentArea() {
    RECT r = TransitionRect();
    return Area{r.left, r.top, r.right, r.bottom, r.right - r.left, r.bottom - r.top};
}

void CopyColumns(HBITMAP image, const Area &a, int from, int to) {
    TransitionCopyRect(RECT{from, a.T, to, a.B}, image);
}
void CopyRows(HBITMAP image, const Area &a, int from, int to) {
    TransitionCopyRect(RECT{a.L, from, a.R, to}, image);
}
void CopyBox(HBITMAP image, int left, int top, int right, int bottom) {
    TransitionCopyRect(RECT{left, top, right, bottom}, image);
}

void Wait() { WaitTransitionStep(GetTransitionState().fade); }

// The wipes: min(extent, 64) steps from one edge; rows when vertical, from the far edge when reversed.
int Wipe(HBITMAP image, bool vertical, bool reversed) {
    Area a = CurrentArea();
    int extent = vertical ? a.H : a.W, start = vertical ? a.T : a.L, end = vertical ? a.B : a.R;
    Steps st = StepsOf(extent, 64);
    BeginTransitionSteps(int16_t(st.count));
    for (int k = 1; k <= st.count; k++) {
        int inner = Trunc(float(k - 1) * st.size), outer = k == st.count ? extent : Trunc(float(k) * st.size);
        int from = reversed ? end - outer : start + inner, to = reversed ? end - inner : start + outer;
        if (vertical)
            CopyRows(image, a, from, to);
        else
            CopyColumns(image, a, from, to);
        Wait();
    }
    return 0;
}

// Barn and mouth doors: open from the centre line outwards, or close from both edges inwards.
int OpenDoors(HBITMAP image, bool vertical) {
    Area a = CurrentArea();
    int extent = vertical ? a.H : a.W, start = vertical ? a.T : a.L, end = vertical ? a.B : a.R;
    int h = extent / 2, centre = start + h;
    Steps st = StepsOf(h, 64);
    if (st.count == 0 && extent > 0) st = Steps{1, 1.0f}; // one pixel: a single step brings it in
    BeginTransitionSteps(int16_t(st.count));
    for (int k = 1; k <= st.count; k++) {
        int inner = Trunc(float(k - 1) * st.size), outer = Trunc(float(k) * st.size);
        bool last = k == st.count;
        int lowFrom = last ? start : centre - outer, highTo = last ? end : centre + outer;
        auto copy = vertical ? CopyRows : CopyColumns;
        copy(image, a, lowFrom, centre - inner);
        copy(image, a, centre + inner, highTo);
        Wait();
    }
    return 0;
}

int CloseDoors(HBITMAP image, bool vertical) {
    Area a = CurrentArea();
    int extent = vertical ? a.H : a.W, start = vertical ? a.T : a.L, end = vertical ? a.B : a.R;
    Steps st = StepsOf(extent / 2, 64);
    auto copy = vertical ? CopyRows : CopyColumns;
    BeginTransitionSteps(int16_t(st.count));
    for (int k = 1; k <= st.count; k++) {
        int inner = Trunc(float(k - 1) * st.size), outer = Trunc(float(k) * st.size);
        copy(image, a, start + inner, start + outer);
        copy(image, a, end - outer, end - inner);
        Wait();
    }
    // An odd extent leaves a middle strip: one further step brings it in.
    int reached = Trunc(float(st.count) * st.size);
    if (start + reached < end - reached) {
        copy(image, a, start + Trunc(float(st.count - 1) * st.size), end - reached);
        Wait();
    }
    return 0;
}

int Diagonal(HBITMAP image, bool fromBottomRight) {
    Area a = CurrentArea();
    constexpr int kSteps = 64;
    float sx = float(a.W) / kSteps, sy = float(a.H) / kSteps;
    BeginTransitionSteps(kSteps);
    for (int k = 1; k <= kSteps; k++) {
        int y0 = Trunc(float(k - 1) * sy), y1 = k == kSteps ? a.H : Trunc(float(k) * sy);
        int x0 = Trunc(float(k - 1) * sx), x1 = k == kSteps ? a.W : Trunc(float(k) * sx);
        if (fromBottomRight) {
            CopyRows(image, a, a.B - y1, a.B - y0);
            CopyColumns(image, a, a.R - x1, a.R - x0);
        } else {
            CopyRows(image, a, a.T + y0, a.T + y1);
            CopyColumns(image, a, a.L + x0, a.L + x1);
        }
        Wait();
    }
    return 0;
}

// The iris moves half the area each way in at most 32 steps, and takes one step even when both halves are
// too small to step through. The step count, given to the engine.
int BeginIrisSteps(const Area &a, Steps *h, Steps *v) {
    *v = StepsOf(a.H / 2, 32);
    *h = StepsOf(a.W / 2, 32);
    int n = std::max(v->count, h->count);
    if (n == 0 && a.W > 0 && a.H > 0) n = 1;
    BeginTransitionSteps(int16_t(n));
    return n;
}

// The growing rectangle of Iris open after step k (from 0): the centre first, then half-extents of
// (k + 1) steps on each axis whose steps are not done; the last step reaches the whole rectangle.
RECT IrisRect(const Area &a, int k, int n, const Steps &h, const Steps &v) {
    if (k == n - 1) return RECT{a.L, a.T, a.R, a.B};
    int cx = a.L + a.W / 2, cy = a.T + a.H / 2;
    int halfW, halfH;
    if (k == 0) {
        halfW = Trunc(h.size / 2), halfH = Trunc(v.size);
    } else {
        halfW = Trunc(float(std::min(k + 1, h.count)) * h.size);
        halfH = Trunc(float(std::min(k + 1, v.count)) * v.size);
    }
    if (h.count == 0) halfW = 0;
    if (v.count == 0) halfH = 0;
    return RECT{cx - halfW, cy - halfH, cx + halfW, cy + halfH};
}

} // namespace

int TransitionFastest(HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    if (auto redraw = GetDisplayHooks().redrawZoomedCard; redraw && CurrentZoomFactor() > 1) {
        redraw(s.window);
        return 0;
    }
    int16_t speed = s.speed;
    s.speed = speed == 8 ? 0 : int16_t(speed / 2); // at speed 8 nothing waits
    Area a = CurrentArea();
    Steps st = StepsOf(a.H, 4);
    BeginTransitionSteps(int16_t(st.count));
    TransitionDrawOver over = CurrentTransitionDrawOver();
    for (int k = 1; k <= st.count; k++) {
        int from = a.T + Trunc(float(k - 1) * st.size),
            to = a.T + (k == st.count ? a.H : Trunc(float(k) * st.size));
        CopyRows(image, a, from, to);
        if (over && s.dc && from < to) {
            int saved = SaveDC(s.dc);
            IntersectClipRect(s.dc, a.L, from, a.R, to);
            over(s.dc, RECT{a.L, from, a.R, to});
            RestoreDC(s.dc, saved);
        }
        Wait();
    }
    s.speed = speed;
    return 0;
}

int TransitionLeftToRight(HBITMAP image) { return Wipe(image, false, false); }
int TransitionRightToLeft(HBITMAP image) { return Wipe(image, false, true); }
int TransitionTopToBottom(HBITMAP image) { return Wipe(image, true, false); }
int TransitionBottomToTop(HBITMAP image) { return Wipe(image, true, true); }
int TransitionBarnOpen(HBITMAP image) { return OpenDoors(image, false); }
int TransitionBarnClose(HBITMAP image) { return CloseDoors(image, false); }
int TransitionMouthOpen(HBITMAP image) { return OpenDoors(image, true); }
int TransitionMouthClose(HBITMAP image) { return CloseDoors(image, true); }
int TransitionDiagonalLeft(HBITMAP image) { return Diagonal(image, false); }
int TransitionDiagonalRight(HBITMAP image) { return Diagonal(image, true); }

int TransitionBlinds(HBITMAP image) {
    Area a = CurrentArea();
    int q = a.H / 9 + (a.H % 9 != 0 ? 1 : 0);
    BeginTransitionSteps(int16_t(9 * q));
    for (int pass = 0; pass < 9; pass++)
        for (int j = 0; j < q; j++) {
            int row = a.T + pass + 9 * j;
            CopyRows(image, a, row, row + 1);
            Wait();
        }
    return 0;
}

int TransitionBars(HBITMAP image) {
    Area a = CurrentArea();
    // 16 bars, 8 pairs; on a rectangle narrower than 16 pixels one-pixel bars, as many pairs as fill it.
    float bw = a.W < 16 ? 1.0f : float(a.W) / 16;
    int pairs = a.W < 16 ? (a.W + 1) / 2 : 8;
    Steps st = StepsOf(a.H, 32);
    BeginTransitionSteps(int16_t(st.count));
    for (int k = 1; k <= st.count; k++) {
        int y0 = Trunc(float(k - 1) * st.size), y1 = k == st.count ? a.H : Trunc(float(k) * st.size);
        for (int j = 0; j < pairs; j++) {
            int x0 = a.L + Trunc(float(2 * j) * bw), x1 = a.L + Trunc(float(2 * j + 1) * bw);
            int x2 = j == pairs - 1 && a.W >= 16 ? a.R : a.L + Trunc(float(2 * j + 2) * bw);
            CopyBox(image, x0, a.T + y0, x1, a.T + y1); // the even bar fills downward
            CopyBox(image, x1, a.B - y1, x2, a.B - y0); // the odd bar upward
        }
        Wait();
    }
    return 0;
}

int TransitionIrisOpen(HBITMAP image) {
    Area a = CurrentArea();
    Steps v, h;
    int n = BeginIrisSteps(a, &h, &v);
    RECT before{a.L + a.W / 2, a.T + a.H / 2, a.L + a.W / 2, a.T + a.H / 2};
    for (int k = 0; k < n; k++) {
        RECT after = IrisRect(a, k, n, h, v);
        UnionRect(&after, &after, &before);
        // top and bottom strips as wide as the new rectangle, then the sides between them
        CopyBox(image, after.left, after.top, after.right, before.top);
        CopyBox(image, after.left, before.bottom, after.right, after.bottom);
        CallMediaTaskAll();
        CopyBox(image, after.left, before.top, before.left, before.bottom);
        CopyBox(image, before.right, before.top, after.right, before.bottom);
        before = after;
        Wait();
    }
    return 0;
}

int TransitionIrisClose(HBITMAP image) {
    Area a = CurrentArea();
    Steps v, h;
    int n = BeginIrisSteps(a, &h, &v);
    for (int k = 0; k < n; k++) {
        if (k < v.count) {
            int y0 = Trunc(float(k) * v.size), y1 = Trunc(float(k + 1) * v.size);
            CopyRows(image, a, a.T + y0, a.T + y1);
            CopyRows(image, a, a.B - y1, a.B - y0);
        }
        CallMediaTaskAll();
        if (k < h.count) {
            int x0 = Trunc(float(k) * h.size), x1 = Trunc(float(k + 1) * h.size);
            CopyColumns(image, a, a.L + x0, a.L + x1);
            CopyColumns(image, a, a.R - x1, a.R - x0);
        }
        if (k == n - 1) { // the centre of an odd rectangle
            int y = Trunc(float(v.count) * v.size), x = Trunc(float(h.count) * h.size);
            CopyBox(image, a.L + x, a.T + y, a.R - x, a.B - y);
        }
        Wait();
    }
    return 0;
}

int TransitionBlocks(HBITMAP image) {
    Area a = CurrentArea();
    int bw = a.W / 16 + 1, bh = a.H / 10;
    BeginTransitionSteps(41);
    for (int i = 0; i < kBlockOrderCount; i++) {
        int x = kBlockOrder[i][0], y = kBlockOrder[i][1];
        int left = a.L + x * bw, top = a.T + y * bh;
        int bottom = top + bh + 1;
        if (y == 9 || a.B - bottom < bh) bottom = std::max(bottom, a.B); // the last row reaches the bottom
        CopyBox(image, left, top, left + bw + 1, bottom);
        if (i % 4 == 0 && i <= 160) Wait();
    }
    return 0;
}

const uint8_t kRainColumnOrder[32] = {19, 3, 29, 24, 14, 20, 13, 23, 8, 15, 6, 25, 5,  16, 4,  12,
                                      27, 0, 28, 26, 17, 21, 18, 30, 9, 31, 1, 7,  22, 11, 10, 2};

const uint8_t kBlockOrder[kBlockOrderCount][2] = {
    {15, 3}, {0, 8},  {4, 8},  {3, 3},  {5, 8},  {8, 0},  {15, 5}, {14, 8}, {0, 0},  {3, 2},  {10, 7},
    {9, 5},  {0, 9},  {13, 8}, {7, 6},  {1, 0},  {8, 9},  {12, 1}, {14, 9}, {9, 2},  {8, 6},  {14, 3},
    {4, 0},  {5, 1},  {11, 9}, {11, 7}, {13, 5}, {15, 4}, {9, 7},  {10, 8}, {13, 3}, {7, 0},  {5, 2},
    {1, 4},  {7, 2},  {9, 4},  {11, 5}, {14, 4}, {14, 6}, {3, 9},  {3, 0},  {7, 7},  {2, 9},  {14, 0},
    {2, 1},  {4, 2},  {14, 5}, {2, 7},  {2, 4},  {10, 5}, {1, 6},  {5, 9},  {9, 6},  {6, 4},  {6, 0},
    {9, 3},  {7, 5},  {12, 3}, {8, 2},  {3, 8},  {11, 8}, {10, 2}, {7, 9},  {6, 2},  {13, 1}, {5, 5},
    {13, 9}, {14, 7}, {11, 0}, {13, 4}, {2, 8},  {0, 0},  {9, 1},  {5, 7},  {4, 9},  {15, 0}, {11, 6},
    {11, 1}, {2, 2},  {4, 5},  {3, 4},  {4, 6},  {13, 0}, {3, 7},  {1, 2},  {6, 6},  {2, 6},  {10, 6},
    {14, 1}, {6, 7},  {12, 7}, {1, 8},  {12, 8}, {1, 3},  {9, 9},  {15, 8}, {11, 4}, {10, 9}, {12, 4},
    {1, 7},  {4, 1},  {12, 2}, {7, 3},  {13, 7}, {5, 6},  {8, 1},  {6, 9},  {10, 0}, {1, 5},  {5, 0},
    {6, 5},  {5, 4},  {4, 4},  {9, 8},  {1, 1},  {8, 7},  {8, 5},  {0, 1},  {3, 6},  {8, 8},  {8, 4},
    {10, 1}, {0, 2},  {11, 2}, {4, 3},  {9, 0},  {3, 1},  {1, 9},  {6, 8},  {6, 3},  {8, 3},  {12, 6},
    {10, 3}, {0, 6},  {7, 1},  {12, 0}, {0, 7},  {13, 2}, {2, 5},  {15, 6}, {14, 2}, {6, 1},  {15, 7},
    {11, 3}, {15, 1}, {7, 4},  {5, 3},  {4, 7},  {13, 6}, {0, 5},  {3, 5},  {12, 9}, {2, 0},  {12, 5},
    {0, 4},  {7, 8},  {10, 4}, {15, 3}, {2, 3},  {0, 3},  {15, 9}, {15, 3}, {15, 2}};

namespace {

constexpr int kRainRows = 342, kRainPasses = 8, kRainTileBytes = 64;
constexpr int kRainMinWidth = 512;

int Modulo(int value, int divisor) { return ((value % divisor) + divisor) % divisor; }

// Marks four-pixel column m of a 128-pixel tile in one row: a nibble in each half of each 64-byte span.
void MarkRainColumn(uint8_t *row, int m) {
    uint8_t nibble = (m & 1) ? 0x0F : 0xF0;
    int half = m / 2;
    for (int at : {half, 31 - half, 32 + half, 63 - half}) row[at] |= nibble;
}

} // namespace

int TransitionRain(HBITMAP image) {
    Area a = CurrentArea();
    TransitionState &s = MutableTransitionState();
    RECT area = RevealableRect(image);
    int width = std::max({int(a.R), int(GetStackCardWidth()), kRainMinWidth});
    int height = std::max({int(a.B), int(GetStackCardHeight()), kRainRows});
    HDC imageDC = CreateCompatibleDC(s.dc);
    HBITMAP mask = imageDC ? CreateBitmap(width, height, 1, 1, nullptr) : nullptr;
    BITMAP info{};
    std::vector<uint8_t> rows;
    if (mask && GetObject(mask, sizeof info, &info) == int(sizeof info) &&
        info.bmWidthBytes >= kRainTileBytes)
        rows.assign(size_t(info.bmWidthBytes) * size_t(height), 0);
    if (rows.empty()) {
        if (mask) DeleteObject(mask);
        if (imageDC) DeleteDC(imageDC);
        return TransitionFastest(image);
    }
    size_t rowBytes = size_t(info.bmWidthBytes);
    HGDIOBJ oldImage = SelectObject(imageDC, image);
    HPALETTE oldPalette = GetAppPalette() ? SelectPalette(imageDC, GetAppPalette(), FALSE) : nullptr;

    BeginTransitionSteps(kRainPasses);
    for (int pass = 0; pass < kRainPasses; pass++) {
        for (int r = 0; r <= kRainRows + 1; r++) {
            int m = kRainColumnOrder[(4 * pass + r) % 32];
            for (int d = 0; d < 4; d++)
                MarkRainColumn(&rows[rowBytes * size_t(Modulo(341 - r - d, kRainRows))], m);
        }
        for (int y = 0; y < height; y++) {
            uint8_t *row = &rows[rowBytes * size_t(y)];
            if (y >= kRainRows) std::memcpy(row, &rows[rowBytes * size_t(y - kRainRows)], rowBytes);
            for (size_t i = kRainTileBytes; i < rowBytes; i++) row[i] = row[i - kRainTileBytes];
        }
        SetBitmapBits(mask, DWORD(rows.size()), rows.data());
        RevealThroughMask(s.dc, imageDC, mask, area, area.left, area.top); // the mask from the window origin
        WaitTransitionStep(s.fade);
    }

    if (oldPalette) SelectPalette(imageDC, oldPalette, FALSE);
    SelectObject(imageDC, oldImage);
    DeleteObject(mask);
    DeleteDC(imageDC);
    return 0;
}
