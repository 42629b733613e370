// The lasso and its masks. Pixels are compared as the device bitmap holds them (its own bytes for each
// pixel), and the lasso's inside is the polygon drawn with the alternate rule into a 1-bit picture; the
// columns looked at never pass the picture or the screen bitmap.
#include "display/lasso_mask.h"

#include "core/memref.h"
#include "display/device_bitmaps.h"
#include "display/screen_bitmap.h"
#include "platform/messages.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Keeps one growable list of lasso points and turns a picture plus that list into a 1-bit mask.
// The list, its count and its limits are shared state, so one lasso is open at a time: starting
// drops the earlier list, points are added, the mask maker clamps and reads them, and ending frees
// them. A mask comes from drawing the polygon into a 1-bit picture, comparing the covered pixels
// with the one at the first point and cutting the result to the box of what was found. The
// whole-picture mask takes the same path and so replaces a lasso under way.
MemRef g_points = 0;
uint32_t g_count = 0, g_capacity = 0;
// The largest co-ordinates ClampLassoPoints lets through, themselves included.
int32_t g_maxX = 0, g_maxY = 0;

// Rows are padded to whole 16-bit words, the layout GetBitmapBits and CreateBitmap use: 17 pixels
// of 1 bit give (17 + 15) / 16 = 2 words, so 4 bytes.
uint32_t WordRowBytes(int width, int bits) { return uint32_t((width * bits + 15) / 16) * 2; }

struct Bits {
    int width = 0, height = 0, depth = 0;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> bytes;
};

// Fails for a null handle, an empty bitmap or a short read; by then out may already be partly
// filled, so it must not be used after false.
bool ReadBits(HBITMAP bitmap, Bits *out) {
    BITMAP info{};
    if (!bitmap || GetObject(bitmap, sizeof info, &info) != int(sizeof info) || info.bmWidth <= 0 ||
        info.bmHeight <= 0)
        return false;
    out->width = info.bmWidth;
    out->height = info.bmHeight;
    out->depth = info.bmBitsPixel;
    out->rowBytes = WordRowBytes(info.bmWidth, info.bmBitsPixel);
    out->bytes.assign(size_t(out->rowBytes) * size_t(out->height), 0);
    long size = long(out->bytes.size());
    return GetBitmapBits(bitmap, size, out->bytes.data()) == size;
}

// The pixel's value as its bytes (1-bit pictures: its bit).
uint32_t PixelValue(const Bits &b, int x, int y) {
    const uint8_t *row = b.bytes.data() + size_t(y) * b.rowBytes;
    if (b.depth == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 gives per 2 and shift 0, the
    // low half of byte 1.
    if (b.depth < 8) {
        int per = 8 / b.depth, shift = (per - 1 - x % per) * b.depth;
        return (row[x / per] >> shift) & ((1u << b.depth) - 1);
    }
    int n = b.depth / 8;
    uint32_t v = 0;
    // The first byte ends up highest, whatever colour channel it holds; that is enough because the
    // values are just compared for equality.
    for (int i = 0; i < n; i++) v = v << 8 | row[size_t(x) * n + i];
    return v;
}

// Set and At check no bounds, so the caller keeps x and y inside. The top bit is the leftmost
// pixel and rows are word-padded, which lets MakeLassoMask hand the bits straight to CreateBitmap.
struct MaskRows {
    int width, height;
    uint32_t rowBytes;
    std::vector<uint8_t> bits;
    MaskRows(int w, int h)
        : width(w), height(h), rowBytes(WordRowBytes(w, 1)), bits(size_t(rowBytes) * h, 0) {}
    void Set(int x, int y) { bits[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8)); }
    bool At(int x, int y) const { return bits[size_t(y) * rowBytes + size_t(x) / 8] & (0x80 >> (x % 8)); }
};

// 1 bits where the lasso polygon covers the picture (alternate rule).
bool LassoInside(int width, int height, const LassoPoint *points, uint32_t count, MaskRows *inside) {
    HBITMAP shape = CreateBitmap(width, height, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!shape || !dc) {
        if (shape) DeleteObject(shape);
        if (dc) DeleteDC(dc);
        return false;
    }
    HGDIOBJ old = SelectObject(dc, shape);
    // CreateBitmap got no bits, so the contents are undefined until whitened; whatever is still
    // white after the polygon counts as outside.
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    std::vector<POINT> polygon(count);
    for (uint32_t i = 0; i < count; i++) polygon[i] = POINT{points[i].x, points[i].y};
    SetPolyFillMode(dc, ALTERNATE);
    // With a black pen the outline itself is inside too, not just the area it encloses.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, polygon.data(), int(count));
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, old);
    DeleteDC(dc);
    Bits drawn;
    bool ok = ReadBits(shape, &drawn);
    DeleteObject(shape);
    if (!ok) return false;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (PixelValue(drawn, x, y) == 0) inside->Set(x, y); // black is inside
    return true;
}
} // namespace

bool StartLassoPoints(int32_t maxX, int32_t maxY) {
    EndLassoPoints();
    g_maxX = maxX;
    g_maxY = maxY;
    g_points = NewMemRef(kLassoPointsStep * sizeof(LassoPoint));
    if (!g_points) return false;
    g_capacity = kLassoPointsStep;
    return true;
}

void AddLassoPoint(int32_t x, int32_t y) {
    if (!g_points) return;
    if (g_count == g_capacity) {
        // The list grows before the write: the 1001st point takes the capacity from 1000 to 2000.
        // The capacity is raised after the resize succeeds, so a failure leaves the list usable at
        // its old size.
        if (SetMemRefSize(g_points, (g_capacity + kLassoPointsStep) * sizeof(LassoPoint)) != 0) return;
        g_capacity += kLassoPointsStep;
    }
    MemRefLock lock(g_points);
    if (auto *p = lock.as<LassoPoint>()) p[g_count++] = LassoPoint{x, y};
}

void ClampLassoPoints() {
    if (!g_points) return;
    MemRefLock lock(g_points);
    auto *p = lock.as<LassoPoint>();
    for (uint32_t i = 0; p && i < g_count; i++) {
        // The inner max keeps the upper limit from falling below 0, since std::clamp is undefined
        // when its limits are reversed.
        p[i].x = std::clamp(p[i].x, 0, std::max(0, g_maxX));
        p[i].y = std::clamp(p[i].y, 0, std::max(0, g_maxY));
    }
}

MemRef LassoPoints(uint32_t *count) {
    *count = g_points ? g_count : 0;
    return g_points;
}

uint32_t LassoPointCapacity() { return g_capacity; }

void EndLassoPoints() {
    DisposeMemRef(g_points);
    g_points = 0;
    g_count = g_capacity = 0;
}

int MakeLassoMask(HWND, HBITMAP picture, HBITMAP *mask, RECT *bounds) {
    *mask = nullptr;
    // A negative result means the high bit is set, that is, the key is down at this moment. It is
    // read once, so the whole mask is made in one mode.
    bool filled = GetAsyncKeyState(VK_MENU) < 0;
    Bits pixels;
    // Fewer than three points enclose no area, so they give no mask; bounds is left as it came.
    if (!ReadBits(picture, &pixels) || !g_points || g_count < 3) return 0;
    ClampLassoPoints();
    std::vector<LassoPoint> points(g_count);
    {
        MemRefLock lock(g_points);
        std::memcpy(points.data(), lock.bytes(), g_count * sizeof(LassoPoint));
    }
    MaskRows inside(pixels.width, pixels.height);
    if (!LassoInside(pixels.width, pixels.height, points.data(), g_count, &inside)) return 0;
    // The caller's rectangle is cut to the picture, because the loops below index pixels and mask
    // rows without further checks.
    int left = std::max<int>(0, bounds->left), top = std::max<int>(0, bounds->top);
    int right = std::min<int>(pixels.width, bounds->right),
        bottom = std::min<int>(pixels.height, bounds->bottom);
    SIZE screen{0, 0};
    if (HBITMAP s = GetScreenBitmap()) {
        BITMAP info{};
        if (GetObject(s, sizeof info, &info)) screen.cx = info.bmWidth;
    }
    if (screen.cx > 0) right = std::min<int>(right, screen.cx);
    if (right <= left || bottom <= top) return 0;
    // The first point may lie on the far edge, one past the last pixel, so it is pulled back to
    // width - 1 and height - 1 before the pixel is read.
    int px = std::clamp<int>(points[0].x, 0, pixels.width - 1),
        py = std::clamp<int>(points[0].y, 0, pixels.height - 1);
    uint32_t background = PixelValue(pixels, px, py);
    auto found = [&](int x, int y) { return inside.At(x, y) && PixelValue(pixels, x, y) != background; };
    // In picture co-ordinates, then cut to the found pixels' box.
    MaskRows rows(pixels.width, pixels.height), columns(pixels.width, pixels.height);
    int minX = pixels.width, minY = pixels.height, maxX = -1, maxY = -1;
    // The scan starts one column left of the rectangle, but not before column 0.
    int firstColumn = std::max(0, left - 1);
    for (int y = top; y < bottom; y++) {
        int first = -1, last = -1;
        for (int x = firstColumn; x < right; x++) {
            if (!found(x, y)) continue;
            if (!filled) rows.Set(x, y);
            if (first < 0) first = x;
            last = x;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
            maxY = std::max(maxY, y);
        }
        // Fills the row from its first to its last found pixel; this also covers notches open at
        // the top or bottom, which the column pass takes out again.
        if (filled && first >= 0)
            for (int x = first; x <= last; x++) rows.Set(x, y);
    }
    if (maxX < 0) return 0;
    if (filled) {
        for (int x = firstColumn; x < right; x++) {
            int first = -1, last = -1;
            for (int y = top; y < bottom; y++)
                if (found(x, y)) {
                    if (first < 0) first = y;
                    last = y;
                }
            if (first >= 0)
                for (int y = first; y <= last; y++) columns.Set(x, y);
        }
        // A pixel stays when it lies between found pixels both in its row and in its column. The
        // middle of a ring passes both; the gap of a U passes the row test but has nothing above
        // it, so it stays open.
        for (size_t i = 0; i < rows.bits.size(); i++) rows.bits[i] &= columns.bits[i];
    }
    // The maxima are the last pixels found, hence the + 1: columns 3 to 9 give a width of 7 and a
    // right edge of 10.
    int w = maxX - minX + 1, h = maxY - minY + 1;
    MaskRows cut(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (rows.At(minX + x, minY + y)) cut.Set(x, y);
    *mask = CreateBitmap(w, h, 1, 1, cut.bits.data());
    if (!*mask) return 0;
    *bounds = RECT{minX, minY, maxX + 1, maxY + 1};
    return 1;
}

HBITMAP MakePictureMask(HBITMAP picture) {
    BITMAP info{};
    if (!picture || !GetObject(picture, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    int w = info.bmWidth, h = info.bmHeight;
    // The limits lie beyond the corner points w and h, so clamping leaves the corners alone and
    // the polygon covers the last row and column.
    if (!StartLassoPoints(w + 1, h + 1)) return nullptr;
    // Being the first point, the top-left pixel sets the background colour for the whole picture.
    AddLassoPoint(0, 0);
    AddLassoPoint(w, 0);
    AddLassoPoint(w, h);
    AddLassoPoint(0, h);
    HBITMAP mask = nullptr;
    RECT bounds{0, 0, w, h};
    int made = MakeLassoMask(nullptr, picture, &mask, &bounds);
    EndLassoPoints();
    if (!made) return nullptr;
    if (bounds.left == 0 && bounds.top == 0 && bounds.right == w && bounds.bottom == h) return mask;
    // Smaller than the picture: put it in a black mask of the picture's size at its place.
    HBITMAP whole = CreateBitmap(w, h, 1, 1, nullptr);
    HDC to = CreateCompatibleDC(nullptr), from = CreateCompatibleDC(nullptr);
    if (whole && to && from) {
        HGDIOBJ oldTo = SelectObject(to, whole), oldFrom = SelectObject(from, mask);
        // A new bitmap without bits has undefined contents; black is 0, not in the mask, so
        // everything outside the copied box is left out.
        PatBlt(to, 0, 0, w, h, BLACKNESS);
        BitBlt(to, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, from, 0,
               0, SRCCOPY);
        SelectObject(to, oldTo);
        SelectObject(from, oldFrom);
    }
    if (to) DeleteDC(to);
    if (from) DeleteDC(from);
    DeleteObject(mask);
    return whole;
}
