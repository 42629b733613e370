// Clipboard commands of text objects and the private clipboard format.
#include "shell/text_clipboard.h"

#include "core/alert.h"
#include "core/localization.h"
#include "display/display_hooks.h"
#include "display/screen_bitmap.h"
#include "platform/clipboard/clipboard.h"
#include "platform/richtext/richtext.h"
#include "platform/window/window.h"
#include "shell/text_objects.h"
#include "stack/model.h"

#include <cstdio>
#include <cstring>

namespace {

UINT g_privateFormat = 0;
constexpr UINT kCut = 151, kCopy = 152, kClear = 154;

HWND ActiveWindow(HGLOBAL *node) {
    *node = GetActiveTextObject();
    ItemNode *n = LockItemNode(*node);
    if (!n) return nullptr;
    HWND w = n->kind == kTextNode ? n->text.window : nullptr;
    UnlockItemNode(*node);
    return w;
}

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
unsigned GetRichTextClipboardFormat() { return RegisterClipboardFormat("Rich Text Format"); }

void ClearPrivateClipboard() {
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
            SetClipboardBytes(GetRichTextClipboardFormat(), rtf.c_str(), rtf.size() + 1);
            SetClipboardBytes(CF_TEXT, text.c_str(), text.size() + 1);
            CloseClipboard();
            if (id == kCut && !RichIsReadOnly(window)) {
                RichReplaceSelection(window, "");
                SetStackChanged(true);
            }
        }
        break;
    }
    case kClear:
        if (RichIsReadOnly(window)) break;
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

int PasteIntoTextObject(HWND) {
    HGLOBAL node;
    HWND window = ActiveWindow(&node);
    if (!window || RichIsReadOnly(window)) return 0;
    std::string bytes;
    RichText rich;
    if (GetClipboardBytes(GetRichTextClipboardFormat(), &bytes) && ReadRtf(bytes, &rich)) {
        RichReplaceSelectionRich(window, rich);
    } else if (GetClipboardBytes(CF_TEXT, &bytes)) {
        RichReplaceSelection(window, std::string(bytes.c_str()));
    } else {
        return 0;
    }
    SetTextNodeChanged(node, true);
    SetStackChanged(true);
    return 1;
}

int PasteBitmap(HWND window) {
    // Pictures on the clipboard are floated on the card by the picture tools; text goes to the text object.
    return PasteIntoTextObject(window);
}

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

bool ActiveTextSelectionName(char *name, int size) {
    HGLOBAL node;
    HWND window = ActiveWindow(&node);
    if (!window || !HasTextSelection(window)) return false;
    char word[32] = "text";
    LoadResString(4046, word, sizeof word);
    CopyName(name, size, word);
    return true;
}
