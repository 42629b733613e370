// Card pictures kept for showing a card again: a show that puts a kept picture back leaves the screen bitmap
// byte for byte as a show that decodes the stored picture, whatever changed in between (the stored picture
// or its colours in place, the palette replaced, the group master's picture, the application palette,
// another card shown, the stack's depth); the pictures go with the stack and the screen bitmap, and the least
// recently shown make room.
#include "core/memref.h"
#include "display/card_background.h"
#include "display/card_display.h"
#include "display/card_pictures.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "platform/byteorder.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int16_t kWidth = 40, kHeight = 30;
constexpr int kNever = 99;

class CardPictures : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        setenv("QL_DISPLAY_DEPTH", std::to_string(GetParam()).c_str(), 1);
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        GetStackHooks() = StackHooks{};
        GetDisplayHooks() = DisplayHooks{};
        ASSERT_EQ(CreateAppPalette(nullptr), 1);
        InstallCardDisplayHooks();
        ASSERT_EQ(InitDataBase(nullptr, kWidth, kHeight, GetParam(), 0), 1);
    }
    void TearDown() override {
        SetCardPicturesKept(true);
        DisposeItemList();
        ResetStackModel();
        FreeScreenObjects();
        GetStackHooks() = StackHooks{};
        GetDisplayHooks() = DisplayHooks{};
        FreePaletteObjects();
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }
};

// Every byte of the screen bitmap, spare rows included.
std::vector<uint8_t> ScreenBytes() {
    HBITMAP screen = GetScreenBitmap();
    std::vector<uint8_t> bytes(size_t(GetBitmapBits(screen, 0, nullptr)));
    GetBitmapBits(screen, long(bytes.size()), bytes.data());
    return bytes;
}

void Show(MemRef card) {
    SetCurrentCard(card);
    ShowCard(card, 3, 0, 8, 1);
    DisposeItemList();
}

// The screen after a show that decodes the card's stored picture.
std::vector<uint8_t> DecodedShow(MemRef card) {
    ForgetCardPictures();
    Show(card);
    return ScreenBytes();
}

// Sixteen colours in bands, the top rows all one colour (so the stored picture has a head run).
BuilderPicture Bands(int shift) {
    BuilderPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.colors = 16;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            p.pixels.push_back(uint8_t(y < 6 ? shift / 4 + 1 : (x / 5 + y / 7 + shift) % 16));
    return p;
}

uint8_t *Block(MemRef card) { return GetCardPtr(card) + kCardHeaderSize; }
uint8_t *StoredTable(MemRef card) { return Block(card) + kBackgroundHeaderSize; }
uint32_t StoredTableSize(MemRef card) { return ReadHost32(Block(card) + kBackgroundColorTableSizeOffset); }

} // namespace

TEST_P(CardPictures, AShowAgainWritesWhatADecodeWould) {
    struct Case {
        const char *change;
        std::function<void(MemRef card, MemRef master, MemRef other)> apply;
        int visibleFrom; // the display depth from which the change shows in the screen bitmap's bytes (at 8
                         // bits they are palette indices: new colours are new palette entries)
    } cases[] = {
        {"nothing", [](MemRef, MemRef, MemRef) {}, kNever},
        {"a stored colour changed in place",
         [](MemRef, MemRef master, MemRef) { WriteBE16(StoredTable(master) + 8 + 3 * 8 + 2, 0x1234); }, 16},
        {"the head run's pattern changed in place",
         [](MemRef, MemRef master, MemRef) { StoredTable(master)[StoredTableSize(master)] ^= 0x0F; }, 8},
        {"the palette replaced",
         [](MemRef card, MemRef, MemRef) {
             PALETTEENTRY entries[16];
             for (int i = 0; i < 16; i++)
                 entries[i] = PALETTEENTRY{uint8_t(255 - 16 * i), uint8_t(9 * i), uint8_t(40 + i), 0};
             std::vector<uint8_t> block(sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY));
             auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
             log->palVersion = 0x300;
             log->palNumEntries = 16;
             std::memcpy(log->palPalEntry, entries, sizeof entries);
             HPALETTE palette = CreatePalette(log);
             SetBackgroundPalette(card, palette);
             DeleteObject(palette);
         },
         16},
        {"the picture stored anew",
         [](MemRef, MemRef master, MemRef) {
             MemRef dib = DecodeBackground(master, 8, true, true);
             uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
             uint8_t *bits = p + 40 + 4 * 256;
             for (int i = 0; i < kWidth * 4; i++) bits[i] = 7;
             UnlockMemRef(dib);
             MemRef data = CompressDib(dib, false);
             MemRef table = NewMemRef(StoredTableSize(master));
             std::memcpy(LockMemRef(table), StoredTable(master), StoredTableSize(master));
             UnlockMemRef(table);
             EXPECT_EQ(StoreBackgroundBlock(master, data, table), 0);
             DisposeMemRef(dib);
             DisposeMemRef(data);
             DisposeMemRef(table);
         },
         8},
        {"the application palette changed",
         [](MemRef, MemRef, MemRef) {
             PALETTEENTRY entries[256];
             for (int i = 0; i < 256; i++) entries[i] = PALETTEENTRY{uint8_t(i), 0, uint8_t(255 - i), 0};
             PutAppPaletteEntries(0, 256, entries);
         },
         kNever},
        {"another card shown", [](MemRef, MemRef, MemRef other) { Show(other); }, kNever},
        {"the stack stored at another depth",
         [](MemRef, MemRef, MemRef) {
             MemRef header = GetStackHeader();
             WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackDepthOffset, 16);
             UnlockMemRef(header);
         },
         8},
    };
    // The same shows with pictures kept and with none kept (every show decodes): the screens after each show
    // match, spare rows included.
    auto run = [](const Case &c, bool keepPictures, uint64_t *putBack) {
        StackBuilder b(kWidth, kHeight, 8);
        uint16_t masterId = b.AddCard("master");
        b.SetBackground(masterId, Bands(0));
        uint16_t memberId = b.AddCard("member", masterId);
        BuilderButton button;
        button.rect = {4, 20, 30, 34}; // into the screen bitmap's spare rows
        button.name = "Go";
        button.buttonFlags = 0x08;
        b.AddButton(memberId, button);
        uint16_t otherId = b.AddCard("other");
        BuilderPicture other = Bands(5);
        other.colors = 4;
        b.SetBackground(otherId, other);
        MemRef card = GetCardById(memberId), master = GetCardById(masterId), elsewhere = GetCardById(otherId);
        SetCardPicturesKept(keepPictures);
        std::vector<std::vector<uint8_t>> screens;
        auto show = [&](MemRef shown) {
            Show(shown);
            screens.push_back(ScreenBytes());
        };
        // On 8-bit displays the first show moves the card's colours away from the static ones; the
        // second is then shown again as the first left it.
        show(card);
        show(card);
        uint64_t before = CountCardPicturesFound();
        show(card);
        *putBack = CountCardPicturesFound() - before;
        c.apply(card, master, elsewhere);
        show(card);
        show(card);
        return screens;
    };
    for (const Case &c : cases) {
        uint64_t putBack = 0, none = 0;
        std::vector<std::vector<uint8_t>> kept = run(c, true, &putBack);
        std::vector<std::vector<uint8_t>> decoded = run(c, false, &none);
        SetCardPicturesKept(true);
        EXPECT_EQ(putBack, 1u) << c.change << ": a show again is a copy";
        EXPECT_EQ(none, 0u);
        ASSERT_EQ(kept.size(), decoded.size());
        for (size_t i = 0; i < kept.size(); i++)
            EXPECT_EQ(kept[i], decoded[i]) << c.change << ", show " << i + 1;
        if (GetParam() >= c.visibleFrom) { EXPECT_NE(decoded[3], decoded[2]) << c.change; }
    }
}

// A redraw of the card shown (not arriving) decodes it again: it shows the colours its arrival showed, also
// on 8-bit displays, where the arrival moved the card's colours away from the static ones.
// A first show writes the picture as its decode written into the screen bitmap would: at widths of whole
// stored rows (multiples of 16) and of padded ones, not a multiple of 4 and odd; at 8 bits also once the
// card's colours are settled, when the picture is no longer remapped on its way.
TEST_P(CardPictures, AFirstShowWritesWhatTheDecodedPictureWould) {
    for (int16_t width : {int16_t(16), int16_t(48), int16_t(18), int16_t(17)}) {
        ResetStackModel();
        ASSERT_EQ(InitDataBase(nullptr, width, kHeight, GetParam(), 0), 1);
        StackBuilder b(width, kHeight, 8);
        BuilderPicture picture = Bands(3);
        picture.width = width;
        picture.pixels.clear();
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < width; x++) picture.pixels.push_back(uint8_t(y < 4 ? 2 : (x * 3 + y) % 16));
        uint16_t id = b.AddCard();
        b.SetBackground(id, picture);
        MemRef card = GetCardById(id);
        DecodedShow(card); // at 8 bits the first show settles the card's colours among the system's
        std::vector<uint8_t> shown = DecodedShow(card);
        MemRef image = DecodeBackgroundForScreen(card, 8, GetParam());
        ASSERT_NE(image, 0) << width;
        WritePictureToScreen(image);
        DisposeMemRef(image);
        EXPECT_EQ(shown, ScreenBytes()) << width;
    }
}

TEST_P(CardPictures, ARedrawShowsTheColoursTheArrivalShowed) {
    for (bool kept : {true, false}) {
        SetCardPicturesKept(kept);
        StackBuilder b(kWidth, kHeight, 8);
        uint16_t id = b.AddCard();
        b.SetBackground(id, Bands(0));
        MemRef card = GetCardById(id);
        auto colours = [] {
            std::vector<COLORREF> c;
            HDC dc = GetScreenDC(nullptr);
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) c.push_back(GetPixel(dc, x, y));
            ReleaseScreenDC(dc);
            return c;
        };
        SetCurrentCard(card);
        ShowCard(card, 3, 0, 8, 1);
        DisposeItemList();
        std::vector<COLORREF> arrived = colours();
        ShowCard(card, 3, 0, 8, 0);
        DisposeItemList();
        EXPECT_EQ(colours(), arrived) << (kept ? "pictures kept" : "none kept");
    }
}

TEST_P(CardPictures, PicturesGoWithTheStackAndTheScreenBitmap) {
    StackBuilder b(kWidth, kHeight, 8);
    uint16_t id = b.AddCard();
    b.SetBackground(id, Bands(0));
    Show(GetCardById(id));
    Show(GetCardById(id));
    ASSERT_EQ(CountCardPictures(), 1);
    InitDataBase(nullptr, kWidth, kHeight, GetParam(), 0);
    EXPECT_EQ(CountCardPictures(), 0);
    Show(GetCardById(id));
    ASSERT_EQ(CountCardPictures(), 1);
    DisposeStack();
    EXPECT_EQ(CountCardPictures(), 0);

    // A new stack whose card takes the same reference shows its own picture.
    StackBuilder next(kWidth, kHeight, 8);
    uint16_t nextId = next.AddCard();
    next.SetBackground(nextId, Bands(3));
    Show(GetCardById(nextId));
    Show(GetCardById(nextId));
    std::vector<uint8_t> shown = ScreenBytes();
    EXPECT_EQ(shown, DecodedShow(GetCardById(nextId)));
    FreeScreenObjects();
    EXPECT_EQ(CountCardPictures(), 0);
}

TEST_P(CardPictures, TheLeastRecentlyShownMakeRoom) {
    StackBuilder b(kWidth, kHeight, 8);
    std::vector<MemRef> cards;
    for (int i = 0; i <= kCardPictureMaxCount; i++) {
        uint16_t id = b.AddCard();
        b.SetBackground(id, Bands(i));
        cards.push_back(GetCardById(id));
    }
    for (MemRef card : cards) {
        Show(card);
        Show(card); // on 8-bit displays the first show moves the card's colours
    }
    EXPECT_EQ(CountCardPictures(), kCardPictureMaxCount);
    uint64_t putBack = CountCardPicturesFound();
    Show(cards.back());  // kept
    Show(cards.front()); // gone first: decoded again
    if (GetParam() > 8) { EXPECT_EQ(CountCardPicturesFound(), putBack + 1); }
    std::vector<uint8_t> shown = ScreenBytes();
    EXPECT_EQ(shown, DecodedShow(cards.front()));
}

// Three cards with buttons (one reaching into the screen bitmap's spare rows), at the width given, each shown
// twice (on 8-bit displays a card's first show moves its colours away from the static ones).
struct ThreeCards {
    MemRef cards[3] = {};
    explicit ThreeCards(int16_t width) {
        StackBuilder b(width, kHeight, 8);
        for (int i = 0; i < 3; i++) {
            uint16_t id = b.AddCard();
            BuilderPicture picture = Bands(i * 5);
            picture.width = width;
            picture.pixels.clear();
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < width; x++)
                    picture.pixels.push_back(uint8_t(y < 6 ? i + 1 : (x / 5 + y / 7 + 5 * i) % 16));
            b.SetBackground(id, picture);
            BuilderButton button;
            button.rect = {int16_t(2 + 4 * i), int16_t(8 + 8 * i), int16_t(width - 3), int16_t(20 + 8 * i)};
            button.name = "Go";
            button.buttonFlags = 0x08;
            b.AddButton(id, button);
            cards[i] = GetCardById(id);
        }
        for (int round = 0; round < 2; round++)
            for (MemRef card : cards) Show(card);
    }
};

// Going back and forth between three cards, with the pictures forgotten while the screen bitmap holds one
// (the stack closing), the keeping turned off and on and the grid shown: after every show the screen bitmap
// is byte for byte what it is when every show decodes, spare rows included; at a width whose rows the screen
// bitmap pads at 8 bits too, where the kept picture is written back rather than exchanged.
TEST_P(CardPictures, ShowsInAnyOrderWriteWhatDecodesWould) {
    // F: the pictures forgotten; O: the keeping turned off and on; G: the grid turned on or off (the
    // drawing's reach is then the whole card).
    const char *order = "ABCACBBAFCABAOCBAGBBAGBB";
    for (int16_t width : {kWidth, int16_t(18)}) {
        ResetStackModel();
        ASSERT_EQ(InitDataBase(nullptr, width, kHeight, GetParam(), 0), 1);
        auto run = [&](bool keepPictures, uint64_t *putBack) {
            SetCardPicturesKept(keepPictures);
            ThreeCards three(width);
            uint64_t before = CountCardPicturesFound();
            std::vector<std::vector<uint8_t>> screens;
            for (const char *step = order; *step; step++) {
                if (*step == 'F') {
                    ForgetCardPictures();
                } else if (*step == 'G') {
                    GetGridSettings().show = !GetGridSettings().show;
                } else if (*step == 'O') {
                    SetCardPicturesKept(false);
                    SetCardPicturesKept(keepPictures);
                } else {
                    Show(three.cards[*step - 'A']);
                }
                screens.push_back(ScreenBytes());
            }
            *putBack = CountCardPicturesFound() - before;
            return screens;
        };
        uint64_t putBack = 0, none = 0;
        std::vector<std::vector<uint8_t>> kept = run(true, &putBack), decoded = run(false, &none);
        SetCardPicturesKept(true);
        GetGridSettings() = GridSettings{};
        EXPECT_EQ(putBack, 14u) << width; // every show but those after the pictures were let go
        ASSERT_EQ(kept.size(), decoded.size());
        for (size_t i = 0; i < kept.size(); i++)
            EXPECT_EQ(kept[i], decoded[i])
                << "width " << width << ", step " << i + 1 << " (" << order[i] << ")";
    }
}

// Whatever writes the screen bitmap between two shows of a card (an erase, painting through the screen's
// context, rows written back, a palette reset) makes the next show decode the card's picture, never put back
// one the screen bitmap held while it was written; what only reads it (an item redisplayed) does not.
TEST_P(CardPictures, AScreenBitmapWrittenBetweenShowsIsNotTakenForThePicture) {
    struct Case {
        const char *between;
        std::function<void()> apply;
    } cases[] = {
        {"an erase", [] { EraseBackground(0); }},
        {"painting through the screen's context",
         [] {
             HDC dc = GetScreenDC(nullptr);
             RECT part{3, 2, 25, 17};
             FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
             ReleaseScreenDC(dc);
         }},
        {"rows written back",
         [] {
             std::vector<uint8_t> rows = ScreenBytes();
             for (size_t i = 0; i < rows.size() / 2; i++) rows[i] ^= 0x55;
             SetBitmapRows(GetScreenBitmap(), 0, 4, rows.data());
         }},
        {"a palette reset", [] { ResetStackPalette(nullptr, 0); }},
        {"an item redisplayed", [] { RedisplayItem(kItemKindButton, 1, 0, 0, 8, 1); }},
    };
    // A palette reset leaves the palettes changed: each run starts from the state every test starts from.
    for (const Case &c : cases) {
        auto run = [&](bool keepPictures) {
            TearDown();
            SetUp();
            SetCardPicturesKept(keepPictures);
            ThreeCards three(kWidth);
            Show(three.cards[0]);
            Show(three.cards[1]);
            c.apply();
            std::vector<uint8_t> between = ScreenBytes();
            Show(three.cards[1]);
            std::vector<uint8_t> again = ScreenBytes();
            Show(three.cards[0]);
            return std::vector<std::vector<uint8_t>>{between, again, ScreenBytes()};
        };
        std::vector<std::vector<uint8_t>> kept = run(true), decoded = run(false);
        SetCardPicturesKept(true);
        EXPECT_EQ(kept[0], decoded[0]) << c.between << ": what was written";
        EXPECT_EQ(kept[1], decoded[1]) << c.between << ": the card shown again";
        EXPECT_EQ(kept[2], decoded[2]) << c.between << ": the card before";
    }
}

INSTANTIATE_TEST_SUITE_P(DisplayDepths, CardPictures, testing::Values(8, 16, 32),
                         [](const testing::TestParamInfo<int> &info) {
                             return "Display" + std::to_string(info.param);
                         });
