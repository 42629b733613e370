// The rich-edit control of text objects: a child window of class "RichEdit20A" holding formatted text
// (Windows-1252, paragraphs ended by "\r"), a selection, character formats on ranges, paragraph alignment,
// vertical scrolling, hit tests, drawing into a context, and RTF in and out. Positions count characters;
// each paragraph break is one character. Sizes are kept in twips (1/1440 inch) and shown at the display's
// dots per inch, so a size given in pixels reads back as the same pixels.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"
#include "platform/window/window.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char *kRichEditClassName = "RichEdit20A";
constexpr int kRichTextInset = 1; // pixels between the text area's edges and the text

// Character format masks and effects
constexpr DWORD CFM_BOLD = 0x00000001, CFM_ITALIC = 0x00000002, CFM_UNDERLINE = 0x00000004,
                CFM_CHARSET = 0x08000000, CFM_FACE = 0x20000000, CFM_COLOR = 0x40000000,
                CFM_SIZE = 0x80000000,
                CFM_ALL =
                    CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_CHARSET | CFM_FACE | CFM_COLOR | CFM_SIZE;
constexpr DWORD CFE_BOLD = 0x0001, CFE_ITALIC = 0x0002, CFE_UNDERLINE = 0x0004;
constexpr UINT SCF_DEFAULT = 0x0000, SCF_SELECTION = 0x0001;
// Styles of the control
constexpr DWORD ES_MULTILINE = 0x0004, ES_AUTOVSCROLL = 0x0040, ES_READONLY = 0x0800, ES_SAVESEL = 0x8000,
                ES_DISABLENOSCROLL = 0x2000;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020, WS_EX_ACCEPTFILES = 0x00000010, WS_EX_RIGHT = 0x00001000,
                WS_EX_RTLREADING = 0x00002000, WS_EX_LEFTSCROLLBAR = 0x00004000,
                WS_EX_CLIENTEDGE = 0x00000200;

struct RichCharFormat {
    DWORD mask = 0;
    DWORD effects = 0;         // CFE_*
    int32_t heightTwips = 240; // 12 points
    COLORREF color = 0;        // 0x00BBGGRR
    BYTE charSet = 0;
    BYTE pitchAndFamily = 0;
    char face[LF_FACESIZE] = "Arial";
};
bool SameRichFormat(const RichCharFormat &a,
                    const RichCharFormat &b); // effects, height, colour, charset, face

// A formatted text as a value: the runs in order of position (the first at 0), one alignment per paragraph
// (0 left, 1 centre, -1 right; missing ones are left).
struct RichRun {
    int32_t start;
    RichCharFormat format;
};
struct RichText {
    std::string text; // Windows-1252, "\r" ends a paragraph
    std::vector<RichRun> runs;
    std::vector<int> alignments;
};

// RTF: the font and colour tables, bold, italic, underline, size, colour, paragraphs and alignment; groups
// and control words not known are skipped. ReadRtf is false for data that is not RTF.
std::string WriteRtf(const RichText &text);
bool ReadRtf(const std::string &rtf, RichText *text);

// Registers the class; true when it is registered (again or already).
bool RegisterRichEditClass(HINSTANCE instance);
LRESULT RichEditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool IsRichEditWindow(HWND window);

// Text
void RichSetText(HWND window, const std::string &text);                    // plain text in the default format
std::string RichGetText(HWND window, int32_t start = 0, int32_t end = -1); // end -1: to the end
int32_t RichGetTextLength(HWND window);
void RichSetRichText(HWND window, const RichText &text);
RichText RichGetRichText(HWND window, int32_t start = 0, int32_t end = -1);
void RichReplaceSelection(HWND window, const std::string &text); // typed or pasted plain text
void RichReplaceSelectionRich(HWND window, const RichText &text);

// Selection: end -1 (or past the text) means the end of the text; start -1 removes the selection.
void RichSetSelection(HWND window, int32_t start, int32_t end);
void RichGetSelection(HWND window, int32_t *start, int32_t *end);
void RichHideSelection(HWND window, bool hide);
bool RichIsSelectionHidden(HWND window);
void RichShowCaret(HWND window, bool show);
void RichScrollCaret(HWND window);

// Formats: SCF_SELECTION sets the fields in the mask on the selection (the caret's typing format when it is
// empty); SCF_DEFAULT sets the format of an empty control and of text set without one. Reading the
// selection gives the format of its first character.
void RichSetCharFormat(HWND window, UINT which, const RichCharFormat &format);
RichCharFormat RichGetCharFormat(HWND window, UINT which);
void RichSetAlignment(HWND window, int alignment); // the paragraphs of the selection
int RichGetAlignment(HWND window);                 // of the paragraph of the selection's start
void RichSetBackColor(HWND window, COLORREF color);
COLORREF RichGetBackColor(HWND window);
void RichSetReadOnly(HWND window, bool readOnly);
void RichEnableScrollBar(HWND window, bool enable); // a disabled bar is drawn without its thumb
bool RichIsReadOnly(HWND window);

// Scroll requests (WM_VSCROLL, SB_*) are answered as a scroll bar's: the bar's arrows and track send them to
// the window's own procedure; SB_THUMBPOSITION carries the pixel position in the high word.

// The area the text is laid out in, in client coordinates: the client without the scroll bar, which stands
// at the right, or at the left for WS_EX_LEFTSCROLLBAR.
RECT RichGetTextArea(HWND window);
// Whether a client point lies on the window's scroll bar (hit-test code HTVSCROLL).
bool RichIsOnScrollBar(HWND window, POINT point);

// Layout, lines and scrolling (pixels from the top of the text)
int32_t RichCharFromPos(HWND window, POINT point); // client coordinates
POINT RichPosFromChar(HWND window, int32_t position);
int RichGetLineCount(HWND window);
int RichGetFirstVisibleLine(HWND window);
int32_t RichLineIndex(HWND window, int line); // first character of a line; -1 past the last
int RichTextHeight(HWND window);              // pixels
int RichGetScrollPos(HWND window);
void RichSetScrollPos(HWND window, int pixels);
int RichScrollLines(HWND window, int lines); // the lines really scrolled
bool RichIsLastLineVisible(HWND window);

// Renders characters chrg.cpMin up to chrg.cpMax (-1: the end) laid out across rc, a rectangle in twips of
// the context (at its LOGPIXELSX and LOGPIXELSY), as a printer page is: the text starts at rc's top left
// corner and only lines that fit whole above rc's bottom are drawn, without a background. Returns the first
// character not drawn (the text length when everything fitted). Without render, only measures. A null range
// frees nothing and answers 0, as there is no layout cache to free.
struct CHARRANGE {
    int32_t cpMin, cpMax;
};
struct FORMATRANGE {
    HDC hdc, hdcTarget;
    RECT rc, rcPage;
    CHARRANGE chrg;
};
int32_t RichFormatRange(HWND window, const FORMATRANGE *range, bool render);
// Draws the window's frame parts into a context whose origin is the window's top left corner: the border
// of WS_BORDER and the scroll bar (WM_PRINT with PRF_NONCLIENT).
void RichPrintNonClient(HWND window, HDC dc);

// Draws the text from character `from` on, moved up by `offset` pixels, into a rectangle of a context: the
// background filled first unless transparent, where the context's pixels show through.
void RichDrawToDC(HWND window, HDC dc, const RECT &rect, int32_t from, int offset, bool transparent);
