// The rich-edit control on a Qt text document: one document, selection and scroll position per window,
// drawn into the window's framebuffer (or any context) through a 32-bit DIB section, and edited by the
// window's key and mouse messages.
#include "platform/richtext/richtext.h"

#include "platform/clipboard/clipboard.h"
#include "platform/display.h"
#include "platform/text.h"
#include "platform/window/window_internal.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Qt's character format has no field for these three values, so they ride along as user properties
// and let a format go through ToQtFormat and FromQtFormat unchanged. The height needs this because
// pixels are coarser than twips: at 96 dpi, 200 twips become 13 pixels, and 13 pixels would read
// back as 195.
constexpr int kTwipsProperty = QTextFormat::UserProperty + 1;
constexpr int kCharSetProperty = QTextFormat::UserProperty + 2;
constexpr int kPitchProperty = QTextFormat::UserProperty + 3;

// One control's whole state. It is created by the first creation message and lives in g_states
// until WM_DESTROY.
struct RichState {
    std::unique_ptr<QTextDocument> document;
    // Both count document characters. The anchor is the fixed end of the selection and position
    // the moving end where the caret stands, so position may be the smaller one; equal values mean
    // a bare caret. Code that needs start and end takes their min and max.
    int32_t anchor = 0, position = 0;
    bool hideSelection = false, caretShown = true, readOnly = false, dragging = false, barEnabled = true;
    COLORREF back = 0x00FFFFFF;
    // Pixels of the document hidden above the window's top edge. RichSetText resets it to 0;
    // otherwise RichSetScrollPos alone writes it, after clamping.
    int scroll = 0;
    RichCharFormat defaultFormat;
    RichCharFormat typingFormat;
    // typingFormat counts only while this is set. A format change at a bare caret sets it;
    // inserting text, moving the caret or setting a selection drops it.
    bool typingSet = false;
};

// A std::map keeps its elements in place, so a RichState pointer stays good while other windows
// are created or destroyed. It dies with its own window's WM_DESTROY.
std::map<HWND, RichState> g_states;

// Null for a window that is not a live rich-edit control. The public functions test for this and
// then do nothing or return a neutral value.
RichState *State(HWND window) {
    auto it = g_states.find(window);
    return it == g_states.end() ? nullptr : &it->second;
}

int Dpi() {
    int dpi = GetDisplayDpi();
    return dpi > 0 ? dpi : 96;
}

// Adding half of 1440 before dividing rounds to the nearest pixel: 240 twips at 96 dpi give 16.
// The product is formed in 64 bits so that a large height cannot overflow. Truncation makes this
// right for non-negative values only; TwipsToContext also handles negative ones.
int TwipsToPixels(int32_t twips) { return int((int64_t(twips) * Dpi() + 720) / 1440); }

QString ToQt(const std::string &ansi) { return QString::fromStdString(AnsiToUtf8(ansi)); }

// A QTextCursor's selected text marks a paragraph break with U+2029 rather than a newline. Each
// kind of break becomes a single '\r', so a break takes one character in the string just as it
// takes one position in the document.
std::string FromQt(const QString &text) {
    QString t = text;
    t.replace(QChar::ParagraphSeparator, QChar('\r'));
    t.replace(QChar::LineSeparator, QChar('\r'));
    t.replace(QChar('\n'), QChar('\r'));
    std::string ansi = Utf8ToAnsi(t.toStdString());
    return ansi;
}

// Builds a complete format whatever f.mask says. Callers that want a partial change merge it into
// a full format with MergeInto first.
QTextCharFormat ToQtFormat(const RichCharFormat &f) {
    QTextCharFormat q;
    q.setFontWeight(f.effects & CFE_BOLD ? QFont::Bold : QFont::Normal);
    q.setFontItalic(f.effects & CFE_ITALIC);
    q.setFontUnderline(f.effects & CFE_UNDERLINE);
    q.setProperty(kTwipsProperty, int(f.heightTwips));
    // The size Qt draws with, derived from the twips at the display's dpi. It is kept at 1 or more
    // because a font cannot have a pixel size of zero.
    q.setProperty(QTextFormat::FontPixelSize, std::max(1, TwipsToPixels(f.heightTwips)));
    q.setForeground(QColor(GetRValue(f.color), GetGValue(f.color), GetBValue(f.color)));
    q.setFontFamilies(QStringList{ToQt(f.face)});
    q.setProperty(kCharSetProperty, int(f.charSet));
    q.setProperty(kPitchProperty, int(f.pitchAndFamily));
    return q;
}

// The inverse of ToQtFormat. It starts from the fallback, so a height, colour, face, character set
// or pitch absent from q keeps the fallback's value, while the effects are rebuilt from nothing
// and report just what q has.
RichCharFormat FromQtFormat(const QTextCharFormat &q, const RichCharFormat &fallback) {
    RichCharFormat f = fallback;
    f.mask = CFM_ALL;
    f.effects = 0;
    if (q.fontWeight() >= QFont::DemiBold) f.effects |= CFE_BOLD;
    if (q.fontItalic()) f.effects |= CFE_ITALIC;
    if (q.fontUnderline()) f.effects |= CFE_UNDERLINE;
    // Read from the stored twips, not from the pixel size, which has already been rounded.
    if (q.hasProperty(kTwipsProperty)) f.heightTwips = q.intProperty(kTwipsProperty);
    if (q.hasProperty(QTextFormat::ForegroundBrush)) {
        QColor c = q.foreground().color();
        f.color = RGB(c.red(), c.green(), c.blue());
    }
    // snprintf cuts a long family name to fit the fixed array with its NUL. With no family in q
    // the fallback's face stays.
    QStringList families = q.fontFamilies().toStringList();
    if (!families.isEmpty())
        std::snprintf(f.face, LF_FACESIZE, "%s", Utf8ToAnsi(families[0].toStdString()).c_str());
    if (q.hasProperty(kCharSetProperty)) f.charSet = BYTE(q.intProperty(kCharSetProperty));
    if (q.hasProperty(kPitchProperty)) f.pitchAndFamily = BYTE(q.intProperty(kPitchProperty));
    return f;
}

// Applies only the fields of the mask.
void MergeInto(RichCharFormat &target, const RichCharFormat &f) {
    // The effect bits are replaced only where the mask names them: a mask of CFM_BOLD with effects
    // 0 turns bold off and leaves italic and underline as they were. This works because each CFM_
    // bit has the same value as its CFE_ partner.
    DWORD effectMask = f.mask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE);
    target.effects = (target.effects & ~effectMask) | (f.effects & effectMask);
    if (f.mask & CFM_SIZE) target.heightTwips = f.heightTwips;
    if (f.mask & CFM_COLOR) target.color = f.color;
    if (f.mask & CFM_FACE) std::memcpy(target.face, f.face, LF_FACESIZE);
    // The pitch and family have no mask bit of their own here and go with the character set.
    if (f.mask & CFM_CHARSET) target.charSet = f.charSet, target.pitchAndFamily = f.pitchAndFamily;
}

// Qt counts the closing paragraph separator as a character, so an empty document reports 1. Taking
// it off gives the largest valid caret position.
int32_t Length(const RichState &s) { return std::max(0, s.document->characterCount() - 1); }

// Needed after an edit that may have shortened the text, because QTextCursor refuses a position
// beyond the end.
void Clamp(RichState &s) {
    int32_t n = Length(s);
    s.anchor = std::clamp(s.anchor, 0, n);
    s.position = std::clamp(s.position, 0, n);
}

int BarWidth() {
    int width = GetSystemMetrics(SM_CXVSCROLL);
    return width > 0 ? width : 16;
}

// The bar is not a separate window: the style bits say whether it exists and on which side, and
// this code draws it inside the client area and tests clicks against it there.
bool HasBar(HWND window) { return GetWindowLongPtr(window, GWL_STYLE) & WS_VSCROLL; }
bool BarOnLeft(HWND window) { return GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR; }

// Where the text starts across the client: right of a bar on the left.
int TextLeft(HWND window) { return HasBar(window) && BarOnLeft(window) ? BarWidth() : 0; }

// The bar takes its width from the text: a client 200 wide with a bar of 16 leaves 184. At least 1
// is returned, since a negative text width would tell Qt not to wrap at all.
int TextWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    int width = client.right - client.left;
    if (HasBar(window)) width -= BarWidth();
    return std::max(1, width);
}

// The bar's rectangle in client coordinates (empty without a bar).
QRect BarRect(HWND window) {
    if (!HasBar(window)) return QRect();
    RECT client{};
    GetClientRect(window, &client);
    int width = BarWidth(), height = client.bottom - client.top;
    return QRect(BarOnLeft(window) ? 0 : client.right - width, 0, width, height);
}

// Wraps the document to the present client width. Code that reads line positions from the layout
// runs this first, directly or through a function it calls, so that the answers match what is
// painted.
void Relayout(HWND window, RichState &s) { s.document->setTextWidth(TextWidth(window)); }

// A cursor selecting from start to end. A negative end means the end of the text, so (3, -1) in a
// text of 10 selects 3 to 10; other values are clamped. Start may exceed end, which lets callers
// pass anchor and position as they are.
QTextCursor CursorOver(RichState &s, int32_t start, int32_t end) {
    QTextCursor c(s.document.get());
    int32_t n = Length(s);
    c.setPosition(std::clamp(start, 0, n));
    c.setPosition(std::clamp(end < 0 ? n : end, 0, n), QTextCursor::KeepAnchor);
    return c;
}

// The format of the character that begins at position. QTextCursor::charFormat describes the
// character before the cursor, hence the step of one: for character 0 the cursor goes to 1. An
// empty document has no character to ask, so the default format answers.
RichCharFormat FormatAt(RichState &s, int32_t position) {
    if (Length(s) == 0) return s.defaultFormat;
    QTextCursor c(s.document.get());
    c.setPosition(std::clamp(position + 1, 1, Length(s)));
    return FromQtFormat(c.charFormat(), s.defaultFormat);
}

// The common last step after an edit or a resize. The selection is clamped first because the text
// may have become shorter, then the lines are wrapped again, then a repaint is requested. The
// scroll position is left as it is.
void Changed(HWND window, RichState &s) {
    Clamp(s);
    Relayout(window, s);
    InvalidateRect(window, nullptr, FALSE);
}

// How far the text can move up: a text 500 pixels high in a client of 200 gives 300, and a text
// that fits gives 0. RichTextHeight wraps the lines before measuring.
int MaxScroll(HWND window, RichState &) {
    RECT client{};
    GetClientRect(window, &client);
    return std::max(0, RichTextHeight(window) - (client.bottom - client.top));
}

// Replaces the selection and leaves a bare caret after the new text. Inserting through a cursor
// with a selection removes that selection first, so an empty text is how the callers delete.
void InsertPlain(RichState &s, const std::string &text) {
    QTextCursor c = CursorOver(s, s.anchor, s.position);
    // The format is settled before the old text goes. A pending typing format wins; otherwise the
    // character before the selection lends its own, so replacing 5 to 8 copies character 4. At
    // position 0 the first character is used, and in an empty document the default format.
    RichCharFormat f = s.typingSet ? s.typingFormat
                       : (std::min(s.anchor, s.position) > 0 || Length(s) > 0)
                           ? FormatAt(s, std::max(0, std::min(s.anchor, s.position) - 1))
                           : s.defaultFormat;
    if (Length(s) == 0 && !s.typingSet) f = s.defaultFormat;
    c.insertText(ToQt(text), ToQtFormat(f));
    s.anchor = s.position = c.position();
    // The pending format is used up. Further typing takes the same look from the character just
    // inserted.
    s.typingSet = false;
}

// What drawing the document takes: no caret, and the selection (unless hidden) white on navy.
QAbstractTextDocumentLayout::PaintContext PaintContextOf(RichState &s) {
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    if (!s.hideSelection && s.anchor != s.position) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = CursorOver(s, s.anchor, s.position);
        selection.format.setBackground(QColor(0, 0, 128));
        selection.format.setForeground(Qt::white);
        context.selections.append(selection);
    }
    return context;
}

// Draws the document with the line holding character from at the top of the image, moved up by a
// further offset pixels. Lines are wrapped to the window's text width, not the image's, so the
// breaks are those seen in the window.
void Render(HWND window, RichState &s, QImage &image, int32_t from, int offset, bool fill) {
    Relayout(window, s);
    QPainter painter(&image);
    if (fill) painter.fillRect(image.rect(), QColor(GetRValue(s.back), GetGValue(s.back), GetBValue(s.back)));
    int top = 0;
    // For from 0 the top stays at the very start of the document, which includes its margin.
    // Otherwise it is the top of the wrapped line, not of the paragraph: a block at 100 whose line
    // starts at 20 gives 120.
    if (from > 0) {
        QTextCursor c(s.document.get());
        c.setPosition(std::clamp(from, 0, Length(s)));
        QTextBlock block = c.block();
        QTextLayout *layout = block.layout();
        QRectF blockRect = s.document->documentLayout()->blockBoundingRect(block);
        QTextLine line = layout ? layout->lineForTextPosition(c.positionInBlock()) : QTextLine();
        top = int(blockRect.top() + (line.isValid() ? line.y() : 0));
    }
    painter.translate(0, -top - offset);
    QAbstractTextDocumentLayout::PaintContext context = PaintContextOf(s);
    context.palette.setColor(QPalette::Text, Qt::black);
    // The clip is in document coordinates, so it names the band that the translation brings into
    // the image: with top 120 and offset 10, document row 130 lands on image row 0.
    context.clip = QRectF(0, top + offset, image.width(), image.height());
    s.document->documentLayout()->draw(&painter, context);
}

// The scroll bar: an arrow box at each end and the track between, with a thumb while there is something to
// scroll and the bar is enabled.
void DrawBar(HWND window, RichState &s, QPainter &painter, QPoint origin) {
    // BarRect is in client coordinates; origin shifts it to where the client area begins in the
    // target. That is (0, 0) in the window's own framebuffer and the border's width when the whole
    // window is printed.
    QRect bar = BarRect(window).translated(origin);
    if (bar.isEmpty()) return;
    painter.fillRect(bar, QColor(224, 224, 224));
    // The arrow boxes are as high as the bar is wide, but never more than half its height, so in a
    // very low window they meet instead of overlapping. ThumbTop and the mouse handling use the
    // same formula and must change with it.
    int box = std::min(bar.width(), bar.height() / 2);
    bool enabled = s.barEnabled && IsWindowEnabled(window);
    QColor arrow = enabled ? QColor(0, 0, 0) : QColor(160, 160, 160);
    for (int end = 0; end < 2; ++end) {
        // QRect::bottom() is the last row inside the rectangle, so 1 is added before the box
        // height is taken off.
        QRect r(bar.left(), end == 0 ? bar.top() : bar.bottom() + 1 - box, bar.width(), box);
        painter.fillRect(r.adjusted(1, 1, -1, -1), QColor(192, 192, 192));
        int cx = r.center().x(), cy = r.center().y(), half = std::max(1, box / 4);
        QPolygon tip;
        if (end == 0)
            tip << QPoint(cx - half, cy + half / 2) << QPoint(cx + half, cy + half / 2)
                << QPoint(cx, cy - half / 2);
        else
            tip << QPoint(cx - half, cy - half / 2) << QPoint(cx + half, cy - half / 2)
                << QPoint(cx, cy + half / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(arrow);
        painter.drawPolygon(tip);
    }
    int track = bar.height() - 2 * box, maxScroll = MaxScroll(window, s);
    // A track of 8 pixels or less has no room for the smallest thumb to travel, so none is drawn.
    if (enabled && maxScroll > 0 && track > 8) {
        // The thumb takes the share of the track that the view takes of the text. With a bar 16
        // wide and 200 high and maxScroll 300, the track is 168 and the thumb 168 * 200 / 500 =
        // 67. At scroll 150 its top is 16 + 101 * 150 / 300 = 66.
        int thumb = std::max(8, track * bar.height() / (bar.height() + maxScroll));
        int y = bar.top() + box + (track - thumb) * s.scroll / maxScroll;
        painter.fillRect(QRect(bar.left() + 2, y, bar.width() - 4, thumb), QColor(160, 160, 160));
    }
}

// The top of the thumb in client coordinates (the middle of the track when there is none).
int ThumbTop(HWND window, RichState &s) {
    // Repeats DrawBar's arithmetic so that a click on the track is judged against the thumb as
    // drawn. If the two drift apart, a click above the visible thumb could page down.
    QRect bar = BarRect(window);
    int box = std::min(bar.width(), bar.height() / 2), track = bar.height() - 2 * box;
    int maxScroll = MaxScroll(window, s);
    if (maxScroll <= 0) return bar.top() + box + track / 2;
    int thumb = std::max(8, track * bar.height() / (bar.height() + maxScroll));
    return bar.top() + box + (track - thumb) * s.scroll / maxScroll;
}

void PaintWindow(HWND window, RichState &s) {
    PAINTSTRUCT paint;
    // The pair only marks the update region as painted, which stops further WM_PAINT messages. The
    // drawing itself goes straight to the framebuffer, not through the paint context.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    WindowFramebuffer fb{};
    if (!GetWindowFramebuffer(window, &fb) || fb.width <= 0 || fb.height <= 0) return;
    // The image wraps the framebuffer's memory without copying, so painting on it changes the
    // window's pixels directly. The stride is counted in pixels and QImage wants bytes, hence the
    // factor 4.
    QImage image(reinterpret_cast<uchar *>(fb.pixels), fb.width, fb.height, fb.stride * 4,
                 QImage::Format_RGB32);
    bool transparent = GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT;
    if (transparent) {
        // The parent's pixels under the window show through.
        WindowFramebuffer parent{};
        RECT r{};
        HWND p = GetParent(window);
        if (p && win::PeekWindowFramebuffer(p, &parent)) { // read only: the parent is not presented again
            GetWindowRect(window, &r);
            // The window's top left corner on the screen, turned into the parent's client
            // coordinates, tells which parent pixel lies under each of our own.
            POINT origin{r.left, r.top};
            ScreenToClient(p, &origin);
            for (int y = 0; y < fb.height; ++y)
                for (int x = 0; x < fb.width; ++x) {
                    // A child may reach beyond its parent's framebuffer. Pixels there have nothing
                    // behind them and are set to white instead of being read out of bounds.
                    int px = origin.x + x, py = origin.y + y;
                    bool inside = px >= 0 && py >= 0 && px < parent.width && py < parent.height;
                    fb.pixels[y * fb.stride + x] = inside ? parent.pixels[py * parent.stride + px] : 0xFFFFFF;
                }
        }
    }
    {
        // The caret is drawn only in the window's own painting.
        Relayout(window, s);
        QPainter painter(&image);
        if (!transparent)
            painter.fillRect(image.rect(), QColor(GetRValue(s.back), GetGValue(s.back), GetBValue(s.back)));
        // Moves the document right of a left-hand bar and up by the scroll position. From here to
        // the reset the painter works in document coordinates, which is why both clips start at
        // s.scroll.
        painter.translate(TextLeft(window), -s.scroll);
        QAbstractTextDocumentLayout::PaintContext context = PaintContextOf(s);
        // The caret shows only in the focused, editable window, while it is switched on and
        // nothing is selected.
        if (GetFocus() == window && s.caretShown && !s.readOnly && s.anchor == s.position)
            context.cursorPosition = s.position;
        context.clip = QRectF(0, s.scroll, TextWidth(window), fb.height);
        painter.setClipRect(QRectF(0, s.scroll, TextWidth(window), fb.height));
        s.document->documentLayout()->draw(&painter, context);
        // The bar is placed in client coordinates and lies outside the text's clip, so the
        // transform and the clip must both go before it is drawn.
        painter.resetTransform();
        painter.setClipping(false);
        DrawBar(window, s, painter, QPoint(0, 0));
    }
    // Qt writes 0xFF into the top byte of an RGB32 pixel, and the framebuffer is handed on with
    // that byte clear. The painter has already ended with the block above, so nothing is drawn
    // after this pass.
    for (int y = 0; y < fb.height; ++y)
        for (int x = 0; x < fb.width; ++x) fb.pixels[y * fb.stride + x] &= 0x00FFFFFF;
    FlushWindow(window);
}

// The single way for keys and mouse to move the caret. The target is clamped, so callers can pass
// position - 1 at the start of the text. With extend the anchor stays and the selection grows or
// shrinks from it; without it the selection collapses.
void MoveCaret(HWND window, RichState &s, int32_t to, bool extend) {
    s.position = std::clamp(to, 0, Length(s));
    if (!extend) s.anchor = s.position;
    s.typingSet = false;
    RichScrollCaret(window);
    InvalidateRect(window, nullptr, FALSE);
}

int32_t LineMove(HWND window, RichState &s, int lines) {
    POINT p = RichPosFromChar(window, s.position);
    QTextCursor c(s.document.get());
    c.setPosition(s.position);
    QTextBlock block = c.block();
    QTextLine line = block.layout()->lineForTextPosition(c.positionInBlock());
    int height = line.isValid() ? int(line.height()) : 16;
    return RichCharFromPos(window, POINT{p.x, p.y + lines * height + height / 2});
}

} // namespace

bool RegisterRichEditClass(HINSTANCE instance) {
    WNDCLASS c{};
    // Double clicks then arrive as WM_LBUTTONDBLCLK, which the window procedure treats like a
    // first press.
    c.style = CS_DBLCLKS;
    c.wndProc = RichEditWndProc;
    c.instance = instance;
    c.className = kRichEditClassName;
    c.backgroundColor = -1;
    if (RegisterClass(&c)) return true;
    char name[64];
    (void)name;
    return true; // registered already
}

bool IsRichEditWindow(HWND window) { return State(window) != nullptr; }

// Turns window messages into calls of the Rich functions. The state is looked up once at the top,
// so creation must come before the null test and nothing may use s after WM_DESTROY has erased it.
LRESULT RichEditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RichState *s = State(window);
    // Whichever creation message comes first builds the state, and the second finds it and leaves
    // it alone. WM_NCCREATE must answer TRUE or the window is not created, while WM_CREATE answers
    // 0 to go on.
    if (message == WM_NCCREATE || message == WM_CREATE) {
        if (!s) {
            RichState &n = g_states[window];
            n.document = std::make_unique<QTextDocument>();
            n.document->setDocumentMargin(kRichTextInset);
            n.document->setUndoRedoEnabled(false);
            n.readOnly = GetWindowLongPtr(window, GWL_STYLE) & ES_READONLY;
            if (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_RTLREADING) {
                // Right-to-left reading: paragraphs lay out from the right.
                QTextOption option = n.document->defaultTextOption();
                option.setTextDirection(Qt::RightToLeft);
                n.document->setDefaultTextOption(option);
            }
            Relayout(window, n);
        }
        return message == WM_NCCREATE ? TRUE : 0;
    }
    if (!s) return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY: g_states.erase(window); return 0;
    case WM_SIZE: Changed(window, *s); return 0;
    // Says the background is already erased. PaintWindow fills or copies every pixel itself, so a
    // separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintWindow(window, *s); return 0;
    case WM_SETTEXT: RichSetText(window, lParam ? reinterpret_cast<const char *>(lParam) : ""); return TRUE;
    case WM_GETTEXTLENGTH: return RichGetTextLength(window);
    case WM_GETTEXT: {
        // wParam is the buffer's size including the NUL. With 0 there is no room even for that, so
        // the buffer is not touched; with size 5 and a text of 10, four bytes and the NUL are
        // written.
        if (wParam == 0) return 0;
        std::string text = RichGetText(window);
        size_t n = std::min(text.size(), size_t(wParam) - 1);
        std::memcpy(reinterpret_cast<char *>(lParam), text.data(), n);
        reinterpret_cast<char *>(lParam)[n] = 0;
        return LRESULT(n);
    }
    case WM_SETFOCUS:
    // The caret is painted only in the focused window, so gaining or losing focus needs a repaint.
    case WM_KILLFOCUS: InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(window);
        POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
        if (RichIsOnScrollBar(window, p)) {
            // The arrows scroll a line, the track a page towards the click.
            if (!s->barEnabled || !IsWindowEnabled(window)) return 0;
            QRect bar = BarRect(window);
            int box = std::min(bar.width(), bar.height() / 2);
            // The order of the tests matters: the arrow boxes are ruled out first, and only then
            // is the click compared with the thumb. A click on the thumb itself is not above its
            // top and so pages down.
            UINT request = p.y < box                       ? SB_LINEUP
                           : p.y >= bar.bottom() + 1 - box ? SB_LINEDOWN
                           : p.y < ThumbTop(window, *s)    ? SB_PAGEUP
                                                           : SB_PAGEDOWN;
            SendMessage(window, WM_VSCROLL, request, 0);
            return 0;
        }
        MoveCaret(window, *s, RichCharFromPos(window, p), (wParam & MK_SHIFT) != 0);
        s->dragging = true;
        // With the mouse captured, a drag that leaves the window still sends its moves here, and
        // the button's release arrives to end it.
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->dragging && (wParam & MK_LBUTTON)) {
            // The casts to short keep the sign: during a captured drag the pointer may be left of
            // or above the window, which gives negative coordinates.
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            MoveCaret(window, *s, RichCharFromPos(window, p), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->dragging) {
            s->dragging = false;
            ReleaseCapture();
        }
        return 0;
    case WM_VSCROLL: {
        RECT client{};
        GetClientRect(window, &client);
        int page = std::max(1, int(client.bottom - client.top));
        switch (LOWORD(wParam)) {
        case SB_LINEUP: RichScrollLines(window, -1); break;
        case SB_LINEDOWN: RichScrollLines(window, 1); break;
        // Steps past either end need no check here because RichSetScrollPos clamps them.
        case SB_PAGEUP: RichSetScrollPos(window, s->scroll - page); break;
        case SB_PAGEDOWN: RichSetScrollPos(window, s->scroll + page); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: RichSetScrollPos(window, HIWORD(wParam)); break;
        case SB_TOP: RichSetScrollPos(window, 0); break;
        case SB_BOTTOM: RichSetScrollPos(window, MaxScroll(window, *s)); break;
        }
        return 0;
    }
    case WM_NCHITTEST: {
        // This message carries screen coordinates, unlike the button and move messages, so they
        // are converted before the bar is tested.
        POINT p{short(LOWORD(uintptr_t(lParam))), short(HIWORD(uintptr_t(lParam)))};
        ScreenToClient(window, &p);
        return RichIsOnScrollBar(window, p) ? HTVSCROLL : HTCLIENT;
    }
    case WM_PRINT:
        if (lParam & PRF_NONCLIENT) RichPrintNonClient(window, reinterpret_cast<HDC>(wParam));
        return 0;
    // Only the sign of the wheel's movement is used: each message scrolls three lines whatever its
    // size.
    case WM_MOUSEWHEEL: RichScrollLines(window, short(HIWORD(wParam)) > 0 ? -3 : 3); return 0;
    case WM_KEYDOWN: {
        // GetKeyState sets the top bit of its result while the key is down, which makes the value
        // negative.
        bool shift = GetKeyState(VK_SHIFT) < 0;
        int32_t start = std::min(s->anchor, s->position), end = std::max(s->anchor, s->position);
        switch (wParam) {
        // Without Shift a selection collapses to its near edge instead of moving on: with 3 to 7
        // selected, Left goes to 3 and Right to 7. With Shift the moving end takes one step and
        // the anchor stays.
        case VK_LEFT: MoveCaret(window, *s, shift || start == end ? s->position - 1 : start, shift); break;
        case VK_RIGHT: MoveCaret(window, *s, shift || start == end ? s->position + 1 : end, shift); break;
        case VK_UP: MoveCaret(window, *s, LineMove(window, *s, -1), shift); break;
        case VK_DOWN: MoveCaret(window, *s, LineMove(window, *s, 1), shift); break;
        case VK_PRIOR:
        case VK_NEXT: {
            // A page: the view scrolls by the window's height and the caret keeps its place in it.
            POINT at = RichPosFromChar(window, s->position);
            SendMessage(window, WM_VSCROLL, wParam == VK_NEXT ? SB_PAGEDOWN : SB_PAGEUP, 0);
            MoveCaret(window, *s, RichCharFromPos(window, POINT{at.x, at.y + 1}), shift);
            break;
        }
        case VK_HOME: MoveCaret(window, *s, 0, shift); break;
        case VK_END: MoveCaret(window, *s, Length(*s), shift); break;
        case VK_DELETE:
            if (s->readOnly) break;
            // With nothing selected, Delete selects the next character and then removes it like
            // any selection. At the end of the text there is none to take.
            if (start == end) {
                if (end >= Length(*s)) break;
                s->anchor = start, s->position = end + 1;
            }
            RichReplaceSelection(window, "");
            break;
        }
        return 0;
    }
    case WM_CHAR: {
        if (s->readOnly) return 0;
        // Going through unsigned char keeps characters from 128 up positive, so that they pass the
        // test for 32 and above.
        unsigned char c = static_cast<unsigned char>(wParam);
        int32_t start = std::min(s->anchor, s->position), end = std::max(s->anchor, s->position);
        // Backspace: at a bare caret the character before it is selected and then removed, and at
        // position 0 nothing happens.
        if (c == 8) {
            if (start == end) {
                if (start == 0) return 0;
                s->anchor = start - 1, s->position = end;
            }
            RichReplaceSelection(window, "");
        } else if (c == '\r' || c == '\t' || c >= 32) {
            // Other control characters, such as those sent for Ctrl with a letter, match no branch
            // and insert nothing.
            RichReplaceSelection(window, std::string(1, char(c)));
        }
        return 0;
    }
    case WM_COPY:
    case WM_CUT: {
        int32_t start = std::min(s->anchor, s->position), end = std::max(s->anchor, s->position);
        if (start == end) return 0;
        // Both forms are built before the clipboard is opened, so it is held only for the copying.
        std::string text = RichGetText(window, start, end);
        std::string rtf = WriteRtf(RichGetRichText(window, start, end));
        if (OpenClipboard(window)) {
            EmptyClipboard();
            // The size takes in the closing NUL, which CF_TEXT data is expected to end with.
            SetClipboardBytes(CF_TEXT, text.c_str(), text.size() + 1);
            SetClipboardBytes(RegisterClipboardFormat("Rich Text Format"), rtf.c_str(), rtf.size() + 1);
            CloseClipboard();
        }
        // In a read-only control a cut amounts to a copy.
        if (message == WM_CUT && !s->readOnly) RichReplaceSelection(window, "");
        return 0;
    }
    case WM_CLEAR:
        if (!s->readOnly) RichReplaceSelection(window, "");
        return 0;
    case WM_PASTE: {
        if (s->readOnly) return 0;
        std::string text;
        // Only plain text is pasted, so it takes the format in force at the caret. The NULs that
        // end CF_TEXT data are stripped first or they would become characters of the document.
        if (GetClipboardBytes(CF_TEXT, &text)) {
            while (!text.empty() && text.back() == 0) text.pop_back();
            RichReplaceSelection(window, text);
        }
        return 0;
    }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Replaces the whole text in the default format, with the caret and the view back at the start.
void RichSetText(HWND window, const std::string &text) {
    RichState *s = State(window);
    if (!s) return;
    s->document->clear();
    QTextCursor c(s->document.get());
    // The paragraph's own character format gives an empty line its height, so it is set even when
    // no text follows.
    c.setBlockCharFormat(ToQtFormat(s->defaultFormat));
    c.insertText(ToQt(text), ToQtFormat(s->defaultFormat));
    s->anchor = s->position = 0;
    s->scroll = 0;
    Changed(window, *s);
}

// A negative end reads to the end of the text, and paragraph breaks come back as '\r'. An unknown
// window yields an empty string.
std::string RichGetText(HWND window, int32_t start, int32_t end) {
    RichState *s = State(window);
    if (!s) return {};
    QTextCursor c = CursorOver(*s, start, end);
    return FromQt(c.selectedText());
}

int32_t RichGetTextLength(HWND window) {
    RichState *s = State(window);
    return s ? Length(*s) : 0;
}

// Empties the control and then inserts into the empty document. The insertion leaves the caret
// behind the new text, so the caret is put back to 0 afterwards.
void RichSetRichText(HWND window, const RichText &text) {
    RichState *s = State(window);
    if (!s) return;
    RichSetText(window, "");
    s->anchor = s->position = 0;
    RichReplaceSelectionRich(window, text);
    s->anchor = s->position = 0;
    Changed(window, *s);
}

// Collects the text, its format runs and one alignment per paragraph. Run starts count from the
// range's start, so they index the returned text: characters 10 to 12 bold and the rest plain,
// read from 10, give runs at 0 and 3.
RichText RichGetRichText(HWND window, int32_t start, int32_t end) {
    RichText t;
    RichState *s = State(window);
    if (!s) return t;
    int32_t n = Length(*s);
    start = std::clamp(start, 0, n);
    end = std::clamp(end < 0 ? n : end, start, n);
    t.text = RichGetText(window, start, end);
    // An empty range still goes round once, so the result has one run telling the format at that
    // place. The break below ends that single round.
    for (int32_t i = start; i < end || (i == start && start == end); ++i) {
        RichCharFormat f = FormatAt(*s, i);
        if (t.runs.empty() || !SameRichFormat(t.runs.back().format, f))
            t.runs.push_back(RichRun{i - start, f});
        if (start == end) break;
    }
    // A paragraph that begins exactly at end is included. In "ab\rcd" the range 0 to 3 takes in
    // the break, so it returns the alignment of both paragraphs.
    QTextBlock b = s->document->findBlock(start);
    while (b.isValid() && b.position() <= end) {
        Qt::Alignment a = b.blockFormat().alignment();
        t.alignments.push_back(a & Qt::AlignHCenter ? 1 : a & Qt::AlignRight ? -1 : 0);
        b = b.next();
    }
    return t;
}

// Read-only is not tested here: the message handlers refuse the user's edits, while the program
// itself may still change the text. The layout is brought up to date before the caret is scrolled
// into view.
void RichReplaceSelection(HWND window, const std::string &text) {
    RichState *s = State(window);
    if (!s) return;
    InsertPlain(*s, text);
    Changed(window, *s);
    RichScrollCaret(window);
}

// Replaces the selection with formatted text and leaves the caret after it. Unlike
// RichReplaceSelection it does not scroll to the caret.
void RichReplaceSelectionRich(HWND window, const RichText &text) {
    RichState *s = State(window);
    if (!s) return;
    QTextCursor c = CursorOver(*s, s->anchor, s->position);
    // The old text goes first, so that base is the place where the new text begins; the alignments
    // are laid from there.
    c.removeSelectedText();
    int32_t base = c.position();
    size_t count = text.runs.size();
    if (count == 0) {
        c.insertText(ToQt(text.text), ToQtFormat(s->defaultFormat));
    } else {
        for (size_t i = 0; i < count; ++i) {
            // A run reaches to the start of the next, and the last to the end of the text: starts
            // 0, 5 and 9 in 12 characters give 0-5, 5-9 and 9-12. The first always begins at 0, so
            // no leading text is lost if its start is larger. Starts outside the text are clamped.
            size_t from =
                i == 0 ? 0 : size_t(std::clamp<int32_t>(text.runs[i].start, 0, int32_t(text.text.size())));
            size_t to =
                i + 1 < count
                    ? size_t(std::clamp<int32_t>(text.runs[i + 1].start, 0, int32_t(text.text.size())))
                    : text.text.size();
            // Skips empty runs and runs whose successor starts before them.
            if (to <= from) continue;
            c.insertText(ToQt(text.text.substr(from, to - from)), ToQtFormat(text.runs[i].format));
        }
    }
    int32_t after = c.position();
    QTextBlock b = s->document->findBlock(base);
    // Walks the paragraphs from the one holding base to the one holding the end of the insertion,
    // one alignment each. Paragraphs beyond the list keep theirs, and surplus entries are ignored.
    for (size_t p = 0; b.isValid() && b.position() <= after && p < text.alignments.size();
         ++p, b = b.next()) {
        QTextCursor bc(b);
        QTextBlockFormat bf = b.blockFormat();
        int a = text.alignments[p];
        bf.setAlignment(a == 1 ? Qt::AlignHCenter : a == -1 ? Qt::AlignRight : Qt::AlignLeft);
        bc.setBlockFormat(bf);
    }
    s->anchor = s->position = after;
    Changed(window, *s);
}

// A negative start means a bare caret at end, so (-1, 5) puts it at 5. A negative end means the
// end of the text, so (0, -1) selects everything. The view is not scrolled.
void RichSetSelection(HWND window, int32_t start, int32_t end) {
    RichState *s = State(window);
    if (!s) return;
    int32_t n = Length(*s);
    if (start < 0) {
        s->anchor = s->position = std::clamp(end < 0 ? n : end, 0, n);
    } else {
        s->anchor = std::clamp(start, 0, n);
        s->position = std::clamp(end < 0 ? n : end, 0, n);
    }
    s->typingSet = false;
    InvalidateRect(window, nullptr, FALSE);
}

// The pair is put in order whichever way the selection was made. An unknown window gives 0 and 0,
// and either pointer may be null.
void RichGetSelection(HWND window, int32_t *start, int32_t *end) {
    RichState *s = State(window);
    int32_t a = s ? std::min(s->anchor, s->position) : 0, b = s ? std::max(s->anchor, s->position) : 0;
    if (start) *start = a;
    if (end) *end = b;
}

void RichHideSelection(HWND window, bool hide) {
    if (RichState *s = State(window); s && s->hideSelection != hide) {
        s->hideSelection = hide;
        InvalidateRect(window, nullptr, FALSE);
    }
}

bool RichIsSelectionHidden(HWND window) {
    RichState *s = State(window);
    return s && s->hideSelection;
}

void RichShowCaret(HWND window, bool show) {
    if (RichState *s = State(window); s && s->caretShown != show) {
        s->caretShown = show;
        InvalidateRect(window, nullptr, FALSE);
    }
}

// Scrolls by the least that shows the caret's whole line. With scroll 100 and a client 200 high, a
// line from 310 to 326 moves the view to 126, and a line starting at 96 moves it to 96. A line
// already in view changes nothing.
void RichScrollCaret(HWND window) {
    RichState *s = State(window);
    if (!s) return;
    Relayout(window, *s);
    QTextCursor c(s->document.get());
    c.setPosition(s->position);
    QTextBlock block = c.block();
    QRectF blockRect = s->document->documentLayout()->blockBoundingRect(block);
    QTextLine line = block.layout()->lineForTextPosition(c.positionInBlock());
    int top = int(blockRect.top() + (line.isValid() ? line.y() : 0));
    int bottom = top + (line.isValid() ? int(line.height() + 0.5) : 16);
    RECT client{};
    GetClientRect(window, &client);
    int height = client.bottom - client.top;
    if (top < s->scroll)
        RichSetScrollPos(window, top);
    else if (bottom > s->scroll + height)
        RichSetScrollPos(window, bottom - height);
}

// Works on one of three targets: the default format, the format of the text typed next, or the
// selected characters. The mask decides which fields change in each case.
void RichSetCharFormat(HWND window, UINT which, const RichCharFormat &format) {
    RichState *s = State(window);
    if (!s) return;
    if (which == SCF_DEFAULT) {
        MergeInto(s->defaultFormat, format);
        // Existing text keeps its own format. An empty document has only its paragraph format to
        // show, so that one follows the new default.
        if (Length(*s) == 0) {
            QTextCursor c(s->document.get());
            c.setBlockCharFormat(ToQtFormat(s->defaultFormat));
        }
        Changed(window, *s);
        return;
    }
    int32_t start = std::min(s->anchor, s->position), end = std::max(s->anchor, s->position);
    if (start == end) {
        // Starts from the look of the character before the caret. Later calls build on the pending
        // format, so setting bold and then italic gives both.
        if (!s->typingSet) s->typingFormat = FormatAt(*s, std::max(0, start - 1));
        MergeInto(s->typingFormat, format);
        s->typingSet = true;
        return;
    }
    // Each character keeps the fields the mask leaves alone.
    for (int32_t i = start; i < end;) {
        RichCharFormat f = FormatAt(*s, i);
        int32_t j = i + 1;
        while (j < end && SameRichFormat(FormatAt(*s, j), f)) ++j;
        MergeInto(f, format);
        QTextCursor c = CursorOver(*s, i, j);
        // setCharFormat replaces the whole format, which is why the stretch's own fields were
        // merged with the new ones first.
        c.setCharFormat(ToQtFormat(f));
        i = j;
    }
    Changed(window, *s);
}

// At a bare caret this tells what typing would produce: the pending format if there is one, else
// that of the character before. For a selection it is the format of its first character, even when
// the others differ. The mask always claims every field.
RichCharFormat RichGetCharFormat(HWND window, UINT which) {
    RichState *s = State(window);
    if (!s) return RichCharFormat{};
    RichCharFormat f;
    if (which == SCF_DEFAULT)
        f = s->defaultFormat;
    else if (s->typingSet && s->anchor == s->position)
        f = s->typingFormat;
    else if (s->anchor == s->position)
        f = FormatAt(*s, std::max(0, s->position - 1));
    else
        f = FormatAt(*s, std::min(s->anchor, s->position));
    f.mask = CFM_ALL;
    return f;
}

// 1 centres, -1 aligns right and other values align left. Every paragraph the selection touches is
// changed, or the caret's own, and merging leaves their other settings alone.
void RichSetAlignment(HWND window, int alignment) {
    RichState *s = State(window);
    if (!s) return;
    QTextCursor c = CursorOver(*s, s->anchor, s->position);
    QTextBlockFormat bf;
    bf.setAlignment(alignment == 1 ? Qt::AlignHCenter : alignment == -1 ? Qt::AlignRight : Qt::AlignLeft);
    c.mergeBlockFormat(bf);
    Changed(window, *s);
}

int RichGetAlignment(HWND window) {
    RichState *s = State(window);
    if (!s) return 0;
    Qt::Alignment a = s->document->findBlock(std::min(s->anchor, s->position)).blockFormat().alignment();
    return a & Qt::AlignHCenter ? 1 : a & Qt::AlignRight ? -1 : 0;
}

void RichSetBackColor(HWND window, COLORREF color) {
    if (RichState *s = State(window)) {
        s->back = color & 0xFFFFFF;
        InvalidateRect(window, nullptr, FALSE);
    }
}

COLORREF RichGetBackColor(HWND window) {
    RichState *s = State(window);
    return s ? s->back : 0xFFFFFF;
}

// The flag is what the key and edit handlers test, and the style bit is what others can read from
// the window, so both are changed together.
void RichSetReadOnly(HWND window, bool readOnly) {
    if (RichState *s = State(window)) s->readOnly = readOnly;
    DWORD style = DWORD(GetWindowLongPtr(window, GWL_STYLE));
    SetWindowLongPtr(window, GWL_STYLE, readOnly ? (style | ES_READONLY) : (style & ~ES_READONLY));
}

// A disabled bar is painted grey without a thumb and ignores clicks. Keys and the wheel still
// scroll.
void RichEnableScrollBar(HWND window, bool enable) {
    if (RichState *s = State(window)) s->barEnabled = enable;
}

bool RichIsReadOnly(HWND window) {
    RichState *s = State(window);
    return s && (s->readOnly || (GetWindowLongPtr(window, GWL_STYLE) & ES_READONLY));
}

// The inverse of RichPosFromChar: the client point is turned into document coordinates, and the
// fuzzy test takes the nearest character when the point is beside the text. No hit at all counts
// as the end.
int32_t RichCharFromPos(HWND window, POINT point) {
    RichState *s = State(window);
    if (!s) return 0;
    Relayout(window, *s);
    int hit = s->document->documentLayout()->hitTest(QPointF(point.x - TextLeft(window), point.y + s->scroll),
                                                     Qt::FuzzyHit);
    return std::clamp(hit < 0 ? Length(*s) : hit, 0, Length(*s));
}

// The top left corner of the caret at this position, in client coordinates. It may be negative or
// below the window when the character is scrolled out of view.
POINT RichPosFromChar(HWND window, int32_t position) {
    RichState *s = State(window);
    if (!s) return POINT{0, 0};
    Relayout(window, *s);
    QTextCursor c(s->document.get());
    c.setPosition(std::clamp(position, 0, Length(*s)));
    QTextBlock block = c.block();
    QRectF blockRect = s->document->documentLayout()->blockBoundingRect(block);
    QTextLine line = block.layout()->lineForTextPosition(c.positionInBlock());
    int left = TextLeft(window);
    if (!line.isValid()) return POINT{left + int(blockRect.left()), int(blockRect.top()) - s->scroll};
    return POINT{left + int(blockRect.left() + line.cursorToX(c.positionInBlock())),
                 int(blockRect.top() + line.y()) - s->scroll};
}

namespace {

// Every visual line: its first character and its top in pixels.
std::vector<std::pair<int32_t, int>> Lines(HWND window, RichState &s) {
    // The lines are those after wrapping, so a long paragraph gives several and their number
    // changes with the window's width.
    Relayout(window, s);
    std::vector<std::pair<int32_t, int>> lines;
    for (QTextBlock b = s.document->begin(); b.isValid(); b = b.next()) {
        QRectF r = s.document->documentLayout()->blockBoundingRect(b);
        QTextLayout *layout = b.layout();
        int count = layout ? layout->lineCount() : 0;
        // A paragraph without any laid-out line still counts as one, so line numbers do not skip
        // it.
        if (count == 0) lines.push_back({b.position(), int(r.top())});
        for (int i = 0; i < count; ++i) {
            QTextLine l = layout->lineAt(i);
            // Qt gives a line's start and top relative to its paragraph, so the paragraph's own
            // are added.
            lines.push_back({b.position() + l.textStart(), int(r.top() + l.y())});
        }
    }
    return lines;
}

} // namespace

int RichGetLineCount(HWND window) {
    RichState *s = State(window);
    return s ? int(Lines(window, *s).size()) : 0;
}

int RichGetFirstVisibleLine(HWND window) {
    RichState *s = State(window);
    if (!s) return 0;
    auto lines = Lines(window, *s);
    int first = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].second - lines[0].second <= s->scroll) first = int(i);
    return first;
}

// The line number starts at 0. An unknown window or a line outside the text gives -1.
int32_t RichLineIndex(HWND window, int line) {
    RichState *s = State(window);
    if (!s) return -1;
    auto lines = Lines(window, *s);
    if (line < 0) return -1;
    return size_t(line) < lines.size() ? lines[size_t(line)].first : -1;
}

int RichTextHeight(HWND window) {
    RichState *s = State(window);
    if (!s) return 0;
    Relayout(window, *s);
    return int(s->document->documentLayout()->documentSize().height() + 0.5);
}

int RichGetScrollPos(HWND window) {
    RichState *s = State(window);
    return s ? s->scroll : 0;
}

// Out-of-range requests stop at the nearest end, and a repaint is asked for only if the position
// really changed.
void RichSetScrollPos(HWND window, int pixels) {
    RichState *s = State(window);
    if (!s) return;
    int to = std::clamp(pixels, 0, MaxScroll(window, *s));
    if (to != s->scroll) {
        s->scroll = to;
        InvalidateRect(window, nullptr, FALSE);
    }
}

// Puts the top of a line at the view's top, measured from the first line just as
// RichGetFirstVisibleLine does. It returns the signed number of lines to the clamped target, or 0
// if the view could not move.
int RichScrollLines(HWND window, int count) {
    RichState *s = State(window);
    if (!s) return 0;
    auto lines = Lines(window, *s);
    int first = RichGetFirstVisibleLine(window);
    int target = std::clamp(first + count, 0, std::max(0, int(lines.size()) - 1));
    int before = s->scroll;
    RichSetScrollPos(window, lines.empty() ? 0 : lines[size_t(target)].second - lines[0].second);
    return s->scroll == before ? 0 : target - first;
}

bool RichIsLastLineVisible(HWND window) {
    RichState *s = State(window);
    return !s || s->scroll >= MaxScroll(window, *s);
}

namespace {

// Draws into a rectangle of a context through a 32-bit DIB section holding the context's pixels there, so
// that what the painter leaves alone shows the context as it was.
template <typename Paint> bool PaintIntoDC(HDC dc, const RECT &rect, Paint paint) {
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // False here or after a failed allocation means that paint was not called and the context is
    // unchanged.
    if (!dc || width <= 0 || height <= 0) return false;
    BITMAPINFO info = TopDownDibInfo32(width, height);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = bitmap ? CreateCompatibleDC(dc) : nullptr;
    if (!bitmap || !memory || !bits) {
        if (memory) DeleteDC(memory);
        if (bitmap) DeleteObject(bitmap);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
    auto *pixels = static_cast<uint32_t *>(bits);
    // Format_RGB32 expects 0xFF in the top byte, which the pixels copied from the context need not
    // have. It is cleared again before they are copied back.
    for (int i = 0; i < width * height; ++i) pixels[i] |= 0xFF000000;
    {
        QImage image(static_cast<uchar *>(bits), width, height, width * 4, QImage::Format_RGB32);
        paint(image);
    }
    for (int i = 0; i < width * height; ++i) pixels[i] &= 0x00FFFFFF;
    BitBlt(dc, rect.left, rect.top, width, height, memory, 0, 0, SRCCOPY);
    // The bitmap must be out of the context before it is deleted, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    return true;
}

int ContextDpi(HDC dc, int index) {
    int dpi = dc ? GetDeviceCaps(dc, index) : 0;
    return dpi > 0 ? dpi : Dpi();
}

// Rounds to the nearest pixel on both sides of zero: at 96 dpi, 100 twips give 7 and -100 give -7.
// Adding 720 to the negative product would give -6.
int TwipsToContext(int32_t twips, int dpi) {
    return int((int64_t(twips) * dpi + (twips < 0 ? -720 : 720)) / 1440);
}

} // namespace

// When transparent, the background is not filled, so the context's earlier pixels stay visible
// between the letters.
void RichDrawToDC(HWND window, HDC dc, const RECT &rect, int32_t from, int offset, bool transparent) {
    RichState *s = State(window);
    if (!s) return;
    PaintIntoDC(dc, rect, [&](QImage &image) { Render(window, *s, image, from, offset, !transparent); });
}

RECT RichGetTextArea(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    int left = TextLeft(window);
    return RECT{left, 0, left + (HasBar(window) ? TextWidth(window) : client.right - client.left),
                client.bottom - client.top};
}

bool RichIsOnScrollBar(HWND window, POINT point) {
    return State(window) && BarRect(window).contains(QPoint(point.x, point.y));
}

// Fits part of the text into a rectangle, draws it if render is set, and returns the first
// character that did not fit, so a caller prints page after page by passing the result as the next
// cpMin. It works on a copy and leaves the control's text and selection alone.
int32_t RichFormatRange(HWND window, const FORMATRANGE *range, bool render) {
    RichState *s = State(window);
    if (!s || !range) return 0;
    int32_t length = Length(*s);
    int32_t from = std::clamp(range->chrg.cpMin, 0, length);
    int32_t to = range->chrg.cpMax < 0 ? length : std::clamp(range->chrg.cpMax, from, length);
    // The rectangle is in twips and each axis has its own resolution, as a printer's may differ.
    int dpiX = ContextDpi(range->hdc, LOGPIXELSX), dpiY = ContextDpi(range->hdc, LOGPIXELSY);
    RECT area{TwipsToContext(range->rc.left, dpiX), TwipsToContext(range->rc.top, dpiY),
              TwipsToContext(range->rc.right, dpiX), TwipsToContext(range->rc.bottom, dpiY)};
    int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0 || from >= to) return from;
    // A copy of the characters asked for, laid out across the rectangle's width.
    std::unique_ptr<QTextDocument> page(s->document->clone());
    page->setDocumentMargin(0);
    page->setDefaultTextOption(s->document->defaultTextOption());
    {
        // The tail is removed before the head because removing the head shifts everything after
        // it, and to would then point to the wrong place. For 100 to 250 the copy ends up with 150
        // characters, its position 0 being character 100.
        QTextCursor tail(page.get());
        tail.setPosition(to);
        tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        tail.removeSelectedText();
        QTextCursor head(page.get());
        head.setPosition(from);
        head.setPosition(0, QTextCursor::KeepAnchor);
        head.removeSelectedText();
    }
    page->setTextWidth(width);
    // Whole lines that fit above the bottom.
    int fitted = 0;
    // Stands if every line fits.
    int32_t next = to;
    bool full = false;
    for (QTextBlock b = page->begin(); b.isValid() && !full; b = b.next()) {
        QRectF r = page->documentLayout()->blockBoundingRect(b);
        QTextLayout *layout = b.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            // Rounded up, so a line that crosses the bottom by a fraction of a pixel counts as not
            // fitting.
            int bottom = int(std::ceil(r.top() + line.y() + line.height()));
            if (bottom > height) {
                // Adding from turns the copy's position back into one of the control's text. If
                // even the first line is too high the result equals from, so a caller that loops
                // must stop when the value does not advance.
                next = from + b.position() + line.textStart();
                full = true;
                break;
            }
            fitted = bottom;
        }
    }
    if (render && fitted > 0) {
        // Cut off below the last whole line, so no part of the line left for the next page is
        // drawn.
        RECT drawn{area.left, area.top, area.right, area.top + fitted};
        PaintIntoDC(range->hdc, drawn, [&](QImage &image) {
            QPainter painter(&image);
            QAbstractTextDocumentLayout::PaintContext context;
            context.cursorPosition = -1;
            context.palette.setColor(QPalette::Text, Qt::black);
            context.clip = QRectF(0, 0, width, fitted);
            page->documentLayout()->draw(&painter, context);
        });
    }
    return next;
}

// Draws the border and the scroll bar, but no text, with the window's top left corner at (0, 0) of
// the context.
void RichPrintNonClient(HWND window, HDC dc) {
    RichState *s = State(window);
    RECT r{};
    if (!s || !dc || !GetWindowRect(window, &r)) return;
    int width = r.right - r.left, height = r.bottom - r.top;
    bool border = GetWindowLongPtr(window, GWL_STYLE) & WS_BORDER;
    int inset = border ? GetSystemMetrics(SM_CXBORDER) : 0;
    PaintIntoDC(dc, RECT{0, 0, width, height}, [&](QImage &image) {
        QPainter painter(&image);
        if (border) {
            painter.setPen(QPen(QColor(0, 0, 0), inset));
            painter.setBrush(Qt::NoBrush);
            // A pen paints half its width on each side of the line, so the rectangle is drawn half
            // a width in and the border stays wholly inside the window.
            painter.drawRect(QRectF(inset / 2.0, inset / 2.0, width - inset, height - inset));
        }
        DrawBar(window, *s, painter, QPoint(inset, inset));
    });
}
