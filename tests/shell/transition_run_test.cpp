// Transitions through the real program: a click on a button whose jump names "Left to right" brings the next
// card in from the left over about 64 ticks (half way the left half is new and the right half old), and the
// card shows only the new picture afterwards.
#include "core/files.h"
#include "core/memref.h"
#include "display/display_hooks.h"
#include "display/transitions.h"
#include "platform/dialogs/dialogs.h"
#include "platform/time.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/service_hooks.h"
#include "stack/model.h"
#include "stack/stack_format.h"
#include "tests/support/app_harness.h"
#include "tests/support/shell_stacks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

constexpr int16_t kWidth = 200, kHeight = 120;
constexpr uint32_t kOldColor = 0xC82828, kNewColor = 0x2850C8;

void SetSolidPicture(StackBuilder &b, uint16_t card, uint32_t color) {
    BuilderPicture picture;
    picture.width = kWidth, picture.height = kHeight, picture.depth = 32;
    for (int i = 0; i < kWidth * kHeight; i++) // x, R, G, B
        picture.pixels.insert(picture.pixels.end(),
                              {0, uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)});
    b.SetBackground(card, picture);
}

std::string MakeStack() {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/transitions";
    fs::create_directories(folder);
    std::string path = folder + "/wipe.stk";
    SaveBuiltStack(path, {kWidth, kHeight, 32, true}, [](StackBuilder &b) {
        uint16_t first = b.AddCard("first"), second = b.AddCard("second");
        SetSolidPicture(b, first, kOldColor);
        SetSolidPicture(b, second, kNewColor);
        BuilderButton go;
        go.rect = {80, 40, 120, 80};
        go.actionFlags = 0x20; // go to a card
        go.targetCard = second;
        go.transition = kEffectLeftToRight;
        go.speed = 8;
        b.AddButton(first, go);
    });
    return path;
}

uint32_t gHalfLeft, gHalfRight, gClickTick, gEndTick;

TEST(TransitionRun, AButtonsWipeBringsTheNextCardInFromTheLeft) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeStack();
    gHalfLeft = gHalfRight = 0;
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        ASSERT_EQ(PixelAt(GetCardWindow(), 10, 10), kOldColor);
        GetDisplayHooks().mediaTaskAll = [] {
            // each step's wait: after 32 of the 64 steps the left half is in
            const TransitionState &s = GetTransitionState();
            if (s.stepCount == 64 && s.currentStep == 31) {
                gHalfLeft = PixelAt(GetCardWindow(), 10, 100);
                gHalfRight = PixelAt(GetCardWindow(), kWidth - 10, 100);
            }
        };
        gClickTick = TickCount();
        Click(GetCardWindow(), 100, 60);
    });
    run.steps.push_back([] {
        gEndTick = TickCount();
        GetDisplayHooks().mediaTaskAll = nullptr;
        HWND card = GetCardWindow();
        int old = 0;
        for (int y = 0; y < kHeight; y += 7)
            for (int x = 0; x < kWidth; x += 7) old += PixelAt(card, x, y) == kOldColor;
        EXPECT_EQ(old, 0) << SaveWindowPng(card, "after_wipe");
        EXPECT_EQ(PixelAt(card, kWidth - 1, kHeight - 1), kNewColor);
        ResetStackModel();
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
    unsetenv("QL_DISPLAY_DEPTH");
    EXPECT_EQ(gHalfLeft, kNewColor);
    EXPECT_EQ(gHalfRight, kOldColor);
    EXPECT_GE(gEndTick - gClickTick, 64u);
}

} // namespace
