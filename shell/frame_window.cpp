// The frame window: class QLFrame, sized for the card and centred on the screen, holding the MDI client
// (child id 10000) and the card window. In presentation mode it covers the screen and its client area shows
// the backdrop around the centred card: a colour of the palette, or the wallpaper tiled from the top-left
// corner (decoded once for each change of file, never at each paint). Closing it stops sounds and movies,
// asks about saving (Cancel keeps everything as it was), shows the end screen for 3 seconds and destroys the
// windows; its WM_DESTROY ends the message loop.
#include "shell/frame_window.h"

#include "core/alert_mascot.h"
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/prefs.h"
#include "display/palette.h"
#include "media/action_sounds.h"
#include "media/media_manager.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/files/files.h"
#include "platform/imaging/imaging.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "shell/app_state.h"
#include "shell/menu_commands.h"
#include "shell/startup.h"
#include "shell/steps.h"
#include "stack/record_fields.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kMdiClientId = 10000;
constexpr uintptr_t kEndScreenTimer = 2;
constexpr INT_PTR kEndScreenMissing = 16;
constexpr int kWallpaperPathSize = 256;

HHOOK g_messageHook = nullptr;
FrameMetricSource g_metricSource = nullptr;
WNDPROC g_mdiClientProc = nullptr;

// The wallpaper as last decoded, with what identifies its file.
struct WallpaperPicture {
    std::string path;
    time_t modified = 0;
    off_t size = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
};
WallpaperPicture g_wallpaper;
int g_wallpaperDecodes = 0;

// The end screen's picture while it shows.
struct EndScreenPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
EndScreenPicture g_endScreen;

int M(int index) { return FrameMetric(index); }

void CenterOnScreen(HWND window, int width, int height) {
    MoveWindow(window, (M(SM_CXSCREEN) - width) / 2, (M(SM_CYSCREEN) - height) / 2, width, height, TRUE);
}

// A field of the open StackHeader; fallback without a stack.
int StackField(uint32_t offset, int fallback) {
    MemRef stack = GetOpenStack();
    if (!stack || GetMemRefSize(stack) < kStackHeaderSize) return fallback;
    int value = ReadHost16(static_cast<const uint8_t *>(LockMemRef(stack)) + offset);
    UnlockMemRef(stack);
    return value;
}

void SetStackField(uint32_t offset, uint16_t value) {
    MemRef stack = GetOpenStack();
    if (!stack || GetMemRefSize(stack) < kStackHeaderSize) return;
    WriteHost16(static_cast<uint8_t *>(LockMemRef(stack)) + offset, value);
    UnlockMemRef(stack);
}

// The frame, its MDI client and what they show are painted again at once.
void RepaintFrame() {
    HWND frame = GetFrameWindow();
    if (!IsWindow(frame)) return;
    InvalidateRect(frame, nullptr, TRUE);
    if (HWND mdi = GetMdiClient(); IsWindow(mdi)) InvalidateRect(mdi, nullptr, TRUE);
    UpdateWindow(frame);
    if (HWND mdi = GetMdiClient(); IsWindow(mdi)) UpdateWindow(mdi);
}

// The card window in the middle of the frame's client area, its size kept.
void CenterCardInFrame() {
    HWND mdi = GetMdiClient(), card = GetCardWindow();
    if (!IsWindow(mdi) || !IsWindow(card)) return;
    RECT client, cardRect;
    GetClientRect(mdi, &client);
    GetWindowRect(card, &cardRect);
    int x = (client.right - (cardRect.right - cardRect.left)) / 2;
    int y = (client.bottom - (cardRect.bottom - cardRect.top)) / 2;
    SetWindowPos(card, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The frame over the whole screen: its borders off the screen; the caption above the top edge unless the
// flags keep it (and the menu bar) in view.
void PlaceFrameOverScreen(bool keepCaption) {
    HWND frame = GetFrameWindow();
    if (!IsWindow(frame)) return;
    int fx = M(SM_CXDLGFRAME), fy = M(SM_CYDLGFRAME), caption = M(SM_CYCAPTION), menu = M(SM_CYMENU);
    int width = M(SM_CXSCREEN) + 2 * fx;
    if (keepCaption)
        SetWindowPos(frame, HWND_TOP, -fx, -fy, width, M(SM_CYSCREEN) + 2 * fy, SWP_SHOWWINDOW);
    else
        SetWindowPos(frame, HWND_TOP, -fx, -(fy + caption), width, M(SM_CYSCREEN) + 2 * fy + caption + menu,
                     SWP_SHOWWINDOW);
    SetWindowFullScreen(frame, TRUE); // the window manager takes its own caption away
    BringWindowToTop(frame);
    CenterCardInFrame();
    RepaintFrame(); // the backdrop shows at once
}

uint32_t ToFramebufferColor(COLORREF color) {
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// ---- the wallpaper

using InfoCall = int (*)(const char *, ImageFileInfo *);
using LoadCall = int (*)(const char *, imgdes *);

bool PictureCalls(const std::string &path, InfoCall &info, LoadCall &load) {
    size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    const struct {
        const char *ext;
        InfoCall info;
        LoadCall load;
    } kinds[] = {{"bmp", bmpinfo, loadbmp},   {"jpg", jpeginfo, loadjpg}, {"jpeg", jpeginfo, loadjpg},
                 {"gif", gifinfo, loadgif},   {"png", pnginfo, loadpng},  {"tif", tiffinfo, loadtif},
                 {"tiff", tiffinfo, loadtif}, {"pcx", pcxinfo, loadpcx},  {"tga", tgainfo, loadtga},
                 {"bif", bifinfo, loadbif}};
    for (const auto &k : kinds)
        if (EqualIgnoringCase(ext, k.ext)) {
            info = k.info;
            load = k.load;
            return true;
        }
    return false;
}

// Decodes the wallpaper when its file differs from the one decoded last; false when there is nothing to
// show (no such picture, or one without pixels).
bool EnsureWallpaper(const std::string &hostPath) {
    struct stat st;
    if (stat(hostPath.c_str(), &st) != 0) return false;
    if (g_wallpaper.path == hostPath && g_wallpaper.modified == st.st_mtime && g_wallpaper.size == st.st_size)
        return g_wallpaper.width > 0 && g_wallpaper.height > 0;
    g_wallpaper = WallpaperPicture{};
    g_wallpaper.path = hostPath;
    g_wallpaper.modified = st.st_mtime;
    g_wallpaper.size = st.st_size;
    InfoCall info;
    LoadCall load;
    ImageFileInfo facts;
    if (!PictureCalls(hostPath, info, load) || info(hostPath.c_str(), &facts) != IMG_OK || facts.width <= 0 ||
        facts.height <= 0)
        return false; // a zero-sized picture is skipped
    imgdes image;
    if (allocimage(&image, facts.width, facts.height, 24) != IMG_OK) return false;
    bool ok = load(hostPath.c_str(), &image) == IMG_OK;
    if (ok) {
        g_wallpaperDecodes++;
        g_wallpaper.width = facts.width;
        g_wallpaper.height = facts.height;
        g_wallpaper.pixels.resize(size_t(facts.width) * size_t(facts.height));
        for (int y = 0; y < facts.height; y++) {
            const BYTE *row = image.ibuff + size_t(facts.height - 1 - y) * image.buffwidth; // bottom-up
            for (int x = 0; x < facts.width; x++)
                g_wallpaper.pixels[size_t(y) * size_t(facts.width) + size_t(x)] =
                    (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
        }
    }
    freeimage(&image);
    return ok;
}

void TileWallpaper(const WindowFramebuffer &fb) {
    const WallpaperPicture &w = g_wallpaper;
    int columns = fb.width / w.width + 1, rows = fb.height / w.height + 1;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            for (int y = 0; y < w.height && r * w.height + y < fb.height; y++) {
                int left = c * w.width, count = std::min(w.width, fb.width - left);
                if (count <= 0) continue;
                std::copy_n(w.pixels.begin() + size_t(y) * size_t(w.width), count,
                            fb.pixels + size_t(r * w.height + y) * size_t(fb.stride) + size_t(left));
            }
}

// ---- the MDI client paints the backdrop in presentation mode

LRESULT BackdropClientProc(HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
    bool presentation = StackField(kStackBackdropModeOffset, 0) != 0;
    if (presentation && message == WM_ERASEBKGND) return 1;
    if (presentation && message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(client, &ps);
        PaintFrameBackdrop(client, GetOpenStack());
        EndPaint(client, &ps);
        return 0;
    }
    return CallWindowProc(g_mdiClientProc, client, message, wParam, lParam);
}

// ---- the end screen

bool LoadEndScreenPicture() {
    const uint8_t *data;
    uint32_t size;
    g_endScreen = EndScreenPicture{};
    if (!FindResourceData(GetProgramModule(), "BITMAP", "PLAYEREND", &data, &size)) return false;
    return DecodeBitmapFile(data, size, g_endScreen.width, g_endScreen.height, g_endScreen.pixels) &&
           g_endScreen.width > 0 && g_endScreen.height > 0;
}

INT_PTR EndScreenDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        if (!LoadEndScreenPicture()) {
            EndDialog(dialog, kEndScreenMissing);
            return TRUE;
        }
        // The window manager draws the dialog's edge outside it: its frame is all there is around the
        // picture.
        int width = g_endScreen.width + 2 * M(SM_CXDLGFRAME);
        int height = g_endScreen.height + 2 * M(SM_CYDLGFRAME);
        SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        CenterWindowOnScreen(dialog);
        SetTimer(dialog, kEndScreenTimer, UINT(lParam), nullptr);
        return TRUE;
    }
    case WM_PAINT: {
        if (wParam) return FALSE;
        WindowFramebuffer fb;
        if (!GetWindowFramebuffer(dialog, &fb)) return FALSE;
        int w = std::min(g_endScreen.width, fb.width), h = std::min(g_endScreen.height, fb.height);
        for (int y = 0; y < h; y++)
            std::copy_n(g_endScreen.pixels.begin() + size_t(y) * size_t(g_endScreen.width), w,
                        fb.pixels + size_t(y) * size_t(fb.stride));
        FlushWindow(dialog); // on the screen at once
        return TRUE;
    }
    case WM_TIMER:
        if (wParam != kEndScreenTimer) return FALSE;
        KillTimer(dialog, kEndScreenTimer);
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// Sees every message taken from the queue. The laserdisc overlay's cursor, the tools palette's and the
// Colors popup's mouse tracking look at each message here as those services are built.
LRESULT MessageHookProc(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(g_messageHook, code, wParam, lParam);
}

} // namespace

void SetFrameMetricSource(FrameMetricSource source) { g_metricSource = source; }
int FrameMetric(int index) { return g_metricSource ? g_metricSource(index) : GetSystemMetrics(index); }
int WallpaperDecodeCount() { return g_wallpaperDecodes; }

WORD RegisterFrameClass(HINSTANCE instance, const char *className) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.wndProc = FrameWndProc;
    wc.instance = instance;
    wc.backgroundColor = 0x808080; // the application-workspace colour
    wc.className = className;
    return RegisterClass(&wc);
}

HWND CreateFrameWindow(HINSTANCE instance, HMENU menu, int cardWidth, int cardHeight) {
    int width = cardWidth + 2 * M(SM_CXDLGFRAME);
    int height = cardHeight + 2 * M(SM_CYDLGFRAME) + M(SM_CYMENU) + M(SM_CYCAPTION) + 2;
    int x = (M(SM_CXSCREEN) - width) / 2;
    int y = (M(SM_CYSCREEN) - height) / 2;
    HWND frame = CreateWindowEx(0, "QLFrame", "", WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                x, y, width, height, nullptr, menu, instance, nullptr);
    if (frame) SetClassLongPtr(frame, GCL_HCURSOR, 0); // the program sets the pointer itself
    return frame;
}

int CreateMDIClient(HWND frame, HMENU, UINT firstChildId) {
    if (GetMdiClient()) return 0;
    RECT client;
    GetClientRect(frame, &client);
    CLIENTCREATESTRUCT ccs{nullptr, firstChildId};
    HWND mdi = CreateWindowEx(
        0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | MDIS_ALLCHILDSTYLES, 0, 0,
        client.right, client.bottom, frame, HMENU(uintptr_t(kMdiClientId)), GetAppInstance(), &ccs);
    if (!mdi) return 6;
    SetClassLongPtr(mdi, GCL_HCURSOR, 0);
    g_mdiClientProc = WNDPROC(SetWindowLongPtr(mdi, GWLP_WNDPROC, intptr_t(BackdropClientProc)));
    SetMdiClient(mdi);
    return 0;
}

void ShowFrameWindow(HWND frame, int showCommand) {
    if (GetMenu(frame)) DrawMenuBar(frame);
    ShowWindow(frame, showCommand);
    UpdateWindow(frame);
    CreateCardWindow(frame);
}

int CreateCardWindow(HWND) {
    HWND mdi = GetMdiClient();
    if (!IsWindow(mdi)) return 0;
    RECT client;
    GetClientRect(mdi, &client);
    MDICREATESTRUCT mcs{"QLCard",
                        "",
                        GetAppInstance(),
                        (client.right - 512) / 2,
                        (client.bottom - 342) / 2,
                        512,
                        342,
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER,
                        0};
    return SendMessage(mdi, WM_MDICREATE, 0, LPARAM(&mcs)) != 0;
}

void CloseCardWindow(HWND mdiClient) {
    HWND active = HWND(SendMessage(mdiClient, WM_MDIGETACTIVE, 0, 0));
    if (active) SendMessage(mdiClient, WM_MDIDESTROY, WPARAM(active), 0);
}

int ForwardCommandToCard(HWND, UINT id, UINT code, LPARAM lParam) {
    HWND mdi = GetMdiClient();
    HWND active = IsWindow(mdi) ? HWND(SendMessage(mdi, WM_MDIGETACTIVE, 0, 0)) : nullptr;
    if (active) SendMessage(active, WM_COMMAND, WPARAM(id | (code << 16)), lParam);
    return 1;
}

LRESULT SendIfWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) return 6;
    return SendMessage(window, message, wParam, lParam);
}

void PlaceCardWindow(int width, int height) {
    HWND card = GetCardWindow();
    if (width <= 0 || height <= 0 || !IsWindow(card)) return;
    SetWindowPos(card, nullptr, 0, 0, width + 2 * M(SM_CXBORDER), height + 2 * M(SM_CYBORDER),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
    if (GetScreenMode() == 0 || (width >= M(SM_CXFULLSCREEN) && height >= M(SM_CYFULLSCREEN))) {
        CenterFrameOnCard();
        return;
    }
    HWND mdi = GetMdiClient();
    if (!IsWindow(mdi)) return;
    RECT client, cardRect;
    GetClientRect(mdi, &client);
    GetWindowRect(card, &cardRect);
    int cardWidth = cardRect.right - cardRect.left, cardHeight = cardRect.bottom - cardRect.top;
    if (cardWidth < client.right && cardHeight < client.bottom)
        SetWindowPos(card, nullptr, (client.right - cardWidth) / 2, (client.bottom - cardHeight) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RepaintFrame();
}

void CenterFrameOnCard() {
    HWND frame = GetFrameWindow(), card = GetCardWindow();
    if (!IsWindow(frame) || !IsWindow(card)) return;
    RECT r;
    GetWindowRect(card, &r);
    int width = r.right - r.left + 2 * M(SM_CXDLGFRAME);
    int height = r.bottom - r.top + 2 * M(SM_CYDLGFRAME) + M(SM_CYCAPTION);
    if (HasMenuBar()) height += M(SM_CYMENU);
    CenterOnScreen(frame, width, height);
    SetWindowPos(card, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RecenterFrame() {
    HWND frame = GetFrameWindow(), card = GetCardWindow();
    if (!IsWindow(frame) || !IsWindow(card)) return;
    RECT client, cardRect, frameRect;
    GetClientRect(frame, &client);
    GetWindowRect(card, &cardRect);
    GetWindowRect(frame, &frameRect);
    int cardWidth = cardRect.right - cardRect.left, cardHeight = cardRect.bottom - cardRect.top;
    if (client.right == cardWidth && client.bottom == cardHeight) return;
    int width = frameRect.right - frameRect.left - client.right + cardWidth;
    int height = frameRect.bottom - frameRect.top - client.bottom + cardHeight;
    CenterOnScreen(frame, width, height);
    MoveWindow(card, 0, 0, cardWidth, cardHeight, TRUE);
}

void SetScreenMode(int16_t *mode, int16_t newMode, int16_t *flags, int16_t newFlags, int16_t *color,
                   int16_t newColor) {
    bool wasWindowed = *mode == 0;
    if (newMode != *mode) {
        if (*mode != 0 && newMode != 0)
            RepaintFrame();
        else if (newMode == 0) {
            SetWindowFullScreen(GetFrameWindow(), FALSE);
            CenterFrameOnCard();
            RecenterFrame();
            *flags = newFlags;
        }
    } else if (*mode == 2 && newColor != *color)
        RepaintFrame();
    // The frame covers the screen whenever presentation mode begins, and again when the caption is to show
    // or go: the placement follows the mode, not only a change of the flags.
    bool captionChanges = (*flags & 1) != (newFlags & 1);
    if (newMode != 0 && (wasWindowed || captionChanges)) PlaceFrameOverScreen((newFlags & 1) != 0);
    *mode = newMode;
    *flags = newFlags;
    *color = newColor;
}

void ApplyStackScreenMode(uint16_t backdropMode, uint16_t screenFlags, uint16_t backdropColor) {
    SetScreenMode(ScreenModeRef(), int16_t(backdropMode), ScreenFlagsRef(), int16_t(screenFlags),
                  BackdropColorRef(), int16_t(backdropColor));
}

LRESULT OnFrameSysCommand(HWND frame, WPARAM command, LPARAM lParam) {
    if ((command & 0xFFF0) != SC_MAXIMIZE || !GetOpenStack())
        return DefFrameProc(frame, GetMdiClient(), WM_SYSCOMMAND, command, lParam);
    int16_t newMode = GetScreenMode() != 0 ? 0 : 2;
    SetStackField(kStackBackdropModeOffset, uint16_t(newMode));
    SetScreenMode(ScreenModeRef(), newMode, ScreenFlagsRef(), int16_t(StackField(kStackScreenFlagsOffset, 1)),
                  BackdropColorRef(), int16_t(StackField(kStackBackdropColorOffset, 1)));
    return 0;
}

void PaintFrameBackdrop(HWND mdiClient, MemRef stack) {
    if (!stack) return;
    WindowFramebuffer fb;
    int mode = StackField(kStackBackdropModeOffset, 0);
    if ((mode != 2 && mode != 3) || !GetWindowFramebuffer(mdiClient, &fb)) return;
    if (mode == 2) {
        // Palette entry (colour - 1): its RGB value; at 8 bits the framebuffer shows that entry's colour too.
        int entry = StackField(kStackBackdropColorOffset, 1) - 1;
        uint32_t color = ToFramebufferColor(PaletteEntryColor(std::clamp(entry, 0, kPaletteSize - 1)));
        for (int y = 0; y < fb.height; y++)
            std::fill_n(fb.pixels + size_t(y) * size_t(fb.stride), fb.width, color);
        return;
    }
    // Painting never changes the current card; a missing or unreadable wallpaper leaves the backdrop as it
    // is.
    char path[kWallpaperPathSize];
    if (GetWallpaperPath(path, sizeof path) && EnsureWallpaper(HostPathFromDos(path))) TileWallpaper(fb);
}

int GetWallpaperPath(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    char value[kWallpaperPathSize] = "";
    GetPrivateProfileString("Desktop", "Wallpaper", "", value, sizeof value, GetPrefsFilePath().c_str());
    if (!value[0] || EqualIgnoringCase(value, "(None)")) return 0;
    std::string path = value;
    if (path[0] == '/') { // a host path, as a Linux user writes it
        std::string dos;
        if (!DosPathFromHost(path, dos)) return 0;
        path = dos;
    } else if (path.find('\\') == std::string::npos) {
        // A bare name is in the folder of the preferences, which stands in for the system folder.
        std::string prefs = GetPrefsFilePath(), folder, dos;
        folder = prefs.substr(0, prefs.rfind('/'));
        if (!DosPathFromHost(folder, dos)) return 0;
        if (dos.empty() || dos.back() != '\\') dos += '\\';
        path = dos + path;
    }
    size_t most = size_t(std::min(size, kWallpaperPathSize)) - 1;
    if (path.size() > most) return 0; // never a shortened name
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return FileExists(buffer) ? 1 : 0;
}

int OnFrameClose(HWND frame) {
    // Every sound and movie stops first (a test run watches these steps go by).
    if (StepMayRun("StopSounds")) StopSounds(1);
    if (StepMayRun("MediaStopMovies")) MediaStopMovies(0, 1);
    if (AskSaveChanges() == 0) return 0; // cancelled: the program goes on
    GiveUpInstanceLock(); // the program ends: a copy started during the end screen is a first copy
    ShowWindow(frame, SW_HIDE);
    ShowEndScreen(frame);
    if (IsWindow(GetMdiClient())) CloseCardWindow(GetMdiClient());
    DestroyWindow(frame);
    return 0;
}

void ShowEndScreen(HWND frame) {
    DoDialogParam(frame, EndScreenDlgProc, "QL_PLAYER_SPLASH", LPARAM(kEndScreenMilliseconds));
    g_endScreen = EndScreenPicture{};
}

int InstallMessageHook(HINSTANCE instance, HWND) {
    if (!g_messageHook) g_messageHook = SetWindowsHookEx(WH_GETMESSAGE, MessageHookProc, instance, 0);
    return g_messageHook != nullptr;
}

void RemoveMessageHook() {
    if (g_messageHook) UnhookWindowsHookEx(g_messageHook);
    g_messageHook = nullptr;
}

bool HasMenuBar() { return GetMenu(GetFrameWindow()) != nullptr; }

int MenuBarHeight(HWND window) {
    if (!GetMenu(window)) return 0;
    RECT w, c;
    GetWindowRect(window, &w);
    GetClientRect(window, &c);
    return (w.bottom - w.top) - c.bottom - 2 * M(SM_CYDLGFRAME) - M(SM_CYCAPTION);
}

void DrawFrameBorder(HWND window) {
    // Only windows without a dialog frame get the line under their menu bar; the frame has a caption (and so
    // a dialog frame), and the menu bar is drawn by the toolkit with its own edge.
    if (GetWindowLongPtr(window, GWL_STYLE) & WS_DLGFRAME) return;
}

int RealizeCardPalette(HWND window, HPALETTE palette) {
    if (!palette || !IsWindow(window)) return 0;
    HDC dc = GetDC(window);
    if (!dc) return 0;
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    if (!old) {
        ReleaseDC(window, dc);
        return 0;
    }
    if (RealizePalette(dc) > 0) InvalidateRect(window, nullptr, TRUE);
    InitPaletteTables();
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    return 1;
}

LRESULT FrameWndProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: CreateMDIClient(frame, GetMainMenu(), 10001); return 0;
    case WM_DESTROY:
        SetMdiClient(nullptr);
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: PaintFrameBackdrop(GetMdiClient(), GetOpenStack()); break;
    case WM_CLOSE: return OnFrameClose(frame);
    case WM_WINDOWPOSCHANGING:
        // In presentation mode the frame is larger than the screen on purpose.
        if (StackField(kStackBackdropModeOffset, 0) != 0) return 0;
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == kCmdPresentationMode) return OnFrameSysCommand(frame, SC_MAXIMIZE, 0);
        return ForwardCommandToCard(frame, LOWORD(wParam), HIWORD(wParam), lParam);
    case WM_SYSCOMMAND: return OnFrameSysCommand(frame, wParam, lParam);
    case WM_INITMENUPOPUP:
        InitMenuPopup(frame, HMENU(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        break;
    case WM_MENUSELECT: OnMenuSelect(frame, HIWORD(uintptr_t(wParam)), HMENU(lParam)); break;
    case WM_QUERYNEWPALETTE: return RealizeCardPalette(frame, GetAppPalette());
    }
    return DefFrameProc(frame, GetMdiClient(), message, wParam, lParam);
}
