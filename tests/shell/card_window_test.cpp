// The card window through the real program: a stack made by the builder opens on its first card, whose
// picture and button are read back from the window at every display depth for pictures stored at 8, 16, 24
// and 32 bits on a card whose width is not a multiple of 4; the road of a click (the card's click action,
// else the stack's, nothing in another tool); the display-mode alert shown once; the idle tick only while
// the player has the focus.
#include "actions/actions_hooks.h"
#include "actions/navigation.h"
#include "core/alert.h"
#include "core/files.h"
#include "display/card_display.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "display/transitions.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/window/window_internal.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/commands.h"
#include "shell/service_hooks.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/app_harness.h"
#include "tests/support/shell_stacks.h"
#include "tests/support/stack_builder.h"
#include "tests/support/toolkit_screen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr int16_t kWidth = 201, kHeight = 150;
constexpr int kButtonLeft = 20, kButtonTop = 20, kButtonRight = 120, kButtonBottom = 50;

struct Rgb {
    int r, g, b;
};
// The top and bottom halves of the test picture.
constexpr Rgb kTop{200, 40, 40}, kBottom{40, 80, 200};

std::string Folder() {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/cards";
    fs::create_directories(folder);
    return folder;
}

// The bytes of one pixel of a colour in the stored order of a depth.
std::vector<uint8_t> StoredPixel(Rgb c, int depth) {
    switch (depth) {
    case 16: {
        unsigned v = unsigned((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        return {uint8_t(v >> 8), uint8_t(v)};
    }
    case 24: return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
    case 32: return {0, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
    }
    return {uint8_t(c.r == kTop.r ? 3 : 12)}; // grey entries 3 and 12 of 16
}

// The colour the card shows for a stored colour: 16-bit channels widen as 8k + 7, 8-bit ones are greys.
Rgb Shown(Rgb c, int depth) {
    if (depth == 16) {
        auto widen = [](int v) { return (v >> 3) == 0 ? 0 : 8 * (v >> 3) + 7; };
        return {widen(c.r), widen(c.g), widen(c.b)};
    }
    if (depth == 8) {
        int grey = (c.r == kTop.r ? 3 : 12) * 17;
        return {grey, grey, grey};
    }
    return c;
}

uint16_t AddCardWithPicture(StackBuilder &b, int depth) {
    uint16_t card = b.AddCard("first");
    BuilderPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.depth = uint16_t(depth);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            std::vector<uint8_t> px = StoredPixel(y < kHeight / 2 ? kTop : kBottom, depth);
            picture.pixels.insert(picture.pixels.end(), px.begin(), px.end());
        }
    b.SetBackground(card, picture);
    return card;
}

void MakeStack(const std::string &path, int depth,
               const std::function<void(StackBuilder &)> &more = nullptr) {
    SaveBuiltStack(path, {kWidth, kHeight, uint16_t(depth), true}, [&](StackBuilder &b) {
        uint16_t card = AddCardWithPicture(b, depth);
        BuilderButton button;
        button.rect = {kButtonLeft, kButtonTop, kButtonRight, kButtonBottom};
        button.name = "Go";
        button.buttonFlags = 0x08; // show the name
        b.AddButton(card, button);
        if (more) more(b);
    });
}

bool Near(uint32_t pixel, Rgb c, int tolerance) {
    int r = int(pixel >> 16 & 255), g = int(pixel >> 8 & 255), b = int(pixel & 255);
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

void CloseProgram() {
    ResetStackModel();
    PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
}

// On an 8-bit display a deep picture takes the nearest of the colours its card keeps after its first show:
// the builder's 16 greys and the system's static colours, which the card's table takes in when its colours
// make room for them.
Rgb NearestCardColour(Rgb c) {
    std::vector<Rgb> colours;
    for (int k = 0; k < 16; k++) colours.push_back({17 * k, 17 * k, 17 * k});
    const PaletteColor *system = SystemStaticColors();
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255})
        colours.push_back({system[i].peRed, system[i].peGreen, system[i].peBlue});
    Rgb best{0, 0, 0};
    long bestDistance = -1;
    for (Rgb k : colours) {
        long d =
            long(c.r - k.r) * (c.r - k.r) + long(c.g - k.g) * (c.g - k.g) + long(c.b - k.b) * (c.b - k.b);
        if (bestDistance < 0 || d < bestDistance) best = k, bestDistance = d;
    }
    return best;
}

std::vector<std::string> g_alerts;

void AnswerAlerts() {
    g_alerts.clear();
    SetDialogResponder([](const DialogRequest &r) {
        char text[2000] = "";
        if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
        if (r.templateName && std::string(r.templateName) == "DOGIEHELP") g_alerts.push_back(text);
        return kAlertButton1;
    });
}

// A run of the program on the stack at `path` with the first stack's services, its alerts noted; with no
// path, no stack is opened at start.
PlayerRun RunAnsweringAlerts(const std::string &path = "") {
    PlayerRun run;
    bool stack = !path.empty();
    if (stack) run.commandLine = "\"" + path + "\"";
    run.setup = [stack] {
        InstallFirstStackServices();
        AnswerAlerts();
        if (!stack) GetShellHooks().openStartupStack = nullptr;
    };
    return run;
}

class FirstCardAtDepth : public testing::TestWithParam<int> {
protected:
    void SetUp() override { setenv("QL_DISPLAY_DEPTH", std::to_string(GetParam()).c_str(), 1); }
    void TearDown() override { unsetenv("QL_DISPLAY_DEPTH"); }
};
} // namespace

TEST_P(FirstCardAtDepth, ShowsThePictureAndTheButton) {
    int display = GetParam();
    // Colours come through the display exactly at 32 bits, to 5 bits a channel at 16, and to the nearest of
    // the palette at 8.
    int tolerance = display == 32 ? 0 : display == 16 ? 8 : 40;
    for (int stored : {8, 16, 24, 32}) {
        SCOPED_TRACE("stored at " + std::to_string(stored) + " bits, shown at " + std::to_string(display));
        std::string path = Folder() + "/depth" + std::to_string(stored) + ".stk";
        MakeStack(path, stored);
        static int s_stored, s_tolerance, s_display;
        s_stored = stored;
        s_tolerance = tolerance;
        s_display = display;
        PlayerRun run = RunAnsweringAlerts(path);
        run.steps.push_back([] {
            HWND card = GetCardWindow();
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(GetScreenWidth(), kWidth);
            EXPECT_EQ(GetScreenHeight(), kHeight);
            bool ok = true;
            std::string seen;
            auto check = [&](POINT p, Rgb expected) {
                if (s_display == 8 && s_stored > 8) expected = NearestCardColour(expected);
                uint32_t pixel = PixelAt(card, p.x, p.y);
                if (Near(pixel, expected, s_tolerance)) return;
                ok = false;
                char text[80];
                std::snprintf(text, sizeof text, " (%ld,%ld) is %06X;", long(p.x), long(p.y),
                              unsigned(pixel));
                seen += text;
            };
            for (POINT p : {POINT{150, 5}, POINT{kWidth - 1, 0}, POINT{0, kHeight / 2 - 1}})
                check(p, Shown(kTop, s_stored));
            for (POINT p : {POINT{5, kHeight - 1}, POINT{kWidth - 1, kHeight - 1}, POINT{100, kHeight / 2}})
                check(p, Shown(kBottom, s_stored));
            // The button is drawn over the picture: some of its pixels are not the picture's.
            int differing = 0;
            for (int y = kButtonTop; y < kButtonBottom; y++)
                for (int x = kButtonLeft; x < kButtonRight; x++)
                    differing += !Near(PixelAt(card, x, y), Shown(kTop, s_stored), s_tolerance);
            ok &= differing > 0;
            EXPECT_TRUE(ok) << seen << " see "
                            << SaveWindowPng(card, "card_depth" + std::to_string(s_stored));
            CloseProgram();
        });
        EXPECT_EQ(RunPlayer(run), 0);
        SetDialogResponder(nullptr);
        EXPECT_TRUE(g_alerts.empty()) << g_alerts.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Displays, FirstCardAtDepth, testing::Values(8, 16, 32));

// On an 8-bit display a deep picture is matched to its card's colours, which its first show rearranges to
// make room for the system's own: the card shows the same pixels on its first show and on every return to it.
namespace {
// What the card window shows, every pixel, then every byte of the screen bitmap.
std::vector<uint32_t> WindowAndScreen() {
    std::vector<uint32_t> all;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) all.push_back(PixelAt(GetCardWindow(), x, y));
    HBITMAP screen = GetScreenBitmap();
    std::vector<uint8_t> bytes(size_t(std::max(0L, GetBitmapBits(screen, 0, nullptr))));
    GetBitmapBits(screen, long(bytes.size()), bytes.data());
    all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

void ShowCurrentCard(int16_t effect) {
    DisposeItemList();
    ShowCard(GetCurrentCard(), effect, 0, 8, 0);
}
} // namespace

// The cut brings a card in as a wipe does, though it may draw the items over the picture in the window
// alone: buttons across the edges of its pieces show whole, and the screen bitmap keeps the picture alone,
// on the first show, shown again, and back from another card.
TEST_P(FirstCardAtDepth, TheCutShowsWhatAWipeShows) {
    std::string path = Folder() + "/cut" + std::to_string(GetParam()) + ".stk";
    MakeStack(path, 8, [](StackBuilder &b) {
        BuilderButton across; // over the second and third of the cut's four pieces
        across.rect = {130, 60, 195, 125};
        across.name = "Across";
        across.buttonFlags = 0x08;
        b.AddButton(GetCardId(GetCardHandle(1)), across);
        b.AddCard("second");
    });
    static std::vector<uint32_t> s_wiped;
    PlayerRun run = RunAnsweringAlerts(path);
    run.steps.push_back([] {
        ASSERT_NE(GetCardWindow(), nullptr);
        ShowCurrentCard(kEffectTopToBottom);
        s_wiped = WindowAndScreen();
        for (const char *show : {"the first cut", "the cut again"}) {
            ShowCurrentCard(kEffectFastest);
            EXPECT_EQ(WindowAndScreen(), s_wiped)
                << show << ", see " << SaveWindowPng(GetCardWindow(), "cut" + std::to_string(GetParam()));
        }
        PostMessage(GetCardWindow(), WM_COMMAND, kCmdNextCard, 0);
    });
    run.steps.push_back([] { PostMessage(GetCardWindow(), WM_COMMAND, kCmdPreviousCard, 0); });
    run.steps.push_back([] {
        EXPECT_EQ(GetCardIndex(GetCurrentCard()), 1);
        ShowCurrentCard(kEffectFastest);
        EXPECT_EQ(WindowAndScreen(), s_wiped) << "back from the second card";
        CloseProgram();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
}

TEST(CardWindow, ADeepCardLooksTheSameOnEveryVisitAtEightBits) {
    setenv("QL_DISPLAY_DEPTH", "8", 1);
    for (int stored : {16, 24, 32}) {
        SCOPED_TRACE("stored at " + std::to_string(stored) + " bits");
        std::string path = Folder() + "/revisit" + std::to_string(stored) + ".stk";
        MakeStack(path, stored, [](StackBuilder &b) { b.AddCard("second"); });
        static std::vector<uint32_t> s_first;
        static int s_returns;
        s_first.clear();
        s_returns = 0;
        auto samples = [] {
            std::vector<uint32_t> pixels;
            for (int y = 0; y < kHeight; y += 3)
                for (int x = 0; x < kWidth; x += 3) pixels.push_back(PixelAt(GetCardWindow(), x, y));
            return pixels;
        };
        PlayerRun run = RunAnsweringAlerts(path);
        run.steps.push_back([samples] {
            ASSERT_NE(GetCardWindow(), nullptr);
            s_first = samples();
            PostMessage(GetCardWindow(), WM_COMMAND, kCmdNextCard, 0);
        });
        for (int visit = 0; visit < 2; visit++) {
            run.steps.push_back([] {
                EXPECT_EQ(GetCardIndex(GetCurrentCard()), 2);
                PostMessage(GetCardWindow(), WM_COMMAND, kCmdPreviousCard, 0);
            });
            run.steps.push_back([samples] {
                EXPECT_EQ(GetCardIndex(GetCurrentCard()), 1);
                std::vector<uint32_t> now = samples();
                ASSERT_EQ(now.size(), s_first.size());
                size_t differing = 0;
                for (size_t i = 0; i < now.size(); i++) differing += now[i] != s_first[i];
                EXPECT_EQ(differing, 0u)
                    << "return " << s_returns + 1 << ", see "
                    << SaveWindowPng(GetCardWindow(), "revisit" + std::to_string(s_returns));
                s_returns++;
                PostMessage(GetCardWindow(), WM_COMMAND, kCmdNextCard, 0);
            });
        }
        run.steps.push_back([] { CloseProgram(); });
        EXPECT_EQ(RunPlayer(run), 0);
        SetDialogResponder(nullptr);
        EXPECT_EQ(s_returns, 2);
    }
    unsetenv("QL_DISPLAY_DEPTH");
}

namespace {
// A card whose colour table starts with white, black and six colours (then the builder's greys), and a
// rectangle button named in black (colour 2) for each of them as its fill.
constexpr Rgb kTableColors[] = {{255, 255, 255}, {0, 0, 0},     {252, 243, 5},   {2, 171, 234},
                                {31, 183, 20},   {255, 100, 2}, {192, 192, 192}, {221, 8, 6}};
constexpr uint16_t kFills[] = {1, 3, 4, 5, 6, 8};
constexpr int kSwatch = 30, kSwatchTop = 60;
constexpr Rgb kCardGrey{153, 153, 153}; // entry 10 of the table

void MakeColourStack(const std::string &path, int stored) {
    SaveBuiltStack(path, {kWidth, kHeight, uint16_t(stored), true}, [stored](StackBuilder &b) {
        uint16_t card = b.AddCard("colours");
        BuilderPicture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.depth = uint16_t(stored);
        std::vector<uint8_t> px =
            stored == 8 ? std::vector<uint8_t>{9} : std::vector<uint8_t>{0, 153, 153, 153};
        for (int i = 0; i < kWidth * kHeight; i++)
            picture.pixels.insert(picture.pixels.end(), px.begin(), px.end());
        std::vector<uint8_t> block = StackBuilder::BackgroundBlock(picture);
        for (size_t i = 0; i < std::size(kTableColors); i++) {
            uint8_t *entry =
                block.data() + kBackgroundHeaderSize + kColorTableHeaderSize + i * kColorEntrySize;
            const int channels[3] = {kTableColors[i].r, kTableColors[i].g, kTableColors[i].b};
            for (int c = 0; c < 3; c++) entry[2 + 2 * c] = entry[3 + 2 * c] = uint8_t(channels[c]);
        }
        b.SetBackgroundBlock(card, block);
        for (size_t i = 0; i < std::size(kFills); i++) {
            BuilderButton button;
            int left = 5 + 32 * int(i);
            button.rect = {int16_t(left), int16_t(kSwatchTop), int16_t(left + kSwatch),
                           int16_t(kSwatchTop + kSwatch)};
            button.name = "M";
            button.buttonFlags = 0x08; // show the name
            button.style = 2;          // rectangle
            button.textColor = 2;
            button.fillColor = kFills[i];
            b.AddButton(card, button);
        }
    });
}
} // namespace

// An item's colour number names the same colour of its card's table at every display depth, also where the
// 8-bit display moves the card's colours to make room for the system's own: each button shows its fill and
// its name in black, over a card that shows its own grey.
TEST_P(FirstCardAtDepth, ItemsShowTheColoursTheyName) {
    static int s_display;
    s_display = GetParam();
    for (int stored : {8, 32}) {
        SCOPED_TRACE("stored at " + std::to_string(stored) + " bits, shown at " + std::to_string(s_display));
        std::string path = Folder() + "/colours" + std::to_string(stored) + ".stk";
        MakeColourStack(path, stored);
        PlayerRun run = RunAnsweringAlerts(path);
        run.steps.push_back([] {
            HWND card = GetCardWindow();
            ASSERT_NE(card, nullptr);
            int tolerance = s_display == 32 ? 0 : s_display == 16 ? 8 : 40;
            std::string seen;
            auto check = [&](int x, int y, Rgb expected, const char *what) {
                uint32_t pixel = PixelAt(card, x, y);
                if (Near(pixel, expected, tolerance)) return;
                char text[120];
                std::snprintf(text, sizeof text, " %s at (%d,%d) is %06X;", what, x, y, unsigned(pixel));
                seen += text;
            };
            check(kWidth - 3, 5, kCardGrey, "the card");
            for (size_t i = 0; i < std::size(kFills); i++) {
                int left = 5 + 32 * int(i);
                Rgb fill = kTableColors[kFills[i] - 1];
                check(left + 3, kSwatchTop + 3, fill, "a fill");
                check(left + kSwatch - 4, kSwatchTop + kSwatch - 4, fill, "a fill");
                // The name's pixels are black; the frame (the black pen) is left out.
                int black = 0;
                for (int y = kSwatchTop + 2; y < kSwatchTop + kSwatch - 2; y++)
                    for (int x = left + 2; x < left + kSwatch - 2; x++)
                        black += Near(PixelAt(card, x, y), Rgb{0, 0, 0}, tolerance);
                if (black == 0) seen += " a name without black;";
            }
            EXPECT_EQ(seen, "") << " see " << SaveWindowPng(card, "item_colours" + std::to_string(s_display));
            CloseProgram();
        });
        EXPECT_EQ(RunPlayer(run), 0);
        SetDialogResponder(nullptr);
        EXPECT_TRUE(g_alerts.empty()) << g_alerts.front();
    }
}

namespace {
// Three cards: a click on the card's empty space runs its click action (go to card 2) when it has one,
// else the stack's (go to card 3).
uint16_t g_cardIds[3];
void MakeClickStack(const std::string &path, bool cardHasClickAction) {
    MakeStack(path, 8, [cardHasClickAction](StackBuilder &b) {
        g_cardIds[0] = GetCardId(GetCardHandle(1));
        g_cardIds[1] = b.AddCard("second");
        g_cardIds[2] = b.AddCard("third");
        BuilderButton toSecond, toThird;
        toSecond.actionFlags = toThird.actionFlags = 0x20;
        toSecond.targetCard = g_cardIds[1];
        toThird.targetCard = g_cardIds[2];
        b.AddActionResource(500, toSecond);
        b.AddActionResource(501, toThird);
        if (cardHasClickAction) b.SetCardField(g_cardIds[0], kCardClickActionOffset, 500);
        b.SetHeaderField(kStackClickActionOffset, 501);
    });
}
} // namespace

// What reaches the screen is what the card window holds, at every display depth: after the first show; after
// part of the card is painted again, which presents nothing beyond that part (and the button it touches,
// drawn again);
// after going to another card; and, on an 8-bit display, after the palette changes, which repaints it all.
TEST_P(FirstCardAtDepth, TheScreenShowsWhatTheCardWindowHolds) {
    std::string path = Folder() + "/screen" + std::to_string(GetParam()) + ".stk";
    MakeClickStack(path, true);
    static std::unique_ptr<PaintWatch> watch;
    static const QRect kPicturePart(60, 70, 30, 20), kButtonPart(100, 40, 40, 30);
    static const RECT kWholeCard{0, 0, kWidth, kHeight};
    PlayerRun run = RunAnsweringAlerts(path);
    auto invalidate = [](QRect part) {
        RECT r{part.left(), part.top(), part.right() + 1, part.bottom() + 1};
        watch->regions.clear();
        InvalidateRect(GetCardWindow(), &r, FALSE);
    };
    run.steps.push_back([invalidate] {
        HWND card = GetCardWindow();
        ASSERT_TRUE(WaitUntilExposed(card));
        EXPECT_EQ(ScreenDiffersFromWindow(card), "") << "the first show";
        watch = std::make_unique<PaintWatch>(card);
        invalidate(kPicturePart);
    });
    run.steps.push_back([invalidate] {
        EXPECT_TRUE((watch->All() - QRegion(kPicturePart)).isEmpty()) << "an expose of the picture alone";
        EXPECT_EQ(ScreenDiffersFromWindow(GetCardWindow()), "");
        invalidate(kButtonPart);
    });
    run.steps.push_back([] {
        QRect button(kButtonLeft, kButtonTop, kButtonRight - kButtonLeft, kButtonBottom - kButtonTop);
        QRect presented = watch->All().boundingRect();
        EXPECT_TRUE(presented.intersects(button)) << "the button is drawn again";
        EXPECT_TRUE(button.united(kButtonPart).adjusted(-2, -2, 2, 2).contains(presented))
            << "the part and the button it touches, not the whole card";
        EXPECT_EQ(ScreenDiffersFromWindow(GetCardWindow()), "");
        watch->regions.clear();
        Click(GetCardWindow(), 150, 120); // the card's click action goes to the second card
    });
    run.steps.push_back([] {
        EXPECT_EQ(GetCardId(GetCurrentCard()), g_cardIds[1]);
        EXPECT_TRUE(watch->All().contains(QRect(0, 0, kWidth, kHeight)));
        EXPECT_EQ(ScreenDiffersFromWindow(GetCardWindow()), "") << "another card";
        watch->regions.clear();
        if (GetDisplayBitsPerPixel() == 8) ResetStackPalette(GetCardWindow(), 0);
    });
    run.steps.push_back([] {
        if (GetDisplayBitsPerPixel() == 8) {
            EXPECT_TRUE(watch->All().contains(QRect(0, 0, kWholeCard.right, kWholeCard.bottom)))
                << "a new palette repaints the whole card";
        }
        std::string differs = ScreenDiffersFromWindow(GetCardWindow());
        EXPECT_EQ(differs, "") << SaveWindowPng(GetCardWindow(),
                                                "screen_" + std::to_string(GetScreenDepth()));
        watch.reset();
        CloseProgram();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    watch.reset();
    SetDialogResponder(nullptr);
}

TEST(CardWindow, TheRoadOfAClickOnEmptyCardSpace) {
    struct Case {
        bool cardAction;
        int tool;
        int position; // the card current afterwards
    } cases[] = {{true, 18, 2}, {false, 18, 3}, {true, 19, 1}, {false, 12, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("card action " + std::to_string(c.cardAction) + ", tool " + std::to_string(c.tool));
        std::string path = Folder() + "/clicks.stk";
        MakeClickStack(path, c.cardAction);
        static int s_tool, s_position;
        s_tool = c.tool;
        s_position = -1;
        PlayerRun run = RunAnsweringAlerts(path);
        run.steps.push_back([] {
            GetDisplayHooks().currentTool = [] { return s_tool; };
            Click(GetCardWindow(), 150, 120); // away from the button
        });
        run.steps.push_back([] {
            s_position = GetCardIndex(GetCurrentCard());
            GetDisplayHooks().currentTool = nullptr;
            CloseProgram();
        });
        EXPECT_EQ(RunPlayer(run), 0);
        SetDialogResponder(nullptr);
        EXPECT_EQ(s_position, c.position);
    }
}

TEST(CardWindow, TheSameDisplayModeIsToldOnce) {
    PlayerRun run = RunAnsweringAlerts();
    run.steps.push_back([] {
        g_alerts.clear();
        HWND card = GetCardWindow();
        for (WPARAM depth : {16, 16, 32}) SendMessage(card, 0x007E, depth, 0);
        int told = 0;
        for (const std::string &a : g_alerts) told += a.find("changed the display mode") != std::string::npos;
        EXPECT_EQ(told, 2);
        CloseProgram();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
}

TEST(CardWindow, TheIdleTickWaitsForThePlayersFocus) {
    static int steps;
    steps = 0;
    PlayerRun run = RunAnsweringAlerts();
    run.steps.push_back([] {
        GetActionHooks().stepFrameAnimations = [](HWND) { steps++; };
        HWND card = GetCardWindow();
        SetFocus(card);
        CardIdleTick(card);
        EXPECT_EQ(steps, 1);
        SetFocus(nullptr); // another program has the focus
        CardIdleTick(card);
        EXPECT_EQ(steps, 1);
        GetActionHooks().stepFrameAnimations = nullptr;
        CloseProgram();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
}

// The pointer-hiding states: what each request does from each state, and whether the pointer shows.
TEST(CardWindow, PointerHidingStates) {
    struct Case {
        int from;    // reached by this request from state 0
        int request; // then this one
        bool moved;  // the pointer moved since it was hidden
        int state;   // afterwards
        bool shown;  // the pointer shows afterwards
    } cases[] = {
        {0, 1, false, 1, false}, {0, 2, false, 2, false}, {0, 3, false, 0, true},  {0, 0, false, 0, true},
        {1, 3, false, 0, true},  {1, 0, false, 0, true},  {1, 2, false, 2, false}, {2, 3, false, 2, false},
        {2, 3, true, 0, true},   {2, 0, false, 0, true},  {2, 1, false, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " request " + std::to_string(c.request));
        ResetAppState();
        while (ShowCursor(TRUE) < 0) {}
        while (ShowCursor(FALSE) >= 0) {}
        ShowCursor(TRUE); // the display count is 0: shown
        win::SetCursorScreenPos(POINT{100, 100});
        if (c.from) SetCursorHiding(c.from);
        if (c.moved) win::SetCursorScreenPos(POINT{103, 100});
        SetCursorHiding(c.request);
        EXPECT_EQ(GetCursorHideState(), c.state);
        int count = ShowCursor(FALSE) + 1;
        ShowCursor(TRUE);
        EXPECT_EQ(count >= 0, c.shown);
    }
    ResetAppState();
}

// A run of the program ends by freeing every block its stack held; the next run in this process opens its
// stack as a fresh process would, with nothing of the first run's model left to trip over.
TEST(CardWindow, ASecondRunOpensItsStackAfterAnEndThatFreedTheFirst) {
    std::string path = Folder() + "/twice.stk";
    MakeStack(path, 8);
    static int s_cards[2];
    for (int run_index = 0; run_index < 2; run_index++) {
        static int s_index;
        s_index = run_index;
        s_cards[run_index] = -1;
        PlayerRun run = RunAnsweringAlerts(path);
        run.steps.push_back([] {
            s_cards[s_index] = CountCards();
            PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); // the model is left as the program leaves it
        });
        EXPECT_EQ(RunPlayer(run), 0);
        SetDialogResponder(nullptr);
        EXPECT_TRUE(g_alerts.empty()) << "run " << run_index << ": " << g_alerts.front();
    }
    EXPECT_EQ(s_cards[0], 1);
    EXPECT_EQ(s_cards[1], 1);
    ResetStackModel();
}

// Another program cuts the stack file short while it is open. The cards whose pictures were not read yet
// show white, with their buttons; the read error is told once, when the program is back in its loop, and
// not again for the next card.
TEST(CardWindow, CardsReachedAfterTheFileWasCutShortShowWhiteAndAreToldOnce) {
    std::string path = Folder() + "/cut.stk";
    SaveBuiltStack(path, {kWidth, kHeight, 8, true}, [](StackBuilder &b) {
        uint32_t noise = 7;
        for (int c = 0; c < 3; c++) {
            uint16_t card = b.AddCard("card " + std::to_string(c + 1));
            BuilderPicture picture; // of noise, so that it is large enough to be read when first needed
            picture.width = kWidth;
            picture.height = kHeight;
            for (int i = 0; i < kWidth * kHeight; i++) {
                noise = noise * 1664525u + 1013904223u;
                picture.pixels.push_back(uint8_t(1 + (noise >> 24) % 14));
            }
            b.SetBackground(card, picture);
            BuilderButton button;
            button.rect = {kButtonLeft, kButtonTop, kButtonRight, kButtonBottom};
            button.name = "Go";
            button.buttonFlags = 0x08;
            b.AddButton(card, button);
        }
    });
    static std::string s_path;
    static uint32_t s_before;
    s_path = path;
    PlayerRun run = RunAnsweringAlerts(path);
    run.steps.push_back([] {
        s_before = PixelAt(GetCardWindow(), 150, 100);
        ASSERT_EQ(truncate(s_path.c_str(), off_t(fs::file_size(s_path) / 2)), 0);
        GoNextCard(3, 0, 8);
        PostMessage(GetCardWindow(), WM_NULL, 0, 0);
    });
    run.steps.push_back([] {
        EXPECT_EQ(g_alerts.size(), 1u);
        HWND card = GetCardWindow();
        EXPECT_NE(s_before, 0xFFFFFFu);
        for (POINT p : {POINT{150, 100}, POINT{5, kHeight - 1}, POINT{kWidth - 1, 0}})
            EXPECT_EQ(PixelAt(card, p.x, p.y), 0xFFFFFFu) << SaveWindowPng(card, "cut_card");
        int drawn = 0;
        for (int x = kButtonLeft; x < kButtonRight; x++)
            drawn += PixelAt(card, x, kButtonTop + 5) != 0xFFFFFFu;
        EXPECT_GT(drawn, 0);
        GoNextCard(3, 0, 8);
        PostMessage(GetCardWindow(), WM_NULL, 0, 0);
    });
    run.steps.push_back([] {
        EXPECT_EQ(g_alerts.size(), 1u);
        EXPECT_EQ(PixelAt(GetCardWindow(), 150, 100), 0xFFFFFFu);
        CloseProgram();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
}
