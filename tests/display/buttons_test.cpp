// Buttons on a card window: the frames of the styles, their regions, highlighting that a second call undoes
// exactly for every style with and without a face at every depth, and the tracking of presses, drags and
// rollovers through a recording action hook.
#include "display/buttons.h"

#include "display/item_list.h"
#include "icon_data.h"
#include "item_fixture.h"
#include "item_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Ids of the buttons whose actions ran, in order. It stands at file scope because the hook that
// Start installs captures nothing, and it grows until Start or a test clears it.
std::vector<uint16_t> gActions;

// The card as the card window shows it: the screen bitmap, then the items.
void PaintCard(HWND window) {
    HDC dc = GetDC(window);
    HDC screen = GetScreenDC(dc);
    BitBlt(dc, 0, 0, GetScreenWidth(), GetScreenHeight(), screen, 0, 0, SRCCOPY);
    ReleaseScreenDC(screen);
    RECT all{0, 0, GetScreenWidth(), GetScreenHeight()};
    RedrawItemsInRect(dc, &all, nullptr, 1);
    ReleaseDC(window, dc);
}

// Returns a copy, so a snapshot keeps its pixels while later drawing changes the window. It takes
// stride times height pixels, any row padding included, and is empty when the framebuffer cannot
// be had.
std::vector<uint32_t> Framebuffer(HWND window) {
    WindowFramebuffer fb{};
    if (!GetWindowFramebuffer(window, &fb)) return {};
    return std::vector<uint32_t>(fb.pixels, fb.pixels + size_t(fb.stride) * size_t(fb.height));
}

// The stride counts pixels, not bytes, and a pixel reads 0xRRGGBB. Nothing checks x and y here, so
// the caller keeps them inside the window.
uint32_t WindowPixel(HWND window, int x, int y) {
    WindowFramebuffer fb{};
    GetWindowFramebuffer(window, &fb);
    return fb.pixels[y * fb.stride + x];
}

class ButtonTest : public CardDisplayTest {
protected:
    // Has to run before a test adds or paints anything. The tests' coordinates rely on the 240 x
    // 160 card: (200, 140), for one, is on the card but outside the default button. The hook logs
    // a call only when its flag is 1.
    void Start(int depth) {
        StartDisplay(depth, 240, 160);
        gActions.clear();
        GetDisplayHooks().doButtonActions = [](HWND, uint16_t id, int flag) {
            if (flag == 1) gActions.push_back(id);
        };
    }
    HGLOBAL Add(const ButtonFields &fields, uint16_t id) {
        records_.push_back(ButtonRecord(fields, id));
        return AddButtonItem(records_.back().data(), uint32_t(records_.back().size()), kAppendPosition);
    }
    // Holds the bytes behind the buttons that were added. When this vector grows, the inner
    // vectors move but their bytes do not, so pointers handed out earlier stay valid until it is
    // cleared.
    std::vector<std::vector<uint8_t>> records_;
};

// The default rectangle is 120 x 60 with its centre at (100, 70). Right and bottom are exclusive,
// so its last column is 159 and its last row 99; the probes in the tests are worked out from these
// numbers.
ButtonFields Styled(uint16_t style, BuilderRect rect = {40, 40, 160, 100}) {
    ButtonFields s;
    s.style = style;
    s.rect = rect;
    s.fillColor = 1;
    return s;
}

// The parameter is the colour depth. There is no SetUp here, so each test calls Start(GetParam())
// itself.
class ButtonDepthTest : public ButtonTest, public testing::WithParamInterface<int> {};

// An 8 x 8 icon of red and blue columns whose two left columns are transparent, added to the stack; its id.
uint16_t AddStripedIcon(StackBuilder &stack) {
    TestIconImage image;
    image.width = image.height = 8;
    image.colors = {0xFF0000, 0x0000FF};
    for (int i = 0; i < 64; ++i) {
        // With an even width, i % 2 is also the parity of the column, so every row repeats the
        // same colours and the columns come out solid: even ones red, odd ones blue.
        image.pixels.push_back(uint8_t(i % 2));
        image.transparent.push_back(i % 8 < 2);
    }
    return stack.AddResource("Icon", 0, "", MakeIconBytes({image}));
}

// The screen bitmap painted white again.
void ClearScreen() {
    HDC screen = GetScreenDC(nullptr);
    PatBlt(screen, 0, 0, GetScreenWidth(), GetScreenHeight(), WHITENESS);
    ReleaseScreenDC(screen);
}

TEST_P(ButtonDepthTest, HighlightingTwiceRestoresEveryStyle) {
    Start(GetParam());
    StackBuilder stack(240, 160, uint16_t(GetParam()));
    uint16_t icon = AddStripedIcon(stack);
    // An ellipse that stays inside the 120 x 60 box: 52 * 52 / 4 and 26 * 26 are both 676, under
    // 700, so it reaches 52 pixels to each side of the centre and 26 up and down.
    std::vector<uint8_t> shape = PackedMaskOf(
        120, 60, [](int x, int y) { return (x - 60) * (x - 60) / 4 + (y - 30) * (y - 30) < 700; });
    for (uint16_t style = 0; style <= 7; ++style)
        for (bool face : {false, true}) {
            DisposeItemList();
            ButtonFields fields = Styled(style);
            if (face) {
                fields.name = "Press";
                // 0x08 shows the name and 0x10 the icon.
                fields.buttonFlags = 0x08 | 0x10;
                fields.icon = icon;
            }
            if (style >= 5) fields.shape = shape;
            HGLOBAL node = Add(fields, 1);
            ASSERT_NE(node, nullptr);
            PaintCard(window_);
            std::vector<uint32_t> before = Framebuffer(window_);
            HighlightButton(node, window_);
            std::vector<uint32_t> lit = Framebuffer(window_);
            // Without this check a highlight that drew nothing would pass the comparison after the
            // second call.
            EXPECT_NE(lit, before) << "style " << style << (face ? " with" : " without") << " a face";
            HighlightButton(node, window_);
            EXPECT_EQ(Framebuffer(window_), before)
                << "style " << style << (face ? " with" : " without") << " a face";
        }
}

// For tests that need one depth only: SetUp has already started the display at 32 bits, so they do
// not call Start.
class ButtonDrawingTest : public ButtonTest {
protected:
    void SetUp() override { Start(32); }
};

// The items drawn into the screen bitmap, as the card is composed.
void ComposeCard() {
    HDC screen = GetScreenDC(nullptr);
    RECT all{0, 0, GetScreenWidth(), GetScreenHeight()};
    RedrawItemsInRect(screen, &all, nullptr, 1);
    ReleaseScreenDC(screen);
}

TEST_P(ButtonDepthTest, StylesDrawTheirFramesAndShadows) {
    Start(GetParam());
    struct Probe {
        int x, y;
        bool black;
    };
    // How the probes read: style 2 has a plain frame on columns 40 and 159. Style 3 adds a shadow
    // on the right and bottom that starts a little lower and further right, so (159, 41) is clear
    // and (159, 43) black. Style 0 leaves its corner open and ends at column 158 and row 98. Style
    // 1 has a thick outer line up to column 43, a gap at 44 and an inner line at 46. Style 4 draws
    // nothing.
    struct Case {
        uint16_t style;
        std::vector<Probe> probes;
    } cases[] = {
        {2,
         {{40, 70, true},
          {159, 70, true},
          {100, 40, true},
          {100, 99, true},
          {100, 70, false},
          {39, 70, false}}},
        {3,
         {{40, 70, true},
          {157, 70, true},
          {158, 70, true},
          {159, 41, false},
          {159, 43, true},
          {41, 99, false},
          {43, 99, true}}},
        {0,
         {{40, 40, false},
          {40, 70, true},
          {100, 40, true},
          {100, 98, true},
          {100, 97, false},
          {158, 70, true}}},
        {1,
         {{41, 70, true},
          {43, 70, true},
          {44, 70, false},
          {46, 70, true},
          {47, 70, false},
          {100, 70, false}}},
        {4, {{40, 70, false}, {100, 40, false}, {100, 70, false}}},
    };
    for (const Case &c : cases) {
        DisposeItemList();
        // Items are drawn over whatever the bitmap holds, so the frame of the style before would
        // otherwise still be there to be probed.
        ClearScreen();
        Add(Styled(c.style), 1);
        ComposeCard();
        for (const Probe &p : c.probes)
            EXPECT_EQ(ScreenPixel(p.x, p.y) == 0, p.black)
                << "style " << c.style << " at " << p.x << "," << p.y << ", depth " << GetParam();
    }
    // An invisible button shows its rectangle while an object tool is current.
    GetDisplayHooks().currentTool = [] { return 19; };
    // The list still holds the button of the last case, so style 4 has to stay last. The loop
    // found (40, 70) not black; with the tool changed the same point must be black.
    ComposeCard();
    EXPECT_EQ(ScreenPixel(40, 70), 0u);
}

// The screen bitmap's bytes, and the screen bitmap painted with stripes of colours that change across
// every button: a variant of the card's picture.
std::vector<uint8_t> ScreenBytes() {
    // Called with no buffer, GetBitmapBits returns the size it needs; the second call then fills a
    // buffer of that size. A failed first call gives an empty vector.
    long size = GetBitmapBits(GetScreenBitmap(), 0, nullptr);
    std::vector<uint8_t> bytes(size_t(std::max(0L, size)));
    GetBitmapBits(GetScreenBitmap(), size, bytes.data());
    return bytes;
}

void PaintPicture(int variant) {
    HDC screen = GetScreenDC(nullptr);
    for (int x = 0; x < GetScreenWidth(); x += 5) {
        RECT stripe{x, 0, x + 5, GetScreenHeight()};
        // The variant changes red and blue but not green: at x = 40 variant 0 gives 24, 120, 200
        // and variant 1 gives 114, 120, 40.
        HBRUSH brush = CreateSolidBrush(RGB((x * 7 + variant * 90) & 255, (x * 3) & 255, variant ? 40 : 200));
        FillRect(screen, &stripe, brush);
        DeleteObject(brush);
    }
    ReleaseScreenDC(screen);
}

// A button's face is put back from the kept drawings only where drawing it would paint the same bytes.
// Composed again and again over the same picture, over another picture, after a colour, a name, a font
// or a place changed, with an object tool current, every style (named or not, with an icon, in several
// fonts, overlapping, across the card's edges) gives the bytes of a fresh drawing.
TEST_P(ButtonDepthTest, KeptFacesPaintWhatAFreshDrawingPaints) {
    Start(GetParam());
    StackBuilder stack(240, 160, uint16_t(GetParam()));
    uint16_t icon = AddStripedIcon(stack);
    // A description that the changes below edit in place. An edit reaches the card only when build
    // makes the records again.
    struct Button {
        uint16_t style;
        BuilderRect rect;
        const char *name;
        uint16_t fontStyle, fontSize;
        bool icon;
    };
    std::vector<Button> buttons = {
        {0, {4, 4, 76, 34}, "Next", 0, 12, false},
        {1, {80, 4, 160, 44}, "Go on", 1, 14, false},
        {2, {164, 4, 236, 30}, "", 0, 12, false},
        {3, {4, 50, 90, 80}, "Back", 2, 10, false},
        {0, {60, 60, 150, 96}, "Over", 4, 12, false},
        {9, {96, 50, 156, 70}, "Nine", 0, 18, false},
        {4, {160, 50, 236, 80}, "Hidden", 0, 12, true},
        {2, {4, 100, 80, 140}, "Icon", 0, 12, true},
        {0, {-12, 120, 60, 150}, "Edge", 0, 12, false},
        {3, {200, 130, 262, 176}, "Corner", 1, 12, false},
        {1, {90, 104, 196, 156}, "A long name", 0, 16, false},
        // frames that cannot stay inside rectangles this small
        {0, {200, 86, 210, 96}, "x", 0, 24, false},
        {1, {214, 86, 230, 102}, "y", 0, 12, false},
        {3, {200, 106, 203, 109}, "", 0, 12, false},
    };
    auto build = [&] {
        // The nodes go before the record bytes they were made from.
        DisposeItemList();
        records_.clear();
        for (size_t i = 0; i < buttons.size(); i++) {
            ButtonFields fields = Styled(buttons[i].style, buttons[i].rect);
            fields.name = buttons[i].name;
            fields.buttonFlags = uint16_t((fields.name.empty() ? 0 : 0x08) | (buttons[i].icon ? 0x10 : 0));
            fields.icon = buttons[i].icon ? icon : 0;
            // Colour numbers in a record start at 1, so 6 is palette entry 5, the one a change
            // below rewrites.
            fields.textColor = 6;
            fields.fillColor = uint16_t(2 + i % 3);
            fields.fontStyle = buttons[i].fontStyle;
            fields.fontId = buttons[i].fontSize == 12 ? 0 : 1; // 12: the default font
            records_.push_back(ButtonRecord(fields, uint16_t(i + 1)));
            // The size is written into the finished record at its offset, after ButtonRecord has
            // laid out the rest.
            Put16At(records_.back(), kButtonFontSizeOffset, buttons[i].fontSize);
            ASSERT_NE(
                AddButtonItem(records_.back().data(), uint32_t(records_.back().size()), kAppendPosition),
                nullptr);
        }
    };
    int picture = 0;
    // The picture covers the whole bitmap first, so nothing of the last composition shows through
    // and the bytes depend only on the picture, the items and the state they are drawn with.
    auto compose = [&] {
        PaintPicture(picture);
        ComposeCard();
        return ScreenBytes();
    };
    // The changes add up: each one starts from the state the ones before it left, so the second
    // picture and the new text colour stay in force to the end. Their order matters.
    struct Change {
        const char *what;
        std::function<void()> make;
    } changes[] = {
        {"the same card again", [] {}},
        {"another picture", [&] { picture = 1; }},
        {"the text colour's entry changed",
         [&] {
             PALETTEENTRY entry{200, 20, 120, 0};
             PutAppPaletteEntries(5, 1, &entry);
         }},
        {"a name and a font changed",
         [&] {
             buttons[4].name = "Under";
             buttons[1].fontSize = 15;
             build();
         }},
        {"a button moved by a pixel",
         [&] {
             // Both sides move, so the width stays 72 and only the place differs.
             buttons[0].rect.left++, buttons[0].rect.right++;
             build();
         }},
        {"an object tool current", [] { GetDisplayHooks().currentTool = [] { return 19; }; }},
    };
    build();
    for (const Change &change : changes) {
        change.make();
        std::vector<std::vector<uint8_t>> shown;
        // Nothing is forgotten before the first of the three, so a face kept from the previous
        // change and wrongly reused shows up there. The other two repeat an unchanged card, where
        // kept faces may be put back.
        for (int again = 0; again < 3; again++) shown.push_back(compose());
        ForgetKeptDrawings();
        std::vector<uint8_t> fresh = compose();
        for (size_t i = 0; i < shown.size(); i++)
            EXPECT_TRUE(shown[i] == fresh)
                << change.what << ", composed " << i + 1 << " times, depth " << GetParam();
    }
}

// Runs the three parameterised tests above once at each depth.
INSTANTIATE_TEST_SUITE_P(Depths, ButtonDepthTest, testing::Values(8, 16, 24, 32));

TEST_F(ButtonDrawingTest, TheNameIsCentredInTheTextColour) {
    ButtonFields fields = Styled(2);
    fields.name = "MMMM";
    fields.buttonFlags = 0x08;
    fields.textColor = 256; // palette entry 255
    HGLOBAL node = Add(fields, 1);
    PaintCard(window_);
    ItemNode *n = LockItemNode(node);
    HDC dc = GetDC(window_);
    ButtonLayout layout;
    LayoutIconAndName(dc, n, &layout);
    ReleaseDC(window_, dc);
    UnlockItemNode(node);
    int width = layout.name.right - layout.name.left;
    // 100 is the middle of 40 and 160; the tolerance of 1 takes up the rounding of an odd width.
    EXPECT_NEAR(layout.name.left + width / 2, 100, 1);
    // The button is 60 high and starts at 40. A line height of 15 gives 22.5 + 40, cut to 62.
    EXPECT_EQ(layout.nameY, int((60 - layout.lineHeight) / 2.0 + 40));
    uint32_t text = 0;
    for (int y = layout.name.top; y < layout.name.bottom && !text; ++y)
        for (int x = layout.name.left; x < layout.name.right && !text; ++x)
            if (WindowPixel(window_, x, y) != 0xFFFFFF) text = WindowPixel(window_, x, y);
    COLORREF expected = PaletteIndexColor(255);
    // A COLORREF keeps red in its low byte while the framebuffer keeps it in the high one, so the
    // channels are put together again: RGB(1, 2, 3) is 0x030201 as a COLORREF and 0x010203 here.
    EXPECT_EQ(text,
              uint32_t(GetRValue(expected)) << 16 | uint32_t(GetGValue(expected)) << 8 | GetBValue(expected));
}

TEST_F(ButtonDrawingTest, RegionsFollowTheStyle) {
    // Style 2 takes exactly its rectangle, so x = 160 is outside. Style 3 leaves out the places
    // beside its shadow, such as (157, 42) and (42, 97). Style 0 leaves out its corner but takes
    // in x = 160.
    struct Case {
        uint16_t style;
        int x, y;
        bool inside;
    } cases[] = {
        {2, 40, 40, true},  {2, 160, 70, false}, {3, 157, 42, false}, {3, 157, 90, true},
        {3, 42, 97, false}, {3, 100, 99, true},  {0, 40, 40, false},  {0, 160, 70, true},
    };
    for (const Case &c : cases) {
        DisposeItemList();
        HGLOBAL node = Add(Styled(c.style), 1);
        ItemNode *n = LockItemNode(node);
        EXPECT_EQ(PtInRegion(n->region, c.x, c.y) != 0, c.inside)
            << "style " << c.style << " " << c.x << "," << c.y;
        UnlockItemNode(node);
    }
    DisposeItemList();
    HGLOBAL bare = Add(Styled(4), 1);
    ItemNode *n = LockItemNode(bare);
    // A button with nothing to show or hit has no region at all, so code that uses the field has
    // to allow for null.
    EXPECT_EQ(n->region, nullptr) << "an invisible button without icon or name";
    UnlockItemNode(bare);
    ButtonFields named = Styled(4);
    named.name = "Here";
    named.buttonFlags = 0x08;
    HGLOBAL labelled = Add(named, 2);
    n = LockItemNode(labelled);
    // With a name the region is the name's box around the centre, not the button's rectangle: (45,
    // 45) lies in the rectangle but misses.
    ASSERT_NE(n->region, nullptr);
    EXPECT_TRUE(PtInRegion(n->region, 100, 70)) << "the name's box";
    EXPECT_FALSE(PtInRegion(n->region, 45, 45));
    UnlockItemNode(labelled);
}

// ---- tracking

enum Step { kDown, kMove, kUp };
struct Event {
    Step step;
    int x, y;
};

// The point of release decides, not the last move: a release inside runs the action even if the
// last move was outside, and a release outside runs nothing even without a move. Flag 0x04 turns
// off the highlight but not the action; item flag 0x100 makes the button ignore presses.
TEST_F(ButtonDrawingTest, PressesRunActionsOnlyWhenReleasedInside) {
    struct Case {
        const char *what;
        uint16_t buttonFlags, itemFlags;
        std::vector<Event> events;
        std::vector<uint16_t> actions;
    } cases[] = {
        {"press and release", 0, 0, {{kDown, 50, 50}, {kUp, 50, 50}}, {1}},
        {"press, out, release outside", 0, 0, {{kDown, 50, 50}, {kMove, 200, 140}, {kUp, 200, 140}}, {}},
        {"press, out, in, release",
         0,
         0,
         {{kDown, 50, 50}, {kMove, 200, 140}, {kMove, 60, 60}, {kUp, 60, 60}},
         {1}},
        {"released inside after a move out", 0, 0, {{kDown, 50, 50}, {kMove, 200, 140}, {kUp, 60, 60}}, {1}},
        {"released outside without a move", 0, 0, {{kDown, 50, 50}, {kUp, 200, 140}}, {}},
        {"no highlight still runs",
         0x04,
         0,
         {{kDown, 50, 50}, {kMove, 200, 140}, {kMove, 60, 60}, {kUp, 60, 60}},
         {1}},
        {"takes drops, ignores presses", 0, 0x100, {{kDown, 50, 50}, {kUp, 50, 50}}, {}},
    };
    for (const Case &c : cases) {
        DisposeItemList();
        gActions.clear();
        ButtonFields fields = Styled(2);
        fields.buttonFlags = c.buttonFlags;
        fields.itemFlags = c.itemFlags;
        HGLOBAL node = Add(fields, 1);
        PaintCard(window_);
        std::vector<uint32_t> rest = Framebuffer(window_);
        for (const Event &e : c.events) {
            switch (e.step) {
            // A press names its button by node; the event's x and y count only for moves and
            // releases.
            case kDown: ButtonMouseDown(window_, node); break;
            case kMove:
                ButtonMouseMove(window_, e.x, e.y);
                if (c.buttonFlags & 0x04) {
                    EXPECT_EQ(Framebuffer(window_), rest) << c.what << ": look unchanged";
                }
                break;
            case kUp: ButtonMouseUp(window_, e.x, e.y); break;
            }
        }
        EXPECT_EQ(gActions, c.actions) << c.what;
        // Whatever the outcome, a release has to undo the highlight, end the tracking and give up
        // the mouse capture.
        EXPECT_EQ(Framebuffer(window_), rest) << c.what << ": the button is left as it was";
        EXPECT_FALSE(IsTrackingButton()) << c.what;
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
    }
}

TEST_F(ButtonDrawingTest, DraggingBackInHighlightsAgain) {
    HGLOBAL node = Add(Styled(2), 1);
    PaintCard(window_);
    uint32_t rest = WindowPixel(window_, 100, 70);
    ButtonMouseDown(window_, node);
    // Capture keeps the moves coming to this window when the pointer leaves it during a press.
    EXPECT_EQ(GetCapture(), window_);
    EXPECT_NE(WindowPixel(window_, 100, 70), rest) << "pressed";
    ButtonMouseMove(window_, 200, 140);
    EXPECT_EQ(WindowPixel(window_, 100, 70), rest) << "out";
    // Highlighting twice undoes itself, so a second move outside must not toggle again, or the
    // button would light up with the pointer away from it.
    ButtonMouseMove(window_, 210, 150);
    EXPECT_EQ(WindowPixel(window_, 100, 70), rest) << "still out";
    ButtonMouseMove(window_, 100, 70);
    EXPECT_NE(WindowPixel(window_, 100, 70), rest) << "back in";
    ButtonMouseUp(window_, 100, 70);
    EXPECT_EQ(WindowPixel(window_, 100, 70), rest);
}

TEST_F(ButtonDrawingTest, RolloverButtonsRunOnceOnEachEntry) {
    ButtonFields rollover = Styled(2, {10, 10, 60, 40});
    // 0x80 makes a button act when the pointer enters it, without a press.
    rollover.itemFlags = 0x80;
    Add(rollover, 5);
    HGLOBAL plain = Add(Styled(2, {100, 60, 200, 120}), 6);
    PaintCard(window_);
    std::vector<uint32_t> rest = Framebuffer(window_);
    ButtonMouseMove(window_, 20, 20);
    // Still inside the 10 to 60 by 10 to 40 button, so this move is no new entry and logs nothing.
    ButtonMouseMove(window_, 30, 25);
    EXPECT_EQ(gActions, std::vector<uint16_t>{5}) << "once on entering";
    EXPECT_EQ(GetRolloverId(), 5);
    ButtonMouseMove(window_, 80, 50);
    EXPECT_EQ(GetRolloverId(), kNoRolloverId) << "left for an empty place";
    ButtonMouseMove(window_, 20, 20);
    EXPECT_EQ(gActions, (std::vector<uint16_t>{5, 5})) << "entering again";
    ResetRolloverButton();
    EXPECT_EQ(GetRolloverId(), kNoRolloverId);

    // A rollover during a press gives the press up: the pressed button is restored and its release runs
    // nothing.
    ButtonMouseMove(window_, 80, 50);
    gActions.clear();
    ButtonMouseDown(window_, plain);
    ButtonMouseMove(window_, 20, 20);
    ButtonMouseUp(window_, 150, 90);
    // The release at (150, 90) is inside button 6, yet only the rollover's 5 is logged, because
    // entering the rollover had already ended the press.
    EXPECT_EQ(gActions, std::vector<uint16_t>{5});
    EXPECT_EQ(Framebuffer(window_), rest);
    EXPECT_EQ(GetCapture(), nullptr);

    GetDisplayHooks().currentTool = [] { return 20; };
    // Leaving first makes the next move a real entry, one that would log a second action in the
    // browse tool.
    ButtonMouseMove(window_, 80, 50);
    ButtonMouseMove(window_, 20, 20);
    EXPECT_EQ(gActions.size(), 1u) << "rollovers act only in the browse tool";
}

TEST_F(ButtonDrawingTest, AFreedNodeIsNoLongerTracked) {
    HGLOBAL node = Add(Styled(2), 1);
    ButtonMouseDown(window_, node);
    // Disposing of the list in the middle of a press has to end the tracking too; otherwise the
    // move and the release would work on a freed node. Both return 0 and run nothing.
    DisposeItemList();
    EXPECT_EQ(ButtonMouseMove(window_, 50, 50), 0);
    EXPECT_EQ(ButtonMouseUp(window_, 50, 50), 0);
    EXPECT_TRUE(gActions.empty());
}

} // namespace
