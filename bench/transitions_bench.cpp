// Transitions on a 640 x 480 card, as the user feels them: the real length of every effect at speeds 8, 16
// and 32 beside its schedule (a stepped effect lasts speed x 8 ticks of 17 ms), and the processor time each
// step costs, measured under the virtual clock so that the waits cost nothing. The targets: every effect
// ends within one tick of its schedule, and no step costs more than 2 ms.
#include "core/memref.h"
#include "display/palette.h"
#include "display/transitions.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int kCardWidth = 640, kCardHeight = 480;
constexpr double kTickMs = 17.0;

HWND gWindow = nullptr;
HBITMAP gOld = nullptr, gNew = nullptr;

HBITMAP MakePicture(int seed) {
    HDC dc = GetDC(gWindow);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kCardWidth, kCardHeight);
    std::vector<uint32_t> pixels(size_t(kCardWidth) * kCardHeight);
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++)
            pixels[size_t(y) * kCardWidth + x] = uint32_t((x * seed) ^ (y * 3 * seed)) & 0xFFFFFF;
    BITMAPINFO info = TopDownDibInfo32(kCardWidth, kCardHeight);
    SetDIBits(dc, bitmap, 0, kCardHeight, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(gWindow, dc);
    return bitmap;
}

void Start() {
    if (gWindow) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 0;
    PlatformInit(argc, nullptr);
    RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    InitMemRefs();
    GraphicsInit();
    CreateAppPalette(nullptr);
    WNDCLASS wc;
    wc.wndProc = DefWindowProc;
    wc.className = "QlTransitionBench";
    RegisterClass(&wc);
    gWindow = CreateWindowEx(0, "QlTransitionBench", "Card", WS_POPUP | WS_VISIBLE, 0, 0, kCardWidth,
                             kCardHeight, nullptr, nullptr, nullptr, nullptr);
    gOld = MakePicture(5);
    gNew = MakePicture(11);
}

// The old card on screen, so each run starts from the same pixels.
void ShowOldCard() {
    RECT card{0, 0, kCardWidth, kCardHeight};
    DoTransition(kEffectFastest, 0, 8, gWindow, &card, gOld, 0);
}

// The length each effect is scheduled to take, in ticks, on a display deeper than 8 bits.
double ScheduleTicks(int effect, int speed) {
    switch (effect) {
    case kEffectFastest:
    case kEffectQuickTime: return speed == 8 ? 0 : speed / 2 * 8; // the cut runs at half speed
    case kEffectFadeToBlack:
    case kEffectFadeToWhite:
    case kEffectFadeToButtonColor: return 0; // the cut, without waiting
    case kEffectZoomIn:
    case kEffectZoomOut: return 18.0 * (speed + 1);
    case kEffectCrossfade: return 2.0 * speed * 8 + 60;
    }
    return speed * 8.0;
}

double ThreadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_TransitionLength(benchmark::State &state) {
    Start();
    int effect = int(state.range(0)), speed = int(state.range(1));
    UseVirtualClock(false);
    RECT card{0, 0, kCardWidth, kCardHeight};
    double realMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ShowOldCard();
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        DoTransition(int16_t(effect), 0, uint16_t(speed), gWindow, &card, gNew, 0);
        realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    }
    double scheduleMs = ScheduleTicks(effect, speed) * kTickMs;
    state.counters["schedule_ms"] = scheduleMs;
    state.counters["real_ms"] = realMs;
    state.counters["late_ms"] = realMs - scheduleMs;
    state.counters["within_tick"] = realMs - scheduleMs <= kTickMs ? 1 : 0;
}

void BM_TransitionStepCpu(benchmark::State &state) {
    Start();
    int effect = int(state.range(0));
    RECT card{0, 0, kCardWidth, kCardHeight};
    double perStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ShowOldCard();
        UseVirtualClock(true);
        state.ResumeTiming();
        double before = ThreadCpuMs();
        DoTransition(int16_t(effect), 0, 8, gWindow, &card, gNew, 0);
        double spent = ThreadCpuMs() - before;
        int steps = GetTransitionState().currentStep * (effect == kEffectCrossfade ? 2 : 1); // two passes
        perStep = spent / (steps > 0 ? steps : 1);
        state.PauseTiming();
        UseVirtualClock(false);
        state.ResumeTiming();
    }
    state.counters["cpu_ms_per_step"] = perStep;
    state.counters["within_2ms"] = perStep <= 2.0 ? 1 : 0;
}

void EveryEffectAtEverySpeed(benchmark::internal::Benchmark *b) {
    for (int effect = 1; effect <= kEffectCount; effect++)
        for (int speed : {8, 16, 32}) b->Args({effect, speed});
}

void EveryEffect(benchmark::internal::Benchmark *b) {
    for (int effect = 1; effect <= kEffectCount; effect++) b->Arg(effect);
}

} // namespace

BENCHMARK(BM_TransitionLength)
    ->Apply(EveryEffectAtEverySpeed)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TransitionStepCpu)->Apply(EveryEffect)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gWindow) {
        DeleteObject(gOld);
        DeleteObject(gNew);
        DestroyWindow(gWindow);
        FreePaletteObjects();
        DisposeAllMemRefs();
    }
    return 0;
}
