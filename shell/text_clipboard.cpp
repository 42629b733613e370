// Clipboard commands of text objects and the private clipboard format.
#include "shell/text_clipboard.h"

#include "actions/host_services.h"
#include "core/alert.h"
#include "core/localization.h"
#include "display/card_background.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/display_hooks.h"
#include "display/floating_picture.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "platform/clipboard/clipboard.h"
#include "platform/display.h"
#include "platform/imaging/imaging.h"
#include "platform/memory.h"
#include "platform/richtext/richtext.h"
#include "platform/window/window.h"
#include "shell/text_objects.h"
#include "stack/model.h"

#include <cstdio>
#include <cstring>

namespace {

// Stays 0 until registration succeeds; PasteBitmap and CanPaste test for 0 before they ask the
// clipboard about this format.
UINT g_privateFormat = 0;
constexpr UINT kCut = 151, kCopy = 152, kClear = 154;
constexpr int kSelectionTool = 13;

// Gives the active text object's window and, through node, its handle, which callers need later to
// mark the object changed. Null when nothing is active or the active item is not a text node; node
// is written even then.
HWND ActiveWindow(HGLOBAL *node) {
    *node = GetActiveTextObject();
    ItemNode *n = LockItemNode(*node);
    if (!n) return nullptr;
    HWND w = n->kind == kTextNode ? n->text.window : nullptr;
    UnlockItemNode(*node);
    return w;
}

// Cuts text to fit and always ends it with a null. A null name or a size of 0 is allowed, for
// callers that want only the yes or no.
void CopyName(char *name, int size, const char *text) {
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", text);
}

} // namespace

int RegisterPrivateClipboardFormat() {
    char name[64] = "";
    if (LoadResString(4181, name, sizeof name) <= 0) std::snprintf(name, sizeof name, "%s", "Quillion_data");
    g_privateFormat = RegisterClipboardFormat(name);
    if (!g_privateFormat) {
        ShowErrorBox("Failed to register our clipboard format");
        return 0;
    }
    return 1;
}

unsigned GetPrivateClipboardFormat() { return g_privateFormat; }
// Registering the same name again returns the same id, so nothing needs to be kept between calls.
unsigned GetRichTextClipboardFormat() { return RegisterClipboardFormat("Rich Text Format"); }

void ClearPrivateClipboard() {
    // Only contents put there by the card window are emptied; another program's stay. The second
    // test matters when there is neither an owner nor a card window: the two nulls would compare
    // equal.
    if (GetClipboardOwner() != CurrentCardWindow() || !CurrentCardWindow()) return;
    if (OpenClipboard(CurrentCardWindow())) {
        EmptyClipboard();
        CloseClipboard();
    }
}

int TextClipboardCommand(unsigned id) {
    HGLOBAL node;
    HWND window = ActiveWindow(&node);
    if (!window) return 0;
    // Clear leaves the clipboard alone. Cut and Copy drop the program's earlier contents even when
    // the selection then proves empty.
    if (id != kClear) ClearPrivateClipboard();
    switch (id) {
    case kCut:
    case kCopy: {
        int32_t start, end;
        RichGetSelection(window, &start, &end);
        if (start != end && OpenClipboard(CurrentCardWindow())) {
            std::string rtf = WriteRtf(RichGetRichText(window, start, end));
            std::string text = RichGetText(window, start, end);
            EmptyClipboard();
            // The size counts the closing null, which a reader of CF_TEXT relies on to find the
            // end.
            SetClipboardBytes(GetRichTextClipboardFormat(), rtf.c_str(), rtf.size() + 1);
            SetClipboardBytes(CF_TEXT, text.c_str(), text.size() + 1);
            CloseClipboard();
            // In a read-only object Cut has the effect of Copy: the text reaches the clipboard and
            // stays in the object.
            if (id == kCut && !RichIsReadOnly(window)) {
                RichReplaceSelection(window, "");
                SetStackChanged(true);
            }
        }
        break;
    }
    case kClear:
        if (RichIsReadOnly(window)) break;
        // WM_CLEAR removes only a selection; with a bare caret the Delete key takes the character
        // after it.
        if (HasTextSelection(window))
            SendMessage(window, WM_CLEAR, 0, 0);
        else
            SendMessage(window, WM_KEYDOWN, VK_DELETE, 0);
        SetStackChanged(true);
        break;
    default: return 0;
    }
    SetTextNodeChanged(node, true);
    return 1;
}

// The window passed in is ignored: the target is the active text object. RTF is tried first, and
// plain text also serves when the RTF cannot be read.
int PasteIntoTextObject(HWND) {
    HGLOBAL node;
    HWND window = ActiveWindow(&node);
    if (!window || RichIsReadOnly(window)) return 0;
    std::string bytes;
    RichText rich;
    if (GetClipboardBytes(GetRichTextClipboardFormat(), &bytes) && ReadRtf(bytes, &rich)) {
        RichReplaceSelectionRich(window, rich);
    } else if (GetClipboardBytes(CF_TEXT, &bytes)) {
        // Going through c_str() ends the text at its first null, as a clipboard block can be
        // longer than its text.
        RichReplaceSelection(window, std::string(bytes.c_str()));
    } else {
        return 0;
    }
    SetTextNodeChanged(node, true);
    SetStackChanged(true);
    return 1;
}

HBITMAP DibToBitmap(const std::string &dib) {
    // A picture from the clipboard is checked whole before it is read; one whose rows cannot all be set
    // gives nothing.
    auto *p = reinterpret_cast<const uint8_t *>(dib.data());
    if (dib.size() > UINT32_MAX || !IsPackedDibSound(p, uint32_t(dib.size())) || DibHasMacRows(p))
        return nullptr;
    HWND card = CurrentCardWindow();
    HDC dc = GetDC(card);
    if (!dc) return nullptr;
    // The palette has to be in the DC before SetDIBits translates the colours, and the old one
    // goes back before the DC is released.
    HPALETTE old = GetAppPalette() ? SelectPalette(dc, GetAppPalette(), FALSE) : nullptr;
    int height = DibHeight(p);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, DibWidth(p), height);
    // SetDIBits returns the number of rows it set, so any count but the full height discards the
    // bitmap.
    if (bitmap && SetDIBits(dc, bitmap, 0, UINT(height), DibBits(p), reinterpret_cast<const BITMAPINFO *>(p),
                            DIB_RGB_COLORS) != height) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(card, dc);
    return bitmap;
}

HBITMAP MatchPastedBitmapColors(HBITMAP bitmap) {
    // A stack kept at 8 bits or less shows its cards in their own palette: a picture pasted on a deeper
    // display is matched to the current card's colours, with error diffusion. An 8-bit display takes it as
    // it is.
    if (!bitmap || GetDisplayBitsPerPixel() == 8 || GetWorkingDepth() > 8) return bitmap;
    MemRef dib = BitmapToDib(bitmap, 24, nullptr);
    if (!dib) return bitmap;
    HPALETTE palette = GetBackgroundPalette(GetCurrentCard());
    HPALETTE match = palette ? palette : GetAppPalette();
    HBITMAP result = nullptr;
    {
        // The inner block ends the lock before DisposeMemRef; source describes the locked bytes
        // and must not outlive it.
        MemRefLock lock(dib);
        imgdes source, target;
        if (lock && match && setupimgdes(lock.bytes(), GetMemRefSize(dib), &source) == IMG_OK &&
            allocimage(&target, DibWidth(lock.bytes()), DibHeight(lock.bytes()), 8) == IMG_OK) {
            HGLOBAL block = nullptr;
            // The target needs its palette first, because matching picks its colours from there.
            if (wintovicpal(match, &target) == IMG_OK && matchcolorimageex(&source, &target, 3) == IMG_OK &&
                imagetodib(&target, &block) == IMG_OK) {
                auto *bytes = static_cast<const char *>(GlobalLock(block));
                if (bytes) result = DibToBitmap(std::string(bytes, GlobalSize(block)));
                GlobalUnlock(block);
            }
            if (block) GlobalFree(block);
            freeimage(&target);
        }
    }
    DisposeMemRef(dib);
    // Only the background's palette is deleted here; the application palette is shared and stays.
    if (palette) DeleteObject(palette);
    // Any failed step falls back to the bitmap passed in, which is deleted only once a replacement
    // exists.
    if (!result) return bitmap;
    DeleteObject(bitmap);
    return result;
}

int PasteBitmap(HWND window) {
    bool picture = IsClipboardFormatAvailable(CF_BITMAP) || IsClipboardFormatAvailable(CF_DIB);
    // The private format sends the paste to the text object even when a picture is also on offer.
    if (!picture || (g_privateFormat && IsClipboardFormatAvailable(g_privateFormat)))
        return PasteIntoTextObject(window);
    // The picture floats over the card in the selection tool, when there are tools to select.
    if (HostServiceHooks &host = GetHostServiceHooks(); host.selectTool) host.selectTool(kSelectionTool);
    if (!OpenClipboard(CurrentCardWindow())) return 0;
    std::string dib;
    // Windows derives CF_DIB from a CF_BITMAP on the clipboard, so one request covers both formats
    // tested above.
    HBITMAP bitmap = GetClipboardBytes(CF_DIB, &dib) ? DibToBitmap(dib) : nullptr;
    if (bitmap) {
        bitmap = MatchPastedBitmapColors(bitmap);
        BITMAP info{};
        GetObject(bitmap, sizeof info, &info);
        // A picture 200 wide on a 512 card starts at 156; one 600 wide starts at -44 and overhangs
        // both sides equally.
        StartFloatingPicture(bitmap, (GetStackCardWidth() - info.bmWidth) / 2,
                             (GetStackCardHeight() - info.bmHeight) / 2);
    }
    CloseClipboard();
    return bitmap ? 1 : 0;
}

// A picture can be pasted without an active text object, text cannot. The name is emptied first
// and stays empty for pictures and for text without the private format.
bool CanPaste(char *name, int size) {
    CopyName(name, size, "");
    if (IsClipboardFormatAvailable(CF_DIB)) return true;
    HGLOBAL node;
    bool active = ActiveWindow(&node) != nullptr;
    bool text =
        IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(GetRichTextClipboardFormat());
    if (active && g_privateFormat && IsClipboardFormatAvailable(g_privateFormat) && text) {
        char word[32] = "text";
        LoadResString(4046, word, sizeof word);
        CopyName(name, size, word);
        return true;
    }
    return active && text;
}

// Unlike CanPaste, this leaves name untouched when it returns false.
bool ActiveTextSelectionName(char *name, int size) {
    HGLOBAL node;
    HWND window = ActiveWindow(&node);
    if (!window || !HasTextSelection(window)) return false;
    char word[32] = "text";
    LoadResString(4046, word, sizeof word);
    CopyName(name, size, word);
    return true;
}
