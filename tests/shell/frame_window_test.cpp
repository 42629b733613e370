// The frame window: placement for a card with the system's metrics given by the test, the switches between
// windowed and presentation mode, the backdrop of a colour or the wallpaper, the wallpaper's path, closing
// with the save question and the end screen.
#include "core/alert.h"
#include "core/memref.h"
#include "display/palette.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/files/files.h"
#include "platform/text.h"
#include "platform/time.h"
#include "shell/app_state.h"
#include "shell/frame_window.h"
#include "shell/steps.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "tests/support/app_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A screen of 1024 x 768 with frames, a caption and a menu bar that measure something.
int FakeMetric(int index) {
    switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXFULLSCREEN: return 1024;
    case SM_CYFULLSCREEN: return 740;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CYCAPTION: return 20;
    case SM_CYMENU: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    }
    return GetSystemMetrics(index);
}

RECT WindowRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::string Show(const RECT &r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           "x" + std::to_string(r.bottom - r.top);
}

// An open stack in memory: a header whose screen fields the test sets.
struct FakeStack {
    MemRef header = NewMemRef(kStackHeaderSize), before = *GetCurrentStackRef();
    FakeStack() { *GetCurrentStackRef() = header; }
    ~FakeStack() {
        *GetCurrentStackRef() = before;
        DisposeMemRef(header);
    }
    void Set(uint32_t offset, uint16_t value) {
        WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + offset, value);
        UnlockMemRef(header);
    }
    // Applies a screen state as opening a stack does: stored in the header, then switched to.
    void Switch(int16_t mode, int16_t flags, int16_t color) {
        Set(kStackBackdropModeOffset, uint16_t(mode));
        Set(kStackScreenFlagsOffset, uint16_t(flags));
        Set(kStackBackdropColorOffset, uint16_t(color));
        SetScreenMode(ScreenModeRef(), mode, ScreenFlagsRef(), flags, BackdropColorRef(), color);
    }
};

uint32_t PaletteColorOnScreen(int color) {
    COLORREF c = PaletteEntryColor(color - 1);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void MarkPixel(HWND window, int x, int y, uint32_t color) {
    WindowFramebuffer fb;
    ASSERT_TRUE(GetWindowFramebuffer(window, &fb));
    fb.pixels[size_t(y) * size_t(fb.stride) + size_t(x)] = color;
}

// A 24-bit BMP of width x height whose pixel (x, y) is color(x, y) (0x00RRGGBB).
void WriteBmp(const std::string &path, int width, int height, uint32_t (*color)(int, int)) {
    int rowBytes = (width * 3 + 3) & ~3;
    uint32_t imageBytes = uint32_t(rowBytes * height), fileBytes = 54 + imageBytes;
    std::vector<uint8_t> b(fileBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, fileBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, imageBytes);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint32_t c = color(x, y);
            size_t at = 54 + size_t(height - 1 - y) * size_t(rowBytes) + size_t(x) * 3;
            b[at] = uint8_t(c);
            b[at + 1] = uint8_t(c >> 8);
            b[at + 2] = uint8_t(c >> 16);
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

std::string PrefsFolder() { return std::string(getenv("XDG_CONFIG_HOME")) + "/quillion"; }

void WritePrefs(const std::string &text) {
    fs::create_directories(PrefsFolder());
    std::ofstream(PrefsFolder() + "/QLPREFS.INI") << text;
}

TEST(FrameWindow, PlacementFollowsTheCardAndTheMetrics) {
    PlayerRun run;
    run.steps.push_back([] {
        SetFrameMetricSource(FakeMetric);
        HWND frame = GetFrameWindow(), card = GetCardWindow();
        PlaceCardWindow(640, 480); // windowed: the frame around the card, centred on the screen
        EXPECT_EQ(Show(WindowRectOf(card)).substr(Show(WindowRectOf(card)).find(' ')), " 642x482");
        // 642 + 2 x 3 across; 482 + 2 x 3 + caption 20 + menu 19 down
        EXPECT_EQ(Show(WindowRectOf(frame)), "188,120 648x527");
        PlaceCardWindow(0, 480); // nothing for a card without a size
        EXPECT_EQ(Show(WindowRectOf(frame)), "188,120 648x527");

        FakeStack stack;
        stack.Switch(2, 1, 1); // presentation mode: the frame covers the screen, its borders off it
        EXPECT_EQ(Show(WindowRectOf(frame)), "-3,-3 1030x774");
        SetStackCardSize(320, 200, 32); // the open stack's card, as sizing the card window finds it
        PlaceCardWindow(320, 200);      // a small card: centred in the client area, the frame stays
        EXPECT_EQ(Show(WindowRectOf(frame)), "-3,-3 1030x774");
        RECT client, cardRect = WindowRectOf(card), mdi = WindowRectOf(GetParent(card));
        GetClientRect(GetParent(card), &client);
        EXPECT_EQ(cardRect.left - mdi.left, (client.right - 322) / 2);
        EXPECT_EQ(cardRect.top - mdi.top, (client.bottom - 202) / 2);
        SetStackCardSize(1024, 740, 32);
        PlaceCardWindow(1024, 740); // a card of the full-screen size: the frame is centred on it instead
        int width = 1026 + 6, height = 742 + 6 + 20 + 19;
        EXPECT_EQ(Show(WindowRectOf(frame)),
                  Show(RECT{(1024 - width) / 2, (768 - height) / 2, (1024 - width) / 2 + width,
                            (768 - height) / 2 + height}));
        stack.Switch(0, 1, 1);
        SetFrameMetricSource(nullptr);
        PostMessage(frame, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// The switches of SetScreenMode, each from the state the previous one left.
TEST(FrameWindow, ScreenModeTransitions) {
    PlayerRun run;
    run.steps.push_back([] {
        SetFrameMetricSource(FakeMetric);
        HWND frame = GetFrameWindow(), mdi = GetMdiClient();
        PlaceCardWindow(400, 300);
        RECT windowed = WindowRectOf(frame);
        FakeStack stack;

        stack.Switch(0, 0, 1); // 0 -> 0 with other flags: never the whole screen
        EXPECT_EQ(Show(WindowRectOf(frame)), Show(windowed));

        stack.Switch(2, 0, 5); // 0 -> 2 with equal flags: the whole screen, the caption above its top edge
        EXPECT_EQ(Show(WindowRectOf(frame)), "-3,-23 1030x813");
        EXPECT_EQ(PixelAt(mdi, 2, 2), PaletteColorOnScreen(5)) << SaveWindowPng(mdi, "backdrop_colour");

        stack.Switch(2, 0, 7); // a colour change in mode 2 repaints at once
        EXPECT_EQ(PixelAt(mdi, 2, 2), PaletteColorOnScreen(7));

        stack.Switch(2, 1, 7); // the caption comes back: placed again
        EXPECT_EQ(Show(WindowRectOf(frame)), "-3,-3 1030x774");

        MarkPixel(mdi, 2, 2, 0x123456);
        stack.Switch(3, 1, 7); // 2 -> 3 repaints: without a wallpaper the backdrop stays as it is
        EXPECT_EQ(*ScreenModeRef(), 3);
        EXPECT_EQ(Show(WindowRectOf(frame)), "-3,-3 1030x774");

        stack.Switch(0, 1, 7); // 2 -> 0: the frame fits the card again, centred
        RECT client, card = WindowRectOf(GetCardWindow());
        GetClientRect(frame, &client);
        EXPECT_EQ(client.right, card.right - card.left);
        EXPECT_EQ(client.bottom, card.bottom - card.top);
        EXPECT_GT(WindowRectOf(frame).left, 0);
        EXPECT_EQ(*ScreenFlagsRef(), 1);
        SetFrameMetricSource(nullptr);
        PostMessage(frame, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

TEST(FrameWindow, WallpaperPathFromThePreferences) {
    std::string folder = PrefsFolder();
    fs::create_directories(folder);
    std::ofstream(folder + "/paper.bmp") << "x";
    std::string elsewhere = std::string(getenv("TMPDIR")) + "/walls";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/tiles.bmp") << "x";
    std::string elsewhereDos, folderDos;
    ASSERT_TRUE(DosPathFromHost(elsewhere + "/tiles.bmp", elsewhereDos));
    ASSERT_TRUE(DosPathFromHost(folder + "/paper.bmp", folderDos));
    struct Case {
        std::string value;
        int found;
        std::string path; // DOS
    } cases[] = {
        {"", 0, ""},
        {"(None)", 0, ""},
        {"(none)", 0, ""},
        {"paper.bmp", 1, folderDos}, // a bare name: beside the preferences
        {"missing.bmp", 0, ""},
        {elsewhereDos, 1, elsewhereDos},             // a full path as it stands
        {elsewhere + "/tiles.bmp", 1, elsewhereDos}, // a host path
        {elsewhere + "/gone.bmp", 0, ""},
    };
    for (const Case &c : cases) {
        WritePrefs("[Desktop]\nWallpaper=" + c.value + "\n");
        char buffer[256] = "unchanged";
        EXPECT_EQ(GetWallpaperPath(buffer, sizeof buffer), c.found) << c.value;
        if (c.found) {
            EXPECT_TRUE(EqualIgnoringCase(buffer, c.path.c_str())) << c.value << " gave " << buffer;
        }
    }
    char tiny[8];
    WritePrefs("[Desktop]\nWallpaper=paper.bmp\n");
    EXPECT_EQ(GetWallpaperPath(tiny, sizeof tiny), 0); // never a shortened name
    WritePrefs("");
}

uint32_t Checker(int x, int y) { return (x + y) % 2 ? 0xFF0000 : 0x0000FF; }
uint32_t Green(int, int) { return 0x00FF00; }

// Mode 3 tiles the wallpaper from the top-left corner; it is decoded once for each change of its file, and a
// picture without pixels is skipped.
TEST(FrameWindow, WallpaperIsTiledAndDecodedOncePerChange) {
    std::string wall = PrefsFolder() + "/wall.bmp";
    fs::create_directories(PrefsFolder());
    WriteBmp(wall, 3, 2, Checker);
    WritePrefs("[Desktop]\nWallpaper=wall.bmp\n");
    PlayerRun run;
    run.steps.push_back([&] {
        HWND mdi = GetMdiClient();
        FakeStack stack;
        int before = WallpaperDecodeCount();
        stack.Switch(3, 1, 1);
        for (int i = 0; i < 3; i++) {
            InvalidateRect(mdi, nullptr, TRUE);
            UpdateWindow(mdi);
        }
        EXPECT_EQ(WallpaperDecodeCount(), before + 1);
        for (int x : {0, 1, 2, 3, 4, 7}) // across tiles of 3
            for (int y : {0, 1, 2, 3}) EXPECT_EQ(PixelAt(mdi, x, y), Checker(x % 3, y % 2)) << x << "," << y;

        WriteBmp(wall, 2, 2, Green); // another picture under the same name
        fs::last_write_time(wall, fs::last_write_time(wall) + std::chrono::seconds(5));
        InvalidateRect(mdi, nullptr, TRUE);
        UpdateWindow(mdi);
        EXPECT_EQ(WallpaperDecodeCount(), before + 2);
        EXPECT_EQ(PixelAt(mdi, 5, 3), 0x00FF00u);

        WriteBmp(wall, 0, 2, Green); // no pixels: skipped, the backdrop left as it was
        fs::last_write_time(wall, fs::last_write_time(wall) + std::chrono::seconds(10));
        MarkPixel(mdi, 1, 1, 0x123456);
        InvalidateRect(mdi, nullptr, TRUE);
        UpdateWindow(mdi);
        EXPECT_EQ(WallpaperDecodeCount(), before + 2);
        EXPECT_EQ(PixelAt(mdi, 1, 1), 0x123456u);

        // A colour change in mode 3 paints nothing again
        WriteBmp(wall, 2, 2, Green);
        fs::last_write_time(wall, fs::last_write_time(wall) + std::chrono::seconds(15));
        stack.Switch(3, 1, 1);
        InvalidateRect(mdi, nullptr, TRUE);
        UpdateWindow(mdi);
        MarkPixel(mdi, 1, 1, 0x123456);
        stack.Switch(3, 1, 9);
        EXPECT_EQ(PixelAt(mdi, 1, 1), 0x123456u);
        stack.Switch(0, 1, 1);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    WritePrefs("");
}

// Closing with a changed stack: sounds and movies stop first; Cancel keeps every window as it was.
TEST(FrameWindow, CancelledCloseKeepsTheWindowsAfterStoppingTheMedia) {
    static std::vector<std::string> stops;
    stops.clear();
    PlayerRun run;
    run.setup = [] {
        SetStepWatcher([](const char *step) {
            if (std::string(step) == "StopSounds" || std::string(step) == "MediaStopMovies")
                stops.push_back(step);
            return true;
        });
    };
    run.steps.push_back([] {
        SetStackChanged(true);
        SetDialogResponder([](const DialogRequest &) { return kAlertButton2; }); // Cancel
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    run.steps.push_back([] {
        EXPECT_TRUE(IsWindowVisible(GetFrameWindow()));
        EXPECT_TRUE(IsWindow(GetCardWindow()));
        EXPECT_EQ(stops, (std::vector<std::string>{"StopSounds", "MediaStopMovies"}));
        SetStackChanged(false);
        SetDialogResponder(nullptr);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(stops.size(), 4u);
}

// The end screen shows the picture PLAYEREND at its size and closes after 3000 ms of the clock.
TEST(FrameWindow, EndScreenClosesAfterThreeSeconds) {
    static HWND endScreen = nullptr, frame = nullptr;
    static bool openBeforeTime = false;
    static int width = 0, height = 0;
    static uint32_t picture = 0;
    endScreen = nullptr;
    PlayerRun run;
    run.steps.push_back([] {
        frame = GetFrameWindow();
        PostMessage(frame, WM_CLOSE, 0, 0);
    });
    run.steps.push_back([] { // the end screen waits for its timer
        endScreen = GetActiveWindow();
        EXPECT_FALSE(IsWindowVisible(frame));
        RECT client;
        GetClientRect(endScreen, &client);
        width = client.right;
        height = client.bottom;
        picture = PixelAt(endScreen, 180, 100);
        AdvanceVirtualClock(2900);
    });
    run.steps.push_back([] {
        openBeforeTime = IsWindowVisible(endScreen) != 0; // shown, though its owner (the frame) is hidden
        AdvanceVirtualClock(200);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    ASSERT_NE(endScreen, nullptr);
    EXPECT_NE(endScreen, frame);
    EXPECT_TRUE(openBeforeTime);
    EXPECT_FALSE(IsWindow(endScreen));
    EXPECT_EQ(width, 360); // the picture's size
    EXPECT_EQ(height, 200);
    EXPECT_NE(picture, 0xF0F0F0u) << "the picture, not the dialog's background"; // drawn over a hidden frame
}

} // namespace
