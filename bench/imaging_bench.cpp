// Imaging speed on a 640 x 480 photo-like picture: a background's JPEG into memory at quality 50 and back,
// reduction to 256 colours, and matching to a 256-colour palette in each mode, in milliseconds a picture.
#include "platform/imaging/imaging_internal.h"
#include "platform/memory.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times the imaging calls on a synthetic 24-bit image that mixes sine shading, an XOR texture and
// a vertical ramp, y * 255 / 479, running from 0 in the top row to 255 in the last. Each benchmark
// draws the image before its timed loop, owns it and frees it afterwards. Images made inside a
// loop are freed there too, so that release counts in the time.
imgdes Photo() {
    imgdes image;
    allocimage(&image, 640, 480, 24);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            double shade = 0.5 + 0.5 * std::sin(x * 0.03) * std::cos(y * 0.02);
            SetPixelColor(RowFromTop(&image, y), x, 24,
                          RGBQUAD{BYTE(shade * 255), BYTE((x ^ y) & 0xFF), BYTE(y * 255 / 479), 0});
        }
    return image;
}

void JpegToMemoryAndBack(benchmark::State &state) {
    imgdes photo = Photo();
    for (auto _ : state) {
        // The save fills in this handle, and the loop must free the block on each pass or memory
        // would grow with the iteration count.
        HGLOBAL jpeg = nullptr;
        savejpgtobuffer(&jpeg, &photo, 50);
        imgdes back;
        loadjpgfrombuffer(static_cast<const BYTE *>(GlobalLock(jpeg)), GlobalSize(jpeg), &back);
        GlobalFree(jpeg);
        freeimage(&back);
    }
    freeimage(&photo);
}
BENCHMARK(JpegToMemoryAndBack)->Unit(benchmark::kMillisecond);

void ReduceTo256Colours(benchmark::State &state) {
    imgdes photo = Photo();
    for (auto _ : state) {
        imgdes reduced;
        convertrgbtopal(256, &photo, &reduced);
        freeimage(&reduced);
    }
    freeimage(&photo);
}
BENCHMARK(ReduceTo256Colours)->Unit(benchmark::kMillisecond);

void MatchToPalette(benchmark::State &state) {
    imgdes photo = Photo(), target;
    // Made before the loop, so the reduction that gives the target its palette stays out of the
    // matching time.
    convertrgbtopal(256, &photo, &target);
    for (auto _ : state) matchcolorimageex(&photo, &target, int(state.range(0)));
    freeimage(&photo);
    freeimage(&target);
}
BENCHMARK(MatchToPalette)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
