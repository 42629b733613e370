// The Text menu's check marks and the font sample text. Labels are compared as the menu holds them, up to
// 80 characters; faces without regard to case.
#include "shell/text_menu.h"

#include "core/localization.h"
#include "display/palette.h"
#include "platform/richtext/richtext.h"
#include "platform/text.h"
#include "shell/font_list.h"
#include "shell/text_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sets the check marks and greying in the Text menu and holds a sample string loaded from the
// resources. UpdateTextMenu greys the commands, copies the face, size, style, alignment and colour
// of the active text object's selection into g_state, then calls CheckTextMenu, which turns that
// state into marks. CheckTextMenu takes its values only from g_state, so it can run without an
// active object and then shows the last state read. FreeTextStyle resets that state; the sample
// text is separate and stays empty until LoadSampleText has run.
constexpr UINT kSampleTextString = 4122;
constexpr int kSampleTextSize = 80;
constexpr int kMenuLabelSize = 81; // 80 characters and the NUL
constexpr int kFacePopups[] = {0, 1};
constexpr int kSizePopup = 2;

// The weight starts at 400, the value CheckTextMenu takes as not bold: left at 0, it would put the
// mark on Bold instead of Plain before a selection has been read.
TextMenuState StartState() {
    TextMenuState s{};
    s.font.lfWeight = 400;
    return s;
}

TextMenuState g_state = StartState();
char g_sampleText[kSampleTextSize] = "";

void Check(HMENU menu, UINT item, UINT by, bool checked) {
    CheckMenuItem(menu, item, by | (checked ? MF_CHECKED : MF_UNCHECKED));
}

// Every command of the popup and its submenus is greyed: the player carries none of them out.
void GreyTextCommands(HMENU menu, int depth) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            // Recursion stops at depth 4, so with the popup itself at depth 0 five levels are
            // greyed; an item that opens a deeper submenu is passed over.
            if (depth < 4) GreyTextCommands(sub, depth + 1);
            continue;
        }
        UINT id = GetMenuItemID(menu, i);
        if (id >= kFirstTextMenuCommand && id <= kLastTextMenuCommand)
            EnableMenuItem(menu, UINT(i), MF_BYPOSITION | MF_GRAYED);
    }
}

HWND ActiveTextWindow() {
    HGLOBAL node = GetActiveTextObject();
    return node ? TextObjectWindowOf(node) : nullptr;
}

} // namespace

const TextMenuState &GetTextMenuState() { return g_state; }

void UpdateTextMenu(HMENU menu) {
    if (!menu) return;
    GreyTextCommands(menu, 0);
    HWND window = ActiveTextWindow();
    if (!window) return;
    GetTextObjectFace(window, g_state.face, sizeof g_state.face, SCF_SELECTION);
    g_state.points = GetTextSize(window, SCF_SELECTION);
    g_state.alignment = GetTextAlignment(window);
    COLORREF color = GetTextObjectColor(window, SCF_SELECTION);
    const PaletteColor *entries = AppPaletteEntries();
    g_state.colorIndex =
        entries ? NearestEntryIndex(entries, 256, GetRValue(color), GetGValue(color), GetBValue(color)) : 0;
    // The style marks read the LOGFONT: it follows the selection's effects, as its size does.
    DWORD effects = GetTextStyle(window, SCF_SELECTION);
    // A negative lfHeight asks GDI for the character height without internal leading, which is
    // what a point size measures.
    g_state.font.lfHeight = -PointsToPixels(g_state.points);
    g_state.font.lfWeight = effects & CFE_BOLD ? 700 : 400;
    g_state.font.lfItalic = effects & CFE_ITALIC ? 1 : 0;
    g_state.font.lfUnderline = effects & CFE_UNDERLINE ? 1 : 0;
    std::snprintf(g_state.font.lfFaceName, sizeof g_state.font.lfFaceName, "%s", g_state.face);
    CheckTextMenu(menu);
}

void CheckTextMenu(HMENU menu) {
    if (!menu) return;
    char label[kMenuLabelSize];
    for (int position : kFacePopups) {
        HMENU faces = GetSubMenu(menu, position);
        if (!faces) continue;
        int count = GetMenuItemCount(faces);
        for (int i = 0; i < count; i++) {
            label[0] = 0;
            GetMenuString(faces, UINT(i), label, sizeof label, MF_BYPOSITION);
            // A label that could not be read stays empty and loses its mark, so an empty
            // g_state.face never matches it.
            Check(faces, UINT(i), MF_BYPOSITION, label[0] && EqualIgnoringCase(label, g_state.face));
        }
    }
    if (HMENU sizes = GetSubMenu(menu, kSizePopup)) {
        // The trim comes before the count, so at most the first size item is left to mark unless a
        // deletion fails.
        BuildFontSizeMenu(sizes);
        int points = PixelsToPoints(g_state.font.lfHeight);
        int count = GetMenuItemCount(sizes);
        for (int i = 0; i < count; i++) {
            UINT id = kFirstTextSizeItem + UINT(i);
            label[0] = 0;
            if (GetMenuString(sizes, id, label, sizeof label, MF_BYCOMMAND) <= 0) continue;
            Check(sizes, id, MF_BYCOMMAND, std::atoi(label) == points);
        }
    }
    for (UINT id : {kTextLeftItem, kTextCentreItem, kTextRightItem}) Check(menu, id, MF_BYCOMMAND, false);
    UINT aligned = g_state.alignment == 1    ? kTextCentreItem
                   : g_state.alignment == -1 ? kTextRightItem
                                             : kTextLeftItem;
    // By command, CheckMenuItem also searches submenus, so the alignment and style items are found
    // wherever they sit under this popup.
    Check(menu, aligned, MF_BYCOMMAND, true);
    bool bold = g_state.font.lfWeight != 400, italic = g_state.font.lfItalic != 0,
         underline = g_state.font.lfUnderline != 0;
    Check(menu, kTextBoldItem, MF_BYCOMMAND, bold);
    Check(menu, kTextItalicItem, MF_BYCOMMAND, italic);
    Check(menu, kTextUnderlineItem, MF_BYCOMMAND, underline);
    Check(menu, kTextPlainItem, MF_BYCOMMAND, !bold && !italic && !underline);
}

void BuildFontSizeMenu(HMENU sizeMenu) {
    // The player keeps no list of sizes to offer: the first item stays as it is.
    if (!sizeMenu) return;
    // Deletion is always at position 1, since the later items move up: five items take four
    // passes. A failed delete ends the loop.
    for (int count = GetMenuItemCount(sizeMenu); count > 1; count--)
        if (!DeleteMenu(sizeMenu, 1, MF_BYPOSITION)) break;
}

void FreeTextStyle() { g_state = StartState(); }

void LoadSampleText() {
    g_sampleText[0] = 0;
    LoadResString(kSampleTextString, g_sampleText, sizeof g_sampleText);
}

const char *GetSampleText() { return g_sampleText; }
