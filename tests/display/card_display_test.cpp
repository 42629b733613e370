// The card on screen without the program around it: ShowCard leaves the screen bitmap holding the picture
// alone (putting back only what its drawing reached, to the byte what putting back the whole card gives) and
// gives the card's colours to the application palette (a card without colours keeps them), the
// items built from a card in walk order with the last focus-asking text object, a single item redisplayed,
// the erase of a grouped card's picture with its question, and the grid and its nudges.
#include "core/alert.h"
#include "core/memref.h"
#include "display/card_background.h"
#include "display/card_display.h"
#include "display/card_pictures.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/dialogs/dialogs.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/action_records.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int16_t kWidth = 60, kHeight = 40;

std::vector<std::string> g_alerts;
int g_answer = 1;

class CardDisplay : public testing::Test {
protected:
    void SetUp() override {
        setenv("QL_DISPLAY_DEPTH", "32", 1);
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        GetStackHooks() = StackHooks{};
        GetDisplayHooks() = DisplayHooks{};
        g_alerts.clear();
        g_answer = 1;
        SetDialogResponder([](const DialogRequest &r) {
            char text[2000] = "";
            if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
            g_alerts.push_back(text);
            return kAlertButton1 + g_answer - 1;
        });
        ASSERT_EQ(CreateAppPalette(nullptr), 1);
        InstallCardDisplayHooks();
        ASSERT_EQ(InitDataBase(nullptr, kWidth, kHeight, 32, 0), 1);
        ClearCardBackgroundChanges();
    }
    void TearDown() override {
        DisposeItemList();
        ResetStackModel();
        FreeScreenObjects();
        GetStackHooks() = StackHooks{};
        GetDisplayHooks() = DisplayHooks{};
        FreePaletteObjects();
        SetDialogResponder(nullptr);
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }
    // 0x00RRGGBB of the screen bitmap at a point.
    uint32_t ScreenPixel(int x, int y) {
        HDC dc = GetScreenDC(nullptr);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseScreenDC(dc);
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }
};

// A 32-bit picture: red above row 20, blue below.
BuilderPicture TwoColourPicture() {
    BuilderPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.depth = 32;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            std::vector<uint8_t> px =
                y < 20 ? std::vector<uint8_t>{0, 255, 0, 0} : std::vector<uint8_t>{0, 0, 0, 255};
            p.pixels.insert(p.pixels.end(), px.begin(), px.end());
        }
    return p;
}

std::vector<uint16_t> NodeIds() {
    std::vector<uint16_t> ids;
    for (HGLOBAL node = GetItemList(); node;) {
        ItemNode *n = LockItemNode(node);
        ids.push_back(n->id);
        HGLOBAL next = n->next;
        UnlockItemNode(node);
        node = next;
    }
    return ids;
}

} // namespace

TEST_F(CardDisplay, TheScreenBitmapKeepsThePictureAlone) {
    StackBuilder b(kWidth, kHeight, 32);
    b.SetHeaderField(kStackDepthOffset, 32);
    uint16_t id = b.AddCard();
    b.SetBackground(id, TwoColourPicture());
    BuilderButton button;
    button.rect = {5, 5, 30, 15};
    b.AddButton(id, button);
    MemRef card = GetCardById(id);
    SetCurrentCard(card);
    ShowCard(card, 3, 0, 8, 1);
    EXPECT_EQ(ScreenPixel(10, 10), 0xFF0000u); // under the button: the picture, not the button
    EXPECT_EQ(ScreenPixel(50, 30), 0x0000FFu);
    EXPECT_EQ(CountItemNodes(), 1);
}

// Only what the items, the grid and the start frames drew over is put back after a show: the screen bitmap
// ends byte for byte as after putting back the whole card, whether the picture is kept or not, shown first
// or again, with items over the card's edges, overlapping, hidden, a start frame and the grid.
TEST_F(CardDisplay, PuttingBackWhatTheDrawingReachedLeavesThePictureAlone) {
    StackBuilder b(kWidth, kHeight, 32);
    b.SetHeaderField(kStackDepthOffset, 32);
    uint16_t id = b.AddCard();
    BuilderPicture picture = TwoColourPicture();
    for (size_t i = 0; i < picture.pixels.size(); i += 4) picture.pixels[i + 2] = uint8_t(i / 4 * 7);
    b.SetBackground(id, picture);
    for (BuilderRect rect : std::vector<BuilderRect>{
             {-6, -4, 14, 9}, {50, 33, 70, 48}, {-3, 25, 8, 50}, {20, 12, 40, 26}, {28, 18, 44, 34}}) {
        BuilderButton button;
        button.rect = rect;
        b.AddButton(id, button);
    }
    BuilderButton hidden;
    hidden.rect = {2, 14, 58, 22};
    hidden.itemFlags = kItemFlagHidden;
    b.AddButton(id, hidden);
    // A frame animation's first frame, away from every button.
    BuilderButton animated;
    animated.rect = {44, 2, 56, 8};
    animated.actionFlags = 0x80;
    BuilderEntry frames{};
    frames.kind = kEntryAnimation;
    frames.rect = {42, 10, 58, 24};
    frames.data.assign(16, 0);
    frames.data[44 - 0x20] = 0x02;
    animated.entries.push_back(frames);
    b.AddButton(id, animated);
    GetDisplayHooks().makeFrameAnimationBitmap = [](const uint8_t *, uint32_t) {
        HBITMAP frame = CreateBitmap(16, 14, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, frame);
        RECT all{0, 0, 16, 14};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(dc, &all, green);
        DeleteObject(green);
        SelectObject(dc, old);
        DeleteDC(dc);
        return frame;
    };
    MemRef card = GetCardById(id);
    SetCurrentCard(card);
    // The screen bitmap after a first show and after a show again.
    auto shows = [&](bool whole, bool kept) {
        SetWholeCardPutBack(whole);
        SetCardPicturesKept(kept);
        ForgetCardPictures();
        std::vector<std::vector<uint8_t>> screens;
        for (int i = 0; i < 2; i++) {
            // Something else on screen before, so that a part left unrestored shows.
            HDC dc = GetScreenDC(nullptr);
            RECT all{0, 0, kWidth, kHeight + 2};
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
            ReleaseScreenDC(dc);
            ShowCard(card, 3, 0, 8, 1);
            std::vector<uint8_t> bytes(size_t(GetBitmapBits(GetScreenBitmap(), 0, nullptr)));
            GetBitmapBits(GetScreenBitmap(), long(bytes.size()), bytes.data());
            screens.push_back(bytes);
        }
        return screens;
    };
    for (bool grid : {false, true}) {
        GetGridSettings().show = grid;
        for (bool kept : {true, false}) {
            SCOPED_TRACE(std::string(grid ? "grid" : "no grid") + (kept ? ", kept" : ", not kept"));
            std::vector<std::vector<uint8_t>> whole = shows(true, kept), reached = shows(false, kept);
            EXPECT_TRUE(whole[0] == reached[0]);
            EXPECT_TRUE(whole[1] == reached[1]);
            EXPECT_TRUE(whole[0] == whole[1]);
        }
    }
    GetGridSettings() = GridSettings{};
    SetWholeCardPutBack(false);
    SetCardPicturesKept(true);
}

// Above 8 bits the card's colours become the application palette's; a card without a table leaves them.
TEST_F(CardDisplay, TheCardsColoursBecomeTheApplicationPalettes) {
    StackBuilder b(kWidth, kHeight, 8);
    uint16_t coloured = b.AddCard();
    BuilderPicture grey{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight, 2), 4, 8};
    b.SetBackground(coloured, grey);
    uint16_t plain = b.AddCard();
    PaletteColor before = AppPaletteEntries()[3];
    ShowCard(GetCardById(plain), 3, 0, 8, 1);
    EXPECT_EQ(AppPaletteEntries()[3].peRed, before.peRed);
    ShowCard(GetCardById(coloured), 3, 0, 8, 1);
    EXPECT_EQ(AppPaletteEntries()[3].peRed, 255); // the fourth of four greys: white
    EXPECT_EQ(AppPaletteEntries()[1].peRed, 85);
    ShowCard(GetCardById(plain), 3, 0, 8, 1);
    EXPECT_EQ(AppPaletteEntries()[1].peRed, 85); // kept
}

TEST_F(CardDisplay, ItemsAreBuiltInWalkOrderAndTheLastFocusTextWins) {
    StackBuilder b(kWidth, kHeight, 8);
    uint16_t master = b.AddCard();
    BuilderButton shared;
    shared.itemFlags = kItemFlagShared;
    uint16_t sharedButton = b.AddButton(master, shared);
    uint16_t member = b.AddCard("member", master);
    uint16_t first = b.AddText(member, BuilderRect{0, 0, 10, 10}, "a", "one");
    BuilderButton hidden;
    hidden.itemFlags = kItemFlagHidden;
    b.AddButton(member, hidden);
    uint16_t second = b.AddText(member, BuilderRect{0, 20, 10, 30}, "b", "two");
    uint16_t plain = b.AddText(member, BuilderRect{20, 20, 30, 30}, "c", "three");
    for (uint16_t text : {first, second}) {
        uint8_t *record = FindItemPtr(kItemKindText, text);
        WriteHost16(record + 0x1A, 0x02);
    }
    HGLOBAL focus = BuildCardItems(GetCardById(member));
    EXPECT_EQ(NodeIds(), (std::vector<uint16_t>{sharedButton, first, second, plain}));
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(LockItemNode(focus)->id, second);
    UnlockItemNode(focus);
}

TEST_F(CardDisplay, ARedisplayedItemTakesItsNewState) {
    StackBuilder b(kWidth, kHeight, 8);
    uint16_t id = b.AddCard();
    BuilderButton button;
    button.rect = {5, 5, 30, 15};
    uint16_t one = b.AddButton(id, button);
    uint16_t two = b.AddButton(id, button);
    uint16_t other = b.AddCard();
    uint16_t elsewhere = b.AddButton(other, button);
    MemRef card = GetCardById(id);
    SetCurrentCard(card);
    BuildCardItems(card);
    ASSERT_EQ(NodeIds(), (std::vector<uint16_t>{one, two}));

    uint8_t *record = FindItemPtr(kItemKindButton, one);
    WriteHost16(record + kItemFlagsOffset, kItemFlagHidden);
    RedisplayItem(kItemKindButton, one, 3, 0, 8, 1);
    EXPECT_EQ(NodeIds(), (std::vector<uint16_t>{two}));
    WriteHost16(FindItemPtr(kItemKindButton, one) + kItemFlagsOffset, 0);
    RedisplayItem(kItemKindButton, one, 3, 0, 8, 0);
    EXPECT_EQ(NodeIds(), (std::vector<uint16_t>{one, two})); // back in its place, before the second
    RedisplayItem(kItemKindButton, elsewhere, 3, 0, 8, 1);   // another card's item: nothing
    EXPECT_EQ(NodeIds(), (std::vector<uint16_t>{one, two}));
}

TEST_F(CardDisplay, ErasingAGroupedCardAsksFirst) {
    struct Case {
        int answer;
        bool erased, ungrouped;
    } cases[] = {{3, false, false}, {2, true, false}, {1, true, true}};
    for (const Case &c : cases) {
        StackBuilder b(kWidth, kHeight, 32);
        b.SetHeaderField(kStackDepthOffset, 32);
        uint16_t master = b.AddCard();
        b.SetBackground(master, TwoColourPicture());
        uint16_t member = b.AddCard("member", master);
        MemRef card = GetCardById(member);
        SetCurrentCard(card);
        ShowCard(card, 3, 0, 8, 1);
        ClearCardBackgroundChanges();
        g_alerts.clear();
        g_answer = c.answer;
        EraseBackground(1);
        EXPECT_EQ(g_alerts.size(), 1u) << c.answer;
        EXPECT_EQ(ScreenPixel(10, 30) == 0x0000FFu, !c.erased) << c.answer;
        EXPECT_EQ((GetCardBackgroundChanges() & kCardBackgroundEdited) != 0, c.erased) << c.answer;
        EXPECT_EQ(GetCardBackgroundKind(GetCardById(member)) == kBackgroundGroup, !c.ungrouped) << c.answer;
    }
    // Without the question, or on a card of its own, nothing is asked.
    StackBuilder b(kWidth, kHeight, 8);
    SetCurrentCard(GetCardById(b.AddCard()));
    g_alerts.clear();
    EraseBackground(1);
    EXPECT_TRUE(g_alerts.empty());
    EXPECT_EQ(ScreenPixel(10, 10), 0xFFFFFFu); // the background colour starts as white
}

TEST_F(CardDisplay, TheGridDrawsAndNudgesOnlyWhenTurnedOn) {
    GridSettings &grid = GetGridSettings();
    int dx = 9, dy = 9;
    EXPECT_EQ(GridNudge(VK_LEFT, &dx, &dy), 0);
    EXPECT_EQ(dx, 0);
    HDC dc = GetScreenDC(nullptr);
    DrawGrid(dc, nullptr);
    ReleaseScreenDC(dc);
    EXPECT_EQ(ScreenPixel(20, 7), 0xFFFFFFu);
    grid.show = grid.snap = 1;
    grid.color = InitialLineIndex(); // black
    dc = GetScreenDC(nullptr);
    DrawGrid(dc, nullptr);
    ReleaseScreenDC(dc);
    EXPECT_EQ(ScreenPixel(20, 7), 0x000000u);      // a column at every 20 pixels
    EXPECT_EQ(ScreenPixel(7, 40 - 20), 0x000000u); // a row too
    EXPECT_EQ(ScreenPixel(7, 7), 0xFFFFFFu);
    struct Case {
        UINT key;
        int dx, dy, taken;
    } cases[] = {{VK_LEFT, -20, 0, 1},
                 {VK_UP, 0, -20, 1},
                 {VK_RIGHT, 20, 0, 1},
                 {VK_DOWN, 0, 20, 1},
                 {VK_HOME, 0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(GridNudge(c.key, &dx, &dy), c.taken);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
    grid = GridSettings{};
}
