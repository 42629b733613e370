// Offscreen records and 'PPak' pictures on a 32-bit card: round trips at every depth with the header's bytes,
// damaged and mismatched records, packings that are not known, pixel patches, the masked copy and mirroring.
#include "tests/display/item_fixture.h"

#include "display/offscreen.h"
#include "platform/byteorder.h"

#include <cstring>
#include <functional>

namespace {

class OffscreenTest : public CardDisplayTest {
protected:
    void SetUp() override { StartDisplay(32); }
    // A w x h offscreen whose pixel (x, y) is colour(x, y).
    void Paint(Offscreen *r, int w, int h, const std::function<COLORREF(int, int)> &colour) {
        LockOffscreen(r);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) SetPixel(r->dc, x, y, colour(x, y));
        UnlockOffscreen(r);
    }
    static COLORREF At(Offscreen *r, int x, int y) {
        LockOffscreen(r);
        COLORREF c = GetPixel(r->dc, x, y) & 0xFFFFFF;
        UnlockOffscreen(r);
        return c;
    }
};

COLORREF Pattern(int x, int y) { return RGB((x * 37) & 0xF8, (y * 53) & 0xF8, ((x + y) * 11) & 0xF8); }

TEST_F(OffscreenTest, PackedPicturesRoundTripAtEveryDepth) {
    struct Case {
        int depth, width, height;
    } cases[] = {{32, 13, 7}, {16, 13, 7}, {8, 12, 5}, {1, 17, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        Offscreen source;
        ASSERT_EQ(NewOffscreen(&source, RECT{0, 0, c.width, c.height}, c.depth, true), 0);
        auto colour = [&](int x, int y) -> COLORREF {
            if (c.depth == 1) return (x + y) % 3 ? RGB(255, 255, 255) : RGB(0, 0, 0);
            return Pattern(x, y);
        };
        Paint(&source, c.width, c.height, colour);
        MemRef packed;
        uint32_t size = 0;
        ASSERT_EQ(EncodePPak(&source, &packed, &size), 0);
        const auto *bytes = static_cast<const uint8_t *>(LockMemRef(packed));
        // The header as stored: big-endian, version 100, the size, depth and per-row LZRW1 packing.
        EXPECT_EQ(std::memcmp(bytes, "PPak", 4), 0);
        EXPECT_EQ(ReadBE32(bytes + kPPakTotalOffset), size);
        EXPECT_EQ(size % 2, 0u);
        EXPECT_EQ(ReadBE16(bytes + kPPakVersionOffset), 100);
        EXPECT_EQ(ReadBE16(bytes + kPPakWidthOffset), c.width);
        EXPECT_EQ(ReadBE16(bytes + kPPakHeightOffset), c.height);
        EXPECT_EQ(ReadBE16(bytes + kPPakDepthOffset), c.depth);
        EXPECT_EQ(ReadBE16(bytes + kPPakPackingOffset), kPackingLzrw1Rows);
        EXPECT_EQ(ReadBE32(bytes + kPPakColorTableSizeOffset) != 0, c.depth == 8);
        for (int i = 34; i < 58; i++) EXPECT_EQ(bytes[i], 0) << i;
        Offscreen *back = nullptr, *other = nullptr;
        ASSERT_EQ(DecodePPak(bytes, size, &back), 0);
        EXPECT_EQ(DecodePPak(bytes, size + 2, &other), 1); // the record's size must be the bytes given
        EXPECT_EQ(other, nullptr);
        UnlockMemRef(packed);
        ASSERT_NE(back, nullptr);
        int16_t rect[4];
        GetOffscreenRect(back, rect);
        EXPECT_EQ(rect[2], c.width);
        EXPECT_EQ(rect[3], c.height);
        // Deep and 1-bit pictures come back pixel for pixel (an 8-bit one takes its palette's colours).
        for (int y = 0; y < c.height && c.depth != 8; y++)
            for (int x = 0; x < c.width; x++) {
                COLORREF want = colour(x, y);
                if (c.depth == 16) { // five bits a channel, widened again by repeating the top bits
                    auto widen = [](int v) { return (v & 0xF8) | (v >> 5); };
                    want = RGB(widen(GetRValue(want)), widen(GetGValue(want)), widen(GetBValue(want)));
                }
                ASSERT_EQ(At(back, x, y), want) << x << "," << y;
            }
        FreeOffscreenRecord(back);
        DisposeMemRef(packed);
        DisposeOffscreenParts(&source);
    }
}

TEST_F(OffscreenTest, DamagedRecordsAndUnknownPackingsAreRefused) {
    Offscreen source;
    ASSERT_EQ(NewOffscreen(&source, RECT{0, 0, 8, 4}, 32, true), 0);
    MemRef packed;
    uint32_t size;
    ASSERT_EQ(EncodePPak(&source, &packed, &size), 0);
    std::vector<uint8_t> good(static_cast<uint8_t *>(LockMemRef(packed)),
                              static_cast<uint8_t *>(LockMemRef(packed)) + size);
    UnlockMemRef(packed);
    UnlockMemRef(packed);
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
    } cases[] = {
        {"colour table past the record",
         [](std::vector<uint8_t> &b) { WriteBE32(b.data() + kPPakColorTableSizeOffset, 5000); }},
        {"data past the record",
         [](std::vector<uint8_t> &b) { WriteBE32(b.data() + kPPakDataSizeOffset, 5000); }},
        {"width 0", [](std::vector<uint8_t> &b) { WriteBE16(b.data() + kPPakWidthOffset, 0); }},
        {"depth 24", [](std::vector<uint8_t> &b) { WriteBE16(b.data() + kPPakDepthOffset, 24); }},
        {"packing 5", [](std::vector<uint8_t> &b) { WriteBE16(b.data() + kPPakPackingOffset, 5); }},
        {"packing 7", [](std::vector<uint8_t> &b) { WriteBE16(b.data() + kPPakPackingOffset, 7); }},
        {"height past its rows",
         [](std::vector<uint8_t> &b) { WriteBE16(b.data() + kPPakHeightOffset, 4000); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Offscreen *decoded = nullptr;
        EXPECT_EQ(DecodePPak(bytes.data(), uint32_t(bytes.size()), &decoded), -1) << c.what;
        EXPECT_EQ(decoded, nullptr) << c.what;
    }
    EXPECT_TRUE(RecordedErrorBoxes().empty()); // an unknown packing is the caller's to tell, once
    DisposeMemRef(packed);
    DisposeOffscreenParts(&source);
}

TEST_F(OffscreenTest, PatchesWriteStoredOffsetsAndMarkersMoveTheBase) {
    Offscreen r;
    ASSERT_EQ(NewOffscreen(&r, RECT{0, 0, 8, 3}, 32, true), 0);
    Paint(&r, 8, 3, [](int, int) { return RGB(0, 0, 0); });
    // 32-bit stored pixels are x, R, G, B: the word at byte 2 of a pixel is its G and B.
    uint8_t patches[] = {0x80, 0x01, 0,    0,     // a marker alone changes nothing (base + 32768)
                         0x00, 0x02, 0x12, 0x34}; // far past the picture now: skipped
    ASSERT_EQ(ApplyPixelPatches(&r, patches, 4), 0);
    for (int x = 0; x < 8; x++) EXPECT_EQ(At(&r, x, 0), 0u);
    ASSERT_EQ(ApplyPixelPatches(&r, patches, sizeof patches), 0);
    EXPECT_EQ(At(&r, 0, 0), 0u);
    uint8_t place[] = {0x00, 0x22, 0x40, 0x80}; // pixel 8 of the stored rows (row 1, x 0): G 0x40, B 0x80
    ASSERT_EQ(ApplyPixelPatches(&r, place, sizeof place), 0);
    EXPECT_EQ(At(&r, 0, 1), RGB(0, 0x40, 0x80));
    EXPECT_EQ(At(&r, 1, 1), 0u);
    DisposeOffscreenParts(&r);
}

TEST_F(OffscreenTest, AMaskedCopyChangesExactlyTheMasksPixels) {
    Offscreen source, destination;
    ASSERT_EQ(NewOffscreen(&source, RECT{0, 0, 6, 4}, 32, true), 0);
    ASSERT_EQ(NewOffscreen(&destination, RECT{0, 0, 6, 4}, 32, true), 0);
    Paint(&source, 6, 4, [](int, int) { return RGB(255, 0, 0); });
    Paint(&destination, 6, 4, [](int, int) { return RGB(0, 0, 255); });
    HBITMAP mask = CreateBitmap(6, 4, 1, 1, nullptr);
    HDC m = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(m, mask);
    PatBlt(m, 0, 0, 6, 4, BLACKNESS);
    PatBlt(m, 1, 1, 3, 2, WHITENESS);
    SelectObject(m, old);
    DeleteDC(m);
    CopyOffscreenBits(&source, &destination, RECT{0, 0, 6, 4}, RECT{0, 0, 6, 4}, mask);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(At(&destination, x, y), inside ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x << "," << y;
        }
    DeleteObject(mask);
    DisposeOffscreenParts(&source);
    DisposeOffscreenParts(&destination);
}

TEST_F(OffscreenTest, MirroringAnOddWidthKeepsTheMiddleColumn) {
    Offscreen r;
    ASSERT_EQ(NewOffscreen(&r, RECT{0, 0, 5, 2}, 32, true), 0);
    Paint(&r, 5, 2, [](int x, int) { return RGB(x * 40, 0, 0); });
    ASSERT_EQ(FlipOffscreen(&r, RECT{0, 0, 5, 2}, true), 0);
    for (int x = 0; x < 5; x++) EXPECT_EQ(At(&r, x, 1), RGB((4 - x) * 40, 0, 0)) << x;
    ASSERT_EQ(FlipOffscreen(&r, RECT{0, 0, 5, 2}, false), 0);
    EXPECT_EQ(At(&r, 0, 0), RGB(160, 0, 0));
    DisposeOffscreenParts(&r);
}

} // namespace
