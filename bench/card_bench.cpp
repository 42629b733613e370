// Showing a card, as the user feels it: ShowCard without a transition on a 640 x 480 card with 40 buttons at
// display depths 8 and 32, beside a memcpy of one screen bitmap in the same run; and a stack opened and its
// first card shown, beside reading the stack file's bytes. The targets: ShowCard under 2 ms and within 10
// times the memcpy; the open within 3 times the read.
#include "core/files.h"
#include "core/memref.h"
#include "display/card_display.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/files/files.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kCardWidth = 640, kCardHeight = 480;
constexpr int kButtons = 40;
constexpr int16_t kCut = 3;

HWND gWindow = nullptr;
int gDepth = 0;
std::string gStackPath;

void Start() {
    if (gWindow) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 0;
    PlatformInit(argc, nullptr);
    RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    InitMemRefs();
    InitFileSlots();
    GraphicsInit();
    WNDCLASS wc;
    wc.wndProc = DefWindowProc;
    wc.className = "QlCardBench";
    RegisterClass(&wc);
    gWindow = CreateWindowEx(0, "QlCardBench", "Card", WS_POPUP | WS_VISIBLE, 0, 0, kCardWidth, kCardHeight,
                             nullptr, nullptr, nullptr, nullptr);
    InstallCardDisplayHooks();
}

// A card picture of bands and panels, and 40 named buttons in a grid, saved as a stack file.
void BuildStack() {
    StackBuilder b(kCardWidth, kCardHeight, 8);
    uint16_t card = b.AddCard("bench");
    BuilderPicture picture;
    picture.width = kCardWidth;
    picture.height = kCardHeight;
    picture.colors = 256;
    picture.pixels.resize(size_t(kCardWidth) * kCardHeight);
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++)
            picture.pixels[size_t(y) * kCardWidth + x] = uint8_t(x > 40 && x < 300 ? 0xF0 : y / 12 * 5);
    b.SetBackground(card, picture);
    for (int i = 0; i < kButtons; i++) {
        BuilderButton button;
        int16_t left = int16_t(10 + (i % 5) * 125), top = int16_t(10 + (i / 5) * 58);
        button.rect = {left, top, int16_t(left + 110), int16_t(top + 40)};
        button.name = "Button " + std::to_string(i + 1);
        button.buttonFlags = 0x08;
        b.AddButton(card, button);
    }
    const char *temp = std::getenv("TMPDIR");
    gStackPath = std::string(temp && *temp ? temp : "/tmp") + "/card_bench.stk";
    b.Save(gStackPath);
}

// The display depth in use and a screen bitmap made for it, with the palette of that display.
void UseDepth(int depth) {
    Start();
    if (gDepth == depth) return;
    setenv("QL_DISPLAY_DEPTH", std::to_string(depth).c_str(), 1);
    FreePaletteObjects();
    CreateAppPalette(gWindow);
    InitDataBase(gWindow, kCardWidth, kCardHeight, depth, 0);
    BuildStack();
    SetCurrentCard(GetCardHandle(1));
    gDepth = depth;
}

void BM_ShowCard(benchmark::State &state) {
    UseDepth(int(state.range(0)));
    MemRef card = GetCurrentCard();
    for (auto _ : state) {
        ShowCard(card, kCut, 0, 8, 0);
        DisposeItemList();
    }
}

void BM_CopyScreenBitmap(benchmark::State &state) {
    std::vector<uint32_t> from(size_t(kCardWidth) * (kCardHeight + 2), 0x00FF8040), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
    }
}

void BM_OpenStackAndShowFirstCard(benchmark::State &state) {
    UseDepth(32);
    std::string dos;
    DosPathFromHost(gStackPath, dos);
    for (auto _ : state) {
        SetSlotPath(kStackSlot, dos.c_str());
        ReadStack();
        SetCurrentCard(GetCardHandle(1));
        ShowCard(GetCurrentCard(), kCut, 0, 8, 1);
        DisposeItemList();
    }
}

void BM_ReadStackFile(benchmark::State &state) {
    UseDepth(32);
    for (auto _ : state) benchmark::DoNotOptimize(ReadFileBytes(gStackPath));
}

} // namespace

BENCHMARK(BM_ShowCard)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyScreenBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStackAndShowFirstCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStackFile)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gWindow) {
        ResetStackModel();
        FreeScreenObjects();
        DestroyWindow(gWindow);
        FreePaletteObjects();
        DisposeFileSlots();
        DisposeAllMemRefs();
    }
    return 0;
}
