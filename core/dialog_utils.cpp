// Dialog utilities: centring, the file dialog hooks (preview, save-name checks), the small caption of
// floating palettes, the cached display depth, the text-editing focus test and the JPEG image description.
#include "core/dialog_utils.h"

#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/text.h"

#include <strings.h>

#include <cstring>

namespace {

// Places windows, answers the messages file dialogs send to their hooks, paints and hit-tests a
// palette's caption strip, and fills in a JPEG description record. The dialog hooks run on
// notifications: the open hook starts and stops previews through callbacks kept here, and the save
// hook turns name checks and user answers into a result the dialog reads. The variables below are
// shared by the whole file; the callbacks and window handles stay empty until other code sets
// them, while the display depth and message numbers are filled on first use.
FilePreviewHooks g_previewHooks;
HWND g_cardWindow = nullptr, g_colorsPalette = nullptr, g_toolsPalette = nullptr;
// -1 means not asked yet; DisplayBitsPerPixel replaces it on its first call.
int g_displayBits = -1;
UINT g_fileNameOkMessage = 0, g_selChangedMessage = 0;

constexpr uint32_t kActiveCaption = 0x000054E3, kInactiveCaption = 0x007A96DF; // 0x00RRGGBB
constexpr uint32_t kLightGrey = 0x00C0C0C0, kGrey = 0x00808080, kWhite = 0x00FFFFFF, kBlack = 0;

// Centres by halving the spare room: a 300-pixel window in an area from 100 to 900 goes to 100 +
// (800 - 300) / 2 = 350. A window larger than the area gets a negative offset and hangs over both
// sides.
void MoveCentred(HWND window, const RECT &area) {
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void StopPreview() {
    if (g_previewHooks.stop) g_previewHooks.stop();
}

// Looks for the dot in the name part only, so a dot in a folder name does not count. The extension
// is passed without its dot, and the last dot decides.
bool HasExtension(const char *path, const char *extension) {
    const char *name = GetFileNamePart(path);
    const char *dot = strrchr(name, '.');
    return dot && extension && EqualIgnoringCase(dot + 1, extension);
}

// Right and bottom are exclusive. Clipping comes first, so callers may pass edges outside the
// framebuffer; an empty rectangle draws nothing.
void FillRect(const WindowFramebuffer &fb, int left, int top, int right, int bottom, uint32_t colour) {
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, fb.width), bottom = std::min(bottom, fb.height);
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) fb.pixels[size_t(y) * size_t(fb.stride) + size_t(x)] = colour;
}

} // namespace

void CenterWindowOnScreen(HWND window) {
    MoveCentred(window, RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

void CenterOnParent(HWND window) {
    HWND parent = GetParent(window);
    RECT area;
    if (!parent || !GetWindowRect(parent, &area)) return CenterWindowOnScreen(window);
    MoveCentred(window, area);
}

INT_PTR CenterFileDialogHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    // lParam is read as a notification only after the message test, since other messages carry
    // something else there. The hook window is a child, so its parent is the dialog to move.
    if (message == WM_NOTIFY && reinterpret_cast<const OFNOTIFY *>(lParam)->header.code == CDN_INITDONE)
        CenterOnParent(GetParent(hook));
    return message == WM_INITDIALOG;
}

FilePreviewHooks &GetFilePreviewHooks() { return g_previewHooks; }

void UpdateOpenPreview(HWND hook) {
    // Stopping first means that each early return below leaves no old preview running.
    StopPreview();
    char path[kSlotPathSize] = "";
    SendMessage(GetParent(hook), CDM_GETFILEPATH, sizeof path, LPARAM(path));
    int kind = FileKindFromExtension(path);
    bool previewable = IsSoundKind(kind) || IsMovieKind(kind) || IsPictureKind(kind);
    // The check box follows the kind alone; whether the file exists is tested afterwards, so a
    // missing picture leaves the box enabled but shows nothing.
    EnableDlgItem(hook, kPreviewCheckBox, previewable);
    if (!previewable || !FileExists(path)) return;
    if (g_previewHooks.show) g_previewHooks.show(GetDlgItem(hook, kPreviewArea), path, kind);
}

INT_PTR OpenPreviewHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_DESTROY: StopPreview(); return FALSE;
    case WM_NOTIFY: {
        UINT code = reinterpret_cast<const OFNOTIFY *>(lParam)->header.code;
        // A box disabled for one file keeps its tick, so the next selection still gets here and
        // can enable it again.
        if (code == CDN_SELCHANGE && IsDlgButtonChecked(hook, kPreviewCheckBox)) UpdateOpenPreview(hook);
        if (code == CDN_INITDONE) CenterOnParent(GetParent(hook));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kPreviewCheckBox && HIWORD(wParam) == BN_CLICKED) {
            if (IsDlgButtonChecked(hook, kPreviewCheckBox))
                UpdateOpenPreview(hook);
            else
                StopPreview();
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Kind 0 accepts any path. Other kinds accept a name without a dot; with one, kind 3 must end in
// WAV, and the rest must not carry the extension held in string 2027. For kind 3, "song.mp3" shows
// alert 2352 and is refused. If the string cannot be loaded, each nonzero kind is refused.
bool CheckSaveName(HWND owner, int saveKind, const char *path) {
    if (saveKind == 0) return true;
    char stack[16];
    if (LoadResString(2027, stack, sizeof stack) == 0 || !path) return false;
    if (!strchr(GetFileNamePart(path), '.')) return true;
    if (saveKind != 3 && HasExtension(path, stack)) {
        AlertFor(owner, 2300);
        return false;
    }
    if (saveKind == 3 && !HasExtension(path, "WAV")) {
        AlertFor(owner, 2352);
        return false;
    }
    return true;
}

bool ConfirmReplaceFile(HWND owner, const char *path) {
    if (!FileExists(path)) return true;
    return AlertFor(owner, 2327) == 1; // Yes; No is the default
}

bool CheckSaveDialogName(HWND hook, const OPENFILENAME *ofn) {
    char path[kSlotPathSize] = "";
    SendMessage(GetParent(hook), CDM_GETFILEPATH, sizeof path, LPARAM(path));
    HWND owner = GetParent(hook);
    // The replace question comes only after the name has passed, so the user never gets both
    // alerts for one attempt. A null ofn is treated as kind 0.
    bool accept = CheckSaveName(owner, ofn ? int(ofn->custData) : 0, path) && ConfirmReplaceFile(owner, path);
    // The dialog takes its answer from this window value, not from the returned bool: 1 keeps it
    // open, 0 lets it close.
    SetWindowLongPtr(hook, DWLP_MSGRESULT, accept ? 0 : 1);
    return accept;
}

INT_PTR SaveDialogHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_NOTIFY) return FALSE;
    auto *note = reinterpret_cast<const OFNOTIFY *>(lParam);
    if (note->header.code == CDN_INITDONE) CenterOnParent(GetParent(hook));
    if (note->header.code == CDN_FILEOK) {
        CheckSaveDialogName(hook, note->ofn);
        // TRUE tells the dialog to look at the result CheckSaveDialogName has stored, which is why
        // the bool is not used here.
        return TRUE;
    }
    return FALSE;
}

UINT RegisterFileNameOKMessage() {
    // Zero means not set yet. This number and the one below must stay different, or a handler
    // could not tell the two messages apart.
    if (!g_fileNameOkMessage) g_fileNameOkMessage = 0xC000; // the first number of registered messages
    return g_fileNameOkMessage;
}

UINT RegisterSelChangedMessage() {
    if (!g_selChangedMessage) g_selChangedMessage = 0xC001;
    return g_selChangedMessage;
}

// Where the window manager draws the captions the system measures none; the strip then takes the height an
// 18-pixel caption gives.
int SmallCaptionHeight() {
    int caption = GetSystemMetrics(SM_CYCAPTION);
    // Integer division: a caption of 18 gives 18 / 3 + 4 = 10, and 23 gives 11.
    return (caption > 0 ? caption : 18) / 3 + 4;
}

// Paints back to front, later fills covering earlier ones. With a height of 10 the close box is 15
// wide, barLeft is 4, barRight 10 and barTop 4, so the black frame covers x 3 to 8 and y 3 to 5.
void DrawSmallCaption(HWND palette) {
    WindowFramebuffer fb;
    if (!GetWindowFramebuffer(palette, &fb)) return;
    int height = SmallCaptionHeight();
    int closeWidth = height * 3 / 2;
    HWND focus = GetFocus();
    // A focused control inside the palette also makes its caption active.
    bool active = focus && (focus == palette || IsChild(palette, focus));
    FillRect(fb, 0, 0, fb.width, height, active ? kActiveCaption : kInactiveCaption);
    FillRect(fb, 0, height - 1, fb.width, height, kBlack);       // along the bottom
    FillRect(fb, closeWidth, 0, closeWidth + 1, height, kBlack); // the close box's edge
    // Stops short of column closeWidth and of the last row, so the two black lines just drawn
    // survive.
    FillRect(fb, 0, 0, closeWidth, height - 1, kLightGrey);      // the close box
    int barLeft = closeWidth / 4 + 1;
    int barRight = barLeft + (closeWidth - barLeft) / 2 + 1;
    int barTop = height / 2 - 1;
    // The bar: grey, then drawn again one pixel up and to the left, white inside a black frame, so the grey
    // shows below it and to its right as a shadow.
    FillRect(fb, barLeft, barTop, barRight, barTop + 3, kGrey);
    FillRect(fb, barLeft - 1, barTop - 1, barRight - 1, barTop + 2, kBlack);
    FillRect(fb, barLeft, barTop, barRight - 2, barTop + 1, kWhite);
    FlushWindow(palette);
}

bool PtInSmallCaption(HWND window, POINT screenPoint, bool closeBoxOnly) {
    POINT p = screenPoint;
    RECT client;
    if (!ScreenToClient(window, &p) || !GetClientRect(window, &client)) return false;
    int height = SmallCaptionHeight();
    // The same height * 3 / 2 as in DrawSmallCaption; change both together, or clicks will no
    // longer match the drawn box.
    int right = closeBoxOnly ? height * 3 / 2 : client.right;
    return p.x >= 0 && p.x < right && p.y >= 0 && p.y < height;
}

int DisplayBitsPerPixel() {
    if (g_displayBits < 0) g_displayBits = GetDisplayBitsPerPixel();
    return g_displayBits;
}

void SetTextEditingWindows(HWND cardWindow, HWND colorsPalette, HWND toolsPalette) {
    g_cardWindow = cardWindow;
    g_colorsPalette = colorsPalette;
    g_toolsPalette = toolsPalette;
}

bool IsTextEditingFocus() {
    HWND focus = GetFocus();
    // Needed before the comparisons: with no focus, a null handle would match any of the three
    // windows not yet set.
    if (!focus) return false;
    if (focus == g_cardWindow || focus == g_colorsPalette || focus == g_toolsPalette) return true;
    char name[16];
    // A class name too long for the buffer is cut to 15 characters, which still cannot equal the
    // six of "QLText".
    return GetClassName(focus, name, sizeof name) > 0 && strcmp(name, "QLText") == 0;
}

// The caller's buffer must hold 86 bytes. Numbers are written big-endian, and the fields not set
// below stay zero from the memset.
uint8_t *MakeJpegImageDescription(uint8_t *d, int width, int height, int depth) {
    if (!d) return nullptr;
    memset(d, 0, kJpegImageDescriptionSize);
    // Rounds each row up to an even number of bytes: 5 pixels at depth 8 are 40 bits, (40 + 15) /
    // 16 * 2 = 6. Negative sizes count as zero here.
    uint32_t rowBytes = (uint32_t(std::max(width, 0)) * uint32_t(std::max(depth, 0)) + 15) / 16 * 2;
    WriteBE32(d + 0, kJpegImageDescriptionSize);
    memcpy(d + 4, "jpeg", 4);
    WriteBE32(d + 28, 512); // spatial quality
    WriteBE16(d + 32, uint16_t(width));
    WriteBE16(d + 34, uint16_t(height));
    WriteBE32(d + 36, 0x00480000); // 72 dpi
    WriteBE32(d + 40, 0x00480000);
    WriteBE32(d + 44, rowBytes * uint32_t(std::max(height, 0)));
    WriteBE16(d + 48, 0); // frame count
    static const char kName[] = "Photo - JPEG";
    // The name is a length byte, here 12, followed by its characters without a terminating zero;
    // the rest of the field up to offset 82 stays zero.
    d[50] = uint8_t(sizeof kName - 1);
    memcpy(d + 51, kName, sizeof kName - 1);
    // A depth of 16 is recorded as 24, but the data size above is still worked out from the depth
    // passed in.
    WriteBE16(d + 82, uint16_t(depth == 16 ? 24 : depth));
    WriteBE16(d + 84, 0xFFFF); // colour table id -1
    return d + 50;
}

uint32_t JpegImageDescriptionSize() { return kJpegImageDescriptionSize; }
