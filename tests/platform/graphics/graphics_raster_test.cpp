// Raster operations between bitmaps of every depth: the truth tables, the host's rule for mono sources and
// destinations, indexed bitmaps combined by index, stretching, overlapping moves, clipping, and the exchange
// of rows with DIBs.
#include "tests/platform/graphics/graphics_fixture.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Draws or copies into bitmaps a few pixels wide and compares what is read back, as colours or as
// raw bytes, with results worked out by hand. Canvas supplies a context with its bitmap selected,
// and PaintRow and ReadRow turn a list of colours into a row of pixels and back. Most table-driven
// tests build new bitmaps for each case, but the change-count test runs its cases in order on one
// bitmap. Selection rules shape the clean-up: an object leaves its context before it is deleted or
// exchanged, or the context goes first.
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255),
                   kYellow = RGB(255, 255, 0), kCyan = RGB(0, 255, 255), kMagenta = RGB(255, 0, 255),
                   kWhite = RGB(255, 255, 255), kBlack = 0, kGrey = RGB(128, 128, 128), kThree = RGB(3, 3, 3);

TEST(GraphicsRaster, OperationsCombinePatternSourceAndDestination) {
    // Expected colours follow from the bits. Yellow AND cyan is green; in 0x00E20746 a set source
    // bit picks the pattern and a clear one the destination. For the indexed cases the colours are
    // chosen to tell the two methods apart: red XOR grey as colours would be (127, 128, 128), not
    // kThree. At 16 bits, 128 keeps 128 >> 3 = 16, which widens to 16 << 3 | 16 >> 2 = 132, while
    // 7 drops to 0.
    struct Case {
        const char *name;
        DWORD rop;
        int sourceBpp, destBpp;
        COLORREF source, dest, brush, expected;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, 32, 32, kRed, kWhite, kBlack, kRed},
        {"SRCAND", SRCAND, 32, 32, kYellow, kCyan, kBlack, kGreen},
        {"SRCPAINT", SRCPAINT, 32, 32, kRed, kBlue, kBlack, kMagenta},
        {"SRCINVERT", SRCINVERT, 24, 32, kYellow, kRed, kBlack, kGreen},
        {"NOTSRCCOPY", NOTSRCCOPY, 32, 24, kRed, kWhite, kBlack, kCyan},
        {"DSTINVERT", DSTINVERT, 32, 32, kRed, kWhite, kBlack, kBlack},
        {"MERGEPAINT", MERGEPAINT, 32, 32, kWhite, kRed, kBlack, kRed},
        {"PATCOPY", PATCOPY, 32, 32, kBlack, kWhite, kRed, kRed},
        {"PATINVERT", PATINVERT, 32, 32, kBlack, kWhite, kRed, kCyan},
        {"WHITENESS", WHITENESS, 32, 32, kBlack, kRed, kBlack, kWhite},
        {"BLACKNESS", BLACKNESS, 32, 32, kBlack, kRed, kWhite, kBlack},
        {"DSna", DSna, 32, 32, kRed, kYellow, kBlack, kGreen},
        {"general form, source set takes the pattern", 0x00E20746, 32, 32, kWhite, kBlue, kRed, kRed},
        {"general form, source clear keeps the destination", 0x00E20746, 32, 32, kBlack, kBlue, kRed, kBlue},
        {"mono source 0 takes the text colour", SRCCOPY, 1, 32, kBlack, kWhite, kBlack, kBlue},
        {"mono source 1 takes the background colour", SRCCOPY, 1, 24, kWhite, kWhite, kBlack, kGreen},
        {"mono source into 8 bits", SRCCOPY, 1, 8, kBlack, kWhite, kBlack, kRed},
        {"source background gives white in mono", SRCCOPY, 32, 1, kYellow, kBlack, kBlack, kWhite},
        {"other colours give black in mono", SRCCOPY, 32, 1, kRed, kWhite, kBlack, kBlack},
        {"mono to mono keeps the bits", SRCINVERT, 1, 1, kWhite, kWhite, kBlack, kBlack},
        {"8-bit indices are XORed as indices", SRCINVERT, 8, 8, kRed, kGrey, kBlack, kThree},
        {"4-bit indices are ANDed as indices", SRCAND, 4, 4, kRed, kGrey, kBlack, kBlack},
        {"4 to 8 bits goes through colours", SRCCOPY, 4, 8, kRed, kWhite, kBlack, kRed},
        {"16 bits keep five bits a channel", SRCCOPY, 32, 16, RGB(255, 128, 7), kWhite, kBlack,
         RGB(255, 132, 0)},
        {"16-bit pixel values are XORed", SRCINVERT, 16, 16, kYellow, kRed, kBlack, kGreen},
    };
    for (auto &c : cases) {
        // Two pixels wide although one is copied: column 1 of the destination stays at its initial
        // white and shows whether the operation ran past its rectangle.
        Canvas source(2, 1, c.sourceBpp), dest(2, 1, c.destBpp);
        SetPixel(source.dc, 0, 0, c.source);
        SetPixel(dest.dc, 0, 0, c.dest);
        SetBkColor(source.dc, kYellow); // what a colour source gives as white in mono
        // A mono source takes its colours from the destination context, so these two differ from
        // the source's yellow. If the wrong context were consulted, the mono cases would show it.
        SetTextColor(dest.dc, c.destBpp == 8 ? kRed : kBlue);
        SetBkColor(dest.dc, kGreen);
        HBRUSH brush = CreateSolidBrush(c.brush);
        HGDIOBJ old = SelectObject(dest.dc, brush);
        EXPECT_TRUE(BitBlt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, c.rop)) << c.name;
        ExpectPixel(dest, 0, 0, c.expected, c.name);
        ExpectPixel(dest, 1, 0, kWhite, std::string(c.name) + " (outside)");
        // The old brush goes back first, because a brush should not be deleted while a context
        // still has it selected.
        SelectObject(dest.dc, old);
        DeleteObject(brush);
    }
}

// A row of distinct colours, one a pixel
void PaintRow(Canvas &c, const std::vector<COLORREF> &colors) {
    // Fills row 0 from the left and leaves any further columns as they were. On an indexed canvas
    // a colour without its own table entry is stored as a near one, so ReadRow returns the list
    // unchanged only for colours the table holds.
    for (size_t i = 0; i < colors.size(); i++) SetPixel(c.dc, int(i), 0, colors[i]);
}
// Returns one entry for each column of the canvas, so comparing with an expected list also
// compares the width.
std::vector<COLORREF> ReadRow(const Canvas &c, int y = 0) {
    std::vector<COLORREF> row;
    for (int x = 0; x < c.width; x++) row.push_back(GetPixel(c.dc, x, y));
    return row;
}

TEST(GraphicsRaster, StretchPicksTheSourcePixelUnderEachCentre) {
    const COLORREF a = RGB(10, 0, 0), b = RGB(20, 0, 0), c = RGB(30, 0, 0), d = RGB(40, 0, 0),
                   e = RGB(50, 0, 0), f = RGB(60, 0, 0);
    // A destination column x reads the source at (x + 0.5) * sourceWidth / width. For 6 pixels
    // into 2 that is 1.5 and 4.5, so columns 1 and 4, b and e. HALFTONE averages the covered
    // pixels instead: 10, 20, 30 give 20, which is b again, while halving 10, 20 gives 15, a
    // colour not in the source.
    struct Case {
        const char *name;
        std::vector<COLORREF> source;
        int destWidth, sourceWidth, mode;
        std::vector<COLORREF> expected;
    } cases[] = {
        {"by 2", {a, b, c}, 6, 3, COLORONCOLOR, {a, a, b, b, c, c}},
        {"by 1/3", {a, b, c, d, e, f}, 2, 6, COLORONCOLOR, {b, e}},
        {"mirrored", {a, b, c}, -3, 3, COLORONCOLOR, {c, b, a}},
        {"by 1/3 smoothed", {a, b, c, d, e, f}, 2, 6, HALFTONE, {b, e}},
        {"by 1/2 smoothed", {a, b, c, d}, 2, 4, HALFTONE, {RGB(15, 0, 0), RGB(35, 0, 0)}},
    };
    for (auto &t : cases) {
        // The destination is sized by the expected list, since destWidth is negative in the
        // mirrored case.
        Canvas source(int(t.source.size()), 1, 32), dest(int(t.expected.size()), 1, 32);
        PaintRow(source, t.source);
        SetStretchBltMode(dest.dc, t.mode);
        // A negative width runs leftwards from the starting column, so that column must be the
        // rightmost one. For -3 this gives x = 2 and the blit covers columns 2, 1 and 0.
        int x = t.destWidth < 0 ? -t.destWidth - 1 : 0;
        EXPECT_TRUE(StretchBlt(dest.dc, x, 0, t.destWidth, 1, source.dc, 0, 0, t.sourceWidth, 1, SRCCOPY))
            << t.name;
        // The picture is written only on a mismatch, before the check below reports it.
        if (ReadRow(dest) != t.expected) dest.SavePng(std::string("stretch ") + t.name);
        EXPECT_EQ(ReadRow(dest), t.expected) << t.name;
    }
    // vertically by 2 at 8 bits
    Canvas source(1, 2, 8), dest(1, 4, 8);
    // Each of the two source rows should fill two destination rows, so red lands on rows 0 and 1
    // and grey on rows 2 and 3.
    SetPixel(source.dc, 0, 0, kRed);
    SetPixel(source.dc, 0, 1, kGrey);
    EXPECT_TRUE(StretchBlt(dest.dc, 0, 0, 1, 4, source.dc, 0, 0, 1, 2, SRCCOPY));
    ExpectArt(dest, ArtOf({"#", "#", ".", "."}), "stretch down by 2", kRed);
}

TEST(GraphicsRaster, MovesWithinOneBitmapAndStaysInsideTheClip) {
    Canvas canvas(6, 1, 8);
    // Columns 0-2 move to columns 1-3. A plain copy from left to right would read pixels it had
    // just overwritten and spread red over all of columns 0-3, so the three distinct colours
    // reveal a wrong copying order.
    PaintRow(canvas, {kRed, kGrey, kBlack, kWhite, kWhite, kWhite});
    EXPECT_TRUE(BitBlt(canvas.dc, 1, 0, 3, 1, canvas.dc, 0, 0, SRCCOPY)); // overlapping: a scroll right
    EXPECT_EQ(ReadRow(canvas), (std::vector<COLORREF>{kRed, kRed, kGrey, kBlack, kWhite, kWhite}));

    Canvas clipped(6, 3, 32);
    HRGN clip = CreateRectRgn(1, 1, 4, 2);
    SelectClipRgn(clipped.dc, clip);
    DeleteObject(clip); // the context keeps its own copy
    // The rectangle covers the whole canvas, so only the clip limits the fill. Right and bottom
    // edges are exclusive: the region (1, 1, 4, 2) leaves columns 1-3 of row 1.
    RECT all{0, 0, 6, 3};
    FillRect(clipped.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ExpectArt(clipped, ArtOf({"......", ".###..", "......"}), "fill inside the clip");
    // origins move drawing; the clip stays where the device put it
    SelectClipRgn(clipped.dc, nullptr);
    SetViewportOrgEx(clipped.dc, 2, 1, nullptr);
    SetPixel(clipped.dc, 0, 0, kRed);
    // The origin goes back to zero before reading, so that (2, 1) below is a device position:
    // logical (0, 0) moved by the viewport origin (2, 1).
    SetViewportOrgEx(clipped.dc, 0, 0, nullptr);
    ExpectPixel(clipped, 2, 1, kRed, "viewport origin");
}

TEST(GraphicsRaster, MaskBltChoosesTheOperationByTheMaskBit) {
    Canvas source(4, 1, 32), dest(4, 1, 32);
    PaintRow(source, {kRed, kRed, kRed, kRed});
    // CreateBitmap expects rows padded to 16 bits, hence a second byte for only four mask pixels.
    // The leftmost pixel is the highest bit.
    BYTE maskBits[2] = {0xA0, 0}; // 1 0 1 0
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskBits);
    // foreground SRCCOPY, background keeps the destination (0xAA)
    EXPECT_TRUE(MaskBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, mask, 0, 0, 0xAACC0020));
    // Mask bits 1 0 1 0 copy red into columns 0 and 2; columns 1 and 3 keep the white they started
    // with.
    EXPECT_EQ(ReadRow(dest), (std::vector<COLORREF>{kRed, kWhite, kRed, kWhite}));
    DeleteObject(mask);
}

TEST(GraphicsRaster, DibRowsRoundTripAtEveryDepth) {
    struct Case {
        int bpp;
        DWORD rowBytes; // for a width of 5
    } cases[] = {{1, 4}, {4, 4}, {8, 8}, {16, 12}, {24, 16}, {32, 20}};
    for (auto &c : cases) {
        EXPECT_EQ(DibRowBytes(5, c.bpp), c.rowBytes) << c.bpp;
        // There is room for 256 colours whatever the depth, so the largest table fits behind the
        // header.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
        auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
        bi->bmiHeader = BITMAPINFOHEADER{40, 5, 3, 1, WORD(c.bpp), BI_RGB, 0, 0, 0, 0, 0};
        std::vector<RGBQUAD> table = CanvasTable(std::min(c.bpp, 8));
        if (c.bpp <= 8) std::memcpy(bi->bmiColors, table.data(), table.size() * 4);
        std::vector<uint8_t> rows(c.rowBytes * 3);
        for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i * 37 + 11);
        // padding bytes and, at 16 bits, the top bit of each pixel carry nothing
        for (int y = 0; y < 3; y++) {
            // Bytes that hold pixel data, rounded up: 5 pixels at 4 bits are 20 bits, so 3 bytes,
            // and at 1 bit a single byte. What follows up to rowBytes is padding and is zeroed so
            // that whole rows can be compared.
            size_t used = (5 * size_t(c.bpp) + 7) / 8;
            for (size_t i = used; i < c.rowBytes; i++) rows[y * c.rowBytes + i] = 0;
            if (c.bpp == 16)
                for (size_t i = 1; i < used; i += 2) rows[y * c.rowBytes + i] &= 0x7F;
            if (c.bpp == 32)
                for (size_t i = 3; i < used; i += 4) rows[y * c.rowBytes + i] = 0;
            // The fifth 4-bit pixel sits in the high half of byte 2, so the low half is unused; at
            // 1 bit the five pixels are the top five bits of byte 0, hence 0xF8 below.
            if (c.bpp == 4) rows[y * c.rowBytes + 2] &= 0xF0;
            if (c.bpp == 1) rows[y * c.rowBytes] &= 0xF8;
        }
        void *bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Stops the test on failure, because the comparison further down reads through bits.
        ASSERT_TRUE(section && bits) << c.bpp;
        BITMAP described{};
        GetObject(section, sizeof described, &described);
        EXPECT_EQ(described.bmWidthBytes, int(c.rowBytes)) << c.bpp;
        EXPECT_EQ(described.bmBits, bits) << c.bpp;
        HDC dc = CreateCompatibleDC(nullptr);
        // Rows and section share one header and colour table, so no conversion is called for and
        // indices have to arrive unchanged. The positive height puts both bottom first, which lets
        // memory be compared directly.
        EXPECT_EQ(SetDIBits(dc, section, 0, 3, rows.data(), bi, DIB_RGB_COLORS), 3) << c.bpp;
        EXPECT_EQ(std::memcmp(bits, rows.data(), rows.size()), 0)
            << c.bpp << ": a section holds the rows as given";
        // Filled with a value other than zero so that padding GetDIBits failed to write would
        // differ from the zeroed padding in rows.
        std::vector<uint8_t> back(rows.size(), 0xEE);
        EXPECT_EQ(GetDIBits(dc, section, 0, 3, back.data(), bi, DIB_RGB_COLORS), 3) << c.bpp;
        EXPECT_EQ(back, rows) << c.bpp;
        DeleteDC(dc);
        // The memory behind bits belongs to the section and goes with it, so every comparison
        // comes before this.
        DeleteObject(section);
    }
}

// A band of rows read and written alone is the same bytes as that band of the whole bitmap's bits.
TEST(GraphicsRaster, BandsOfRowsAreTheWholeBitmapsRows) {
    for (int bpp : {1, 8, 32}) {
        HBITMAP bitmap = CreateBitmap(13, 5, 1, UINT(bpp), nullptr);
        // Asking with no buffer returns the total size. Dividing it by the five rows gives the row
        // length without assuming how this depth is padded.
        long whole = GetBitmapBits(bitmap, 0, nullptr);
        long row = whole / 5;
        std::vector<uint8_t> bits(static_cast<size_t>(whole));
        for (size_t i = 0; i < bits.size(); i++) bits[i] = uint8_t(i * 29 + 3);
        SetBitmapBits(bitmap, DWORD(whole), bits.data());
        GetBitmapBits(bitmap, whole, bits.data()); // as the bitmap keeps them
        std::vector<uint8_t> band(size_t(row) * 2);
        EXPECT_EQ(GetBitmapRows(bitmap, 3, 2, band.data()), row * 2) << bpp;
        EXPECT_TRUE(std::equal(band.begin(), band.end(), bits.begin() + row * 3)) << bpp;
        std::vector<uint8_t> other(size_t(row) * 2, 0x5A);
        EXPECT_EQ(SetBitmapRows(bitmap, 1, 2, other.data()), row * 2) << bpp;
        std::vector<uint8_t> after(static_cast<size_t>(whole));
        GetBitmapBits(bitmap, whole, after.data());
        for (long i = 0; i < whole; i++) {
            // The band written is rows 1 and 2, bytes row up to but not including 3 * row. At 32
            // bits a row is 13 * 4 = 52 bytes, so bytes 52-155 must be 0x5A and the rest as
            // before.
            bool inBand = i >= row && i < row * 3;
            ASSERT_EQ(after[size_t(i)], inBand ? 0x5A : bits[size_t(i)]) << bpp << " byte " << i;
        }
        // bands past either end are refused and leave the bitmap alone
        EXPECT_EQ(GetBitmapRows(bitmap, 4, 2, band.data()), 0) << bpp;
        // Two rows from row 4 would need a sixth row, and -1 starts before the first; a count of
        // zero also returns 0.
        EXPECT_EQ(SetBitmapRows(bitmap, -1, 2, other.data()), 0) << bpp;
        EXPECT_EQ(SetBitmapRows(bitmap, 0, 0, other.data()), 0) << bpp;
        DeleteObject(bitmap);
    }
}

// A bitmap's pixels exchanged with storage of their size: each takes the other's bytes, in one step; only
// bitmaps whose rows are GetBitmapBits' rows, and that no context holds, can be exchanged.
TEST(GraphicsRaster, PixelsAreExchangedWithStorageOfTheirSize) {
    // 12 pixels of 4 bytes make rows of 48 bytes with no padding, 144 in all, so this bitmap meets
    // the condition on row layout.
    HBITMAP bitmap = CreateBitmap(12, 3, 1, 32, nullptr);
    long whole = GetBitmapBits(bitmap, 0, nullptr);
    std::vector<uint8_t> before(static_cast<size_t>(whole));
    for (size_t i = 0; i < before.size(); i++) before[i] = uint8_t(i * 7 + 1);
    SetBitmapBits(bitmap, DWORD(whole), before.data());
    PixelStorage storage(static_cast<size_t>(whole));
    for (size_t i = 0; i < storage.size(); i++) storage[i] = uint8_t(i * 3);
    // The exchange replaces the contents of storage, so a copy is needed to check what the bitmap
    // received.
    PixelStorage given = storage;
    ASSERT_TRUE(ExchangeBitmapPixels(bitmap, storage));
    std::vector<uint8_t> after(static_cast<size_t>(whole));
    GetBitmapBits(bitmap, whole, after.data());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), given.begin()));
    EXPECT_TRUE(std::equal(storage.begin(), storage.end(), before.begin()));
    // drawing after the exchange lands in the new storage: the rows are found anew
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The last pixel of the last row lies at the very end of the storage just handed over.
    SetPixel(dc, 11, 2, kRed);
    EXPECT_EQ(GetPixel(dc, 11, 2), kRed);
    EXPECT_FALSE(ExchangeBitmapPixels(bitmap, storage)) << "selected into a context";
    SelectObject(dc, old);
    DeleteDC(dc);
    // Storage now holds the bitmap's former bytes. Besides the refused exchange, this covers the
    // drawing above: a pixel written through an outdated row address would have changed bytes
    // here.
    EXPECT_TRUE(std::equal(storage.begin(), storage.end(), before.begin())) << "left alone";

    // One pixel too short: 140 bytes against 144.
    PixelStorage shorter(size_t(whole) - 4);
    EXPECT_FALSE(ExchangeBitmapPixels(bitmap, shorter));
    HBITMAP padded = CreateBitmap(18, 2, 1, 8, nullptr); // rows of 18 bytes kept 20 apart
    // Sized for the rows as they are kept, 2 * 20 = 40 bytes, so the refusal comes from the row
    // layout and not from a size that fits neither count.
    PixelStorage padding(size_t(DibRowBytes(18, 8)) * 2);
    EXPECT_FALSE(ExchangeBitmapPixels(padded, padding));
    Canvas section(12, 3, 32);
    PixelStorage sectionSize(size_t(GetBitmapBits(section.bitmap, 0, nullptr)));
    // Taken out of its context, and given storage of the right size, so that being a section is
    // the one reason left to refuse it.
    SelectObject(section.dc, section.old);
    EXPECT_FALSE(ExchangeBitmapPixels(section.bitmap, sectionSize))
        << "a DIB section's bits are its caller's";
    SelectObject(section.dc, section.bitmap);
    DeleteObject(padded);
    DeleteObject(bitmap);
}

// Every way of writing a bitmap moves its change count on; reading it, as a source or through its bits,
// leaves the count where it was.
TEST(GraphicsRaster, EveryWriteMovesABitmapsChangeCount) {
    HBITMAP bitmap = CreateBitmap(8, 4, 1, 32, nullptr);
    HBITMAP other = CreateBitmap(8, 4, 1, 32, nullptr);
    // Two new bitmaps of the same size start with different counts, so a count does not merely
    // number the writes from a common start.
    EXPECT_NE(GetBitmapChangeCount(bitmap), GetBitmapChangeCount(other));
    EXPECT_EQ(GetBitmapChangeCount(nullptr), 0u);
    HDC dc = CreateCompatibleDC(nullptr), source = CreateCompatibleDC(nullptr);
    SelectObject(source, other);
    std::vector<uint8_t> bits(size_t(GetBitmapBits(bitmap, 0, nullptr)), 0x40);
    BITMAPINFO info = TopDownDibInfo32(8, 4);
    RECT part{1, 1, 3, 3};
    PixelStorage storage(bits.size());
    // Declared before the cases because the exchange case captures it by reference; it gets its
    // value when bitmap is selected, before any case runs.
    HGDIOBJ original = nullptr;
    struct Case {
        const char *write;
        std::function<void()> apply;
        bool moves;
    } cases[] = {
        {"a fill through a context",
         [&] { FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); }, true},
        {"a line", [&] { MoveToEx(dc, 0, 0, nullptr), LineTo(dc, 7, 3); }, true},
        {"a blit into it", [&] { BitBlt(dc, 0, 0, 8, 4, source, 0, 0, SRCCOPY); }, true},
        {"a DIB to the device",
         [&] { SetDIBitsToDevice(dc, 0, 0, 8, 4, 0, 0, 0, 4, bits.data(), &info, DIB_RGB_COLORS); }, true},
        {"SetBitmapBits", [&] { SetBitmapBits(bitmap, DWORD(bits.size()), bits.data()); }, true},
        {"SetBitmapRows", [&] { SetBitmapRows(bitmap, 1, 2, bits.data()); }, true},
        {"SetBitmapRects", [&] { SetBitmapRects(bitmap, &part, 1, bits.data(), long(bits.size())); }, true},
        {"SetDIBits", [&] { SetDIBits(dc, bitmap, 0, 4, bits.data(), &info, DIB_RGB_COLORS); }, true},
        {"an exchange",
         [&] {
             // An exchange is refused while a context holds the bitmap, and a refused one would
             // not move the count. The bitmap is selected again afterwards because later cases
             // read it through dc.
             SelectObject(dc, original);
             ExchangeBitmapPixels(bitmap, storage);
             SelectObject(dc, bitmap);
         },
         true},
        {"a blit out of it", [&] { BitBlt(source, 0, 0, 8, 4, dc, 0, 0, SRCCOPY); }, false},
        {"GetBitmapBits", [&] { GetBitmapBits(bitmap, long(bits.size()), bits.data()); }, false},
        {"GetBitmapRows", [&] { GetBitmapRows(bitmap, 0, 4, bits.data()); }, false},
        {"GetDIBits", [&] { GetDIBits(dc, bitmap, 0, 4, bits.data(), &info, DIB_RGB_COLORS); }, false},
    };
    original = SelectObject(dc, bitmap);
    for (const Case &c : cases) {
        // Read anew before each case, so that earlier writes do not count. Only a difference is
        // checked, not its size or direction.
        uint64_t count = GetBitmapChangeCount(bitmap);
        c.apply();
        EXPECT_EQ(GetBitmapChangeCount(bitmap) != count, c.moves) << c.write;
    }
    // A kept face put back writes the pixels its drawing wrote: asked for over the same pixels a third time.
    std::vector<uint8_t> under(bits.size());
    // The pixels under the drawing are remembered so that each round can start from the same ones.
    GetBitmapBits(bitmap, long(under.size()), under.data());
    const int key = 7;
    for (int i = 0; i < 2; i++) {
        // A return of 0 means nothing was put back, so the caller draws and then calls
        // KeepDrawing. That happens on the first and second requests; the third returns 1 and
        // needs no drawing.
        ASSERT_EQ(PutKeptDrawing(dc, &part, &key, sizeof key, nullptr, 0), 0);
        FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        KeepDrawing(dc);
        // Undoes the fill. Without this the next request would be made over grey pixels instead of
        // the ones the first request saw.
        SetBitmapBits(bitmap, DWORD(under.size()), under.data());
    }
    // Taken after the last SetBitmapBits, which moves the count itself, so only the put-back can
    // account for a change.
    uint64_t count = GetBitmapChangeCount(bitmap);
    ASSERT_EQ(PutKeptDrawing(dc, &part, &key, sizeof key, nullptr, 0), 1);
    EXPECT_NE(GetBitmapChangeCount(bitmap), count) << "a kept face put back";
    // Both contexts let go of their bitmaps, by selection or by deletion, before the bitmaps are
    // deleted.
    SelectObject(dc, original);
    DeleteDC(dc);
    DeleteDC(source);
    DeleteObject(bitmap);
    DeleteObject(other);
}

TEST(GraphicsRaster, DibsLieBottomFirstUnlessTheHeightIsNegative) {
    // two rows of one 24-bit pixel: the first row stored is red
    uint8_t rows[8] = {0, 0, 255, 0, 255, 0, 0, 0};
    // Bytes are in blue, green, red order with one byte of padding a row. With height 2 the red
    // row, stored first, is the bottom one and appears at y = 1; with -2 it appears at y = 0.
    for (int height : {2, -2}) {
        BITMAPINFO bi{};
        bi.bmiHeader = BITMAPINFOHEADER{40, 1, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        Canvas canvas(1, 2, 32);
        EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 1, 2, 0, 0, 1, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
        ExpectPixel(canvas, 0, height > 0 ? 1 : 0, kRed, "stretched DIB, red row");
        ExpectPixel(canvas, 0, height > 0 ? 0 : 1, kBlue, "stretched DIB, blue row");
        Canvas again(1, 2, 32);
        EXPECT_EQ(SetDIBitsToDevice(again.dc, 0, 0, 1, 2, 0, 0, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
        ExpectPixel(again, 0, height > 0 ? 1 : 0, kRed, "DIB to device, red row");
    }
}

TEST(GraphicsRaster, DeviceBitmapsFollowTheDisplayDepth) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 2);
    BITMAP info{};
    // GetObject returns the number of bytes it stored, so the full size shows that the whole
    // structure was filled.
    ASSERT_EQ(GetObject(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, GetDeviceCaps(screen, BITSPIXEL));
    EXPECT_EQ(info.bmWidth, 4);
    // a memory context starts with a 1 x 1 mono bitmap, so what is compatible with it is mono
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP mono = CreateCompatibleBitmap(memory, 4, 2);
    GetObject(mono, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 1);
    // 24-bit rows in and out of the device bitmap keep their colours
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, 4, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Four 24-bit pixels take 12 bytes a row, already a multiple of 4, so all 24 bytes are pixel
    // data and can be compared without masking.
    uint8_t rows[24];
    for (int i = 0; i < 24; i++) rows[i] = uint8_t(i * 10);
    EXPECT_EQ(SetDIBits(memory, bitmap, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
    uint8_t back[24] = {};
    EXPECT_EQ(GetDIBits(memory, bitmap, 0, 2, back, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(std::memcmp(rows, back, 24), 0);
    // without bits GetDIBits describes the bitmap
    BITMAPINFO query{};
    // Only the size is filled in. A zero bit count with no buffer asks for the bitmap's own format
    // instead of its pixels.
    query.bmiHeader.biSize = 40;
    EXPECT_NE(GetDIBits(memory, bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biBitCount, info.bmBitsPixel == 1 ? 32 : query.bmiHeader.biBitCount);
    // The image size covers both rows with padding: at 32 bits, 16 * 2 = 32 bytes.
    EXPECT_EQ(query.bmiHeader.biSizeImage, DibRowBytes(4, query.bmiHeader.biBitCount) * 2);
    DeleteObject(mono);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

TEST(GraphicsRaster, TokensAreChecked) {
    // Counted before anything is created, so the last check can tell whether every object made
    // here was freed.
    size_t live = CountLiveGraphicsObjects();
    HDC dc = CreateCompatibleDC(nullptr), other = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_NE(SelectObject(dc, bitmap), nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "a bitmap is in one context at a time";
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap is kept";
    // the first bitmap of every memory context goes back into each of them
    HDC third = CreateCompatibleDC(nullptr);
    HBITMAP second = CreateBitmap(2, 2, 1, 32, nullptr);
    HGDIOBJ firstOfOther = SelectObject(other, second);
    // Unlike bitmap above, the first bitmap is accepted back while third also has its first bitmap
    // selected. The returned handle shows that second has been let go, which is what allows its
    // deletion next.
    EXPECT_EQ(SelectObject(other, firstOfOther), second);
    EXPECT_TRUE(DeleteObject(second));
    DeleteDC(third);
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)) != nullptr, true);
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))) << "stock objects are never deleted";
    // Deleting a stock object reports success but has no effect, so the handle must still name a
    // brush.
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
    // A value that no call returned. Each function below has to refuse it instead of following it
    // as an address.
    HGDIOBJ bogus = reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234));
    EXPECT_EQ(GetObjectType(bogus), 0u);
    EXPECT_FALSE(DeleteObject(bogus));
    EXPECT_EQ(SelectObject(dc, bogus), nullptr);
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(bogus), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY)) << "SRCCOPY needs a source";
    EXPECT_TRUE(PatBlt(dc, 0, 0, 1, 1, PATCOPY));
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    // The handle is valid but of the wrong kind, so checking that it exists is not enough.
    EXPECT_FALSE(FillRgn(dc, region, reinterpret_cast<HBRUSH>(region))) << "a region is no brush";
    DeleteObject(region);
    DeleteDC(other);
    DeleteDC(dc);
    // The refused deletion earlier left the bitmap whole, and deleting dc released it without
    // deleting it. Once it is deleted, its handle has no type any more.
    EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP));
    EXPECT_TRUE(DeleteObject(bitmap)) << "free once its context is gone";
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_EQ(CountLiveGraphicsObjects(), live) << "nothing left behind";
}

} // namespace

namespace {

TEST(GraphicsRaster, RestoreDCPutsBackTheSavedState) {
    HDC dc = CreateCompatibleDC(nullptr), other = CreateCompatibleDC(nullptr);
    int saved = SaveDC(dc);
    // The returned number is the depth of the saved state, starting at 1, and RestoreDC accepts it
    // as well as a negative count.
    EXPECT_EQ(saved, 1);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    SelectObject(dc, bitmap);
    SetTextColor(dc, RGB(1, 2, 3));
    SetViewportOrgEx(dc, 5, 5, nullptr);
    IntersectClipRect(dc, 0, 0, 1, 1);
    // -1 means the most recent save. Restoring removes that save from the stack, so asking for
    // level 1 again at the end fails.
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    POINT origin;
    GetViewportOrgEx(dc, &origin);
    EXPECT_EQ(origin.x, 0);
    BITMAP info{};
    // The bitmap is identified by its width: a memory context starts with one of 1 x 1, and the
    // one selected after the save is 2 wide.
    GetObject(GetCurrentObject(dc, OBJ_BITMAP), sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 1) << "the first bitmap is back";
    EXPECT_TRUE(DeleteObject(bitmap)) << "and the other one free";
    EXPECT_FALSE(RestoreDC(dc, 1)) << "nothing saved any more";
    DeleteDC(other);
    DeleteDC(dc);
}

} // namespace
