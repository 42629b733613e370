// The Text menu, when the menu bar has one (a localised menu may give it at position 8: face submenus at its
// positions 0 and 1, ids from 1100 and from 1150, the Size submenu at 2, ids from 1300, the styles 1375 to
// 1378 and the alignments 1379 to 1381). The player has no handler for its commands; it keeps only the check
// marks, from the active text object's selection each time the menu opens. Also the font sample text.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/menus.h"

constexpr UINT kFirstTextMenuCommand = 1100, kLastTextMenuCommand = 1381;
constexpr UINT kTextPlainItem = 1375, kTextBoldItem = 1376, kTextItalicItem = 1377, kTextUnderlineItem = 1378;
constexpr UINT kTextLeftItem = 1379, kTextCentreItem = 1380, kTextRightItem = 1381;
constexpr UINT kFirstTextSizeItem = 1300;

// The Text menu state: the face, the size (a LOGFONT height in pixels and the size in points), the style
// (the LOGFONT's weight, italic and underline), the alignment (0 left, 1 centre, -1 right) and the palette
// index nearest to the selection's colour.
struct TextMenuState {
    char face[LF_FACESIZE];
    LOGFONT font;
    int points;
    int alignment;
    int colorIndex;
};
const TextMenuState &GetTextMenuState();

// The popup opens: with an active text object its selection's format becomes the state, then the marks are
// set; without one nothing changes. Its commands are greyed either way, since nothing carries them out.
void UpdateTextMenu(HMENU menu);
void CheckTextMenu(HMENU menu);
// The Size submenu keeps only its first item.
void BuildFontSizeMenu(HMENU sizeMenu);
void FreeTextStyle(); // at exit: the state goes back to its start

// The font sample text (at most 79 characters), loaded at start-up.
void LoadSampleText();
const char *GetSampleText();
