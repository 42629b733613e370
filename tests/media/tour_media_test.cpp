// The sample stack's media buttons in the real program under the offscreen platform: "Play a movie" plays its
// movie in the card with the controller bar below the picture, and "Play a sound" plays the sound file.
// Where the program's media modules cannot be loaded, both buttons tell the user and the card goes on.
#include "core/alert.h"
#include "media/media_manager.h"
#include "platform/audio/audio.h"
#include "platform/dialogs/dialogs.h"
#include "platform/modules/program_modules.h"
#include "shell/app_state.h"
#include "shell/service_hooks.h"
#include "tests/support/app_harness.h"

#include <gtest/gtest.h>

namespace {

constexpr int kMovieButtonX = 432, kSoundButtonX = 90, kMediaButtonY = 252;
constexpr uint32_t kBarFace = 0xC0C0C0;

TEST(TourMedia, AButtonPlaysAMovieInTheCardWithItsBarAndAnotherASound) {
    PlayerRun run;
    run.commandLine = QL_SAMPLE_STACK;
    run.setup = [] { InstallFirstStackServices(); };
    run.steps = {
        [] { Click(GetCardWindow(), kMovieButtonX, kMediaButtonY); },
        [] {
            ASSERT_EQ(CountManagedMovies(), 1u);
            auto *movie = static_cast<QTMovie *>(GetManagedMovie(0));
            HWND window = movie->movieWindow->window;
            EXPECT_EQ(GetParent(window), GetCardWindow());
            EXPECT_TRUE(IsWindowVisible(window));
            RECT client{};
            GetClientRect(window, &client);
            EXPECT_EQ(client.right, 96);
            EXPECT_EQ(client.bottom, 72 + kControllerBarHeight);
            EXPECT_NE(GetMovieRate(movie->movie), 0); // playing
            MCDraw(movie->controller);
            EXPECT_EQ(PixelAt(window, 60, 72 + 2), kBarFace) << SaveWindowPng(window, "tour_movie");
            EXPECT_NE(PixelAt(window, 10, 10), 0xFFFFFFu); // the picture, not the window's white
            EXPECT_EQ(movie->clip, nullptr);               // no card item lies over it
        },
        [] { Click(GetCardWindow(), kSoundButtonX, kMediaButtonY); },
        [] {
            EXPECT_EQ(CountManagedSounds(), 1u);
            EXPECT_EQ(MediaAnyPlaying(), 1);
            EXPECT_TRUE(ChooseMenuCommand(GetFrameWindow(), 110)); // File > Exit
        },
    };
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(GetMediaManager(), nullptr); // shutdown destroyed it
}

TEST(TourMedia, WithoutTheMediaModulesEachButtonTellsTheUserAndTheCardGoesOn) {
    std::vector<std::string> alerts;
    SetProgramModuleFoldersForTests({"/nonexistent/quillion-modules"});
    PlayerRun run;
    run.commandLine = QL_SAMPLE_STACK;
    run.setup = [&] {
        InstallFirstStackServices();
        SetDialogResponder([&](const DialogRequest &r) {
            char text[2000] = "";
            if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
            alerts.push_back(text);
            return kAlertButton1;
        });
    };
    run.steps = {
        [] { Click(GetCardWindow(), kMovieButtonX, kMediaButtonY); },
        [&] {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].find("problem opening the movie"), std::string::npos) << alerts[0];
            EXPECT_EQ(CountManagedMovies(), 0u);
            Click(GetCardWindow(), kSoundButtonX, kMediaButtonY);
        },
        [&] {
            EXPECT_EQ(alerts.size(), 2u); // the sound is refused too, never played in silence
            EXPECT_EQ(MediaAnyPlaying(), 0);
            EXPECT_FALSE(AudioIsRunning());
            Click(GetCardWindow(), kMovieButtonX, kMediaButtonY); // asked again, told again
        },
        [&] {
            EXPECT_EQ(alerts.size(), 3u);
            EXPECT_TRUE(ChooseMenuCommand(GetFrameWindow(), 110)); // File > Exit
        },
    };
    EXPECT_EQ(RunPlayer(run), 0);
    SetProgramModuleFoldersForTests({});
}

} // namespace
