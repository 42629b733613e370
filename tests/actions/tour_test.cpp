// The sample stack played end to end in the real program under the offscreen platform: a click on Next shows
// the next card's picture and names it in the title, and Back (Ctrl+`) returns.
#include "platform/window/message_queue.h"
#include "shell/app_state.h"
#include "shell/service_hooks.h"
#include "tests/support/app_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kNavy = 0x1E3A8A, kGreen = 0x15803D;
constexpr int kProbeX = 20, kProbeY = 200; // below the band, clear of every button
constexpr int kNextX = 442, kNextY = 306;  // the middle of the Next button

std::string FrameTitle() {
    char title[256] = "";
    GetWindowText(GetFrameWindow(), title, sizeof title);
    return title;
}

void ExpectCard(uint32_t colour, const char *title) {
    HWND card = GetCardWindow();
    uint32_t pixel = PixelAt(card, kProbeX, kProbeY);
    EXPECT_EQ(pixel, colour) << std::hex << pixel << " " << SaveWindowPng(card, "tour_failure");
    EXPECT_NE(FrameTitle().find(title), std::string::npos) << FrameTitle();
}

TEST(Tour, NextShowsTheNextCardAndBackReturns) {
    PlayerRun run;
    run.commandLine = QL_SAMPLE_STACK;
    run.setup = [] { InstallFirstStackServices(); };
    run.steps = {
        [] { ExpectCard(kNavy, "tour.stk - Card 1"); },
        [] { Click(GetCardWindow(), kNextX, kNextY); },
        [] { ExpectCard(kGreen, "tour.stk - Card 2"); },
        [] {
            // Ctrl stays down until the program's own loop has taken the key.
            SimulateKey(GetCardWindow(), VK_CONTROL, true);
            PressKey(GetCardWindow(), VK_OEM_3);
        },
        [] { SimulateKey(GetCardWindow(), VK_CONTROL, false); },
        [] {
            ExpectCard(kNavy, "tour.stk - Card 1");
            EXPECT_TRUE(ChooseMenuCommand(GetFrameWindow(), 110)); // File > Exit
        },
    };
    EXPECT_EQ(RunPlayer(run), 0);
}

} // namespace
