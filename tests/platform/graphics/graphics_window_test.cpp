// Window contexts: drawing lands in the window's framebuffer (0x00RRGGBB), BeginPaint hands out a context
// for the window, and the drawing of an 8-bit display keeps system palette indices in device bitmaps.
#include "platform/display.h"
#include "platform/graphics/graphics_internal.h"
#include "platform/window/window.h"
#include "tests/platform/graphics/graphics_fixture.h"
#include "tests/support/toolkit_screen.h"

#include <cstdlib>
#include <vector>

namespace {

COLORREF g_paintColour = RGB(0, 0, 255);

LRESULT PaintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH brush = CreateSolidBrush(g_paintColour);
        RECT r{0, 0, 4, 4};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

HWND MakeWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.wndProc = PaintingProc;
        wc.backgroundColor = 0xFFFFFF;
        wc.className = "QlGraphicsTest";
        registered = RegisterClass(&wc) != 0;
    }
    return CreateWindowEx(0, "QlGraphicsTest", "Drawing", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                          nullptr, nullptr, nullptr);
}

uint32_t FramebufferPixel(HWND window, int x, int y) {
    WindowFramebuffer fb{};
    if (!GetWindowFramebuffer(window, &fb) || x >= fb.width || y >= fb.height) return 0xDEADBEEF;
    return fb.pixels[y * fb.stride + x];
}

TEST(GraphicsWindow, ContextsDrawIntoTheFramebuffer) {
    GraphicsInit();
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    EXPECT_EQ(FramebufferPixel(window, 1, 1), 0x0000FFu) << "WM_PAINT through BeginPaint's context";
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), window);
    SetPixel(dc, 10, 5, RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(FramebufferPixel(window, 10, 5), 0x123456u);
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetPixel(dc, 400, 5), CLR_INVALID) << "outside the client area";
    // a copy from a window into a bitmap
    Canvas canvas(2, 1, 24);
    EXPECT_TRUE(BitBlt(canvas.dc, 0, 0, 2, 1, dc, 10, 5, SRCCOPY));
    ExpectPixel(canvas, 0, 0, RGB(0x12, 0x34, 0x56), "copied from the window");
    // the screen shows the window's client area where it stands
    HDC screen = GetDC(nullptr);
    POINT at{10, 5};
    ClientToScreen(window, &at);
    EXPECT_TRUE(BitBlt(canvas.dc, 1, 0, 1, 1, screen, at.x, at.y, SRCCOPY));
    ExpectPixel(canvas, 1, 0, RGB(0x12, 0x34, 0x56), "copied from the screen");
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, dc), 0) << "released once only";
    DestroyWindow(window);
    EXPECT_EQ(GetDC(window), nullptr) << "no context for a window that is gone";
}

// Drawing is presented where it changed the framebuffer: a copy only over its rectangle, a call that reads
// not at all, a writer that does not say what it wrote over its whole clip, a framebuffer taken to be
// written whole; an expose of part of the window paints that part
// from the framebuffer as it is. What the toolkit shows always equals the framebuffer.
TEST(GraphicsWindow, WhatIsDrawnIsWhatIsPresented) {
    GraphicsInit();
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntilExposed(window));
    UpdateWindow(window);
    HDC dc = GetDC(window);
    HBRUSH grey = CreateSolidBrush(RGB(90, 90, 90));
    RECT all{0, 0, 40, 30};
    FillRect(dc, &all, grey);
    ReleaseDC(window, dc);
    EXPECT_EQ(ScreenDiffersFromWindow(window), "");

    PaintWatch watch(window);
    Canvas tile(6, 4, 32);
    RECT tileRect{0, 0, 6, 4};
    HBRUSH red = CreateSolidBrush(RGB(250, 0, 0));
    FillRect(tile.dc, &tileRect, red);
    dc = GetDC(window);
    BitBlt(dc, 10, 5, 6, 4, tile.dc, 0, 0, SRCCOPY);
    BitBlt(dc, 38, 28, 6, 4, tile.dc, 0, 0, SRCCOPY); // cut at the corner
    ReleaseDC(window, dc);
    EXPECT_EQ(watch.regions.size(), 1u);
    EXPECT_EQ(watch.All(), QRegion(10, 5, 30, 25)) << "one present of the box of both copies";
    EXPECT_EQ(ScreenDiffersFromWindow(window), "");

    watch.regions.clear();
    dc = GetDC(window);
    GetPixel(dc, 3, 3);
    GetNearestColor(dc, RGB(1, 2, 3));
    PtVisible(dc, 4, 4);
    BitBlt(tile.dc, 0, 0, 6, 4, dc, 10, 5, SRCCOPY);
    ReleaseDC(window, dc);
    GdiFlush();
    EXPECT_TRUE(watch.regions.empty()) << "reading presents nothing";

    // A writer that does not tell what it wrote has the whole clip presented.
    dc = GetDC(window);
    IntersectClipRect(dc, 20, 10, 35, 25);
    {
        gfx::Target t;
        ASSERT_TRUE(gfx::TargetOf(gfx::FindDc(dc), &t));
        gfx::WritePixel(t.surface, 33, 22, 0x123456);
    }
    ReleaseDC(window, dc);
    EXPECT_EQ(watch.All(), QRegion(20, 10, 15, 15));
    EXPECT_EQ(ScreenDiffersFromWindow(window), "");

    watch.regions.clear();
    WindowFramebuffer fb{};
    ASSERT_TRUE(GetWindowFramebuffer(window, &fb));
    fb.pixels[2 * fb.stride + 30] = 0x00FF00;
    FlushWindow(window);
    EXPECT_EQ(watch.All(), QRegion(0, 0, 40, 30)) << "a framebuffer written directly is presented whole";
    EXPECT_EQ(ScreenDiffersFromWindow(window), "");

    // Not yet presented, then exposed in part: that part shows the framebuffer as it is now.
    fb.pixels[1 * fb.stride + 1] = 0x0000FF;
    fb.pixels[20 * fb.stride + 35] = 0x0000FF;
    watch.regions.clear();
    win::GetClientWidget(window)->update(QRect(0, 0, 5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.All(), QRegion(0, 0, 5, 5));
    std::string differs = ScreenDiffersFromWindow(window);
    EXPECT_EQ(differs.substr(0, differs.find(':')), "1 pixels differ") << differs;
    ASSERT_TRUE(GetWindowFramebuffer(window, &fb)); // as a writer takes it
    FlushWindow(window);
    EXPECT_EQ(ScreenDiffersFromWindow(window), "");
    DeleteObject(grey);
    DeleteObject(red);
    DestroyWindow(window);
}

// A parent's present leaves out what its visible children cover, and the children are not copied again: a
// frame erased under the card does not present the card.
TEST(GraphicsWindow, AParentsPresentLeavesOutItsChildren) {
    GraphicsInit();
    HWND parent = MakeWindow();
    HWND child = CreateWindowEx(0, "QlGraphicsTest", "Child", WS_CHILD | WS_VISIBLE, 10, 8, 12, 10, parent,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitUntilExposed(parent));
    UpdateWindow(parent);
    UpdateWindow(child);
    PaintWatch parentWatch(parent), childWatch(child);
    HDC dc = GetDC(parent);
    HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
    RECT all{0, 0, 40, 30};
    FillRect(dc, &all, green);
    ReleaseDC(parent, dc);
    EXPECT_EQ(parentWatch.All(), QRegion(0, 0, 40, 30) - QRegion(10, 8, 12, 10));
    EXPECT_TRUE(childWatch.regions.empty());
    EXPECT_EQ(ScreenDiffersFromWindow(child), "") << "the child shows over its parent";

    DeleteObject(green);
    DestroyWindow(parent);
}

// The pixels of a window that differ from what an 8-bit picture at (left, top) makes of its indices through
// its colour table, over width x height from the picture's (0, 0).
int DifferFromPicture(HWND window, const Canvas &picture, const std::vector<RGBQUAD> &table, int left = 0,
                      int top = 0) {
    WindowFramebuffer fb{};
    win::PeekWindowFramebuffer(window, &fb);
    int differing = 0;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            RGBQUAD q = table[static_cast<const uint8_t *>(picture.bits)[y * picture.width + x]];
            uint32_t expected = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
            differing += fb.pixels[(top + y) * fb.stride + left + x] != expected;
        }
    return differing;
}

// An 8-bit copy into a window leaves alone, and does not present, the pixels the window already holds from
// the same indices through the same colours; whatever else wrote over them since (drawing, a framebuffer
// taken to be written, other colours, a copy somewhere else) is copied again, so the window always shows
// the picture.
TEST(GraphicsWindow, AnEightBitCopyLeavesAloneWhatTheWindowHolds) {
    GraphicsInit();
    HWND window = MakeWindow();
    ASSERT_TRUE(WaitUntilExposed(window));
    UpdateWindow(window);
    std::vector<RGBQUAD> table(256);
    for (int i = 0; i < 256; i++) table[size_t(i)] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
    Canvas picture(40, 30, 8, table);
    auto *indices = static_cast<uint8_t *>(picture.bits);
    for (int i = 0; i < 40 * 30; i++) indices[i] = uint8_t(i * 7 % 251);
    PaintWatch watch(window);
    auto copy = [&](int x = 0, int y = 0, int w = 40, int h = 30, int sx = 0, int sy = 0) {
        watch.regions.clear();
        HDC dc = GetDC(window);
        BitBlt(dc, x, y, w, h, picture.dc, sx, sy, SRCCOPY);
        ReleaseDC(window, dc);
    };
    copy();
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0);
    EXPECT_EQ(watch.All(), QRegion(0, 0, 40, 30));
    copy();
    EXPECT_TRUE(watch.regions.empty()) << "the window holds it already";
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0);

    indices[12 * 40 + 3] ^= 1;
    copy();
    EXPECT_EQ(watch.All(), QRegion(0, 12, 40, 1)) << "only the row that changed";
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0);

    HDC dc = GetDC(window);
    RECT over{8, 5, 30, 10};
    FillRect(dc, &over, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetPixel(dc, 39, 29, RGB(1, 2, 3));
    ReleaseDC(window, dc);
    copy();
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0) << "drawn over";
    EXPECT_EQ(watch.All().boundingRect(), QRect(0, 5, 40, 25));

    WindowFramebuffer fb{};
    GetWindowFramebuffer(window, &fb);
    fb.pixels[3 * fb.stride + 3] = 0;
    copy();
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0) << "written directly";

    copy(0, 0, 20, 10, 20, 20); // another part of the picture over the corner, then the picture again
    copy();
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0) << "copied over";

    RGBQUAD other{9, 9, 9, 0};
    SetDIBColorTable(picture.dc, 7, 1, &other);
    table[7] = other;
    copy();
    EXPECT_EQ(DifferFromPicture(window, picture, table), 0) << "other colours";
    EXPECT_EQ(watch.All(), QRegion(0, 0, 40, 30));
    EXPECT_EQ(ScreenDiffersFromWindow(window), "");
    DestroyWindow(window);
}

// A memory context on the screen holding a device bitmap of w x h, with a palette made from log selected
// and realised; ClosePaletteBitmap puts everything back and releases the screen.
struct PaletteBitmap {
    HDC memory;
    HBITMAP bitmap;
    HPALETTE palette, oldPalette;
    HGDIOBJ oldBitmap;
    UINT realised;
};

PaletteBitmap OpenPaletteBitmap(HDC screen, const LOGPALETTE *log, int w, int h) {
    PaletteBitmap p{};
    p.palette = CreatePalette(log);
    p.memory = CreateCompatibleDC(screen);
    p.bitmap = CreateCompatibleBitmap(screen, w, h);
    p.oldBitmap = SelectObject(p.memory, p.bitmap);
    p.oldPalette = SelectPalette(p.memory, p.palette, FALSE);
    p.realised = RealizePalette(p.memory);
    return p;
}

void ClosePaletteBitmap(HDC screen, PaletteBitmap &p) {
    SelectPalette(p.memory, p.oldPalette, FALSE);
    SelectObject(p.memory, p.oldBitmap);
    DeleteObject(p.bitmap);
    DeleteObject(p.palette);
    DeleteDC(p.memory);
    ReleaseDC(nullptr, screen);
    unsetenv("QL_DISPLAY_DEPTH");
}

TEST(GraphicsWindow, EightBitDisplayKeepsSystemIndices) {
    setenv("QL_DISPLAY_DEPTH", "8", 1);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(screen, NUMRESERVED), 20);
    PALETTEENTRY statics[256];
    ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, statics), 256u);
    EXPECT_EQ(statics[255].peRed, 255) << "white at the top";
    EXPECT_EQ(statics[0].peRed, 0) << "black at the bottom";
    // a palette of reserved entries takes system slots from 10 in order
    std::vector<uint8_t> block(4 + 4 * 3);
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300, log->palNumEntries = 3;
    log->palPalEntry[0] = {200, 10, 10, PC_RESERVED};
    log->palPalEntry[1] = {10, 200, 10, PC_RESERVED};
    log->palPalEntry[2] = {255, 255, 255, 0}; // a plain entry that is a static colour
    PaletteBitmap p = OpenPaletteBitmap(screen, log, 2, 1);
    HDC memory = p.memory;
    HBITMAP bitmap = p.bitmap;
    EXPECT_EQ(p.realised, 2u);
    SetPixel(memory, 0, 0, PALETTEINDEX(1));
    SetPixel(memory, 1, 0, PALETTEINDEX(2));
    BYTE bits[4] = {};
    EXPECT_EQ(GetBitmapBits(bitmap, 4, bits), 2);
    EXPECT_EQ(bits[0], 11) << "entry 1 realised at system index 11";
    EXPECT_EQ(bits[1], 255) << "white maps to the static white";
    // picture colours go through the realised palette: the second entry's colour lands on index 11
    BITMAPINFO green{};
    green.bmiHeader = BITMAPINFOHEADER{40, 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t greenRow[4] = {10, 200, 10, 0};
    EXPECT_EQ(SetDIBits(memory, bitmap, 0, 1, greenRow, &green, DIB_RGB_COLORS), 1);
    uint8_t eightRow[4] = {};
    std::vector<uint8_t> eightInfo(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    auto *eight = reinterpret_cast<BITMAPINFO *>(eightInfo.data());
    eight->bmiHeader = BITMAPINFOHEADER{40, 1, 1, 1, 8, BI_RGB, 0, 0, 0, 1, 0};
    eight->bmiColors[0] = RGBQUAD{10, 200, 10, 0};
    EXPECT_EQ(SetDIBits(memory, bitmap, 0, 1, eightRow, eight, DIB_RGB_COLORS), 1);
    EXPECT_EQ(GetBitmapBits(bitmap, 4, bits), 2);
    EXPECT_EQ(bits[0], 11) << "an 8-bit picture's colour";
    // animating a realised entry changes what the device bitmap shows
    PALETTEENTRY blue = {0, 0, 250, PC_RESERVED};
    AnimatePalette(p.palette, 1, 1, &blue);
    EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0, 0, 250));
    // DSTINVERT acts on the index: white (255) becomes black (0)
    PatBlt(memory, 1, 0, 1, 1, DSTINVERT);
    EXPECT_EQ(GetPixel(memory, 1, 0), RGB(0, 0, 0));
    ClosePaletteBitmap(screen, p);
}

// An 8-bit picture written into a device bitmap gives each of its colours the system index a pixel of that
// colour through the selected palette gets: colours that are entries (the first of two equal entries wins),
// and colours that are not, which go to the nearest entry.
TEST(GraphicsWindow, EightBitPicturesTakeTheIndicesTheirColoursTakeOneByOne) {
    setenv("QL_DISPLAY_DEPTH", "8", 1);
    HDC screen = GetDC(nullptr);
    std::vector<uint8_t> block(4 + 4 * 200);
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = 0x300, log->palNumEntries = 200;
    for (int i = 0; i < 200; i++)
        log->palPalEntry[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i % 3 ? i : 0), PC_NOCOLLAPSE};
    log->palPalEntry[150] = log->palPalEntry[40]; // the same colour twice
    PaletteBitmap p = OpenPaletteBitmap(screen, log, 256, 2);
    HDC memory = p.memory;
    HBITMAP bitmap = p.bitmap;
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    auto *eight = reinterpret_cast<BITMAPINFO *>(info.data());
    eight->bmiHeader = BITMAPINFOHEADER{40, 256, -1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; i++) {
        const PALETTEENTRY &e = log->palPalEntry[(i * 3) % 200];
        eight->bmiColors[i] = i % 4 == 3 ? RGBQUAD{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i), 0}
                                         // no entry
                                         : RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    std::vector<uint8_t> row(256);
    for (int i = 0; i < 256; i++) row[size_t(i)] = uint8_t(i);
    EXPECT_EQ(SetDIBitsToDevice(memory, 0, 0, 256, 1, 0, 0, 0, 1, row.data(), eight, DIB_RGB_COLORS), 1);
    for (int i = 0; i < 256; i++) {
        const RGBQUAD &q = eight->bmiColors[i];
        SetPixel(memory, i, 1, PALETTERGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    std::vector<uint8_t> bits(512);
    ASSERT_EQ(GetBitmapBits(bitmap, 512, bits.data()), 512);
    for (int i = 0; i < 256; i++) EXPECT_EQ(bits[size_t(i)], bits[256 + size_t(i)]) << "colour " << i;
    ClosePaletteBitmap(screen, p);
}

} // namespace
