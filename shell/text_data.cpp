// Text blocks and style runs of text objects, and their way into and out of the rich-edit windows.
#include "shell/text_data.h"

#include "core/alert.h"
#include "core/files.h"
#include "core/strings.h"
#include "display/screen_bitmap.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/graphics/graphics.h"
#include "platform/richtext/richtext.h"
#include "shell/font_list.h"
#include "shell/text_objects.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Moves text and character styles between text blocks in card records and rich-edit windows, in
// both directions. Loading picks a block by card id, checks its sizes against the record, sets the
// window's text and then lays the style runs over it. Saving captures text and runs from the
// window and rewrites the block in place, after which block size, item length and card length must
// all change by the same amount. Pointers into a card are fetched again after each insertion or
// deletion, since the card's memory may have moved. The variable below names the card whose block
// serves cards without their own; 0 means no such fallback.
uint16_t g_defaultTextCardId = 0;
constexpr int kLowMemoryAlert = 2238;

// The block at offset when its head and size fit the record's blocks (which end before the record's pad).
bool BlockAt(const uint8_t *record, uint32_t end, uint32_t at, uint32_t *size) {
    // The order matters: at > end is ruled out before end - at is computed, which would otherwise
    // wrap to a huge unsigned value. An end of 0 from BlocksEnd fails here for any offset.
    if (at < kTextHeadSize || at > end || end - at < kTextBlockHeadSize) return false;
    const uint8_t *b = record + at;
    if (ReadHost16(b + kTextBlockTagOffset) != kTextBlockTag) return false;
    uint32_t s = ReadHost32(b + kTextBlockSizeOffset);
    uint32_t pad = (ReadHost16(b + kTextBlockFlagsOffset) & kPadFlag) ? 1 : 0;
    uint32_t n = ReadHost32(b + kTextBlockTextLengthOffset);
    // The size covers head, text, run list and pad. A block with 5 text bytes, a 22-byte run list
    // and a pad has the head size plus 28, so its text length may be at most 27. A size below the
    // head is refused, which also ensures that a walk adding the size moves forward.
    if (s < kTextBlockHeadSize + pad || s > end - at || n > s - kTextBlockHeadSize - pad) return false;
    *size = s;
    return true;
}

// Gives the offset where blocks must stop, leaving out the record's own pad byte. A record too
// short for its head yields 0, which makes BlockAt refuse every offset.
uint32_t BlocksEnd(const uint8_t *record, uint32_t length) {
    uint32_t pad = (ReadHost16(record + kItemFlagsOffset) & kItemFlagPadded) ? 1 : 0;
    return length >= kTextHeadSize + pad ? length - pad : 0;
}

int Dpi() { return CardWindowDpi(); }

constexpr UINT kFindTextFilePrompt = 2416, kTextFileFilter = 4047;

// Line ends of a text file, CR LF, LF or CR alone, become the control's paragraph ends.
std::string ParagraphsOfTextFile(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            out += '\n';
            // Skipping the LF of a CR LF pair keeps it one paragraph end: "a\r\n\r\nb" becomes
            // "a\n\nb", with one empty line and not three.
            if (i + 1 < text.size() && text[i + 1] == '\n') i++;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A text object that is not shared reads only its first block: the blocks after it (a card copied with its
// texts leaves the original card's block behind) are dropped when the first one is stored.
void DropBlocksAfterFirst(MemRef card, uint32_t offset, uint32_t from) {
    uint8_t *record = GetCardPtr(card) + offset;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    uint32_t end = BlocksEnd(record, length), at = from, size = 0;
    while (BlockAt(record, end, at, &size)) at += size;
    // With nothing to drop, or when the deletion fails, the lengths stay as they are; they may
    // shrink only after the bytes are gone.
    if (at == from || DeleteMemRefBytes(card, offset + from, at - from) != 0) return;
    record = GetCardPtr(card) + offset;
    WriteHost32(record + kItemLengthOffset, length - (at - from));
    uint8_t *c = GetCardPtr(card);
    WriteHost32(c + kCardLengthOffset, ReadHost32(c + kCardLengthOffset) - (at - from));
}

// Pixels and twips exactly: a size given in pixels reads back as the same pixels at the same resolution.
int32_t PixelsToTwips(int pixels) { return int32_t((int64_t(pixels) * 1440 + Dpi() / 2) / Dpi()); }
// Adding half the divisor rounds to the nearest pixel. At 96 dpi, 13 pixels become (18720 + 48) /
// 96 = 195 twips, and back (18720 + 720) / 1440 = 13. The 64-bit product keeps large sizes from
// overflowing.
int TwipsToPixels(int32_t twips) { return int((int64_t(twips) * Dpi() + 720) / 1440); }

// Turns a stored run into a complete rich-edit format; the font number is resolved to a face name,
// character set and pitch through LogFontForNumber.
RichCharFormat FormatOfRun(const StyleRun &run) {
    RichCharFormat f;
    f.mask = CFM_ALL;
    // The stored face bits 1, 2 and 4 have the same values as these three effects, so masking is
    // the whole conversion. CaptureStyleRun relies on the same match in the other direction.
    f.effects = run.face & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE);
    int pixels = run.size ? run.size : 12;
    f.heightTwips = PixelsToTwips(pixels);
    f.color = RGB(run.red, run.green, run.blue);
    LOGFONT font;
    LogFontForNumber(run.fontNumber, &font, pixels);
    std::snprintf(f.face, sizeof f.face, "%s", font.lfFaceName);
    f.charSet = font.lfCharSet;
    f.pitchAndFamily = font.lfPitchAndFamily;
    return f;
}

// Measures the line height and ascent that go into a captured run by selecting an equivalent font
// into a memory DC. If the font or DC can't be created, both results are 0.
void Metrics(const RichCharFormat &f, int pixels, uint16_t *height, uint16_t *ascent) {
    LOGFONT lf{};
    // A negative height asks GDI for the character height without internal leading, which is how
    // the run's pixel size is meant.
    lf.lfHeight = -pixels;
    lf.lfWeight = f.effects & CFE_BOLD ? 700 : 400;
    lf.lfItalic = f.effects & CFE_ITALIC ? 1 : 0;
    lf.lfUnderline = f.effects & CFE_UNDERLINE ? 1 : 0;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", f.face);
    HFONT font = CreateFontIndirect(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRIC tm{};
    if (font && dc) {
        HGDIOBJ old = SelectObject(dc, font);
        GetTextMetrics(dc, &tm);
        // The old font goes back first, because a font must not be deleted while it is selected
        // into a DC.
        SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (font) DeleteObject(font);
    *height = uint16_t(tm.tmHeight);
    *ascent = uint16_t(tm.tmAscent);
}

} // namespace

// Font number 0, plain, 16 pixels, black, with line height 16 and ascent 13, starting at character
// 0.
StyleRun DefaultStyleRun() { return StyleRun{0, 16, 13, 0, 0, 16, 0, 0, 0}; }

// Decodes field by field from big-endian bytes, so neither the machine's byte order nor the
// struct's padding matters. Bytes 11, 15, 17 and 19 are skipped; each colour channel is the first
// byte of its pair.
StyleRun ReadStyleRun(const uint8_t *p) {
    StyleRun r;
    r.position = ReadBE32(p);
    r.lineHeight = ReadBE16(p + 4);
    r.ascent = ReadBE16(p + 6);
    r.fontNumber = ReadBE16(p + 8);
    r.face = p[10];
    r.size = ReadBE16(p + 12);
    r.red = p[14];
    r.green = p[16];
    r.blue = p[18];
    return r;
}

void WriteStyleRun(uint8_t *p, const StyleRun &r) {
    // Clearing first gives the skipped bytes a defined value; CaptureStyleRun passes an
    // uninitialized buffer.
    std::memset(p, 0, kStyleRunSize);
    WriteBE32(p, r.position);
    WriteBE16(p + 4, r.lineHeight);
    WriteBE16(p + 6, r.ascent);
    WriteBE16(p + 8, r.fontNumber);
    p[10] = r.face;
    WriteBE16(p + 12, r.size);
    p[14] = r.red;
    p[16] = r.green;
    p[18] = r.blue;
}

// For a shared item, the card's own block wins, then the default card's, then the first one. With
// blocks for cards 9 and 7 and a default of 9, card 5 gets the block of 9. The result may
// therefore belong to another card, and a writer must compare the block's card id before changing
// it.
uint32_t FindTextBlock(const uint8_t *record, uint32_t length, uint16_t cardId) {
    if (!record || length < kTextHeadSize) return 0;
    uint32_t end = BlocksEnd(record, length), size = 0;
    if (!BlockAt(record, end, kTextHeadSize, &size)) return 0;
    if (!(ReadHost16(record + kItemFlagsOffset) & kItemFlagShared)) return kTextHeadSize;
    for (uint16_t id : {cardId, g_defaultTextCardId}) {
        // A default of 0 means none is set, so it is skipped unless card 0 itself was asked for.
        if (id == 0 && id != cardId) continue;
        for (uint32_t at = kTextHeadSize; BlockAt(record, end, at, &size); at += size)
            if (ReadHost16(record + at + kTextBlockCardIdOffset) == id) return at;
    }
    return kTextHeadSize;
}

// The view points into the record and copies nothing, so it holds only until the record is moved
// or changed.
bool ViewTextBlock(const uint8_t *record, uint32_t length, uint32_t at, TextBlockView *view) {
    uint32_t size = 0;
    *view = TextBlockView{nullptr, 0, nullptr, 0};
    if (!record || !BlockAt(record, BlocksEnd(record, length), at, &size)) return false;
    const uint8_t *b = record + at;
    uint32_t n = ReadHost32(b + kTextBlockTextLengthOffset);
    uint32_t pad = (ReadHost16(b + kTextBlockFlagsOffset) & kPadFlag) ? 1 : 0;
    view->text = b + kTextBlockHeadSize;
    view->textLength = n;
    // BlockAt has proved that head, text and pad fit in the size, so this subtraction can't wrap.
    uint32_t after = size - kTextBlockHeadSize - n - pad; // bytes of the run list
    if (after >= 2) {
        uint16_t count = ReadBE16(b + kTextBlockHeadSize + n);
        // The stored count is cut to the whole runs present: with 44 bytes left, (44 - 2) / 20 =
        // 2, so a count of 3 is read as 2.
        uint32_t fits = (after - 2) / kStyleRunSize;
        view->runCount = uint16_t(std::min<uint32_t>(count, fits));
        view->runs = b + kTextBlockHeadSize + n + 2;
    }
    return true;
}

uint16_t GetDefaultTextCardId() { return g_defaultTextCardId; }
void SetDefaultTextCardId(uint16_t id) { g_defaultTextCardId = id; }

// Rebuilds the window's content from its current text plus the runs, so the text must be set
// before this is called. With no runs, the default style covers everything.
void ApplyStyleRuns(HWND window, const uint8_t *runs, uint16_t count, uint32_t textLength) {
    RichText t;
    t.text = RichGetText(window);
    t.alignments.assign(1, RichGetAlignment(window));
    std::vector<StyleRun> list;
    for (uint16_t i = 0; i < count; ++i) list.push_back(ReadStyleRun(runs + i * kStyleRunSize));
    if (list.empty()) list.push_back(DefaultStyleRun());
    for (size_t i = 0; i < list.size(); ++i) {
        // The first run starts at 0 whatever its stored position, so no text is left without a
        // format; later starts are limited to the text's end. Positions 2, 5, 3, 40 over 10
        // characters give runs at 0, 5 and 10.
        uint32_t start = i == 0 ? 0 : std::min(list[i].position, textLength);
        if (i > 0 && start <= uint32_t(t.runs.back().start)) continue; // runs out of order are dropped
        t.runs.push_back(RichRun{int32_t(start), FormatOfRun(list[i])});
    }
    int alignment = RichGetAlignment(window);
    RichHideSelection(window, true);
    // The last run's format also becomes the window's default. CaptureStyleRun reads that default
    // when the window has no text, so an empty object keeps its style.
    RichSetCharFormat(window, SCF_DEFAULT, t.runs.back().format);
    RichSetRichText(window, t);
    RichSetSelection(window, 0, 0);
    // The alignment read before the content was replaced is put back once the new content is in.
    RichSetAlignment(window, alignment);
    RichHideSelection(window, false);
}

void LoadTextIntoWindow(HWND window, const uint8_t *record, uint32_t length, uint16_t cardId) {
    TextBlockView view;
    uint32_t at = FindTextBlock(record, length, cardId);
    // Without a usable block the window is still emptied and given the default style, so nothing
    // of its former content stays.
    if (!at || !ViewTextBlock(record, length, at, &view)) {
        RichSetText(window, "");
        ApplyStyleRuns(window, nullptr, 0, 0);
        return;
    }
    std::string text(reinterpret_cast<const char *>(view.text), view.textLength);
    // The conversion works on the copy, leaving the record as stored, and keeps the byte count, so
    // the run positions still fit.
    if (IsMacOriginStack() && !text.empty()) MacToAnsiText(text.data(), int32_t(text.size()));
    RichSetText(window, text);
    ApplyStyleRuns(window, view.runs, view.runCount, view.textLength);
}

// Fills the window from a file in one style. If no file is found or it can't be read, the window
// ends up empty.
void ImportTextFile(HWND window, const uint8_t *record, uint32_t length, const char *path) {
    // The style stored after the path applies to the whole text.
    StyleRun run = DefaultStyleRun();
    MemRef stored = 0;
    if (record && length >= kLinkedPathOffset) {
        uint32_t pathLength = ReadHost32(record + kLinkedPathLengthOffset);
        uint32_t end = BlocksEnd(record, length);
        // Comparing with the space left, and not adding pathLength to the offset, avoids overflow
        // with a huge stored length. It also makes end - style below safe from wrapping.
        if (end >= kLinkedPathOffset && pathLength <= end - kLinkedPathOffset) {
            stored = NewMemRef(pathLength);
            if (stored && pathLength) {
                MemRefLock lock(stored);
                if (lock) std::memcpy(lock.data(), record + kLinkedPathOffset, pathLength);
            }
            uint32_t style = kLinkedPathOffset + pathLength;
            if (end - style >= kLinkedStyleSize) {
                uint8_t bytes[kStyleRunSize] = {0};
                // The record keeps only bytes 8 to 19 of a run. Placing them at byte 8 of a zeroed
                // run lets ReadStyleRun decode them; position, line height and ascent stay at
                // their defaults.
                std::memcpy(bytes + 8, record + style, kLinkedStyleSize);
                StyleRun s = ReadStyleRun(bytes);
                run.fontNumber = s.fontNumber, run.face = s.face, run.size = s.size;
                run.red = s.red, run.green = s.green, run.blue = s.blue;
            }
        }
    }
    RichSetCharFormat(window, SCF_DEFAULT, FormatOfRun(run));
    // The file is the one asked for, else the stored one: its stored path first, then near the stack and
    // without regard to case, and only when it is nowhere the user is asked (cancel: nothing is read).
    bool found = false;
    if (path) {
        found = SetSlotPath(kTextSlot, path) == kFileOk;
    } else if (stored && SetSlotFromFileRef(kTextSlot, stored) == kFileOk) {
        OpenFileRequest request{kFindTextFilePrompt, kTextFileFilter, "*.*", kTextSlot, kKindNone};
        found = LocateFile(&request, kTextSlot, false);
    }
    DisposeMemRef(stored);
    MemRef bytes = 0;
    std::string text;
    if (found && ReadWholeFile(kTextSlot, &bytes, 0) == kFileOk) {
        MemRefLock lock(bytes);
        if (lock) text.assign(reinterpret_cast<const char *>(lock.bytes()), GetMemRefSize(bytes));
    }
    DisposeMemRef(bytes);
    text = text.substr(0, text.find('\0')); // the text ends at a NUL, as the file's bytes are read
    RichSetText(window, ParagraphsOfTextFile(text));
}

// Appends the style at position to the list and returns where the next one begins. In a
// 10-character text whose format changes at 4, a call at 0 returns 4 and a call at 4 returns 10.
// With whole set, the style at the start stands for the entire text and the text length is
// returned.
uint32_t CaptureStyleRun(HWND window, MemRef list, uint32_t position, bool whole, bool *failed) {
    uint32_t size = GetMemRefSize(list);
    // The number of runs is derived from the list's size, so the new run goes right behind the
    // last whole one.
    uint32_t count = size > 2 ? (size - 2) / kStyleRunSize : 0;
    int32_t length = RichGetTextLength(window);
    RichText t = RichGetRichText(window, whole ? 0 : int32_t(position), -1);
    RichCharFormat f = t.runs.empty() ? RichGetCharFormat(window, SCF_DEFAULT) : t.runs[0].format;
    StyleRun run{};
    run.position = whole ? 0 : position;
    int pixels = TwipsToPixels(f.heightTwips);
    Metrics(f, pixels, &run.lineHeight, &run.ascent);
    run.fontNumber = FontNumberForName(f.face, f.charSet, f.pitchAndFamily, pixels);
    run.face = uint8_t(f.effects & 7);
    run.size = uint16_t(pixels);
    run.red = GetRValue(f.color), run.green = GetGValue(f.color), run.blue = GetBValue(f.color);
    uint8_t bytes[kStyleRunSize];
    WriteStyleRun(bytes, run);
    if (InsertMemRefBytes(list, bytes, 2 + kStyleRunSize * count, kStyleRunSize) != 0) {
        if (failed) *failed = true;
        return 0;
    }
    {
        MemRefLock lock(list);
        // The count is raised only after the run is in the list, so a failed insertion doesn't
        // leave a count that is too high.
        if (lock) WriteBE16(lock.bytes(), uint16_t(count + 1));
    }
    if (whole) return uint32_t(length);
    // The runs were read from position onward, so their starts are relative to it and need it
    // added.
    return t.runs.size() > 1 ? position + uint32_t(t.runs[1].start) : uint32_t(length);
}

// Follows the return values of CaptureStyleRun from one format change to the next. An empty window
// takes the other branch and still yields one run, taken from the default format.
MemRef CaptureTextAndStyles(HWND window, bool whole) {
    MemRef list = NewMemRef(2);
    if (!list) return 0;
    uint32_t length = uint32_t(RichGetTextLength(window));
    bool failed = false;
    if (length && !whole) {
        for (uint32_t at = 0; at < length && !failed;) {
            uint32_t next = CaptureStyleRun(window, list, at, false, &failed);
            // A step that doesn't advance ends the loop, which would otherwise repeat at the same
            // place forever.
            if (next <= at) break;
            at = next;
        }
    } else {
        CaptureStyleRun(window, list, 0, true, &failed);
    }
    if (failed) {
        DisposeMemRef(list);
        return 0;
    }
    return list;
}

MemRef GetWholeText(HWND window) {
    std::string text = RichGetText(window);
    MemRef ref = NewMemRef(uint32_t(text.size()));
    if (ref && !text.empty()) {
        MemRefLock lock(ref);
        if (lock) std::memcpy(lock.data(), text.data(), text.size());
    }
    return ref;
}

// Replaces the data of one block. The run list is released before the first return, so callers
// must not touch it even after a failure; the text stays theirs.
int StoreTextAndStyles(uint16_t itemId, MemRef card, MemRef text, MemRef runs, uint16_t cardId) {
    // The data: the text, then the run list, then a pad byte to an even length.
    std::vector<uint8_t> data;
    uint32_t textLength = GetMemRefSize(text);
    {
        MemRefLock t(text), r(runs);
        if (t && textLength) data.assign(t.bytes(), t.bytes() + textLength);
        // Converted before the runs are appended, so that only text bytes are changed and not the
        // binary run list.
        if (IsMacOriginStack() && textLength) AnsiToMacText(data.data(), int32_t(textLength));
        if (r) data.insert(data.end(), r.bytes(), r.bytes() + GetMemRefSize(runs));
    }
    DisposeMemRef(runs);
    // Five text bytes and a list of one run (2 + 20) make 27, so one zero byte brings the data to
    // 28. The pad flag written below tells BlockAt and ViewTextBlock not to count it.
    bool pad = data.size() & 1;
    if (pad) data.push_back(0);
    uint32_t offset = 0;
    if (!FindItemInCard(kItemKindText, itemId, card, &offset)) {
        Alert(kLowMemoryAlert);
        return kLowMemoryAlert;
    }
    uint8_t *record = GetCardPtr(card) + offset;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    uint32_t at = FindTextBlock(record, length, cardId);
    if (!at) {
        Alert(kLowMemoryAlert);
        return kLowMemoryAlert;
    }
    bool shared = ReadHost16(record + kItemFlagsOffset) & kItemFlagShared;
    // A record holding just one bare block has no other card's text to preserve, so that block is
    // taken over and given this card's id below.
    bool empty = length == kTextHeadSize + kTextBlockHeadSize;
    if (shared && !empty && ReadHost16(record + at + kTextBlockCardIdOffset) != cardId) {
        // This card gets a block of its own, in front of the one found.
        uint8_t head[kTextBlockHeadSize] = {0};
        WriteHost16(head + kTextBlockTagOffset, kTextBlockTag);
        WriteHost16(head + kTextBlockCardIdOffset, cardId);
        WriteHost32(head + kTextBlockSizeOffset, kTextBlockHeadSize);
        if (InsertMemRefBytes(card, head, offset + at, kTextBlockHeadSize) != 0) {
            Alert(kLowMemoryAlert);
            return kLowMemoryAlert;
        }
        record = GetCardPtr(card) + offset;
        // Item and card length grow by the bare head at once, and length follows, because the
        // later size difference is counted from this new block.
        WriteHost32(record + kItemLengthOffset, length + kTextBlockHeadSize);
        WriteHost32(GetCardPtr(card) + kCardLengthOffset,
                    ReadHost32(GetCardPtr(card) + kCardLengthOffset) + kTextBlockHeadSize);
        length += kTextBlockHeadSize;
    }
    // The new block was inserted at the same offset, so at now means that block, whose size is
    // just its head and whose old data is 0 bytes.
    uint32_t oldSize = ReadHost32(record + at + kTextBlockSizeOffset);
    uint32_t oldData = oldSize - kTextBlockHeadSize;
    uint32_t start = offset + at + kTextBlockHeadSize;
    if (DeleteMemRefBytes(card, start, oldData) != 0 ||
        (!data.empty() && InsertMemRefBytes(card, data.data(), start, uint32_t(data.size())) != 0)) {
        Alert(kLowMemoryAlert);
        return kLowMemoryAlert;
    }
    record = GetCardPtr(card) + offset;
    uint8_t *block = record + at;
    WriteHost16(block + kTextBlockCardIdOffset, cardId);
    WriteHost16(block + kTextBlockFlagsOffset, pad ? kPadFlag : 0);
    WriteHost32(block + kTextBlockTextLengthOffset, textLength);
    uint32_t newSize = uint32_t(data.size()) + kTextBlockHeadSize;
    WriteHost32(block + kTextBlockSizeOffset, newSize);
    // Signed, because the text may have become shorter: going from 50 data bytes to 28 gives -22,
    // which both lengths then take.
    int64_t diff = int64_t(newSize) - int64_t(oldSize);
    WriteHost32(record + kItemLengthOffset, uint32_t(int64_t(length) + diff));
    uint8_t *c = GetCardPtr(card);
    WriteHost32(c + kCardLengthOffset, uint32_t(int64_t(ReadHost32(c + kCardLengthOffset)) + diff));
    if (!shared) DropBlocksAfterFirst(card, offset, at + newSize);
    return 0;
}

// Captures both parts before the card is touched, so a failed capture leaves the stored text as it
// was. Every failure is reported as -1, whatever the inner status.
int SaveTextObject(uint16_t itemId, HWND window, MemRef card, uint16_t cardId) {
    MemRef text = GetWholeText(window);
    MemRef runs = text ? CaptureTextAndStyles(window, false) : 0;
    if (!text || !runs) {
        DisposeMemRef(text);
        DisposeMemRef(runs);
        return -1;
    }
    int status = StoreTextAndStyles(itemId, card, text, runs, cardId);
    DisposeMemRef(text);
    return status ? -1 : 0;
}

// Overwrites the style behind a linked file's path without changing any length; when the record
// has no room for it there, nothing is written.
void SaveLinkedTextStyle(uint16_t itemId, MemRef card, HWND window) {
    MemRef runs = NewMemRef(2);
    bool failed = false;
    if (!runs) return;
    CaptureStyleRun(window, runs, 0, true, &failed);
    uint32_t offset = 0;
    if (!failed && FindItemInCard(kItemKindText, itemId, card, &offset)) {
        uint8_t *record = GetCardPtr(card) + offset;
        uint32_t length = ReadHost32(record + kItemLengthOffset);
        uint32_t end = BlocksEnd(record, length);
        uint32_t pathLength = length >= kLinkedPathOffset ? ReadHost32(record + kLinkedPathLengthOffset) : 0;
        uint32_t style = kLinkedPathOffset + pathLength;
        MemRefLock lock(runs);
        // The source starts at byte 10 of the list: 2 for the count and 8 for the run's position,
        // line height and ascent, which are not stored here.
        if (lock && end >= style && pathLength <= end && end - style >= kLinkedStyleSize)
            std::memcpy(record + style, lock.bytes() + 2 + 8, kLinkedStyleSize);
    }
    DisposeMemRef(runs);
}

// Saves the card's own text objects and the shared ones of its background. Both passes use this
// card's id, so that shared objects are saved for this card even though their records lie in the
// background.
void SaveCardTextObjects(MemRef card) {
    if (!card) return;
    uint16_t cardId = GetCardId(card);
    auto saveFrom = [&](MemRef holder, bool sharedOnly) {
        // Item ids first: saving moves the records.
        std::vector<uint16_t> ids;
        uint32_t at = FirstItemOffset(holder), end = ItemListEndOffset(holder);
        while (at && end && at < end && end - at >= kItemHeadSize) {
            const uint8_t *item = GetCardPtr(holder) + at;
            uint16_t kind = ReadHost16(item + kItemKindOffset);
            uint32_t length = ReadHost32(item + kItemLengthOffset);
            // A length below the item head would stall or misplace the walk, and one past the end
            // would leave the list, so either ends it. Ids gathered before that are still saved.
            if (kind == kItemKindEnd || length < kItemHeadSize || length > end - at) break;
            uint16_t flags = ReadHost16(item + kItemFlagsOffset);
            if (kind == kItemKindText && !(flags & kItemFlagDeleted) &&
                (!sharedOnly || (flags & kItemFlagShared)))
                ids.push_back(ReadHost16(item + kItemIdOffset));
            at += length;
        }
        for (uint16_t id : ids) SaveTextObjectOfNode(id, holder, cardId);
    };
    saveFrom(card, false);
    if (GetCardBackgroundKind(card) == kBackgroundGroup) {
        MemRef master = GetBackgroundCard(card);
        if (master && master != card) saveFrom(master, true);
    }
}
