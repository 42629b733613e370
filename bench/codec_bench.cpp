// Picture codec speed: LZRW1 compress and decompress in MB/s of uncompressed bytes on a 512 x 384 8-bit card
// picture, a photo-like 24-bit picture, a flat 32-bit card, the 8-bit pictures of a user's cards (card art,
// an ordered and an error-diffused dithered photo, a card with a photo inset) and text, printed beside
// deflate at level 1 and inflate on the same bytes in the same run. Each figure is the best of several timed
// rounds of at least 0.2 s (one pass of each with --tiny, so a broken bench shows without timing). The goal
// is LZRW1 at least 3x deflate level 1 when compressing and 2x inflate when decompressing. Then the 8-bit
// pictures decoded straight into 32-bit values through a lookup, as a card is written into a true-colour
// screen bitmap, in microseconds beside the plain decode into bytes and a memcpy of the 32-bit values.
#include "bench/bench_pictures.h"
#include "bench/bench_table.h"
#include "core/lzrw1.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// A card: a flat backdrop, framed panels and buttons, a dithered shadow, circles, a line-art drawing and a
// strip of text-like strokes, in palette indices.
Bytes MakeCardPicture() {
    const int w = 512, h = 384;
    Bytes p(size_t(w) * h, 0xF5);
    std::mt19937 rng(1);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y < y1; ++y) std::memset(&p[size_t(y) * w + x0], c, size_t(x1 - x0));
    };
    fill(0, 0, w, 40, 0x23);
    for (int i = 0; i < 6; ++i) fill(20 + i * 80, 8, 90 + i * 80, 32, uint8_t(0x40 + i));
    fill(24, 60, 300, 360, 0xFF);
    for (int y = 64; y < 364; ++y)
        for (int x = 300; x < 306; ++x) p[size_t(y) * w + x] = ((x + y) & 1) ? 0x00 : 0xF5;
    for (int c = 0; c < 5; ++c) {
        int cx = 360 + (c % 2) * 80, cy = 90 + c * 55, r = 24;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    p[size_t(y) * w + x] = uint8_t(0x80 + c * 7);
    }
    for (int line = 0; line < 18; ++line)
        for (int x = 36; x < 288; ++x)
            if (rng() % 4 != 0)
                for (int y = 72 + line * 16; y < 72 + line * 16 + 9; ++y)
                    if (rng() % 3 == 0) p[size_t(y) * w + x] = 0x00;
    for (int i = 0; i < 40; ++i) {
        int x = int(rng() % 480), y = 40 + int(rng() % 330);
        for (int k = 0; k < 30 && x + k < w; ++k) p[size_t(y) * w + x + k] = uint8_t(rng() % 8 + 0xD0);
    }
    return p;
}

// A photograph: smooth light and colour over the frame with sensor noise in every sample.
Bytes MakePhotoPicture() {
    const int w = 512, h = 384;
    Bytes p(size_t(w) * h * 3);
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 128 + 70 * std::sin(x * 0.011 + c) * std::cos(y * 0.017 - c) +
                           30 * std::sin((x + y) * 0.05) + noise(rng);
                p[(size_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return p;
}

// A 32-bit card as deep stacks store it (0, red, green, blue a pixel): a colour under a band of another,
// with a framed panel.
Bytes MakeFlat32Picture() {
    const int w = 512, h = 342;
    Bytes p;
    p.reserve(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool band = y < 48, panel = x >= 60 && x < 300 && y >= 90 && y < 300,
                 frame = panel && (x < 62 || x >= 298 || y < 92 || y >= 298);
            uint8_t r = frame   ? 0
                        : panel ? 0xFF
                        : band  ? 0x93
                                : 0x1E,
                    g = frame   ? 0
                        : panel ? 0xF8
                        : band  ? 0xC5
                                : 0x3A,
                    b = frame   ? 0
                        : panel ? 0xE0
                        : band  ? 0xFD
                                : 0x8A;
            p.insert(p.end(), {0, r, g, b});
        }
    return p;
}

Bytes MakeText() {
    static const char *kWords[] = {"the",   "card", "stack", "button", "click",  "harbour", "picture",
                                   "sound", "next", "back",  "of",     "a",      "to",      "and",
                                   "in",    "show", "text",  "field",  "player", "when",    "is",
                                   "on",    "with", "boat",  "dawn",   "sail",   "map"};
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < 256 * 1024) {
        s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        s += (rng() % 12 == 0) ? ".\r\n" : " ";
    }
    return Bytes(s.begin(), s.end());
}

int g_rounds = 5;
double g_roundSeconds = 0.2;

// MB/s of `bytes` for the best round of `run`.
double Measure(size_t bytes, const std::function<void()> &run) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < g_rounds; ++round) {
        int count = 0;
        auto start = Clock::now();
        double seconds;
        do {
            run();
            ++count;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        } while (seconds < g_roundSeconds);
        best = std::max(best, double(bytes) * count / seconds / 1e6);
    }
    return best;
}

bool Report(const char *name, const Bytes &in) {
    static uint8_t work[kLzrw1WorkBytes];
    Bytes block(in.size() + 4), back(in.size());
    uint32_t blockLength = 0, backLength = 0;
    double lzC = Measure(
        in.size(), [&] { Lzrw1Compress(work, in.data(), uint32_t(in.size()), block.data(), &blockLength); });
    double lzD = Measure(in.size(), [&] {
        Lzrw1Decompress(block.data(), blockLength, back.data(), uint32_t(back.size()), &backLength);
    });
    bool ok = backLength == in.size() && back == in;

    Bytes deflated(compressBound(uLong(in.size())));
    uLongf deflatedLength = 0;
    double zC = Measure(in.size(), [&] {
        deflatedLength = uLongf(deflated.size());
        compress2(deflated.data(), &deflatedLength, in.data(), uLong(in.size()), 1);
    });
    double zD = Measure(in.size(), [&] {
        uLongf n = uLongf(back.size());
        uncompress(back.data(), &n, deflated.data(), deflatedLength);
    });
    ok = ok && back == in;

    std::printf("%-14s %8zu | %7.1f%% %9.1f %9.1f | %7.1f%% %9.1f %9.1f | %5.1fx %5.1fx%s\n", name, in.size(),
                100.0 * blockLength / in.size(), lzC, lzD, 100.0 * deflatedLength / in.size(), zC, zD,
                lzC / zC, lzD / zD, ok ? "" : "  ROUND TRIP FAILED");
    return ok;
}
// An 8-bit picture decoded straight into 32-bit values through a lookup (a card picture written into a
// true-colour screen bitmap), beside a memcpy of those values and the plain decode into bytes.
bool ReportThrough(const char *name, const Bytes &in) {
    static uint8_t work[kLzrw1WorkBytes];
    Bytes block(in.size() + 4), back(in.size());
    uint32_t blockLength = 0, count = 0, backLength = 0;
    Lzrw1Compress(work, in.data(), uint32_t(in.size()), block.data(), &blockLength);
    uint32_t lookup[256];
    for (uint32_t i = 0; i < 256; ++i) lookup[i] = i * 0x010203u & 0xFFFFFF;
    std::vector<uint32_t> values(in.size()), copy(in.size());
    size_t valueBytes = in.size() * 4;
    auto microseconds = [&](double mbPerSecond) { return double(valueBytes) / mbPerSecond; };
    double through = Measure(valueBytes, [&] {
        Lzrw1DecompressThrough(block.data(), blockLength, lookup, values.data(), uint32_t(values.size()),
                               &count);
    });
    double bytes = Measure(valueBytes, [&] {
        Lzrw1Decompress(block.data(), blockLength, back.data(), uint32_t(back.size()), &backLength);
    });
    double memcpyRate = Measure(valueBytes, [&] { std::memcpy(copy.data(), values.data(), valueBytes); });
    bool ok = count == in.size();
    for (size_t i = 0; ok && i < in.size(); ++i) ok = values[i] == lookup[in[i]];
    std::printf("%-14s %8zu | %9.1f %9.1f %9.1f | %6.1fx%s\n", name, in.size(), microseconds(through),
                microseconds(bytes), microseconds(memcpyRate), memcpyRate / through,
                ok ? "" : "  DECODE FAILED");
    return ok;
}

// The card bench's picture: bands of 12 rows, a panel across them.
Bytes MakeBandsPicture() {
    const int w = 640, h = 480;
    Bytes p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = uint8_t(x > 40 && x < 300 ? 0xF0 : y / 12 * 5);
    return p;
}
} // namespace

int main(int argc, char **argv) {
    if (IsTinyBenchRun(argc, argv)) g_rounds = 1, g_roundSeconds = 0;
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    std::printf("note: an unoptimised or sanitised build; figures are not representative\n");
#endif
    std::printf("%-14s %8s | %-28s | %-28s | %s\n", "", "", "LZRW1", "deflate level 1 / inflate",
                "LZRW1 over zlib");
    std::printf("%-14s %8s | %8s %9s %9s | %8s %9s %9s | %6s %5s\n", "data", "bytes", "size", "comp MB/s",
                "dec MB/s", "size", "comp MB/s", "dec MB/s", "comp", "dec");
    bool ok = Report("card 8-bit", MakeCardPicture());
    ok = Report("photo 24-bit", MakePhotoPicture()) && ok;
    ok = Report("card 32-bit", MakeFlat32Picture()) && ok;
    const char *shortNames[] = {"card art", "ordered photo", "diffused photo", "photo inset"};
    std::vector<BenchPicture> pictures = BenchPictures(640, 480);
    for (size_t i = 0; i < pictures.size(); ++i) ok = Report(shortNames[i], pictures[i].pixels) && ok;
    ok = Report("text", MakeText()) && ok;
    std::printf("goal: compress 3.0x, decompress 2.0x\n\n");
    std::printf("%-14s %8s | %-29s |\n", "", "", "into 32-bit values, microseconds");
    std::printf("%-14s %8s | %9s %9s %9s | %7s\n", "8-bit picture", "pixels", "through", "bytes", "memcpy",
                "/memcpy");
    ok = ReportThrough("bands", MakeBandsPicture()) && ok;
    ok = ReportThrough("card 8-bit", MakeCardPicture()) && ok;
    for (size_t i = 0; i < pictures.size(); ++i) ok = ReportThrough(shortNames[i], pictures[i].pixels) && ok;
    return ok ? 0 : 1;
}
