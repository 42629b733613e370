// The rich-edit control: RTF written and read back, formats on ranges, sizes kept in pixels, typing and
// deleting through the window's messages, hit tests and scrolling, and drawing its text.
#include "platform/clipboard/clipboard.h"
#include "platform/display.h"
#include "platform/graphics/graphics.h"
#include "platform/richtext/richtext.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Checks RTF reading and writing on plain data, then drives the control through its functions and
// through window messages. Format and StyledSample build the expected text, ExpectSameRuns
// compares it with what comes back, and the RichEditWindow fixture gives each of its tests a fresh
// parent with a 200 by 60 edit inside. A run stores where it starts and lasts until the next run
// or the end of the text. The drawing tests read pixels from a memory bitmap or the window's
// framebuffer and measure where ink lies, not exact letter shapes.
RichCharFormat Format(DWORD effects, int32_t twips, COLORREF color, const char *face) {
    RichCharFormat f;
    f.mask = CFM_ALL;
    f.effects = effects;
    f.heightTwips = twips;
    f.color = color;
    std::snprintf(f.face, sizeof f.face, "%s", face);
    return f;
}

// The asserts on text and run count guard the indexing below, but in a helper they leave only the
// helper: the calling test goes on. Alignments are not compared here, so a test that cares about
// them checks them itself.
void ExpectSameRuns(const RichText &want, const RichText &got) {
    ASSERT_EQ(want.text, got.text);
    ASSERT_EQ(want.runs.size(), got.runs.size());
    for (size_t i = 0; i < want.runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want.runs[i].start, got.runs[i].start);
        const RichCharFormat &a = want.runs[i].format, &b = got.runs[i].format;
        EXPECT_TRUE(SameRichFormat(a, b))
            << a.face << "/" << b.face << " " << a.heightTwips << "/" << b.heightTwips << " " << a.color
            << "/" << b.color << " " << a.effects << "/" << b.effects << " " << int(a.charSet) << "/"
            << int(b.charSet);
    }
}

// Braces, a backslash and bytes above 0x7F are in the text because RTF has to escape them. The
// runs start at 0, at the "{" (6) and at the backslash (13). The "\r" at 18 divides two
// paragraphs, hence two alignments.
RichText StyledSample() {
    RichText t;
    t.text = "Plain {bold} \\red\xE9\r\xC0 centred";
    t.runs = {{0, Format(0, 240, RGB(0, 0, 0), "Arial")},
              {6, Format(CFE_BOLD | CFE_UNDERLINE, 360, RGB(0, 0, 0), "Times New Roman")},
              {13, Format(CFE_ITALIC, 200, RGB(255, 0, 0), "Arial")}};
    t.alignments = {0, 1};
    return t;
}

TEST(Rtf, StyledTextReadsBackWithTheSameRunsAndAlignments) {
    RichText want = StyledSample();
    std::string rtf = WriteRtf(want);
    RichText got;
    ASSERT_TRUE(ReadRtf(rtf, &got)) << rtf;
    ExpectSameRuns(want, got);
    EXPECT_EQ(want.alignments, got.alignments);
}

TEST(Rtf, UnknownGroupsAndWordsAreSkippedAndOtherDataRefused) {
    RichText got;
    ASSERT_TRUE(
        ReadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\*\\generator Other 1.0;}{\\info{\\title "
                "T}}\\viewkind4\\uc1\\pard\\f0\\fs20 Hello \\b World\\b0 \\u233?!\\par}",
                &got));
    EXPECT_EQ(std::string("Hello World\xE9!"), got.text); // a control word takes the space after it
    // "Hello " covers 0 to 5, the bold "World" 6 to 10, and the rest starts at 11.
    ASSERT_EQ(3u, got.runs.size());
    EXPECT_EQ(6, got.runs[1].start);
    EXPECT_EQ(CFE_BOLD, got.runs[1].format.effects);
    EXPECT_EQ(200, got.runs[0].format.heightTwips);
    EXPECT_FALSE(ReadRtf("Hello", &got));
    // Truncated and unbalanced data ends quietly.
    EXPECT_TRUE(ReadRtf("{\\rtf1 abc\\'4", &got));
    // Four groups stay open here, and the result must be "x" alone: what the earlier reads left in
    // got is replaced, not added to.
    EXPECT_TRUE(ReadRtf("{\\rtf1 {{{{\\b x", &got));
    EXPECT_EQ("x", got.text);
}

LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// Setup runs before every test, so registering the rich-edit class has to succeed again when tests
// share a process. The result for the parent's class is not checked, so a repeated registration
// there does not stop the setup.
class RichEditWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterRichEditClass(nullptr));
        WNDCLASS c{};
        c.wndProc = ParentProc;
        c.className = "RichTestParent";
        RegisterClass(&c);
        parent = CreateWindowEx(0, "RichTestParent", "", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        edit = CreateWindowEx(0, kRichEditClassName, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10, 200,
                              60, parent, nullptr, nullptr, nullptr);
        ASSERT_TRUE(edit);
        ASSERT_TRUE(IsRichEditWindow(edit));
    }
    // Destroying the parent destroys its children too, so edit and any other child a test leaves
    // open need no call of their own.
    void TearDown() override { DestroyWindow(parent); }
    HWND parent = nullptr, edit = nullptr;
};

TEST_F(RichEditWindow, RichTextSetAndReadBackAndThroughRtf) {
    RichText want = StyledSample();
    RichSetRichText(edit, want);
    ExpectSameRuns(want, RichGetRichText(edit));
    EXPECT_EQ(int32_t(want.text.size()), RichGetTextLength(edit));
    RichText parsed;
    ASSERT_TRUE(ReadRtf(WriteRtf(RichGetRichText(edit)), &parsed));
    ExpectSameRuns(want, parsed);
    // The comma operator moves the caret first and reads the alignment after. Position 20 lies
    // behind the "\r" at 18, so the answer is the second paragraph's alignment.
    EXPECT_EQ(1, (RichSetSelection(edit, 20, 20), RichGetAlignment(edit)));
}

TEST_F(RichEditWindow, AColourChangeInsideAWordMakesThreeRuns) {
    RichSetText(edit, "wonderful");
    RichSetSelection(edit, 3, 6);
    RichCharFormat red;
    // The mask limits the change to the colour; the size and face in red are left at their
    // defaults and must not reach the text.
    red.mask = CFM_COLOR;
    red.color = RGB(200, 0, 0);
    RichSetCharFormat(edit, SCF_SELECTION, red);
    RichText got = RichGetRichText(edit);
    // The nine letters split at the selection's ends into 0 to 3, 3 to 6 and 6 to 9.
    ASSERT_EQ(3u, got.runs.size());
    EXPECT_EQ(3, got.runs[1].start);
    EXPECT_EQ(6, got.runs[2].start);
    EXPECT_EQ(RGB(200, 0, 0), got.runs[1].format.color);
    // The other fields of the middle run stay as they were.
    EXPECT_EQ(got.runs[0].format.heightTwips, got.runs[1].format.heightTwips);
    EXPECT_STREQ(got.runs[0].format.face, got.runs[1].format.face);
}

TEST_F(RichEditWindow, TypingBackspaceAndDeleteEditTheText) {
    for (char c : std::string("abcd")) SendMessage(edit, WM_CHAR, WPARAM(c), 1);
    EXPECT_EQ("abcd", RichGetText(edit));
    // Character code 8 is Backspace, which arrives as WM_CHAR, while Delete has no character and
    // comes as WM_KEYDOWN.
    SendMessage(edit, WM_CHAR, 8, 1);
    EXPECT_EQ("abc", RichGetText(edit));
    RichSetSelection(edit, 1, 1);
    SendMessage(edit, WM_KEYDOWN, VK_DELETE, 0); // no selection: the character after the caret
    EXPECT_EQ("ac", RichGetText(edit));
    SendMessage(edit, WM_CHAR, '\r', 1);
    EXPECT_EQ("a\rc", RichGetText(edit));
    RichSetReadOnly(edit, true);
    SendMessage(edit, WM_CHAR, 'z', 1);
    EXPECT_EQ("a\rc", RichGetText(edit));
    int32_t start, end;
    // An end of -1 means the end of the text. It reads back as the real position, 3 for "a\rc",
    // where the paragraph break counts as one character.
    RichSetSelection(edit, 0, -1);
    RichGetSelection(edit, &start, &end);
    EXPECT_EQ(0, start);
    EXPECT_EQ(3, end);
}

TEST_F(RichEditWindow, TypedTextTakesTheFormatBeforeTheCaret) {
    RichText t;
    t.text = "ab";
    t.runs = {{0, Format(CFE_BOLD, 300, RGB(0, 0, 255), "Arial")}};
    RichSetRichText(edit, t);
    RichSetSelection(edit, 2, 2);
    SendMessage(edit, WM_CHAR, 'c', 1);
    RichText got = RichGetRichText(edit);
    // A single run shows that the new letter joined the bold one; any other format would have
    // started a second run at 2.
    ASSERT_EQ(1u, got.runs.size());
    EXPECT_EQ(300, got.runs[0].format.heightTwips);
}

TEST_F(RichEditWindow, HitTestsLinesAndScrolling) {
    RichSetText(edit, "one\rtwo\rthree\rfour\rfive\rsix\rseven\reight");
    EXPECT_EQ(8, RichGetLineCount(edit));
    EXPECT_EQ(4, RichLineIndex(edit, 1));
    EXPECT_EQ(0, RichGetFirstVisibleLine(edit));
    POINT p = RichPosFromChar(edit, 5);
    // The small offset moves the point off the corner and into the cell of character 5, so the way
    // back from position to character is not tested on an edge.
    EXPECT_EQ(5, RichCharFromPos(edit, POINT{p.x + 1, p.y + 2}));
    EXPECT_FALSE(RichIsLastLineVisible(edit));
    EXPECT_EQ(2, RichScrollLines(edit, 2));
    EXPECT_EQ(2, RichGetFirstVisibleLine(edit));
    EXPECT_GT(RichGetScrollPos(edit), 0);
    // Twenty lines are more than the text has in either direction, so both calls check that
    // scrolling stops at the end and at the top.
    RichScrollLines(edit, 20);
    EXPECT_TRUE(RichIsLastLineVisible(edit));
    RichScrollLines(edit, -20);
    EXPECT_EQ(0, RichGetScrollPos(edit));
}

// Looks at the blue and green bytes of a 0x00RRGGBB pixel. Blue alone would not do: the yellow
// background 0xFFFF00 has blue 0 and is kept out by its green of 255.
int CountDark(const uint32_t *pixels, int count) {
    int dark = 0;
    for (int i = 0; i < count; ++i)
        if ((pixels[i] & 0xFF) < 80 && ((pixels[i] >> 8) & 0xFF) < 80) ++dark;
    return dark;
}

TEST_F(RichEditWindow, DrawsItsTextOverItsBackgroundIntoAContext) {
    RichText t;
    t.text = "WWWW";
    t.runs = {{0, Format(CFE_BOLD, 360, RGB(0, 0, 0), "Arial")}};
    RichSetRichText(edit, t);
    RichSetBackColor(edit, RGB(255, 255, 0));
    HDC screen = GetDC(nullptr);
    BITMAPINFO info = TopDownDibInfo32(200, 60);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RichDrawToDC(edit, dc, RECT{0, 0, 200, 60}, 0, 0, false);
    const uint32_t *px = static_cast<const uint32_t *>(bits);
    // The last pixel of the bottom row lies away from the letters. At 32 bits a row has no
    // padding, so y * 200 + x finds it.
    EXPECT_EQ(0xFFFF00u, px[199 + 59 * 200] & 0xFFFFFF); // the background, 0x00RRGGBB
    EXPECT_GT(CountDark(px, 200 * 60), 40);
    // Transparent: what the context held stays around the letters.
    PatBlt(dc, 0, 0, 200, 60, WHITENESS);
    RichDrawToDC(edit, dc, RECT{0, 0, 200, 60}, 0, 0, true);
    EXPECT_EQ(0xFFFFFFu, px[199 + 59 * 200] & 0xFFFFFF);
    EXPECT_GT(CountDark(px, 200 * 60), 40);
    // The bitmap must leave the context before it is deleted, and px points into the bitmap's
    // memory, so all reads come before this.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

TEST_F(RichEditWindow, CopyPutsTextAndRtfOnTheClipboardAndPasteTakesText) {
    RichText t;
    t.text = "copy me";
    t.runs = {{0, Format(0, 240, 0, "Arial")}, {5, Format(CFE_ITALIC, 240, RGB(0, 128, 0), "Arial")}};
    RichSetRichText(edit, t);
    RichSetSelection(edit, 0, -1);
    SendMessage(edit, WM_COPY, 0, 0);
    std::string text, rtf;
    ASSERT_TRUE(GetClipboardBytes(CF_TEXT, &text));
    // CF_TEXT data ends with a zero byte, which the string may include in its size; comparing
    // through c_str stops there.
    EXPECT_STREQ("copy me", text.c_str());
    ASSERT_TRUE(GetClipboardBytes(RegisterClipboardFormat("Rich Text Format"), &rtf));
    RichText parsed;
    ASSERT_TRUE(ReadRtf(rtf, &parsed));
    ExpectSameRuns(t, parsed);
    // Puts the caret at the end. With everything still selected, the paste would replace the text
    // and leave "copy me" once.
    RichSetSelection(edit, -1, -1);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ("copy mecopy me", RichGetText(edit));
}

TEST_F(RichEditWindow, RightToLeftReadingStartsLinesAtTheRight) {
    HWND rtl = CreateWindowEx(WS_EX_RTLREADING, kRichEditClassName, "", WS_CHILD | ES_MULTILINE, 0, 0, 200,
                              60, parent, nullptr, nullptr, nullptr);
    RichSetText(rtl, "ab");
    RichSetText(edit, "ab");
    EXPECT_GT(RichPosFromChar(rtl, 0).x, 100);
    EXPECT_LT(RichPosFromChar(edit, 0).x, 10);
}

// A missing framebuffer or a point outside it gives 0xFF000000. Real pixels have their top byte
// masked off, so the two cannot be confused. The stride counts pixels, not bytes.
uint32_t FramePixel(HWND window, int x, int y) {
    WindowFramebuffer fb{};
    if (!GetWindowFramebuffer(window, &fb) || x < 0 || y < 0 || x >= fb.width || y >= fb.height)
        return 0xFF000000;
    return fb.pixels[y * fb.stride + x] & 0xFFFFFF;
}

// A 32-bit bitmap selected into a memory context, white to start with.
struct Canvas {
    Canvas(int w, int h) : width(w), height(h) {
        HDC screen = GetDC(nullptr);
        BITMAPINFO info = TopDownDibInfo32(w, h);
        void *bits = nullptr;
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels = static_cast<uint32_t *>(bits);
        dc = CreateCompatibleDC(screen);
        old = SelectObject(dc, bitmap);
        ReleaseDC(nullptr, screen);
        // The new bitmap's memory starts as zeros, which is black, so it has to be filled before
        // Inked can tell ink from paper.
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~Canvas() {
        // Reverses the constructor: the context gets its first bitmap back, since a bitmap should
        // not be deleted while selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // The box around every pixel that is not white.
    RECT Inked() const {
        // Starts inside out so that the first inked pixel sets all four sides. Right and bottom
        // are exclusive: one pixel at (3, 5) gives {3, 5, 4, 6}. A blank canvas keeps right and
        // bottom at -1.
        RECT r{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF) {
                    r.left = std::min<int32_t>(r.left, x), r.top = std::min<int32_t>(r.top, y);
                    r.right = std::max<int32_t>(r.right, x + 1),
                    r.bottom = std::max<int32_t>(r.bottom, y + 1);
                }
        return r;
    }
    int width, height;
    HBITMAP bitmap;
    uint32_t *pixels;
    HDC dc;
    HGDIOBJ old;
};

TEST_F(RichEditWindow, FormatRangeDrawsWholeLinesFromTheRectanglesCorner) {
    RichText t;
    t.text = "one\rtwo\rthree\rfour\rfive";
    t.runs = {{0, Format(CFE_BOLD, 240, RGB(0, 0, 0), "Arial")}};
    RichSetRichText(edit, t);
    // Character 4 is the first of the second line, so the difference in y is the height of a line
    // in whatever font is found.
    int line = RichPosFromChar(edit, 4).y - RichPosFromChar(edit, 0).y;
    ASSERT_GT(line, 8);
    // At 96 pixels an inch a pixel is 15 twips, so 24 pixels become 360.
    auto twips = [](int pixels) { return pixels * 1440 / 96; };
    Canvas canvas(200, 200);
    // From "two", two and a half lines of room: "two" and "three" are drawn, "four" is next.
    FORMATRANGE range{};
    range.hdc = range.hdcTarget = canvas.dc;
    range.rc = RECT{twips(24), twips(30), twips(180), twips(30) + twips(line) * 5 / 2};
    range.rcPage = range.rc;
    range.chrg = CHARRANGE{4, -1};
    // "one\r" ends at 4, "two\r" at 8 and "three\r" at 14, so 14 is where the next call would go
    // on, with "four".
    EXPECT_EQ(14, RichFormatRange(edit, &range, false));
    EXPECT_EQ(-1, canvas.Inked().right); // measuring draws nothing
    EXPECT_EQ(14, RichFormatRange(edit, &range, true));
    RECT inked = canvas.Inked();
    EXPECT_GE(inked.left, 24);
    EXPECT_LT(inked.left, 30);
    EXPECT_GE(inked.top, 30);
    // The two limits belong together: ink below the first line shows that "three" was drawn, and
    // none beyond two lines shows that the half line stayed empty.
    EXPECT_LE(inked.bottom, 30 + 2 * line);
    EXPECT_GT(inked.bottom, 30 + line);
    // Everything fits: the text length comes back; a range past the text draws nothing.
    range.rc.bottom = twips(200);
    EXPECT_EQ(RichGetTextLength(edit), RichFormatRange(edit, &range, false));
    // The text is 23 characters long, so a start of 100 lies past it, and the call still returns
    // the length.
    range.chrg = CHARRANGE{100, -1};
    EXPECT_EQ(RichGetTextLength(edit), RichFormatRange(edit, &range, true));
    EXPECT_EQ(0, RichFormatRange(edit, nullptr, false));
}

TEST_F(RichEditWindow, TheScrollBarStandsRightOrLeftAndItsArrowsScroll) {
    struct Case {
        DWORD exStyle;
        bool left;
    } cases[] = {{0, false}, {WS_EX_LEFTSCROLLBAR | WS_EX_RTLREADING, true}};
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    ASSERT_GT(bar, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left ? "left" : "right");
        HWND w = CreateWindowEx(c.exStyle, kRichEditClassName, "",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 0, 0, 200, 60, parent,
                                nullptr, nullptr, nullptr);
        RichSetText(w, "one\rtwo\rthree\rfour\rfive\rsix\rseven\reight\rnine");
        RECT area = RichGetTextArea(w);
        EXPECT_EQ(c.left ? bar : 0, area.left);
        EXPECT_EQ(c.left ? 200 : 200 - bar, area.right);
        // Both points are tied to the width of 200: x = 2 and x = 197 lie just inside the edges,
        // and y = 30 is halfway down, clear of the arrows.
        POINT onBar{c.left ? 2 : 197, 30}, onText{c.left ? 197 : 2, 30};
        EXPECT_TRUE(RichIsOnScrollBar(w, onBar));
        EXPECT_FALSE(RichIsOnScrollBar(w, onText));
        POINT screen = onBar;
        ClientToScreen(w, &screen);
        // WM_NCHITTEST takes screen coordinates, x in the low word and y in the high one. The cast
        // to uint16_t keeps a negative x from spilling into y.
        EXPECT_EQ(HTVSCROLL,
                  SendMessage(w, WM_NCHITTEST, 0, LPARAM(uint16_t(screen.x) | (uint32_t(screen.y) << 16))));
        // The bar is painted where it stands and the text keeps out of it.
        SendMessage(w, WM_PAINT, 0, 0);
        EXPECT_NE(0xFFFFFFu, FramePixel(w, onBar.x, onBar.y));
        int dark = 0;
        for (int y = bar; y < 60 - bar; ++y) // between the arrows only the text is dark
            for (int x = 0; x < 200; ++x)
                if ((FramePixel(w, x, y) & 0xFF) < 80) {
                    ++dark;
                    EXPECT_TRUE(x >= area.left && x < area.right) << x << "," << y;
                }
        EXPECT_GT(dark, 10);
        // The lower arrow scrolls a line down, the upper one back; the requests reach the top and the end.
        auto press = [&](int y) {
            SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, LPARAM(uint16_t(onBar.x) | (uint32_t(y) << 16)));
            SendMessage(w, WM_LBUTTONUP, 0, LPARAM(uint16_t(onBar.x) | (uint32_t(y) << 16)));
        };
        // In a window 60 high, y = 57 falls on the lower arrow and y = 2 on the upper one.
        press(57);
        EXPECT_EQ(1, RichGetFirstVisibleLine(w));
        press(2);
        EXPECT_EQ(0, RichGetFirstVisibleLine(w));
        SendMessage(w, WM_VSCROLL, SB_BOTTOM, 0);
        EXPECT_TRUE(RichIsLastLineVisible(w));
        // The high word carries the wanted position, which RichGetScrollPos must give back
        // unchanged.
        SendMessage(w, WM_VSCROLL, SB_THUMBPOSITION | (7u << 16), 0);
        EXPECT_EQ(7, RichGetScrollPos(w));
        SendMessage(w, WM_VSCROLL, SB_TOP, 0);
        EXPECT_EQ(0, RichGetScrollPos(w));
        // Page keys scroll a window's height and take the caret along.
        SendMessage(w, WM_KEYDOWN, VK_NEXT, 0);
        EXPECT_GT(RichGetFirstVisibleLine(w), 2);
        int32_t caret;
        RichGetSelection(w, &caret, nullptr);
        // With nothing selected the start is the caret. Had it stayed at 0, it would lie before
        // the first visible line.
        EXPECT_GE(caret, RichLineIndex(w, RichGetFirstVisibleLine(w)));
        SendMessage(w, WM_KEYDOWN, VK_PRIOR, 0);
        EXPECT_EQ(0, RichGetScrollPos(w));
        // A disabled bar does not scroll.
        RichEnableScrollBar(w, false);
        press(57);
        EXPECT_EQ(0, RichGetScrollPos(w));
        DestroyWindow(w);
    }
}

} // namespace
