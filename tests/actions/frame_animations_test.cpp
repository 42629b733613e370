// Frame animations made by a small encoder: the order of frames and loops on the virtual clock, the deltas
// in both forms at 8 and 4 bits (stored rows to picture rows, the 0x0180 base step), an animation that stops
// the others of its object, and damaged data that is refused without reading past it.
#include "tests/actions/actions_fixture.h"

#include "actions/frame_animations.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "display/palette.h"
#include "platform/byteorder.h"
#include "platform/time.h"
#include "stack/record_fields.h"

#include <cstring>

namespace {

// An animation's data: head in machine order, frame 1 packed from a picture of one index, later frames as
// lists of (stored offset, pixel bytes) pairs.
struct Encoder {
    Encoder(int16_t w, int16_t h) : width(w), height(h) {}
    int16_t width, height;
    // With these flags a pair's offset takes two bytes; flags of 0 give the four-byte form.
    uint16_t depth = 8, delay = 10, loops = 2, flags = 0x0004;
    uint8_t fill = 1;
    std::vector<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> deltas;

    // The result is a zeroed head with its fields filled in, then frame 1 as a packed picture,
    // then one frame for each delta list, with no gaps. Head fields are in machine order, but the
    // offsets inside the deltas are big-endian.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> d(kAnimFramesOffset, 0);
        WriteHost16(d.data() + kAnimWidthOffset, uint16_t(width));
        WriteHost16(d.data() + kAnimHeightOffset, uint16_t(height));
        WriteHost16(d.data() + kAnimDelayOffset, delay);
        WriteHost16(d.data() + kAnimLoopsOffset, loops);
        // Frame 1 is the full picture and is not in deltas, so two delta lists make three frames.
        WriteHost16(d.data() + kAnimFrameCountOffset, uint16_t(1 + deltas.size()));
        WriteHost16(d.data() + kAnimDepthOffset, depth);
        WriteHost16(d.data() + kAnimFlagsOffset, flags);
        MemRef picture = NewDib(RECT{0, 0, width, height}, depth);
        {
            auto *p = static_cast<uint8_t *>(LockMemRef(picture));
            // At 4 bits a byte holds two pixels, so index 1 becomes 0x11.
            uint8_t byte = depth == 8 ? fill : uint8_t(fill << 4 | fill);
            std::memset(DibBits(p), byte, DibImageBytes(width, height, depth));
            UnlockMemRef(picture);
        }
        MemRef packed = PackBitsImage(picture);
        DisposeMemRef(picture);
        std::vector<uint8_t> frame1(kAnimFrameHeadSize, 0);
        const auto *bytes = static_cast<const uint8_t *>(LockMemRef(packed));
        frame1.insert(frame1.end(), bytes, bytes + GetMemRefSize(packed));
        UnlockMemRef(packed);
        DisposeMemRef(packed);
        Append(d, frame1);
        for (const auto &delta : deltas) {
            std::vector<uint8_t> frame(kAnimFrameHeadSize, 0);
            for (const auto &pair : delta) {
                uint8_t head[4];
                // The compact form keeps only the low 16 bits of an offset. Places further on need
                // kCompactBaseStep pairs first, each moving the base by 32,768 bytes.
                if (flags & kAnimCompactDeltas) {
                    WriteBE16(head, uint16_t(pair.first));
                    frame.insert(frame.end(), head, head + 2);
                } else {
                    WriteBE32(head, pair.first);
                    frame.insert(frame.end(), head, head + 4);
                }
                // No count is stored with the pixel bytes, so a pair must hold exactly as many as
                // its form expects: two when compact, four when long.
                frame.insert(frame.end(), pair.second.begin(), pair.second.end());
            }
            Append(d, frame);
        }
        return d;
    }
    // The frame is taken by value so the size can be written into the copy. That size includes the
    // frame's own head, so adding it to a frame's start gives the start of the next. The frame
    // must already hold its head.
    static void Append(std::vector<uint8_t> &d, std::vector<uint8_t> frame) {
        WriteHost32(frame.data() + kAnimFrameSizeOffset, uint32_t(frame.size()));
        d.insert(d.end(), frame.begin(), frame.end());
    }
};

// Tests hand the result straight to StartFrameAnimation and do not dispose of it themselves.
MemRef ToMemRef(const std::vector<uint8_t> &bytes) {
    MemRef ref = NewMemRef(uint32_t(bytes.size()));
    std::memcpy(LockMemRef(ref), bytes.data(), bytes.size());
    UnlockMemRef(ref);
    return ref;
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

class FrameAnimationsTest : public ActionsTest {
protected:
    // Time moves only when a test advances the virtual clock, so the steps are repeatable. The
    // palette must exist before ColourOf can turn an index into the colour expected in the window.
    void SetUp() override {
        ActionsTest::SetUp();
        UseVirtualClock(true);
        ASSERT_EQ(CreateAppPalette(nullptr), 1);
        WNDCLASS wc;
        wc.wndProc = PlainProc;
        wc.className = "AnimationCard";
        RegisterClass(&wc);
        window_ = CreateWindowEx(0, "AnimationCard", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 64, 32, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    // Animations stop first, while the window and palette they draw with still exist.
    void TearDown() override {
        StopFrameAnimations();
        DestroyWindow(window_);
        UnregisterClass("AnimationCard", nullptr);
        FreePaletteObjects();
        UseVirtualClock(false);
        ActionsTest::TearDown();
    }
    uint32_t PixelAt(int x, int y) {
        WindowFramebuffer fb;
        EXPECT_TRUE(GetWindowFramebuffer(window_, &fb));
        return fb.pixels[y * fb.stride + x] & 0xFFFFFF;
    }
    // Packed as red, green, blue from the high byte down, to compare directly with PixelAt.
    static uint32_t ColourOf(int index) {
        const PaletteColor &c = AppPaletteEntries()[index];
        return uint32_t(c.peRed) << 16 | uint32_t(c.peGreen) << 8 | c.peBlue;
    }
    HWND window_ = nullptr;
};

TEST_F(FrameAnimationsTest, FramesPlayInOrderForEachLoopThenTheAnimationEnds) {
    Encoder e{8, 2};
    // Each delta changes only the first two bytes of the picture, so the corner pixel at (4, 4)
    // goes from index 1 to 2 to 3.
    e.deltas = {{{0, {2, 2}}}, {{0, {3, 3}}}};
    ASSERT_EQ(StartFrameAnimation(ToMemRef(e.Build()), RECT{4, 4, 12, 6}, 7), 1);
    std::vector<uint32_t> shown;
    // The limit of 200 steps ends the test if the animation never does.
    for (int step = 0; step < 200 && !AreFrameAnimationsIdle(); step++) {
        uint32_t before = PixelAt(4, 4);
        StepFrameAnimations(window_, nullptr);
        // Only changes are kept, since a frame stays up for several steps. The first sample is
        // kept regardless, so the list starts with frame 1.
        if (PixelAt(4, 4) != before || shown.empty()) shown.push_back(PixelAt(4, 4));
        AdvanceVirtualClock(17);
    }
    EXPECT_TRUE(AreFrameAnimationsIdle());
    // The three frames appear twice because the encoder's default is two loops.
    std::vector<uint32_t> expected = {ColourOf(1), ColourOf(2), ColourOf(3),
                                      ColourOf(1), ColourOf(2), ColourOf(3)};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(IsFrameAnimationDone(7));
}

// In the compact form stored rows are rounded up to 16 bytes and picture rows to 4. At width 20
// and 8 bits, stored offset 37 is row 1, column 5, which lands at 20 + 5 = 25. At 4 bits a row is
// 10 bytes, stored as 16 and held as 12, so 18 lands at 14. Width 512 is the same in both, and
// offset 65,536 is the start of row 128, hence the height of 130. Long offsets are used without
// conversion.
TEST_F(FrameAnimationsTest, DeltasFindTheirPixelsAtEveryWidthAndDepth) {
    struct Case {
        const char *what;
        int16_t width, height;
        uint16_t depth, flags;
        uint32_t stored;   // the pair's offset
        uint32_t expected; // where its bytes land in the picture
        uint32_t steps;    // 0x0180 words before the pair
    } cases[] = {
        {"width 20 at 8 bits: stored rows of 32, picture rows of 20", 20, 3, 8, 0x0004, 32 + 5, 20 + 5, 0},
        {"4 bits: stored rows of 16, picture rows of 12", 20, 3, 4, 0x0004, 16 + 2, 12 + 2, 0},
        {"two base steps move the pair 65,536 bytes on", 512, 130, 8, 0x0004, 0, 65536, 2},
        {"long pairs land where they say", 20, 3, 8, 0x0000, 21, 21, 0},
    };
    for (const Case &c : cases) {
        Encoder e{c.width, c.height};
        e.depth = c.depth;
        e.flags = c.flags;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> delta;
        for (uint32_t i = 0; i < c.steps; i++) delta.push_back({kCompactBaseStep, {0, 0}}); // no pixels
        // Nonzero flags mean the compact form here, with two pixel bytes to a pair instead of
        // four.
        std::vector<uint8_t> pixels =
            c.flags ? std::vector<uint8_t>{0xAB, 0xCD} : std::vector<uint8_t>{1, 2, 3, 4};
        delta.push_back({c.stored, pixels});
        e.deltas = {delta};
        std::vector<uint8_t> data = e.Build();
        MemRef picture = NewDib(RECT{0, 0, c.width, c.height}, c.depth);
        // Frames count from 1, so 2 is the first delta. It is applied to a new picture without
        // frame 1, and only the bytes of the pair are checked.
        ASSERT_TRUE(ApplyAnimationFrame(data.data(), uint32_t(data.size()), 2, picture)) << c.what;
        const auto *p = static_cast<const uint8_t *>(LockMemRef(picture));
        EXPECT_EQ(DibBits(p)[c.expected], pixels[0]) << c.what;
        EXPECT_EQ(DibBits(p)[c.expected + 1], pixels[1]) << c.what;
        UnlockMemRef(picture);
        DisposeMemRef(picture);
    }
}

TEST_F(FrameAnimationsTest, DamagedDataIsRefusedWithoutReadingPastIt) {
    Encoder good{8, 2};
    good.deltas = {{{0, {2, 2}}}};
    std::vector<uint8_t> base = good.Build();
    // The packed length of frame 1 is not known in advance, so its size field is read back to find
    // where frame 2 starts.
    uint32_t frame2 = kAnimFramesOffset + ReadHost32(base.data() + kAnimFramesOffset + kAnimFrameSizeOffset);
    // Applying frame 2 must fail in all six cases. Starting fails only when the head is damaged,
    // because trouble inside frame 2 is not met until that frame is played. The last case points
    // at offset 4000 in a picture of 16 bytes.
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &d, uint32_t frame2);
        bool starts;
    } cases[] = {
        {"width 0", [](std::vector<uint8_t> &d, uint32_t) { WriteHost16(d.data() + kAnimWidthOffset, 0); },
         false},
        {"16 bits a pixel",
         [](std::vector<uint8_t> &d, uint32_t) { WriteHost16(d.data() + kAnimDepthOffset, 16); }, false},
        {"head cut short", [](std::vector<uint8_t> &d, uint32_t) { d.resize(10); }, false},
        {"frame size past the data",
         [](std::vector<uint8_t> &d, uint32_t f) { WriteHost32(d.data() + f + kAnimFrameSizeOffset, 5000); },
         true},
        {"frame size below its head",
         [](std::vector<uint8_t> &d, uint32_t f) { WriteHost32(d.data() + f + kAnimFrameSizeOffset, 8); },
         true},
        {"delta past the picture",
         [](std::vector<uint8_t> &d, uint32_t f) { WriteBE16(d.data() + f + 16, 4000); }, true},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> d = base;
        c.damage(d, frame2);
        MemRef picture = NewDib(RECT{0, 0, 8, 2}, 8);
        EXPECT_FALSE(ApplyAnimationFrame(d.data(), uint32_t(d.size()), 2, picture)) << c.what;
        DisposeMemRef(picture);
        EXPECT_EQ(StartFrameAnimation(ToMemRef(d), RECT{0, 0, 8, 2}, 1), c.starts ? 1 : 0) << c.what;
        // The fifty steps carry the animations that did start into the damaged frame; the test is
        // that playing gets through it.
        for (int i = 0; i < 50; i++) {
            StepFrameAnimations(window_, nullptr);
            AdvanceVirtualClock(17);
        }
        // Whatever still runs is removed so that the next case starts with none.
        StopFrameAnimations();
    }
}

TEST_F(FrameAnimationsTest, AnAnimationThatStopsOthersEndsThoseOfItsObject) {
    Encoder e{8, 2};
    e.loops = 0; // without end
    e.deltas = {{{0, {2, 2}}}};
    ASSERT_EQ(StartFrameAnimation(ToMemRef(e.Build()), RECT{0, 0, 8, 2}, 5), 1);
    ASSERT_EQ(StartFrameAnimation(ToMemRef(e.Build()), RECT{0, 0, 8, 2}, 6), 1);
    e.flags |= kAnimStopOthers;
    // One loop lets the third animation end by itself. Object 5 can then count as done only if its
    // earlier endless animation was stopped.
    e.loops = 1;
    ASSERT_EQ(StartFrameAnimation(ToMemRef(e.Build()), RECT{20, 0, 28, 2}, 5), 1);
    EXPECT_FALSE(IsFrameAnimationDone(5)); // the new one runs
    for (int i = 0; i < 40; i++) {
        StepFrameAnimations(window_, nullptr);
        AdvanceVirtualClock(17);
    }
    EXPECT_TRUE(IsFrameAnimationDone(5));
    EXPECT_FALSE(IsFrameAnimationDone(6)); // another object's animation goes on
    // Only the endless animation of object 6 is left.
    EXPECT_EQ(CountFrameAnimations(), 1u);
}

} // namespace
