// Stored pixels: packing and unpacking a full card picture (640 x 480 at 8 bits) by PackBits and by per-row
// LZRW1, remapping it to a palette, beside memcpy of the same bytes. The picture (the benchmark's argument)
// is 0 flat areas with some noise, as painted cards are, then the pictures of a user's cards: 1 card art,
// 2 an ordered-dithered photo, 3 an error-diffused photo, 4 a card with a photo inset.
#include "bench/bench_pictures.h"
#include "core/memref.h"
#include "display/dib.h"
#include "display/packbits.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Measures packing, unpacking and remapping of an 8-bit picture held in a memory reference.
// CardPicture draws or copies the chosen picture into a new DIB, which the calling benchmark owns
// and disposes of. The unpacking benchmarks first pack that DIB once, copy the packed bytes out,
// then unpack them over the same DIB again and again. Rates are based on the unpacked image size,
// so they compare directly with Memcpy however small the packed form is.
constexpr int kWidth = 640, kHeight = 480;

MemRef CardPicture(int which = 0) {
    // A static local, so memory references are initialised once, on the first call, before the
    // first DIB is made.
    static bool ready = InitMemRefs() != 0;
    (void)ready;
    MemRef dib = NewDib(RECT{0, 0, kWidth, kHeight}, 8);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    uint32_t row = DibRowBytes(kWidth, 8);
    if (which == 0) {
        // The fixed seed gives the same noise on every run. About one pixel in 16 is random; the
        // others form 80 x 60 patches valued (column + row) * 9, so the patch at x = 200, y = 130
        // is (2 + 2) * 9 = 36.
        std::mt19937 random(5);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                DibBits(p)[y * row + x] =
                    random() % 16 == 0 ? uint8_t(random()) : uint8_t((x / 80 + y / 60) * 9);
        // The colour table follows the 40-byte header with four bytes an entry; equal values in
        // the first three make a grey ramp.
        for (int i = 0; i < 256; ++i) p[40 + 4 * i] = p[40 + 4 * i + 1] = p[40 + 4 * i + 2] = uint8_t(i);
    } else {
        // Built on the first call that needs it and kept, so later benchmarks reuse the pictures;
        // which counts from 1 here, hence the index less one.
        static const std::vector<BenchPicture> pictures = BenchPictures(kWidth, kHeight);
        const BenchPicture &picture = pictures[size_t(which - 1)];
        // the DIB lies bottom first
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(DibBits(p) + (kHeight - 1 - y) * row, &picture.pixels[size_t(y) * kWidth], kWidth);
        for (int i = 0; i < 256; ++i) std::memcpy(p + 40 + 4 * i, &picture.colors[size_t(i)], 4);
    }
    UnlockMemRef(dib);
    return dib;
}

// Copies the block out while it is locked, so the unpacking loops can read the data without
// holding a lock.
std::vector<uint8_t> Bytes(MemRef ref) {
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(ref));
    std::vector<uint8_t> bytes(p, p + GetMemRefSize(ref));
    UnlockMemRef(ref);
    return bytes;
}

void Memcpy(benchmark::State &state) {
    std::vector<uint8_t> a(DibImageBytes(kWidth, kHeight, 8), 7), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

void PackBits(benchmark::State &state) {
    MemRef dib = CardPicture(int(state.range(0)));
    // Packing returns a new reference each time, so its allocation and disposal are part of the
    // measured time.
    for (auto _ : state) DisposeMemRef(PackBitsImage(dib));
    state.SetBytesProcessed(int64_t(state.iterations()) * DibImageBytes(kWidth, kHeight, 8));
    DisposeMemRef(dib);
}

void UnpackBits(benchmark::State &state) {
    MemRef dib = CardPicture(int(state.range(0)));
    MemRef packed = PackBitsImage(dib);
    std::vector<uint8_t> data = Bytes(packed);
    for (auto _ : state) UnpackBitsImage(dib, data.data(), uint32_t(data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * DibImageBytes(kWidth, kHeight, 8));
    // Reported beside the speed, since it shows how well the picture packed.
    state.counters["packed bytes"] = double(data.size());
    DisposeMemRef(packed);
    DisposeMemRef(dib);
}

void PackRows(benchmark::State &state) {
    MemRef dib = CardPicture(int(state.range(0)));
    for (auto _ : state) DisposeMemRef(Lzrw1PackRows(dib));
    state.SetBytesProcessed(int64_t(state.iterations()) * DibImageBytes(kWidth, kHeight, 8));
    DisposeMemRef(dib);
}

void UnpackRows(benchmark::State &state) {
    MemRef dib = CardPicture(int(state.range(0)));
    MemRef packed = Lzrw1PackRows(dib);
    std::vector<uint8_t> data = Bytes(packed);
    // Writes into the existing DIB, so no new picture is allocated inside the loop.
    for (auto _ : state) Lzrw1UnpackRows(dib, data.data(), uint32_t(data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * DibImageBytes(kWidth, kHeight, 8));
    state.counters["packed bytes"] = double(data.size());
    DisposeMemRef(packed);
    DisposeMemRef(dib);
}

void Remap(benchmark::State &state) {
    MemRef dib = CardPicture();
    PALETTEENTRY palette[256];
    // Red falls while green rises and blue climbs at half the rate, so these entries differ from
    // the picture's grey ramp.
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(255 - i), uint8_t(i), uint8_t(i / 2), 0};
    for (auto _ : state) RemapDibToEntries(dib, palette, 256);
    state.SetBytesProcessed(int64_t(state.iterations()) * DibImageBytes(kWidth, kHeight, 8));
    DisposeMemRef(dib);
}

} // namespace

BENCHMARK(Memcpy);
// DenseRange includes both ends, so pictures 0 to 4 are each measured.
BENCHMARK(PackBits)->DenseRange(0, 4);
BENCHMARK(UnpackBits)->DenseRange(0, 4);
BENCHMARK(PackRows)->DenseRange(0, 4);
BENCHMARK(UnpackRows)->DenseRange(0, 4);
BENCHMARK(Remap);
BENCHMARK_MAIN();
