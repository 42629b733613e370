// The clipboard: registered formats by name, opening by one window, bytes of private and standard formats
// round-tripped through the desktop's clipboard, and pictures as images on the desktop, checked on the way.
#include "platform/clipboard/clipboard.h"

#include "platform/graphics/graphics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises the clipboard calls against the desktop's real clipboard, which Qt provides. Writing
// follows a fixed order of open, empty, set and close, while the tests read after closing. Private
// bytes and text must come back unchanged, and a picture must be visible to both sides, as a DIB
// here and as an image in Qt. The clipboard is shared by the tests, so each write empties it
// first.
TEST(Clipboard, RegisteredNamesGiveStableIdsWithoutCase) {
    UINT a = RegisterClipboardFormat("Quillion_data");
    // Registered formats lie at 0xC000 and above, clear of standard ones such as CF_TEXT.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(a, RegisterClipboardFormat("quillion_DATA"));
    EXPECT_NE(a, RegisterClipboardFormat("Rich Text Format"));
    EXPECT_EQ(0u, RegisterClipboardFormat(""));
    char name[32];
    // The result is the length without the terminator, and the spelling is that of the first
    // registration.
    EXPECT_EQ(13, GetClipboardFormatName(a, name, sizeof name));
    EXPECT_STREQ("Quillion_data", name);
}

TEST(Clipboard, PrivateBytesAndTextRoundTrip) {
    UINT privateFormat = RegisterClipboardFormat("Quillion_data");
    // The length is given because the first byte is zero and would end the string at once: 3 bytes
    // and 12 characters make 15.
    std::string bytes("\x00\x01\xFF zero inside", 15);
    HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1234));
    ASSERT_TRUE(OpenClipboard(owner));
    EXPECT_FALSE(OpenClipboard(nullptr)); // one opener at a time
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardBytes(privateFormat, bytes.data(), bytes.size()));
    // Five bytes are the four characters and the terminating zero.
    ASSERT_TRUE(SetClipboardBytes(CF_TEXT, "caf\xE9", 5));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(owner, GetClipboardOwner());
    std::string got;
    ASSERT_TRUE(GetClipboardBytes(privateFormat, &got));
    EXPECT_EQ(bytes, got);
    ASSERT_TRUE(GetClipboardBytes(CF_TEXT, &got));
    EXPECT_STREQ("caf\xE9", got.c_str());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    // Emptying removes everything.
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(privateFormat));
    // Writing without opening is refused.
    EXPECT_FALSE(SetClipboardBytes(privateFormat, "x", 1));
}

// A packed DIB of width x height at 8 bits: colour i of the table is (i, 2i, 3i), pixel (x, y) is index
// 10 y + x, rows bottom-up.
std::string EightBitDib(int width, int height) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 8;
    uint32_t rowBytes = DibRowBytes(width, 8);
    // The header is followed by 256 colours of 4 bytes and then the rows. Rows are padded to 4
    // bytes, so 3 x 2 takes 40 + 1024 + 2 * 4 = 1072 bytes.
    std::string dib(sizeof h + 256 * 4 + rowBytes * uint32_t(height), '\0');
    std::memcpy(dib.data(), &h, sizeof h);
    auto *p = reinterpret_cast<uint8_t *>(dib.data());
    for (int i = 0; i < 256; i++) {
        // Table entries are stored blue, green, red, with the fourth byte left 0. Values wrap at
        // 256: entry 100 has blue 300 - 256 = 44.
        p[sizeof h + 4 * i] = uint8_t(3 * i), p[sizeof h + 4 * i + 1] = uint8_t(2 * i),
                         p[sizeof h + 4 * i + 2] = uint8_t(i);
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            p[sizeof h + 1024 + rowBytes * uint32_t(height - 1 - y) + x] = uint8_t(10 * y + x);
    return dib;
}

// If opening fails, the assertion returns early and *taken keeps the caller's value.
void Put(UINT format, const std::string &bytes, bool *taken = nullptr) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    bool ok = SetClipboardBytes(format, bytes.data(), bytes.size());
    if (taken) *taken = ok;
    CloseClipboard();
}

TEST(Clipboard, APictureGoesToTheDesktopAsAnImageAndComesBackAsTheSameDib) {
    std::string dib = EightBitDib(3, 2);
    Put(CF_DIB, dib);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    // Only CF_DIB was put there, yet the picture is offered as CF_BITMAP too.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    std::string got;
    ASSERT_TRUE(GetClipboardBytes(CF_DIB, &got));
    EXPECT_EQ(dib, got);
    QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(QSize(3, 2), image.size());
    EXPECT_EQ(qRgb(12, 24, 36), image.pixel(2, 1)) << "pixel (2, 1) is index 12";

    // A picture another program put there reads as a 24-bit DIB, bottom row first.
    QImage other(2, 2, QImage::Format_RGB32);
    other.fill(qRgb(255, 255, 255));
    other.setPixel(1, 0, qRgb(200, 100, 50));
    QGuiApplication::clipboard()->setImage(other);
    ASSERT_TRUE(GetClipboardBytes(CF_BITMAP, &got));
    // Two pixels of 3 bytes make 6, padded to 8 per row.
    ASSERT_EQ(sizeof(BITMAPINFOHEADER) + 2 * 8, got.size());
    BITMAPINFOHEADER h;
    std::memcpy(&h, got.data(), sizeof h);
    EXPECT_EQ(2, h.biWidth);
    EXPECT_EQ(2, h.biHeight);
    EXPECT_EQ(24, h.biBitCount);
    // Skipping the 8 bytes of the bottom row reaches the top one, where pixel 1 starts at byte 3
    // as blue, green, red.
    const auto *top = reinterpret_cast<const uint8_t *>(got.data()) + sizeof h + 8;
    EXPECT_EQ(50, top[3]);
    EXPECT_EQ(100, top[4]);
    EXPECT_EQ(200, top[5]);
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

TEST(Clipboard, ADibThatDoesNotHoldItsPictureIsRefused) {
    std::string whole = EightBitDib(4, 3);
    struct Case {
        const char *what;
        std::string dib;
    } cases[] = {
        {"rows cut short", whole.substr(0, whole.size() - 1)},
        {"header only", whole.substr(0, sizeof(BITMAPINFOHEADER))},
        {"empty", ""},
    };
    // Overwrites one 32-bit header field in a copy, leaving whole intact. The offsets are those of
    // BITMAPINFOHEADER: 4 width, 8 height, 16 compression, 32 colours used.
    auto patched = [&](uint32_t offset, int32_t value) {
        std::string d = whole;
        std::memcpy(d.data() + offset, &value, 4);
        return d;
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"zero width", patched(4, 0)});
    all.push_back({"huge height", patched(8, 1 << 20)});
    all.push_back({"compressed", patched(16, 1)});
    all.push_back({"more than 256 colours", patched(32, 257)});
    for (const Case &c : all) {
        // Starting with true means that only a real refusal can make the check below pass.
        bool taken = true;
        Put(CF_DIB, c.dib, &taken);
        EXPECT_FALSE(taken) << c.what;
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB)) << c.what;
    }
}

} // namespace
