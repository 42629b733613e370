// The alert box: taking a coded AlertString apart and laying it out, the DOGIEHELP dialog that shows it (its
// icon area painted with the stop or exclamation sign or the mascot), the mapping of status codes to their
// strings, and the plain error box.
#include "core/alert.h"

#include "core/alert_mascot.h"
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/resources.h"
#include "platform/window/window.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Both tables are indexed by the size class, the digit that opens a coded string: class 3 gives
// 320 x 130. They must keep ten entries each, as the class runs from 0 to 9.
constexpr int kPresetWidth[10] = {400, 250, 280, 320, 360, 400, 480, 470, 490, 490};
constexpr int kPresetHeight[10] = {130, 100, 120, 130, 130, 180, 140, 120, 210, 220};
constexpr int kMaxAlertText = 999;
constexpr int kSystemMinimumWidth = 28, kSystemMinimumHeight = 29; // the host's SM_CXMIN and SM_CYMIN
constexpr uint32_t kShownListSize = 2000;

char g_errorText[kMaxAlertText + 1]; // what alert 0 shows; AlertForError and AlertNamingFile fill it
MemRef g_shownList = 0; // kept for the shown-once flag, which every caller forces past
HWND g_alertOwner = nullptr;

// "%d" receives the numbers in turn; every other character, '%' included, stays as it is, and nothing is read
// beyond the numbers given.
std::string FillNumbers(const std::string &text, int first, int second) {
    // With 40 and 50, "%d by %d, 5% or %d" becomes "40 by 50, 5% or %d": the third "%d" is copied
    // as text because both numbers are used up.
    std::string out;
    int used = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd' && used < 2) {
            out += std::to_string(used++ == 0 ? first : second);
            i++;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A coded string with at least one button: the localised one, else the program's own; false when neither
// exists.
bool LoadCodedString(UINT id, char *buffer, int size) {
    // A localised string without '~' has no button to close the box with, so it counts as missing
    // and the program's string overwrites it. After a false return the buffer may hold leftovers
    // and must not be shown.
    if (LoadResString(id, buffer, size) > 0 && strchr(buffer, '~')) return true;
    return LoadString(GetProgramModule(), id, buffer, size) > 0 && strchr(buffer, '~');
}

bool LoadAlertString(UINT id, std::string &coded) {
    // Id 0 stands for the text left in g_errorText, so that has to be filled before Alert(0) is
    // called.
    if (id == 0) {
        coded = g_errorText;
        return coded.find('~') != std::string::npos;
    }
    char buffer[kMaxAlertText + 1];
    if (!LoadCodedString(id, buffer, sizeof buffer)) return false;
    coded = buffer;
    return true;
}

// Created in WM_INITDIALOG, reached through DWLP_USER while the dialog lives, and deleted in
// WM_DESTROY.
struct AlertBoxData {
    UINT id;
    bool iconsOn;
    AlertLayout layout;
    int iconWidth, iconHeight;
    MascotPicture mascot;
};

void PaintSystemIcon(const WindowFramebuffer &fb, int kind) {
    // Drawn anew: a red disc with a white bar for stop, a yellow disc with a black mark for the exclamation.
    uint32_t fill = kind == 1 ? 0x00D02020 : 0x00F0C020;
    uint32_t mark = kind == 1 ? 0x00FFFFFF : 0x00000000;
    // The sign is a disc in the top left square of the area. At 32 pixels r is 16, the stop bar
    // covers x 8 to 23 and y 14 to 17, and the exclamation mark covers x 14 to 17 with its stroke
    // at y 6 to 18 and its dot at y 22 to 24.
    int size = std::min(fb.width, fb.height);
    double r = size / 2.0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double dx = x + 0.5 - r, dy = y + 0.5 - r;
            // Distances are taken from pixel centres, hence the 0.5 above. Pixels outside the disc
            // are left as they were.
            if (dx * dx + dy * dy > r * r) continue;
            bool onMark =
                kind == 1
                    ? (y >= size * 7 / 16 && y < size * 9 / 16 && x >= size / 4 && x < size * 3 / 4)
                    : (x >= size * 7 / 16 && x < size * 9 / 16 &&
                       ((y >= size / 5 && y < size * 3 / 5) || (y >= size * 7 / 10 && y < size * 4 / 5)));
            fb.pixels[y * fb.stride + x] = onMark ? mark : fill;
        }
}

void PaintIconArea(HWND area, AlertBoxData *data) {
    PAINTSTRUCT ps;
    BeginPaint(area, &ps);
    WindowFramebuffer fb;
    if (GetWindowFramebuffer(area, &fb)) {
        if (data->layout.iconKind == 4)
            DrawMascot(data->mascot, fb);
        else
            PaintSystemIcon(fb, data->layout.iconKind);
    }
    EndPaint(area, &ps);
}

bool InitAlertDialog(HWND dialog, AlertBoxData *data) {
    std::string coded;
    if (!LoadAlertString(data->id, coded)) return false;
    RECT buttonRect{};
    HWND first = GetDlgItem(dialog, kAlertButton1);
    if (!first) return false;
    // The first button's template size serves all three: its width is the least a button may have,
    // and its height is used for each.
    GetClientRect(first, &buttonRect);
    AlertMetrics metrics{kDialogBaseUnitX,
                         buttonRect.right,
                         GetSystemMetrics(SM_CXDLGFRAME),
                         GetSystemMetrics(SM_CXBORDER),
                         GetSystemMetrics(kSystemMinimumWidth),
                         GetSystemMetrics(kSystemMinimumHeight)};
    AlertLayout &layout = data->layout;
    if (!LayOutAlert(data->id, coded.c_str(), metrics, layout)) return false;
    // Dropping the icon after the layout is harmless to the box size, which depends on the buttons
    // and the size class only.
    if (!data->iconsOn) layout.iconKind = 0;
    int buttonHeight = buttonRect.bottom;

    data->iconWidth = data->iconHeight = 0;
    if (layout.iconKind == 1 || layout.iconKind == 3) {
        data->iconWidth = GetSystemMetrics(SM_CXICON);
        data->iconHeight = GetSystemMetrics(SM_CYICON);
    } else if (layout.iconKind == 4) {
        char name[64];
        LoadResString(2532, name, sizeof name);
        if (LoadMascot(name, data->mascot)) {
            data->iconWidth = data->mascot.width;
            data->iconHeight = data->mascot.height;
        } else {
            // Without a picture the kind goes back to 0, which hides the area and lets the text
            // start at the left edge.
            layout.iconKind = 0;
        }
    }
    SetWindowPos(dialog, nullptr, 0, 0, layout.width, layout.height, SWP_NOMOVE | SWP_NOZORDER);
    // The client area is read only after the resize, because the text and button positions below
    // are measured from its new right and bottom edges.
    RECT client;
    GetClientRect(dialog, &client);
    HWND icon = GetDlgItem(dialog, kAlertIconArea);
    if (icon) {
        MoveWindow(icon, 4, 4, data->iconWidth, data->iconHeight, FALSE);
        ShowWindow(icon, layout.iconKind ? SW_SHOWNA : SW_HIDE);
    }
    // A 32 pixel icon puts the text at 4 + 32 + 8 = 44; without an icon it starts at 4.
    int textLeft = 4 + (layout.iconKind ? data->iconWidth + 8 : 0);
    if (HWND text = GetDlgItem(dialog, kAlertText))
        MoveWindow(text, textLeft, 12, std::max(0, client.right - 4 - textLeft),
                   std::max(0, client.bottom - buttonHeight - 20), FALSE);
    // Buttons are placed from right to left, so the first label is the rightmost. In a client area
    // 400 wide with buttons of 80, the first spans 316 to 396 and the second 221 to 301.
    int right = client.right - 4;
    for (int i = 0; i < 3; i++) {
        HWND button = GetDlgItem(dialog, kAlertButton1 + i);
        if (!button) continue;
        if (i >= layout.buttonCount || layout.labels[i].empty()) {
            ShowWindow(button, SW_HIDE);
            continue;
        }
        int width = layout.buttonWidth[i];
        MoveWindow(button, right - width, client.bottom - 4 - buttonHeight, width, buttonHeight, FALSE);
        SetWindowText(button, layout.labels[i].c_str());
        ShowWindow(button, SW_SHOWNA);
        right -= width + 15;
    }
    SetDlgItemText(dialog, kAlertText, layout.text.c_str());
    SendMessage(dialog, DM_SETDEFID, WPARAM(layout.defaultButton), 0);
    SetFocus(GetDlgItem(dialog, layout.defaultButton));
    CenterWindowOnScreen(dialog);
    return true;
}

// The comparison is exact, so only an untranslated "Cancel" is found here.
int CancelLabelIndex(const AlertLayout &layout) {
    for (int i = 0; i < layout.buttonCount; i++)
        if (layout.labels[i] == "Cancel") return i;
    return -1;
}

// Escape and the close box answer as the button labelled Cancel would, else as the last one. A translated
// string is matched by position against the program's own, so "Annuler" cancels too.
int CancelButton(const AlertBoxData &data) {
    int at = CancelLabelIndex(data.layout);
    char own[kMaxAlertText + 1];
    AlertLayout programs;
    // Empty metrics are enough for this second layout, as only its labels and their count are
    // read. The counts must agree, or a position in one string would say nothing about the other.
    // Id 0 is left out because its text was composed in g_errorText and has no string of its own
    // to compare with.
    if (at < 0 && data.id != 0 && LoadString(GetProgramModule(), data.id, own, sizeof own) > 0 &&
        LayOutAlert(data.id, own, AlertMetrics{}, programs) &&
        programs.buttonCount == data.layout.buttonCount)
        at = CancelLabelIndex(programs);
    return kAlertButton1 + (at >= 0 ? at : std::max(0, data.layout.buttonCount - 1));
}

INT_PTR AlertDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // This is null until WM_INITDIALOG stores the pointer, and messages can arrive before that, so
    // the cases below check it before reading.
    auto *data = reinterpret_cast<AlertBoxData *>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        MemRef ref = MemRef(lParam);
        data = static_cast<AlertBoxData *>(nullptr);
        auto *init = static_cast<const uint32_t *>(LockMemRef(ref));
        if (!init) {
            EndDialog(dialog, 0);
            return FALSE;
        }
        // The two values are copied out, so the block is not needed after this. ShowAlertBox owns
        // it and frees it.
        data = new AlertBoxData{init[0], init[1] != 0, {}, 0, 0, {}};
        UnlockMemRef(ref);
        SetWindowLongPtr(dialog, DWLP_USER, intptr_t(data));
        if (!InitAlertDialog(dialog, data)) EndDialog(dialog, 0); // nothing to show: no answer
        return FALSE;                                             // the focus is set
    }
    case WM_PAINT:
        if (wParam && data && GetDlgCtrlID(HWND(wParam)) == kAlertIconArea) {
            PaintIconArea(HWND(wParam), data);
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id >= kAlertButton1 && id <= kAlertButton3) EndDialog(dialog, id);
        if (id == IDCANCEL && data) EndDialog(dialog, CancelButton(*data));
        return TRUE;
    }
    case WM_DESTROY:
        delete data;
        // Clearing the slot keeps any message that comes after WM_DESTROY from reaching the
        // deleted data.
        SetWindowLongPtr(dialog, DWLP_USER, 0);
        return FALSE;
    }
    return FALSE;
}

} // namespace

// A class outside 0 to 9 falls back to class 0, which is 400 wide.
int AlertPresetWidth(int sizeClass) { return kPresetWidth[sizeClass >= 0 && sizeClass <= 9 ? sizeClass : 0]; }
int AlertPresetHeight(int sizeClass) {
    return kPresetHeight[sizeClass >= 0 && sizeClass <= 9 ? sizeClass : 0];
}

// Takes a string coded as size digit, icon digit, text, then '~' before each label. "13Disk
// full~^Retry~Cancel" gives class 1 (250 x 100 at least), icon kind 3, the text "Disk full" and
// two buttons, with Retry the default. A null string or one without '~' returns false and leaves
// the layout reset.
bool LayOutAlert(UINT id, const char *coded, const AlertMetrics &metrics, AlertLayout &layout) {
    layout = AlertLayout{};
    if (!coded) return false;
    std::string s = coded;
    size_t tilde = s.find('~');
    if (tilde == std::string::npos) return false;
    // Up to two characters before the first '~' are taken as the prefix and never shown, even when
    // they are not digits. "~OK" has no prefix, and "5~OK" has a size class but no icon and no
    // text.
    size_t textStart = std::min<size_t>(2, tilde);
    layout.sizeClass = textStart > 0 && s[0] >= '0' && s[0] <= '9' ? s[0] - '0' : 0;
    char icon = textStart > 1 ? s[1] : 0;
    // Both '2' and '4' select the mascot, kind 4; any character other than 1 to 4 means no icon.
    layout.iconKind = icon == '1' ? 1 : icon == '3' ? 3 : (icon == '2' || icon == '4') ? 4 : 0;
    layout.text = s.substr(textStart, tilde - textStart);
    // These two strings take the minimum width and height as their numbers, each raised to at
    // least 40.
    if (id == 2295 || id == 2334)
        layout.text =
            FillNumbers(layout.text, std::max(metrics.minimumWidth, 40), std::max(metrics.minimumHeight, 40));
    layout.defaultButton = kAlertButton1;
    size_t at = tilde;
    int sum = 0;
    // Labels after the third are ignored. The last label runs to the end of the string, where next
    // becomes npos and ends the loop.
    while (at != std::string::npos && layout.buttonCount < 3) {
        size_t next = s.find('~', at + 1);
        std::string label = s.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        int index = layout.buttonCount++;
        // A leading '^' marks the default button and is not part of the label. If several labels
        // carry it, the last one wins; if none does, the first button stays the default.
        if (!label.empty() && label[0] == '^') {
            label.erase(0, 1);
            layout.defaultButton = kAlertButton1 + index;
        }
        layout.labels[index] = label;
        layout.buttonWidth[index] =
            std::max(metrics.templateButtonWidth, metrics.averageCharWidth * int(label.size()) + 24);
        sum += layout.buttonWidth[index];
        at = next;
    }
    // Two buttons of 80 with a frame of 3 and a border of 1 need 30 + 8 - 7 + 160 = 191, so a
    // class 0 box stays at its preset 400. Only long labels widen a box, and the height always
    // comes from the class.
    int needed = layout.buttonCount * 15 + 2 * (metrics.dialogFrame + metrics.border) - 7 + sum;
    layout.width = std::max(needed, AlertPresetWidth(layout.sizeClass));
    layout.height = AlertPresetHeight(layout.sizeClass);
    return true;
}

int ShowAlertBox(HWND owner, UINT id, bool, bool, bool iconsOn) {
    if (!g_shownList) g_shownList = NewMemRef(kShownListSize);
    // The id and the icon flag travel to the dialog procedure in this block, which must outlive
    // DoDialogParam and is freed right after it.
    MemRef init = NewMemRef(8);
    if (!init) return 0;
    auto *fields = static_cast<uint32_t *>(LockMemRef(init));
    fields[0] = id;
    fields[1] = iconsOn ? 1 : 0;
    UnlockMemRef(init);
    INT_PTR result = DoDialogParam(owner, AlertDialogProc, "DOGIEHELP", LPARAM(init));
    DisposeMemRef(init);
    // A dialog that ended without an answer, or could not be shown, gives 0 instead of a button
    // id.
    return result >= kAlertButton1 && result <= kAlertButton3 ? int(result) : 0;
}

// Turns the control id into a button number: 1 for the first label, up to 3, and 0 for no answer.
// Without an owner the window given to SetAlertOwnerWindow is used.
int AlertFor(HWND owner, UINT id) {
    int button = ShowAlertBox(owner ? owner : g_alertOwner, id & 0xFFFF, false, true, true);
    return button ? button - kAlertButton1 + 1 : 0;
}

int Alert(UINT id) { return AlertFor(nullptr, id); }

UINT AlertStringForError(int code) {
    switch (code) {
    case kFileOk:
    case kFileCancelled: return 0;
    case 2680:
    case 2681:
    case 2682:
    case 2683:
    case 2684:
    case 2685:
    case 2686:
    case 2687:
    case 2689:
    case 2691:
    case 2692:
    case 2693:
    case 2694:
    // The cast keeps the low 16 bits, so -2688 becomes string id 62848, which fits the 16 bit mask
    // in AlertFor.
    case -2688: return UINT(uint16_t(code));
    }
    // Codes not listed, 2688 and 2690 among them, share this general string.
    return 2235;
}

void AlertForError(int code) {
    UINT id = AlertStringForError(code);
    if (id == 0) return;
    if (id == 2235) {
        Alert(2235);
        return;
    }
    // A known code whose string is missing or has no button (2694 has no text) shows the I/O error.
    char buffer[sizeof g_errorText];
    if (!LoadCodedString(id, buffer, sizeof buffer) && !LoadCodedString(2680, buffer, sizeof buffer))
        buffer[0] = 0;
    // The string is handed over through g_errorText and alert 0, so the fallback chosen above is
    // what appears. If both loads failed the text is empty, has no '~', and the dialog ends at
    // once without an answer.
    memcpy(g_errorText, buffer, sizeof g_errorText);
    Alert(0);
}

// The handle is cleared as well as freed, so a later ShowAlertBox allocates the list again.
void FreeAlertShownList() { DisposeMemRefAndClear(&g_shownList); }

int AlertNamingFile(UINT id, const char *name) {
    constexpr size_t kMostNameShown = 120;
    char coded[kMaxAlertText + 1];
    if (!LoadCodedString(id, coded, sizeof coded)) return 0;
    std::string shown = name ? name : "";
    // A long name keeps its end, where a path has the file's own name: of 150 characters the last
    // 117 remain after "...", 120 in all.
    if (shown.size() > kMostNameShown) shown = "..." + shown.substr(shown.size() - (kMostNameShown - 3));
    // These two characters have a meaning in a coded string. A '~' in a file name would cut the
    // text short and turn the rest into a button label.
    for (char &c : shown)
        if (c == '~' || c == '^') c = '-';
    std::string text = coded;
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, shown);
    // The limit leaves room for the closing zero in g_errorText. A longer text shows no box and
    // returns 0, the same as no answer.
    if (text.size() > kMaxAlertText) return 0;
    memcpy(g_errorText, text.c_str(), text.size() + 1);
    return Alert(0);
}

void SetAlertOwnerWindow(HWND window) { g_alertOwner = window; }

// The text is shown as it is, not taken apart as a coded string, so '~' and '^' have no special
// meaning here.
void ShowErrorBox(const char *text) {
    char caption[256];
    LoadResString(4132, caption, sizeof caption);
    MessageBox(g_alertOwner, text, caption, MB_OK | MB_ICONHAND);
}
