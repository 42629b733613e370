// The card window's mouse handlers and button cycling over a real window: buttons built into the item list
// from the card's records, pressed and released as the card window would, highlights read back from the
// window's pixels.
#include "tests/actions/actions_fixture.h"

#include "actions/card_mouse.h"
#include "display/buttons.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/graphics/graphics.h"
#include "platform/window/message_queue.h"
#include "stack/record_fields.h"

#include <cstring>
#include <memory>

namespace {

// Real button records are turned into an item list, and the mouse and key handlers are then driven
// directly, without a message loop. The fixture makes a window with its palette and screen bitmap,
// then a stack of two cards whose buttons on the first lead to the second. A test adds buttons,
// calls BuildItems so that the handlers can find them, and then presses, moves and releases.
// Whether a button ran is read from the current card id, and whether it is highlighted from a
// pixel in the window.
constexpr int kWidth = 320, kHeight = 200;

// The class is registered once and kept for the later tests. Its white background is what the
// cycling test compares against to tell a button that shows.
HWND MakeWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc;
        wc.wndProc = DefWindowProc;
        wc.backgroundColor = 0xFFFFFF;
        wc.className = "QlCardMouseTest";
        registered = RegisterClass(&wc) != 0;
    }
    return CreateWindowEx(0, "QlCardMouseTest", "Card", WS_OVERLAPPED | WS_VISIBLE, 0, 0, kWidth, kHeight,
                          nullptr, nullptr, nullptr, nullptr);
}

class CardMouseTest : public ActionsTest {
protected:
    // The base SetUp comes first because it replaces both hook tables, which would wipe the
    // cardWindow hook set below. The palette and the screen bitmap both need the window.
    void SetUp() override {
        ActionsTest::SetUp();
        GraphicsInit();
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(CreateAppPalette(window_), 1);
        ASSERT_EQ(InitDataBase(window_, kWidth, kHeight, 32, 1), 1);
        GetDisplayHooks().cardWindow = [] { return GetPaletteWindow(); };
        InstallActionRunner();
        builder_ = std::make_unique<StackBuilder>(kWidth, kHeight, 32);
        card_ = builder_->AddCard("one");
        other_ = builder_->AddCard("two");
        SetCurrentCard(GetCardById(card_));
    }
    // Items, screen bitmap and palette go before the window they were made for. The window is
    // tested because SetUp may have stopped before making one.
    void TearDown() override {
        DisposeItemList();
        FreeScreenObjects();
        FreePaletteObjects();
        if (window_) DestroyWindow(window_);
        ActionsTest::TearDown();
    }
    // A style-2 button going to the second card, its rectangle given.
    uint16_t AddButton(const char *name, BuilderRect rect, uint16_t itemFlags = 0) {
        BuilderButton b;
        b.name = name;
        b.rect = rect;
        b.style = 2;
        b.itemFlags = itemFlags;
        b.actionFlags = 0x0020;
        b.targetCard = other_;
        return builder_->AddButton(card_, b);
    }
    // The card's buttons into the item list, as an arrival builds it.
    void BuildItems() {
        DisposeItemList();
        MemRef card = GetCardById(card_);
        BeginItemListBuild();
        uint32_t at = FirstItemOffset(card), end = ItemListEndOffset(card);
        // Records vary in length, so each one's length field leads to the next and must not be 0.
        // The length is read before the item is added and the pointer is fetched anew on each
        // pass, so nothing relies on the record staying put.
        while (at < end) {
            const uint8_t *item = GetCardPtr(card) + at;
            uint32_t length = ReadHost32(item + kItemLengthOffset);
            AddButtonItem(item, end - at, kAppendPosition);
            at += length;
        }
        EndItemListBuild();
    }
    uint32_t WindowPixel(int x, int y) {
        WindowFramebuffer fb;
        // The top byte is set here but masked off below, so this value cannot equal a real pixel.
        if (!GetWindowFramebuffer(window_, &fb)) return 0xFF000000;
        return fb.pixels[y * fb.stride + x] & 0xFFFFFF;
    }
    void Press(uint16_t id) { ASSERT_EQ(ButtonMouseDown(window_, FindItemNode(kItemKindButton, id)), 1); }
    std::unique_ptr<StackBuilder> builder_;
    HWND window_ = nullptr;
    uint16_t card_ = 0, other_ = 0;
    int linkState_ = 0;
    bool zoomDrag_ = false;
};

TEST_F(CardMouseTest, AReleaseInsideTheTrackedButtonRunsItsActions) {
    uint16_t go = AddButton("Go", {20, 20, 120, 60});
    struct Case {
        const char *what;
        POINT release;
        bool clickHandled, linkTakes;
        bool runs;
    } cases[] = {
        {"inside", {70, 40}, false, false, true},
        {"outside", {200, 150}, false, false, false},
        {"the card's click took the press", {70, 40}, true, false, false},
        {"a text link took the release", {70, 40}, false, true, false},
    };
    for (const Case &c : cases) {
        // A case that ran the button left for the second card, so every case starts by going back
        // to the first.
        SetCurrentCard(GetCardById(card_));
        BuildItems(); // leaving a card frees its items
        GetActionHooks().clickTextLink = nullptr;
        if (c.linkTakes) GetActionHooks().clickTextLink = [](HWND, POINT, bool) { return true; };
        Press(go);
        // The pointer goes to the release point before the button comes up. In the outside case
        // (200, 150) lies beyond the button's 20 to 120 by 20 to 60.
        CardMouseMove(window_, MK_LBUTTON, c.release, 0, c.clickHandled, false);
        CardButtonUp(window_, 0, c.release, c.clickHandled, nullptr, &linkState_, &zoomDrag_);
        EXPECT_EQ(GetCurrentCardId(), c.runs ? other_ : card_) << c.what;
        // Tracking must be over only when the handlers dealt with the release themselves; the last
        // two cases may still be tracking here.
        EXPECT_FALSE(IsTrackingButton() && !c.clickHandled && !c.linkTakes) << c.what;
        ButtonMouseUp(window_, 0, 0); // a press the handlers left alone ends here
    }
}

TEST_F(CardMouseTest, AZoomDragReleasedOutsideTheWindowEndsWithoutAMove) {
    struct Case {
        const char *what;
        WPARAM keys;
        POINT release;
        bool dragGoesOn, moves;
    } cases[] = {
        {"inside", 0, {50, 50}, false, true},
        {"outside", 0, {kWidth + 40, 50}, false, false},
        {"Ctrl held", MK_CONTROL, {50, 50}, true, true},
    };
    for (const Case &c : cases) {
        zoomDrag_ = true;
        int ended = 0;
        // The hook cannot capture the local counter, so it reaches it through a static pointer,
        // set anew for each case's own counter.
        static int *endedCount;
        endedCount = &ended;
        GetActionHooks().endZoomDrag = [](HWND, HCURSOR) { (*endedCount)++; };
        CardButtonUp(window_, c.keys, c.release, false, nullptr, &linkState_, &zoomDrag_);
        EXPECT_EQ(zoomDrag_, c.dragGoesOn) << c.what;
        EXPECT_EQ(ended, c.dragGoesOn ? 0 : 1) << c.what;
        MSG msg;
        // The move is taken off the queue as it is checked, so it cannot be counted for the next
        // case.
        EXPECT_EQ(bool(PeekMessage(&msg, window_, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)), c.moves) << c.what;
    }
}

TEST_F(CardMouseTest, MovesWithAnotherButtonDownOrAZoomDragTrackNoButton) {
    uint16_t go = AddButton("Go", {20, 20, 120, 60});
    BuildItems();
    // Static so that the lambda without captures can reach it, which is also why it is set to 0 by
    // hand.
    static int drags;
    drags = 0;
    GetActionHooks().dragZoomView = [](HWND, POINT, bool) { drags++; };
    Press(go);
    CardMouseMove(window_, MK_LBUTTON | MK_RBUTTON, {200, 150}, 0, false, false);
    CardMouseMove(window_, MK_LBUTTON, {200, 150}, 0, false, true);
    // Only the second move passes the zoom drag flag, so exactly one of the two reaches the hook.
    EXPECT_EQ(drags, 1);
    CardButtonUp(window_, 0, {70, 40}, false, nullptr, &linkState_, &zoomDrag_);
    EXPECT_EQ(GetCurrentCardId(), other_) << "the button stayed tracked and took the release inside it";
}

TEST_F(CardMouseTest, ButtonCyclingHighlightsTheListedButtonsThatShow) {
    uint16_t next = AddButton("Next", {10, 10, 90, 40});
    AddButton("Back", {110, 10, 190, 40}, kItemFlagHidden);
    uint16_t quit = AddButton("Quit", {210, 10, 290, 40});
    BuildItems();
    (void)next;
    (void)quit;
    // The probes at x 50, 150 and 250 with y 25 are the centres of the three button rectangles.
    auto lit = [this](int x) { return WindowPixel(x, 25) != 0xFFFFFF; };
    // Names end with a carriage return, and the spaces around Back and after Quit must not keep
    // them from matching their buttons.
    std::string list = "Next\r Back \rQuit  \r";
    MemRef copy = NewMemRef(uint32_t(list.size()));
    std::memcpy(LockMemRef(copy), list.data(), list.size());
    UnlockMemRef(copy);
    StartButtonCycle(copy);
    DisposeMemRef(copy); // the cycle keeps its own
    // Key 0 checks the state right after the start, with Next lit. The first Tab passes over the
    // hidden Back to Quit, and the second wraps round to Next.
    struct Step {
        WPARAM key;
        bool next, back, quit;
    } steps[] = {{0, true, false, false}, {9, false, false, true}, {9, true, false, false}};
    for (const Step &s : steps) {
        if (s.key) ButtonCycleKey(WM_KEYDOWN, s.key);
        ButtonCycleKey(WM_KEYUP, 9); // only key-downs count
        EXPECT_EQ(lit(50), s.next);
        EXPECT_EQ(lit(150), s.back);
        EXPECT_EQ(lit(250), s.quit);
    }
    ButtonCycleKey(WM_KEYDOWN, 13);
    EXPECT_EQ(GetCurrentCardId(), other_) << "Enter clicked Next";
    EXPECT_FALSE(IsButtonCycleActive()) << "leaving the card ends the cycle";
}

} // namespace
