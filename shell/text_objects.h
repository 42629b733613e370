// Text object windows: every text object of the card is a live child window of class "QLText" over the
// card window, a rich-edit control with the object's styles, and its window procedure in front of the
// control (plug-in filter, tools, the click action, text links, activation). Also clipping the windows
// around the items in front of them, drawing a text object into a context, the active text object and the
// wrappers of the control that the rest of the program uses.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"
#include "platform/richtext/richtext.h"
#include "platform/types.h"

#include <cstdint>

struct ItemNode;

constexpr uint16_t kTextStyleScrollBar = 0x01, kTextStyleReadOnly = 0x02, kTextStyleBorder = 0x08,
                   kTextStyleNoScroll = 0x80;
constexpr uint16_t kTextItemHidden = 0x20, kTextItemLinked = 0x40, kTextItemTransparent = 0x80;
inline constexpr const char *kTextObjectClassName = "QLText";

// The window styles of a text object from its style word and item flags (Hebrew: right to left).
void TextObjectWindowStyles(uint16_t styleFlags, uint16_t itemFlags, bool hebrew, DWORD *style,
                            DWORD *exStyle);

int RegisterTextObjectClass(HINSTANCE instance); // 0 when the rich-edit control is not there
void InstallTextObjects();                       // fills the card display's text hooks
HWND CreateTextObjectWindow(HWND card, HGLOBAL node);
void OpenTextObject(const uint8_t *record, HGLOBAL node, int show);
void CloseTextObjectWindow(ItemNode *node);
HRGN TextObjectClipRegion(HGLOBAL node);
void ShowTextObjectWindows(int show);
void ReclipTextObjectWindows(const RECT *rect);
void DrawTextObject(HDC dc, ItemNode *node);
LRESULT TextObjectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HGLOBAL TextObjectNodeOf(HWND window);

// Node state kept beside the display's fields
bool IsTextNodeChanged(HGLOBAL node);
void SetTextNodeChanged(HGLOBAL node, bool changed);
int TextNodeAlignment(HGLOBAL node);

// The active text object: the node whose window has the keyboard.
HGLOBAL GetActiveTextObject();
void SetActiveTextObject(HGLOBAL node);
void ClearActiveTextObject();

// Saves the text object of that id in a card when its node is marked changed (text and runs) or linked
// (its style only), under a card id.
void SaveTextObjectOfNode(uint16_t itemId, MemRef holder, uint16_t cardId);
// Typing into the active text object (characters from the card window); the stack is marked changed.
void TypeIntoTextObject(int character);

// Wrappers of the control
void SetTextSelection(HWND window, int32_t start, int32_t end, bool scroll);
int32_t GetTextSelection(HWND window, int32_t *start, int32_t *end);
bool HasTextSelection(HWND window);
void SetTextAlignment(HWND window, int alignment);
int GetTextAlignment(HWND window);
void SetTextSizePixels(HWND window, int pixels, unsigned which);
int GetTextSizePixels(HWND window, unsigned which);
void SetTextObjectColor(HWND window, COLORREF color, unsigned which);
COLORREF GetTextObjectColor(HWND window, unsigned which);
// Points: the height in twips is points x 20, read back as (twips + 5) / 10 / 2 rounded.
void SetTextSize(HWND window, int points, unsigned which);
int GetTextSize(HWND window, unsigned which);
void GetTextObjectFace(HWND window, char *face, int size, unsigned which);
DWORD GetTextStyle(HWND window, unsigned which); // CFE_BOLD, CFE_ITALIC, CFE_UNDERLINE
HWND TextObjectWindowOf(HGLOBAL node);           // null when the node is no text object or has no window
int ScrollTextLine(HWND window, int flag);

// Drawing a text object's text into a context as the window shows it (WM_PRINTCLIENT): its background unless
// transparent, then the text from the first visible line in the rectangle below, in twips of the context.
void PaintTextToDC(HWND window, HDC dc);
// The text rectangle for a text area of width x height pixels: moved right past a bar on the left (a
// right-to-left interface), inside a border, and a little in from the left for fonts of 9 pixels' ascent
// or more; the right end 2 pixels in, the bottom at twice the height.
RECT TextPrintRectTwips(int width, int height, bool hebrewBar, bool border, const TEXTMETRIC &metrics);
// The metrics of a font made from a character format, and the format of a window's first character.
void CharFormatMetrics(const RichCharFormat &format, TEXTMETRIC *metrics);
RichCharFormat FirstCharFormat(HWND window);

// Smooth scrolling for scripts and plug-ins, one at a time: mode 2 starts (down or up, up by half lines when
// asked), 0 moves by pixels and draws, any other finishes and leaves the window scrolled there. 1 when the
// end is reached, and whenever nothing can be drawn, so a caller's loop stops.
int ScrollTextStep(HWND window, int pixels, int mode, bool down, bool halfLine);
// A scroll request of a script or plug-in on a text object window (bits: 31 down, 30 to the top first,
// 29 smooth, 25 start, 24 finish; the low 16 bits a step in pixels); its result. 0 for a window that is not
// a text object's.
int ScrollTextObjectRequest(HWND window, uint32_t request);
