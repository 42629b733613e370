// The effects that change more than strips: the palette fades through a colour (5, 6, 27), the snapshot the
// card display takes before a fade, the zooms (21, 22) and the crossfade (28). The fades and the palette
// crossfade animate the application palette, so they work on 8-bit displays only; deeper displays get the
// cut at once, and a crossfade that dissolves the player's own frame through black. Every path frees what
// it made, and every failure falls back to the cut, so the new image always arrives. Only the transition
// rectangle of the new image is ever shown: a redisplayed item's bitmap holds nothing else worth showing.
#include "display/display_hooks.h"
#include "display/transitions_internal.h"

#include "core/drawing_helpers.h"
#include "core/memref.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/palette.h"
#include "platform/display.h"
#include "platform/time.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFadeEntriesBytes = 1032; // LOGPALETTE of 256 entries
constexpr int kFadeOutSteps = 32, kFadeInSteps = 31;
constexpr uint32_t kCrossfadePauseTicks = 60;
const char kSlideShowWindowClass[] = "SlideShowWindowClass";

bool IsPaletteDisplay() { return GetDisplayBitsPerPixel() == 8; }

// The fade entries: a LOGPALETTE of 256 entries flagged PC_RESERVED.
PALETTEENTRY *FadeEntriesOf(uint8_t *block) { return reinterpret_cast<PALETTEENTRY *>(block + 4); }

MemRef NewFadeEntries() {
    MemRef entries = NewMemRef(kFadeEntriesBytes);
    if (!entries) return 0;
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(entries));
    p[0] = uint8_t(kLogPaletteVersion), p[1] = uint8_t(kLogPaletteVersion >> 8);
    p[2] = 0, p[3] = 1; // 256 entries
    UnlockMemRef(entries);
    return entries;
}

// Each channel of entry e becomes (a x ka + b x kb) / 32, where b is a plain colour when given.
void MixEntries(PALETTEENTRY *out, const PaletteColor *a, int ka, const PaletteColor *b, COLORREF color,
                int kb) {
    for (int e = 0; e < kPaletteSize; e++) {
        int br = b ? b[e].peRed : GetRValue(color), bg = b ? b[e].peGreen : GetGValue(color),
            bb = b ? b[e].peBlue : GetBValue(color);
        out[e].peRed = uint8_t((a[e].peRed * ka + br * kb) / 32);
        out[e].peGreen = uint8_t((a[e].peGreen * ka + bg * kb) / 32);
        out[e].peBlue = uint8_t((a[e].peBlue * ka + bb * kb) / 32);
        out[e].peFlags = PC_RESERVED;
    }
}

void AnimateEntries(PALETTEENTRY *entries) {
    if (HPALETTE palette = GetAppPalette()) AnimatePaletteSafe(palette, 0, kPaletteSize, entries);
}

// Draws an 8-bit picture through palette indices: its pixels off the static colours, pixel value p standing
// for logical entry p - 10.
void DrawDibThroughPalette(HDC dc, MemRef dib, int x, int y) {
    AvoidStaticIndices(dib);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    if (!p || GetMemRefSize(dib) < kDibHeaderBytes + 1024 || DibBitCount(p) != 8) {
        if (p) UnlockMemRef(dib);
        return;
    }
    uint8_t *table = p + kDibHeaderBytes;
    for (int i = 0; i < 246; i++) {
        uint16_t index = uint16_t((i + 246) % 256);
        table[2 * i] = uint8_t(index), table[2 * i + 1] = uint8_t(index >> 8);
    }
    int w = DibWidth(p), h = DibHeight(p);
    StretchDIBits(dc, x, y, w, h, 0, 0, w, h, DibBits(p), reinterpret_cast<BITMAPINFO *>(p), DIB_PAL_COLORS,
                  SRCCOPY);
    UnlockMemRef(dib);
}

void WaitTicksOrEscape(uint32_t ticks) {
    if (auto wait = GetDisplayHooks().waitTicksOrEscape) {
        wait(ticks);
        return;
    }
    PresentTransitionStep();
    uint32_t start = TickCount();
    while (TickCount() - start < ticks)
        if (GetAsyncKeyState(VK_ESCAPE) < 0) break;
}

WORD gSlideShowClass = 0;

HWND CreateSlideShowWindow(int x, int y, int width, int height) {
    if (!gSlideShowClass) {
        WNDCLASS wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.wndProc = DefWindowProc;
        wc.backgroundColor = 0x000000;
        wc.className = kSlideShowWindowClass;
        gSlideShowClass = RegisterClass(&wc);
        if (!gSlideShowClass) return nullptr;
    }
    return CreateWindowEx(0, kSlideShowWindowClass, "", WS_POPUP, x, y, width, height, nullptr, nullptr,
                          nullptr, nullptr);
}

// A copy of the screen area (left, top, width, height) compatible with dc; with avoidStatic its pixels are
// moved off the static colours.
HBITMAP CaptureScreenBitmap(HDC dc, int avoidStatic, int left, int top, int width, int height) {
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = screen ? CreateCompatibleDC(dc) : nullptr;
    HBITMAP copy = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (copy) {
        HGDIOBJ old = SelectObject(memory, copy);
        BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
        SelectObject(memory, old);
        if (avoidStatic) {
            if (MemRef dib = BitmapToDibWithDC(dc, copy, 8, GetAppPalette())) {
                AvoidStaticIndices(dib);
                if (uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib))) {
                    SetDIBits(dc, copy, 0, UINT(height), DibBits(p), reinterpret_cast<BITMAPINFO *>(p),
                              DIB_RGB_COLORS);
                    UnlockMemRef(dib);
                }
                DisposeMemRef(dib);
            }
        }
    }
    if (memory) DeleteDC(memory);
    if (screen) DeleteDC(screen);
    return copy;
}

// A new bitmap of the screen copy's size: the copy, with the part of image at source placed at target.
HBITMAP ComposeScreenWithCard(HDC dc, HBITMAP screen, HBITMAP image, const RECT &screenRect,
                              const RECT &source, POINT target) {
    int w = screenRect.right - screenRect.left, h = screenRect.bottom - screenRect.top;
    HDC to = CreateCompatibleDC(dc), from = to ? CreateCompatibleDC(dc) : nullptr;
    HBITMAP composite = from ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    if (composite) {
        HGDIOBJ oldTo = SelectObject(to, composite), oldFrom = SelectObject(from, screen);
        BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY);
        SelectObject(from, image);
        BitBlt(to, target.x, target.y, source.right - source.left, source.bottom - source.top, from,
               source.left, source.top, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from) DeleteDC(from);
    if (to) DeleteDC(to);
    return composite;
}

void BlitBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
    if (HDC memory = CreateCompatibleDC(dc)) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
}

void AnimatePaletteInWindow(HWND window, HPALETTE palette, UINT first, UINT count,
                            const PALETTEENTRY *entries) {
    if (!palette) return;
    PALETTEENTRY probe{};
    if (GetPaletteEntries(palette, 128, 1, &probe) == 1 && !(probe.peFlags & PC_RESERVED)) {
        PALETTEENTRY all[kPaletteSize];
        UINT got = GetPaletteEntries(palette, 0, kPaletteSize, all);
        for (UINT i = 0; i < got; i++) all[i].peFlags = PC_RESERVED;
        SetPaletteEntries(palette, 0, got, all);
        if (HDC dc = GetDC(window)) {
            HPALETTE previous = SelectPalette(dc, palette, FALSE);
            RealizePalette(dc);
            SelectPalette(dc, previous, FALSE);
            ReleaseDC(window, dc);
        }
    }
    AnimatePalette(palette, first, count, entries);
}

// The popup of a crossfade and what it shows: where it stands on the screen, the screen copy and the
// composite of that copy with the new image where the transition rectangle stands.
struct Crossfade {
    HWND popup = nullptr;
    HDC dc = nullptr;
    HPALETTE oldPalette = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    HBITMAP screen = nullptr, composite = nullptr;

    bool Open(HBITMAP image, bool palettePath, int left0, int top0, int width0, int height0) {
        left = left0, top = top0, width = width0, height = height0;
        popup = width > 0 && height > 0 ? CreateSlideShowWindow(left, top, width, height) : nullptr;
        dc = popup ? GetDC(popup) : nullptr;
        if (!dc) return false;
        if (HPALETTE palette = GetAppPalette()) oldPalette = SelectAndRealizePalette(dc, palette, FALSE);
        screen = CaptureScreenBitmap(dc, palettePath ? 1 : 0, left, top, width, height);
        if (!screen) return false;
        SetWindowPos(popup, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
        BlitBitmap(dc, screen, width, height); // the screen looks frozen
        PresentTransitionStep();
        // the transition rectangle of the card window, in the popup's coordinates
        RECT source = RevealableRect(image);
        POINT at{source.left, source.top};
        ClientToScreen(GetTransitionState().window, &at);
        at.x -= left, at.y -= top;
        composite = ComposeScreenWithCard(dc, screen, image, RECT{0, 0, width, height}, source, at);
        return composite != nullptr;
    }
    // Puts the new image into the card window beneath the popup, then takes the popup away.
    void Close(HBITMAP image) {
        RECT r = RevealableRect(image);
        if (GetTransitionState().dc) TransitionCopyRect(r, image);
        if (composite) DeleteObject(composite);
        if (screen) DeleteObject(screen);
        if (dc) {
            if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
            ReleaseDC(popup, dc);
        }
        if (popup) DestroyWindow(popup);
        *this = Crossfade{};
    }
};

int PaletteCrossfade(HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    HDC probe = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    int w = probe ? GetDeviceCaps(probe, HORZRES) : 0, h = probe ? GetDeviceCaps(probe, VERTRES) : 0;
    if (probe) DeleteDC(probe);
    Crossfade c;
    if (!c.Open(image, true, 0, 0, w, h)) {
        c.Close(image);
        return TransitionFastest(image);
    }
    MemRef dib = BitmapToDibWithDC(c.dc, c.composite, 8, GetAppPalette());
    MemRef entries = NewFadeEntries();
    if (!entries) {
        BlitBitmap(c.dc, c.composite, c.width, c.height);
    } else {
        PALETTEENTRY *e = FadeEntriesOf(static_cast<uint8_t *>(LockMemRef(entries)));
        uint32_t start = TickCount();
        for (int i = 0; i < kFadeOutSteps; i++) {
            MixEntries(e, FadeStart(), 31 - i, nullptr, 0, 0);
            AnimatePaletteInWindow(c.popup, GetAppPalette(), 0, kPaletteSize, e);
            WaitUntilQuarterTicks(start, int64_t(s.speed + 2) * (i + 1));
        }
        if (dib)
            DrawDibThroughPalette(c.dc, dib, 0, 0);
        else
            BlitBitmap(c.dc, c.composite, c.width, c.height);
        start = TickCount();
        for (int j = 1; j <= kFadeInSteps; j++) {
            MixEntries(e, FadeTarget(), j, nullptr, 0, 0);
            AnimatePaletteInWindow(c.popup, GetAppPalette(), 0, kPaletteSize, e);
            WaitUntilQuarterTicks(start, int64_t(s.speed + 2) * j);
        }
        MixEntries(e, FadeTarget(), 32, nullptr, 0, 0);
        AnimatePaletteInWindow(c.popup, GetAppPalette(), 0, kPaletteSize, e);
        BlitBitmap(c.dc, c.composite, c.width, c.height);
        UnlockMemRef(entries);
        DisposeMemRef(entries);
    }
    if (dib) DisposeMemRef(dib);
    c.Close(image);
    return 0;
}

// One dissolve pass over the whole popup: to black (no composite), or from black to the composite.
void CrossfadePass(Crossfade &c, HBITMAP mask, HDC compositeDC, DissolveState &d) {
    TransitionState &s = MutableTransitionState();
    BeginTransitionSteps(16);
    uint64_t n = d.count / 16 + 1;
    while (d.count != 0) {
        DissolveStep(&d, n);
        LoadDissolveMask(d, mask);
        MaskBlt(c.dc, 0, 0, c.width, c.height, compositeDC, 0, 0, mask, 0, 0,
                compositeDC ? kThroughMask : kBlackThroughMask);
        WaitTransitionStep(s.fade);
    }
}

int TrueColorCrossfade(HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    // The player's own frame dissolves, with the card's child windows as they stand.
    RECT frame{0, 0, 0, 0};
    HWND top = s.window ? GetTopLevelWindow(s.window) : nullptr;
    if (top) GetWindowRect(top, &frame);
    Crossfade c;
    if (!c.Open(image, false, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top)) {
        c.Close(image);
        return TransitionFastest(image);
    }
    HDC compositeDC = CreateCompatibleDC(c.dc);
    HBITMAP mask = compositeDC ? CreateBitmap(c.width, c.height, 1, 1, nullptr) : nullptr;
    DissolveState d{};
    if (!mask || !InitDissolve(RECT{0, 0, c.width, c.height}, &d)) {
        if (mask) DeleteObject(mask);
        if (compositeDC) DeleteDC(compositeDC);
        c.Close(image);
        return TransitionFastest(image);
    }
    CrossfadePass(c, mask, nullptr, d);
    WaitTicksOrEscape(kCrossfadePauseTicks);
    EndDissolve(&d);
    HGDIOBJ oldComposite = SelectObject(compositeDC, c.composite);
    if (InitDissolve(RECT{0, 0, c.width, c.height}, &d)) {
        CrossfadePass(c, mask, compositeDC, d);
        EndDissolve(&d);
    }
    BitBlt(c.dc, 0, 0, c.width, c.height, compositeDC, 0, 0, SRCCOPY);
    SelectObject(compositeDC, oldComposite);
    DeleteObject(mask);
    DeleteDC(compositeDC);
    c.Close(image);
    return 0;
}

} // namespace

void FadeThroughColor(COLORREF color, HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    if (!IsPaletteDisplay()) {
        s.speed = 8; // which the cut halves to no waiting
        TransitionFastest(image);
        return;
    }
    MemRef dib = BitmapToDibWithDC(s.dc, image, 8, GetAppPalette());
    MemRef entries = NewFadeEntries();
    if (!entries) {
        if (dib) DisposeMemRef(dib);
        TransitionFastest(image);
        return;
    }
    PALETTEENTRY *e = FadeEntriesOf(static_cast<uint8_t *>(LockMemRef(entries)));
    uint32_t start = TickCount();
    for (int i = 1; i <= kFadeOutSteps; i++) {
        MixEntries(e, FadeStart(), 32 - i, nullptr, color, i);
        AnimateEntries(e);
        CallMediaTaskAll();
        WaitUntilQuarterTicks(start, int64_t(s.speed + 2) * i);
    }
    // the screen shows the flat colour: the new image goes in beneath it
    RECT area = RevealableRect(image);
    if (dib)
        DrawDibThroughPalette(s.dc, dib, 0, 0);
    else
        TransitionCopyRect(area, image);
    start = TickCount();
    for (int j = 1; j <= kFadeInSteps; j++) {
        MixEntries(e, FadeTarget(), j, nullptr, color, 32 - j);
        AnimateEntries(e);
        CallMediaTaskAll();
        WaitUntilQuarterTicks(start, int64_t(s.speed + 2) * j);
    }
    // the new card's colours first: the window's pixels keep the colours they are drawn with
    MixEntries(e, FadeTarget(), 32, nullptr, 0, 0);
    AnimateEntries(e);
    TransitionCopyRect(area, image);
    UnlockMemRef(entries);
    DisposeMemRef(entries);
    if (dib) DisposeMemRef(dib);
}

int TransitionFadeToBlack(HBITMAP image) {
    FadeThroughColor(RGB(0, 0, 0), image);
    return 0;
}
int TransitionFadeToWhite(HBITMAP image) {
    FadeThroughColor(RGB(255, 255, 255), image);
    return 0;
}
int TransitionFadeToButtonColor(HBITMAP image) {
    FadeThroughColor(GetTransitionColor(), image);
    return 0;
}

void PrepareFadeSnapshot(int effect) {
    if (!IsPaletteDisplay() ||
        (effect != kEffectFadeToBlack && effect != kEffectFadeToWhite && effect != kEffectFadeToButtonColor))
        return;
    HWND window = CurrentCardWindow();
    HDC dc = window ? GetDC(window) : nullptr;
    if (!dc) return;
    HDC snapshot = SnapshotScreenDC(dc);
    if (snapshot) {
        // lift the copy out of its context to read it as a picture
        HBITMAP placeholder = CreateBitmap(1, 1, 1, 1, nullptr);
        HGDIOBJ copy = placeholder ? SelectObject(snapshot, placeholder) : nullptr;
        MemRef dib = copy ? BitmapToDibWithDC(dc, HBITMAP(copy), 8, GetAppPalette()) : 0;
        if (copy) SelectObject(snapshot, copy);
        if (placeholder) DeleteObject(placeholder);
        ReleaseSnapshotDC(snapshot);
        if (dib) {
            AvoidStaticIndices(dib);
            if (uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib))) {
                int w = DibWidth(p), h = DibHeight(p);
                StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, DibBits(p), reinterpret_cast<BITMAPINFO *>(p),
                              DIB_RGB_COLORS, SRCCOPY);
                UnlockMemRef(dib);
            }
            DisposeMemRef(dib);
        }
    }
    ReleaseDC(window, dc);
}

// The outline at fraction t of the way from one rectangle to the other, each coordinate a 16-bit value.
RECT ZoomOutline(const RECT &from, const RECT &to, double t) {
    auto along = [t](int a, int b) { return int(int16_t(a + int(double(b - a) * t))); };
    return RECT{along(from.left, to.left), along(from.top, to.top), along(from.right, to.right),
                along(from.bottom, to.bottom)};
}

void ZoomRectangles(int direction, const RECT &from, const RECT &to) {
    TransitionState &s = MutableTransitionState();
    uint32_t delay = uint32_t(std::max<int>(s.speed, 0)) + 1;
    double f = 0.7;
    for (int i = 0; i < 14; i++) f *= 0.7;
    double divisor = direction ? 0.7 : 10.0 / 7.0;
    double t1 = direction ? f : 1 - f, t2 = t1;
    int oldMix = SetROP2(s.dc, R2_XORPEN);
    HGDIOBJ oldPen = SelectObject(s.dc, GetStockObject(WHITE_PEN));
    HGDIOBJ oldBrush = SelectObject(s.dc, GetStockObject(HOLLOW_BRUSH));
    auto outline = [&](double t) {
        RECT r = ZoomOutline(from, to, t);
        Rectangle(s.dc, r.left, r.top, r.right, r.bottom);
    };
    for (int i = 0; i < 18; i++) {
        if (i < 14) outline(t1 /= divisor);
        if (i >= 4) outline(t2 /= divisor); // erases the outline of four frames before
        PresentTransitionStep();
        uint32_t start = TickCount();
        while (TickCount() - start < delay) {}
    }
    SelectObject(s.dc, oldBrush);
    SelectObject(s.dc, oldPen);
    SetROP2(s.dc, oldMix);
}

namespace {

int Zoom(int direction, HBITMAP image) {
    TransitionState &s = MutableTransitionState();
    POINT o = GetTransitionOrigin();
    ZoomRectangles(direction, RECT{o.x - 2, o.y - 2, o.x + 2, o.y + 2}, TransitionRect());
    s.speed = 8;
    return TransitionFastest(image);
}

} // namespace

int TransitionZoomIn(HBITMAP image) { return Zoom(0, image); }
int TransitionZoomOut(HBITMAP image) { return Zoom(1, image); }

int TransitionCrossfade(HBITMAP image) {
    return GetDisplayBitsPerPixel() <= 8 ? PaletteCrossfade(image) : TrueColorCrossfade(image);
}
