// The transition engine under the virtual clock: every effect on large, odd and tiny rectangles ends with the
// rectangle showing the new image and nothing else changed; step counts and end ticks follow the schedule;
// the choice of effect and speed, the names, the dissolve masks and their sequences, Rain's passes, the
// zoom outlines and the hooks.
#include "core/dialog_utils.h"
#include "core/localization.h"
#include "core/memref.h"
#include "display/device_bitmaps.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/transitions.h"
#include "display/transitions_internal.h"
#include "platform/dialogs/dialogs.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs transitions in a window under a virtual clock and compares the window's pixels with those
// of a plain copy of the same image. Start sets up the depth, palette, hooks, window and image,
// and Stop undoes it. In between, a test typically calls DoTransition and reads the pixels, the
// tick count, the transition state or what its hooks recorded. The dissolve sequence is tested
// without a window, partly by arithmetic on its step function. State such as the last rectangle
// and the origin outlives a transition, so the order of calls within a test matters.
constexpr int kWindowWidth = 560, kWindowHeight = 420;
constexpr int kLeft = 20, kTop = 12; // where the transition rectangles stand in the window

// In the window's range the old red is 0x80, while NewPixel's red is at most 0x7F. At 32 bits a
// pixel that was not copied therefore cannot pass for a new one: at 1,2 the old value is 0x80000D
// and the new one 0x070203.
uint32_t OldPixel(int x, int y) { return 0x800000u | uint32_t((x * 3 + y * 5) & 0xFFFF); }
// Red changes with each column and green with each row, so an image copied one pixel off does not
// match either.
uint32_t NewPixel(int x, int y) {
    return uint32_t(((x * 7) & 0x7F) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF));
}

// The hooks and the dialog responder are lambdas without captures, so what they record goes into
// globals. Start clears both of these.
int gMediaTasks = 0;
std::vector<std::string> gErrors;

class TransitionTest : public testing::Test {
protected:
    void SetUp() override { Start("32"); }
    void TearDown() override { Stop(); }

    void Start(const char *depth) {
        setenv("QL_DISPLAY_DEPTH", depth, 1);
        // the program asks for the display's depth once and keeps it: each depth needs a process of its own
        // (as CTest runs every test)
        if (DisplayBitsPerPixel() != std::atoi(depth))
            GTEST_SKIP() << "the display depth is kept for the run";
        // Set before anything is created: TearDown also runs after a skip or a failed assertion in
        // Start. Stop then does nothing for a skipped test and frees what exists for one that
        // failed halfway.
        started = true;
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        gErrors.clear();
        // Answers every dialog with OK and keeps its text, so an error message neither blocks the
        // run nor goes unnoticed by the tests that check gErrors.
        SetDialogResponder([](const DialogRequest &r) {
            gErrors.push_back(r.text ? r.text : "");
            return IDOK;
        });
        ASSERT_EQ(CreateAppPalette(nullptr), 1);
        GetDisplayHooks() = DisplayHooks{};
        gMediaTasks = 0;
        GetDisplayHooks().mediaTaskAll = [] { gMediaTasks++; };
        // Time now comes from the virtual clock, which is what lets tests put narrow bounds on
        // elapsed ticks.
        UseVirtualClock(true);
        // The window class outlives the window of a single test, so it is registered once for the
        // process, also when several tests share one.
        static bool registered = false;
        if (!registered) {
            WNDCLASS wc;
            wc.wndProc = DefWindowProc;
            wc.className = "QlTransitionTest";
            ASSERT_NE(RegisterClass(&wc), 0);
            registered = true;
        }
        window = CreateWindowEx(0, "QlTransitionTest", "Card", WS_POPUP | WS_VISIBLE, 30, 20, kWindowWidth,
                                kWindowHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        PaintOld(window);
        image = MakeImage();
        ASSERT_NE(image, nullptr);
    }
    void Stop() {
        if (!started) return;
        if (image) DeleteObject(image);
        if (window) DestroyWindow(window);
        image = nullptr, window = nullptr;
        GetDisplayHooks() = DisplayHooks{};
        FreePaletteObjects();
        UseVirtualClock(false);
        SetDialogResponder(nullptr);
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }

    // Writes straight into the framebuffer, so no drawing code under test is involved. Rows are
    // stride pixels apart, which need not equal the width. The function returns void because
    // ASSERT_TRUE needs that.
    static void PaintOld(HWND w) {
        WindowFramebuffer fb;
        ASSERT_TRUE(GetWindowFramebuffer(w, &fb));
        for (int y = 0; y < fb.height; y++)
            for (int x = 0; x < fb.width; x++) fb.pixels[y * fb.stride + x] = OldPixel(x, y);
    }

    // The new image: a bitmap of the display's kind as large as the window, from a 32-bit picture.
    HBITMAP MakeImage() {
        HDC dc = GetDC(window);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, kWindowWidth, kWindowHeight);
        std::vector<uint32_t> pixels(size_t(kWindowWidth) * kWindowHeight);
        for (int y = 0; y < kWindowHeight; y++)
            for (int x = 0; x < kWindowWidth; x++) pixels[size_t(y) * kWindowWidth + x] = NewPixel(x, y);
        // Top-down, so the first row of the vector is the top row of the image, as NewPixel counts
        // y.
        BITMAPINFO info = TopDownDibInfo32(kWindowWidth, kWindowHeight);
        // Converts the 32-bit pixels to the bitmap's own format, so on an 8-bit or 16-bit display
        // the image already holds the reduced colours.
        SetDIBits(dc, bitmap, 0, kWindowHeight, pixels.data(), &info, DIB_RGB_COLORS);
        ReleaseDC(window, dc);
        return bitmap;
    }

    // What the window must hold after a transition of rect: the old pixels, with the image copied into rect
    // the plain way (in a second window, so that every display depth is compared with itself).
    std::vector<uint32_t> Expected(const RECT &rect) {
        // The reference starts from old pixels everywhere. A comparison therefore holds only if
        // the test window was also painted old outside the rectangle, which is why tests that run
        // several transitions call PaintOld in between.
        HWND reference = CreateWindowEx(0, "QlTransitionTest", "Reference", WS_POPUP, 0, 0, kWindowWidth,
                                        kWindowHeight, nullptr, nullptr, nullptr, nullptr);
        PaintOld(reference);
        HDC dc = GetDC(reference);
        BlitImageToDC(dc, image, rect.left, rect.top, rect.right, rect.bottom);
        ReleaseDC(reference, dc);
        std::vector<uint32_t> pixels = Pixels(reference);
        DestroyWindow(reference);
        return pixels;
    }

    // Returns the rows packed without stride padding, so index i is column i % kWindowWidth of row
    // i / kWindowWidth. Without a framebuffer the result is empty.
    static std::vector<uint32_t> Pixels(HWND w) {
        WindowFramebuffer fb;
        std::vector<uint32_t> pixels;
        if (!GetWindowFramebuffer(w, &fb)) return pixels;
        for (int y = 0; y < fb.height; y++)
            for (int x = 0; x < fb.width; x++) pixels.push_back(fb.pixels[y * fb.stride + x]);
        return pixels;
    }

    // Pixels that differ from what was expected, and the first of them.
    static int Mismatches(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want,
                          std::string *first) {
        // The count goes up only where pixels differ, and the position is written for the first of
        // them: index 1125 is reported as 5,2. With no difference, first stays untouched.
        int count = 0;
        for (size_t i = 0; i < got.size() && i < want.size(); i++)
            if (got[i] != want[i] && count++ == 0)
                *first = "at " + std::to_string(i % kWindowWidth) + "," + std::to_string(i / kWindowWidth);
        // A difference in length counts as one more mismatch, so an empty read does not pass as
        // equal.
        return count + int(got.size() != want.size());
    }

    bool started = false;
    HWND window = nullptr;
    HBITMAP image = nullptr;
};

// The largest rectangle, 512 x 384, ends at 532,396 inside the 560 x 420 window. Old pixels remain
// on all four sides, where a stray write would show.
RECT RectOfSize(int w, int h) { return RECT{kLeft, kTop, kLeft + w, kTop + h}; }

struct Size {
    int w, h;
};
// Large and even, one less each way, a single row, a small block and a single pixel: sizes at
// which step widths do not divide evenly or there are fewer pixels than steps.
const Size kSizes[] = {{512, 384}, {511, 383}, {63, 1}, {15, 10}, {1, 1}};

class EveryEffect : public TransitionTest, public testing::WithParamInterface<int> {};

TEST_P(EveryEffect, BringsInTheWholeRectangleAndNothingElse) {
    int effect = GetParam();
    for (const Size &size : kSizes) {
        PaintOld(window);
        RECT rect = RectOfSize(size.w, size.h);
        std::vector<uint32_t> want = Expected(rect);
        SetTransitionOrigin(POINT{kLeft + size.w / 2, kTop + size.h / 2});
        // Counted after Expected has destroyed its reference window, so the difference is the
        // transition's alone.
        size_t objects = CountLiveGraphicsObjects();
        int32_t memRefs = CountLiveMemRefs();
        DoTransition(int16_t(effect), 0, 8, window, &rect, image, 0);
        EXPECT_EQ(CountLiveGraphicsObjects(), objects) << "effect " << effect << " frees what it made";
        EXPECT_EQ(CountLiveMemRefs(), memRefs) << "effect " << effect;
        std::string first;
        EXPECT_EQ(Mismatches(Pixels(window), want, &first), 0)
            << "effect " << effect << " on " << size.w << " x " << size.h << " " << first;
        // The context must not stay in the shared state once the transition is over.
        EXPECT_EQ(GetTransitionState().dc, nullptr);
    }
    // The message calls front() only when the check fails, and then the list is not empty.
    EXPECT_TRUE(gErrors.empty()) << gErrors.front();
}

// The end of the range is excluded, so this runs effects 1 to 29.
INSTANTIATE_TEST_SUITE_P(Effects, EveryEffect, testing::Range(1, 30));

// The schedule: steps done and the earliest end, for speed 8 on 512 x 384 unless said.
TEST_F(TransitionTest, StepsAndEndTicksFollowTheSchedule) {
    // The total time follows the speed and not the number of steps: left to right takes 64 steps
    // in 64 ticks at speed 8 and the same 64 steps in 128 ticks at speed 16. A width of 40 allows
    // only 40 steps, yet speed 32 still takes 256 ticks. Steps of -1 are not checked.
    struct Case {
        int effect, w, h, speed, steps, ticks;
    } cases[] = {
        {kEffectLeftToRight, 512, 384, 8, 64, 64},  {kEffectLeftToRight, 512, 384, 16, 64, 128},
        {kEffectLeftToRight, 40, 384, 32, 40, 256}, {kEffectTopToBottom, 512, 384, 8, 64, 64},
        {kEffectFastest, 512, 384, 8, 4, 0},        {kEffectFastest, 512, 1, 8, 1, 0},
        {kEffectFastest, 512, 384, 32, 4, 128},     {kEffectBlinds, 512, 384, 8, 387, 64},
        {kEffectBlocks, 512, 384, 8, 41, 64},       {kEffectBars, 512, 384, 8, 32, 64},
        {kEffectIrisOpen, 512, 384, 8, 32, 64},     {kEffectBarnClose, 511, 384, 8, 65, 65},
        {kEffectBarnOpen, 512, 384, 8, 64, 64},     {kEffectRain, 512, 384, 8, 8, 64},
        {kEffectDissolve, 512, 384, 8, 16, 64},     {kEffectDiamondDissolve, 512, 384, 16, 8, 128},
        {kEffectDiagonalLeft, 512, 384, 8, 64, 64}, {kEffectFadeToBlack, 512, 384, 8, -1, 0},
        {kEffectZoomOut, 512, 384, 8, 4, 18 * 9},   {kEffectCrossfade, 512, 384, 8, 16, 64 + 60 + 64},
    };
    // The window is not repainted between cases, since only steps and time are looked at here.
    for (const Case &c : cases) {
        RECT rect = RectOfSize(c.w, c.h);
        uint32_t start = TickCount();
        DoTransition(int16_t(c.effect), 0, uint16_t(c.speed), window, &rect, image, 0);
        int elapsed = int(TickCount() - start);
        if (c.steps >= 0) { EXPECT_EQ(GetTransitionState().currentStep, c.steps) << "effect " << c.effect; }
        EXPECT_GE(elapsed, c.ticks) << "effect " << c.effect << " at " << c.speed;
        // Allows a sixteenth more plus two ticks for rounding: 64 ticks may become 70, and a cut
        // with no schedule may take 2.
        EXPECT_LE(elapsed, c.ticks + c.ticks / 16 + 2) << "effect " << c.effect << " at " << c.speed;
    }
}

TEST_F(TransitionTest, MoviesGetTheirTimeEachStepAndBeforeEachCopy) {
    RECT rect = RectOfSize(512, 384);
    DoTransition(kEffectLeftToRight, 0, 8, window, &rect, image, 0);
    // Each of the 64 steps calls the hook twice, once for its wait and once before its copy, which
    // makes 128.
    EXPECT_EQ(gMediaTasks, 64 * 2);
}

TEST_F(TransitionTest, EffectAndSpeedAreNormalised) {
    // The low 16 bits of qt decide: with 7 or 0x10005 a valid effect runs as QuickTime, while
    // 0x70000 has a zero low half and leaves 27 alone. Effect 0 stays the cut even with qt 7.
    // Number 30 falls back to the cut because no installed effects are reported here.
    struct Case {
        int16_t effect;
        int32_t qt;
        int16_t runs;
    } cases[] = {
        {0, 0, kEffectFastest},        {-1, 0, kEffectFastest},        {30, 0, kEffectFastest},
        {0, 7, kEffectFastest},        {7, 0x10005, kEffectQuickTime}, {1, 7, kEffectQuickTime},
        {29, 0, kEffectQuickTime},     {28, 0, kEffectCrossfade},      {27, 0x70000, 27},
        {kEffectRain, 0, kEffectRain},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeTransitionEffect(c.effect, c.qt), c.runs) << c.effect << " with " << c.qt;
    // Only 8, 16 and 32 are kept. Values between, below and above them become 8 rather than the
    // nearest one.
    for (uint16_t speed : {0, 4, 64, 9}) EXPECT_EQ(NormalizeTransitionSpeed(speed), 8) << speed;
    for (uint16_t speed : {8, 16, 32}) EXPECT_EQ(NormalizeTransitionSpeed(speed), speed);
}

// Hooks of the QuickTime effects, as the media library fills them.
int gSelected, gInstalledSelected, gQuickTimeRuns, gSourcesFreed;

TEST_F(TransitionTest, QuickTimeEffectsRunThroughTheMediaHooks) {
    DisplayHooks &hooks = GetDisplayHooks();
    // Starts at -1 because 0 is a valid index for an installed effect.
    gSelected = gInstalledSelected = -1, gQuickTimeRuns = gSourcesFreed = 0;
    hooks.selectQTEffect = [](uint16_t id) { return gSelected = id, 1; };
    hooks.selectInstalledQTEffect = [](int index) { return gInstalledSelected = index, 1; };
    hooks.countInstalledQTEffects = [] { return 2; };
    hooks.transitionQuickTime = [](HBITMAP) { return gQuickTimeRuns++, 0; }; // did not run: the cut shows it
    hooks.freeTransitionSource = [] { gSourcesFreed++; };
    RECT rect = RectOfSize(100, 50);
    std::vector<uint32_t> want = Expected(rect);

    // The effect number is overridden by qt, and the hook receives only its low half, 5. As the
    // run hook returns 0, the pixel check below shows that the new image still arrives, and the
    // source is freed all the same.
    DoTransition(kEffectBlocks, 0x10005, 8, window, &rect, image, 0);
    EXPECT_EQ(gSelected, 5);
    EXPECT_EQ(gQuickTimeRuns, 1);
    EXPECT_EQ(gSourcesFreed, 1);
    std::string first;
    EXPECT_EQ(Mismatches(Pixels(window), want, &first), 0) << first;

    // Installed effects are numbered from 30, so 31 is index 1. With two of them 32 has no entry,
    // and the run count stays at 2.
    DoTransition(31, 0, 8, window, &rect, image, 0); // the second installed effect
    EXPECT_EQ(gInstalledSelected, 1);
    EXPECT_EQ(gQuickTimeRuns, 2);
    DoTransition(32, 0, 8, window, &rect, image, 0); // no third: the cut
    EXPECT_EQ(gQuickTimeRuns, 2);
    EXPECT_EQ(NormalizeTransitionEffect(32, 0), kEffectFastest);
    EXPECT_TRUE(IsTransitionNumber(31));
    EXPECT_FALSE(IsTransitionNumber(32));
}

TEST_F(TransitionTest, NothingHappensWithoutAnImageOrAWindow) {
    RECT rect = RectOfSize(100, 50);
    std::vector<uint32_t> before = Pixels(window);
    DoTransition(kEffectLeftToRight, 0, 8, window, &rect, nullptr, 0);
    DoTransition(kEffectLeftToRight, 0, 8, nullptr, &rect, nullptr, 0);
    std::string first;
    EXPECT_EQ(Mismatches(Pixels(window), before, &first), 0);
    // No media call means that neither transition got as far as its first step.
    EXPECT_EQ(gMediaTasks, 0);
}

TEST_F(TransitionTest, NoRectangleKeepsThePreviousOne) {
    RECT rect = RectOfSize(64, 32);
    DoTransition(kEffectFastest, 0, 8, window, &rect, image, 0);
    // Brings the old pixels back, because the first transition already showed the image there and
    // would hide a second one that did nothing.
    PaintOld(window);
    std::vector<uint32_t> want = Expected(rect);
    // A null rectangle reuses the one stored by the transition before.
    DoTransition(kEffectTopToBottom, 0, 8, window, nullptr, image, 0);
    std::string first;
    EXPECT_EQ(Mismatches(Pixels(window), want, &first), 0) << first;
}

TEST_F(TransitionTest, ButtonColourIsForgottenAfterEachTransitionAndTheOriginIsKept) {
    SetTransitionColor(RGB(200, 0, 0));
    SetTransitionOrigin(POINT{100, 80});
    RECT rect = RectOfSize(64, 32);
    DoTransition(kEffectFadeToButtonColor, 0, 8, window, &rect, image, 0);
    // Zero is black, which a later fade uses when no new colour has been set.
    EXPECT_EQ(GetTransitionColor(), 0u);
    EXPECT_EQ(GetTransitionOrigin().x, 100);
    EXPECT_EQ(GetTransitionOrigin().y, 80);
}

int gZoomRedraws;

TEST_F(TransitionTest, TheCutRepaintsTheZoomedViewInstead) {
    gZoomRedraws = 0;
    GetDisplayHooks().zoomFactor = [] { return 2; };
    GetDisplayHooks().redrawZoomedCard = [](HWND) { gZoomRedraws++; };
    RECT rect = RectOfSize(64, 32);
    std::vector<uint32_t> before = Pixels(window);
    DoTransition(kEffectFastest, 0, 8, window, &rect, image, 0);
    EXPECT_EQ(gZoomRedraws, 1);
    std::string first;
    // The redraw hook draws nothing here, so an unchanged window shows that the cut did not also
    // copy the image itself.
    EXPECT_EQ(Mismatches(Pixels(window), before, &first), 0);
}

TEST_F(TransitionTest, NamesAndNumbersAreOneTable) {
    // Maps a place in the list of names to an effect number. The two differ from the fifth name
    // on: index 4 is effect 11, "Top to bottom".
    const int16_t nameOrder[] = {1,  2,  3,  4,  11, 5,  6,  7,  8,  9,  10, 12, 13, 14,
                                 15, 16, 20, 19, 18, 17, 26, 25, 24, 23, 22, 21, 27};
    for (int i = 0; i < kNamedEffectCount; i++) EXPECT_EQ(EffectNumberAtNameIndex(i), nameOrder[i]) << i;
    // The built-in names match in any case. "Crossfade" gives -1 because effect 28 can be run but
    // has no name in the table.
    struct Case {
        const char *name;
        int16_t number;
    } cases[] = {{"Left to right", 1},
                 {"TOP TO BOTTOM", 11},
                 {"iris close", 20},
                 {"Zoom in", 21},
                 {"Fade to button color", 27},
                 {"Crossfade", -1},
                 {"", -1}};
    for (const Case &c : cases) EXPECT_EQ(TransitionNumberForName(c.name), c.number) << c.name;
    char name[64];
    // The result is the length of the name, 13 for "Top to bottom", and 0 where a number has no
    // name.
    EXPECT_EQ(TransitionNameForNumber(11, name, sizeof name), 13);
    EXPECT_STREQ(name, "Top to bottom");
    for (int16_t number = 1; number <= kNamedEffectCount; number++) {
        ASSERT_GT(TransitionNameForNumber(number, name, sizeof name), 0) << number;
        EXPECT_EQ(TransitionNumberForName(name), number) << name;
    }
    EXPECT_EQ(TransitionNameForNumber(28, name, sizeof name), 0);
    EXPECT_EQ(TransitionNameForNumber(29, name, sizeof name), 0);
    EXPECT_EQ(TransitionNameForNumber(30, name, sizeof name), 0); // no installed effects

    GetDisplayHooks().countInstalledQTEffects = [] { return 2; };
    // Installed names follow from number 30 on: "Explode" is 30, "Push" is 31, and 32 is past the
    // end and gives 0.
    GetDisplayHooks().installedQTEffectName = [](int index, char *out, int size) {
        const char *names[] = {"Explode", "Push"};
        std::snprintf(out, size_t(size), "%s", names[index]);
        return int(std::strlen(out));
    };
    EXPECT_EQ(TransitionNumberForName("Explode"), 30);
    EXPECT_EQ(TransitionNumberForName("Push"), 31);
    EXPECT_EQ(TransitionNumberForName("explode"), -1); // installed names are matched exactly
    EXPECT_EQ(TransitionNameForNumber(31, name, sizeof name), 4);
    EXPECT_STREQ(name, "Push");
    EXPECT_EQ(TransitionNameForNumber(32, name, sizeof name), 0);
    // the number a name gives runs that effect
    EXPECT_EQ(NormalizeTransitionEffect(TransitionNumberForName("Explode"), 0), kEffectQuickTime);
}

// ---- Dissolve masks

// The state after n steps of the sequence from 1, by squaring the step's matrix over GF(2).
struct BitMatrix {
    // Column j is the state that the single bit j turns into. Only the first bits columns are in
    // use.
    uint32_t column[32];
    int bits;
};
// Addition over GF(2) is exclusive or, so the result combines the columns of all bits set in v.
uint32_t Apply(const BitMatrix &m, uint32_t v) {
    uint32_t out = 0;
    for (int j = 0; j < m.bits; j++)
        if (v >> j & 1) out ^= m.column[j];
    return out;
}
// The product applies b first and then a. Both matrices must have the same number of bits.
BitMatrix Multiply(const BitMatrix &a, const BitMatrix &b) {
    BitMatrix r{{}, a.bits};
    for (int j = 0; j < a.bits; j++) r.column[j] = Apply(a, b.column[j]);
    return r;
}
uint32_t StateAfter(uint32_t feedback, int bits, uint64_t n) {
    BitMatrix step{{}, bits};
    // The step shifts the state right and, if a 1 fell out, combines it with feedback. With 4 bits
    // and feedback 0xC, the state 1 becomes 0xC, then 6, 3 and 0xD.
    step.column[0] = feedback;
    for (int j = 1; j < bits; j++) step.column[j] = 1u << (j - 1);
    uint32_t v = 1;
    // At each turn step holds the next power of two of the single step: for n = 5 the state goes
    // through one step and then four. This takes at most one turn per bit of n, where walking the
    // sequence could take billions.
    for (; n; n >>= 1) {
        if (n & 1) v = Apply(step, v);
        step = Multiply(step, step);
    }
    return v;
}

// Being back at 1 after the full period only shows that the cycle length divides it. Not being
// back after period / q, for each prime factor q, rules out the shorter divisors. For 4 bits the
// period is 15, so 5 and 3 steps must not lead back to 1.
TEST(DissolveSequence, EveryFeedbackMaskHasFullPeriod) {
    for (int bits = 2; bits < kDissolveTapCount; bits++) {
        uint64_t period = (uint64_t(1) << bits) - 1;
        ASSERT_EQ(StateAfter(kDissolveTapTable[bits], bits, period), 1u) << bits << " bits";
        std::vector<uint64_t> primes;
        uint64_t rest = period;
        for (uint64_t q = 2; q * q <= rest; q++)
            if (rest % q == 0) {
                primes.push_back(q);
                while (rest % q == 0) rest /= q;
            }
        // What remains above 1 is itself prime: 15 yields 3 in the loop, and then 5 here.
        if (rest > 1) primes.push_back(rest);
        for (uint64_t q : primes)
            EXPECT_NE(StateAfter(kDissolveTapTable[bits], bits, period / q), 1u)
                << bits << " bits, factor " << q;
    }
}

TEST(DissolveSequence, VisitsEveryPositionButZeroOnce) {
    InitMemRefs();
    // The rounded mask has 2048 positions, so the sequence runs on 11 bits and has 2047 states
    // besides zero.
    RECT rect{0, 0, 40, 20}; // 64 x 32 after rounding
    DissolveState d;
    ASSERT_TRUE(InitDissolve(rect, &d));
    EXPECT_EQ(d.roundedWidth, 64);
    EXPECT_EQ(d.roundedHeight, 32);
    EXPECT_EQ(d.feedback, 0x500u);
    DissolveStep(&d, d.count - 1); // all but one position
    int set = 0;
    for (uint32_t i = 0; i < d.maskBytes; i++) set += __builtin_popcount(d.bits[i]);
    // Two positions are still clear: the one not yet visited and position 0, which is the top bit
    // of the first byte.
    EXPECT_EQ(set, 64 * 32 - 2);
    EXPECT_FALSE(d.bits[0] & 0x80) << "position 0 is never yielded";
    // Asks for five steps with one left, so it must stop when the count runs out. Position 0 also
    // has to be filled by then, as the sequence itself cannot reach it.
    DissolveStep(&d, 5);
    for (uint32_t i = 0; i < d.maskBytes; i++) ASSERT_EQ(d.bits[i], 0xFF) << i;
    EndDissolve(&d);
    DisposeAllMemRefs();
}

TEST(DissolveSequence, MasksOfOddAndSmallRectangles) {
    InitMemRefs();
    struct Case {
        int w, h;
        int32_t roundedW, roundedH;
        uint32_t feedback;
        uint64_t perStep;
    } cases[] = {
        {512, 384, 512, 512, 0x20400, 16384},
        {10, 1, 16, 1, 0xC, 1},
        {1, 1, 16, 1, 0xC, 1},
        {2500, 2100, 4096, 4096, 0xE10000, (uint64_t(1) << 24) / 16},
    };
    for (const Case &c : cases) {
        DissolveState d;
        // The rectangle is moved off the origin, so sizes taken from right and bottom alone would
        // come out wrong.
        ASSERT_TRUE(InitDissolve(RECT{5, 7, 5 + c.w, 7 + c.h}, &d)) << c.w;
        EXPECT_EQ(d.roundedWidth, c.roundedW);
        EXPECT_EQ(d.roundedHeight, c.roundedH);
        EXPECT_EQ(d.feedback, c.feedback);
        // The count is one less than the number of positions: 512 x 512 gives 262143 / 16 + 1 =
        // 16384. Rounding up like this makes 16 steps enough, even for the smallest mask, where 15
        // / 16 + 1 is 1.
        EXPECT_EQ(d.count / 16 + 1, c.perStep);
        // The loop's limit of 100 turns a count that never reaches zero into a failed check
        // instead of a hang.
        int steps = 0;
        while (d.count != 0 && steps < 100) DissolveStep(&d, c.perStep), steps++;
        EXPECT_LE(steps, 16) << c.w << " x " << c.h;
        EXPECT_EQ(GetMemRefSize(d.mask),
                  d.maskBytes); // nothing written past a small mask (the sanitizer checks)
        for (uint32_t i = 0; i < d.maskBytes; i++) ASSERT_EQ(d.bits[i], 0xFF) << c.w << " byte " << i;
        EndDissolve(&d);
    }
    DisposeAllMemRefs();
}

// ---- Rain and the zooms

bool gRainCompleteEarly = false;
HWND gRainWindow;

TEST_F(TransitionTest, RainIsCompleteOnlyAfterItsLastPass) {
    RECT rect = RectOfSize(512, 384);
    std::vector<uint32_t> want = Expected(rect);
    // The hook's lambda captures nothing, but it can reach a static. The pointer is set on each
    // run and is good only while this test's vector lives.
    static std::vector<uint32_t> *wanted;
    wanted = &want;
    gRainWindow = window;
    gRainCompleteEarly = false;
    GetDisplayHooks().mediaTaskAll = [] {
        // called in each step's wait, before the step is counted: after passes 0 to 6 some pixel is old
        const TransitionState &s = GetTransitionState();
        // Leaves out calls outside the eight passes and the one in the last pass, when the picture
        // may be complete.
        if (s.stepCount != 8 || s.currentStep >= 7) return;
        std::string first;
        if (Mismatches(Pixels(gRainWindow), *wanted, &first) == 0) gRainCompleteEarly = true;
    };
    DoTransition(kEffectRain, 0, 8, window, &rect, image, 0);
    EXPECT_FALSE(gRainCompleteEarly);
    std::string first;
    EXPECT_EQ(Mismatches(Pixels(window), want, &first), 0) << first;
}

TEST_F(TransitionTest, ZoomOutlinesLeaveTheScreenAsItWas) {
    std::vector<uint32_t> before = Pixels(window);
    // ZoomRectangles is called directly here, so the test fills in the window, context, speed and
    // bounds that it works with, and clears the context again at the end.
    TransitionState &s = MutableTransitionState();
    s.window = window;
    s.dc = GetDC(window);
    s.speed = 8;
    s.left = 0, s.top = 0, s.right = 512, s.bottom = 384;
    uint32_t start = TickCount();
    ZoomRectangles(1, RECT{98, 78, 102, 82}, RECT{0, 0, 512, 384});
    EXPECT_GE(int(TickCount() - start), 18 * 9); // 18 frames of speed + 1 ticks
    ZoomRectangles(0, RECT{98, 78, 102, 82}, RECT{0, 0, 512, 384});
    ReleaseDC(window, s.dc);
    s.dc = nullptr;
    std::string first;
    EXPECT_EQ(Mismatches(Pixels(window), before, &first), 0) << first;
    // The waits between outlines do not call the media hook.
    EXPECT_EQ(gMediaTasks, 0);

    // zoom out from a button centred at 100, 80: the first outline and the last, 70% of the way
    double t = 1;
    // Gives 0.7 to the 14th power, about 0.0068. The left edge would move 0.66 pixels and stays at
    // 98, while the right edge moves 2.78 of its 410 pixels and reads 104.
    for (int i = 0; i < 14; i++) t *= 0.7;
    RECT firstOutline = ZoomOutline(RECT{98, 78, 102, 82}, RECT{0, 0, 512, 384}, t);
    EXPECT_EQ(firstOutline.left, 98);
    EXPECT_EQ(firstOutline.top, 78);
    EXPECT_EQ(firstOutline.right, 104);
    EXPECT_EQ(firstOutline.bottom, 84);
    RECT last = ZoomOutline(RECT{98, 78, 102, 82}, RECT{0, 0, 512, 384}, 0.7);
    // At 0.7 the left edge is 98 - 68.6 = 29.4 and the bottom 82 + 211.4 = 293.4; the tolerance of
    // 1 leaves the rounding open.
    EXPECT_NEAR(last.left, 30, 1);
    EXPECT_NEAR(last.top, 24, 1);
    EXPECT_NEAR(last.right, 389, 1);
    EXPECT_NEAR(last.bottom, 293, 1);
}

// ---- Other display depths

class PaletteDisplayTransitionTest : public TransitionTest {
protected:
    void SetUp() override { Start("8"); }
};

TEST_F(PaletteDisplayTransitionTest, FadesTakeBothHalvesAndEndWithTheNewImage) {
    RECT rect = RectOfSize(200, 100);
    for (int effect : {kEffectFadeToBlack, kEffectFadeToWhite, kEffectFadeToButtonColor, kEffectCrossfade,
                       kEffectDissolve}) {
        PaintOld(window);
        std::vector<uint32_t> want = Expected(rect);
        uint32_t start = TickCount();
        DoTransition(int16_t(effect), 0, 8, window, &rect, image, 1);
        int elapsed = int(TickCount() - start);
        // Dissolve is the one effect of the five that does not fade the palette, so the longer
        // minimum does not apply to it.
        if (effect != kEffectDissolve) { EXPECT_GE(elapsed, 155) << "effect " << effect; }
        std::string first;
        EXPECT_EQ(Mismatches(Pixels(window), want, &first), 0) << "effect " << effect << " " << first;
    }
}

PALETTEENTRY gDeepestFade;
int gFadeCalls;

TEST_F(PaletteDisplayTransitionTest, FadeToButtonColorGoesThroughTheClickedButtonsColourOnce) {
    RECT rect = RectOfSize(64, 32);
    GetDisplayHooks().mediaTaskAll = [] {
        // the 32nd call ends the fade out: the whole palette is the colour faded through
        if (++gFadeCalls == 32) GetPaletteEntries(GetAppPalette(), 50, 1, &gDeepestFade);
    };
    struct Case {
        COLORREF color;
        BYTE red, green, blue;
    } cases[] = {{RGB(200, 0, 0), 200, 0, 0}, {RGB(0, 0, 0), 0, 0, 0}};
    // Set once, before both cases. The first fade uses the colour up, so the second must go
    // through black.
    SetTransitionColor(cases[0].color);
    for (const Case &c : cases) { // the second fade has no new click: black
        gFadeCalls = 0;
        // A value that neither case expects, so a fade with fewer than 32 hook calls fails instead
        // of matching an old reading.
        gDeepestFade = PALETTEENTRY{1, 2, 3, 0};
        DoTransition(kEffectFadeToButtonColor, 0, 8, window, &rect, image, 1);
        EXPECT_EQ(gDeepestFade.peRed, c.red);
        EXPECT_EQ(gDeepestFade.peGreen, c.green);
        EXPECT_EQ(gDeepestFade.peBlue, c.blue);
    }
}

HWND gCardWindow;

TEST_F(PaletteDisplayTransitionTest, TheSnapshotBeforeAFadeFreesWhatItMakes) {
    gCardWindow = window;
    GetDisplayHooks().cardWindow = [] { return gCardWindow; };
    size_t objects = CountLiveGraphicsObjects();
    int32_t memRefs = CountLiveMemRefs();
    // One effect that fades and one that does not, since both must leave the object counts as they
    // were.
    for (int effect : {kEffectFadeToBlack, kEffectLeftToRight}) PrepareFadeSnapshot(effect);
    EXPECT_EQ(CountLiveGraphicsObjects(), objects);
    EXPECT_EQ(CountLiveMemRefs(), memRefs);
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(TransitionTest, NoSnapshotBeforeAFadeOnADeepDisplay) {
    gCardWindow = window;
    GetDisplayHooks().cardWindow = [] { return gCardWindow; };
    std::vector<uint32_t> before = Pixels(window);
    PrepareFadeSnapshot(kEffectFadeToBlack);
    std::string first;
    // At 32 bits there is no palette to fade, so the call must leave the window's pixels alone.
    EXPECT_EQ(Mismatches(Pixels(window), before, &first), 0) << first;
}

class HighColourTransitionTest : public TransitionTest {
protected:
    void SetUp() override { Start("16"); }
};

TEST_F(HighColourTransitionTest, FadesAreTheCutWithoutWaiting) {
    RECT rect = RectOfSize(512, 384);
    std::vector<uint32_t> want = Expected(rect);
    uint32_t start = TickCount();
    DoTransition(kEffectFadeToBlack, 0, 8, window, &rect, image, 1);
    // At 16 bits a fade has no schedule: the new image appears at once, with one tick allowed.
    EXPECT_LE(int(TickCount() - start), 1);
    std::string first;
    EXPECT_EQ(Mismatches(Pixels(window), want, &first), 0) << first;
}

} // namespace
