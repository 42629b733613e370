// Raster operations: BitBlt, StretchBlt, PatBlt, MaskBlt and the DIB blits (StretchDIBits,
// SetDIBitsToDevice). Source pixels become destination values first: a mono source gives the destination's
// text colour for 0 and its background colour for 1; a colour source gives a mono destination 1 where it
// holds the source context's background colour and 0 elsewhere; other sources go through their colours,
// except that indexed surfaces with the same table keep their indices. The operation's truth table then
// combines pattern, source and destination bit by bit. Stretching picks the source pixel under the centre of
// each destination pixel, or averages the source block in HALFTONE mode when shrinking.
#include "platform/graphics/graphics_internal.h"
#include "platform/window/window_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace gfx {
namespace {

struct Source {
    Surface surface;
    Dc *dc = nullptr;                              // null for a DIB: its colour table is used as it is
    const std::vector<COLORREF> *colors = nullptr; // a DIB's table as colours
};

bool UsesSource(int table) { return ((table >> 2) & 0x33) != (table & 0x33); }
bool UsesPattern(int table) { return ((table >> 4) & 0x0F) != (table & 0x0F); }
bool UsesDest(int table) { return ((table >> 1) & 0x55) != (table & 0x55); }

// Destination pixel i of n picks source pixel j of m (centre sampling); flipped when mirrored.
inline int SampleIndex(int i, int n, int m, bool flip) {
    int j = int((int64_t(2 * i + 1) * m) / (2 * int64_t(n)));
    return flip ? m - 1 - j : j;
}

// Row loops for the common pairs, each written for one source kind, destination depth and operation, so the
// choice is made once per blit, not per pixel. A source kind says how a source pixel becomes a destination
// value; every loop gives exactly what the general path below gives, pad bits included.
enum class SourceKind {
    Same8,   // 8-bit indices onto the same table, as they are
    Lookup8, // 8-bit indices through a 256-entry lookup
    Bits,    // 1-bit pixels through a two-entry lookup (a mono source's text and background colours)
    Same16,  // 16 bits onto 16 bits
    Same32,  // 32 bits onto 32 bits
    Wide16,  // 16 bits widened to 32 through a lookup of each byte (Wide16Lookup)
    Same24,  // 24 bits onto 32, the value as it is
};

// A 16-bit pixel widened to 32 bits: each bit of the result copies one bit of the pixel (a channel's 5 bits,
// then its high 3 again), so the result is the widening of the high byte alone OR that of the low byte
// alone. Entries 0-255 widen a low byte, 256-511 a high byte.
const uint32_t *Wide16Lookup() {
    static const std::array<uint32_t, 512> table = [] {
        std::array<uint32_t, 512> t{};
        Surface sixteen, wide;
        sixteen.bpp = 16, wide.bpp = 32;
        for (uint32_t b = 0; b < 256; b++) {
            t[b] = RgbToValue(wide, ValueToRgb(sixteen, b));
            t[256 + b] = RgbToValue(wide, ValueToRgb(sixteen, b << 8));
        }
        return t;
    }();
    return table.data();
}
enum class RowOp { Copy, And, Or, Xor, AndNot };

template <RowOp op, class T> inline T Combine(T dest, T source) {
    if constexpr (op == RowOp::Copy) return source;
    if constexpr (op == RowOp::And) return dest & source;
    if constexpr (op == RowOp::Or) return dest | source;
    if constexpr (op == RowOp::Xor) return dest ^ source;
    if constexpr (op == RowOp::AndNot) return dest & ~source;
}

template <SourceKind kind> inline uint32_t Fetch(const uint8_t *row, int x, const uint32_t *lookup) {
    if constexpr (kind == SourceKind::Same8) return row[x];
    if constexpr (kind == SourceKind::Lookup8) return lookup[row[x]];
    if constexpr (kind == SourceKind::Bits) return lookup[(row[x >> 3] >> (7 - (x & 7))) & 1];
    if constexpr (kind == SourceKind::Same16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * size_t(x), 2);
        return v;
    }
    if constexpr (kind == SourceKind::Same32) {
        uint32_t v;
        std::memcpy(&v, row + 4 * size_t(x), 4);
        return v;
    }
    if constexpr (kind == SourceKind::Same24) {
        const uint8_t *p = row + 3 * size_t(x);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    if constexpr (kind == SourceKind::Wide16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * size_t(x), 2);
        return lookup[v & 0xFF] | lookup[256 + (v >> 8)];
    }
}

template <int bpp> inline uint32_t Load(const uint8_t *row, int k) {
    if constexpr (bpp == 8) return row[k];
    if constexpr (bpp == 16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * size_t(k), 2);
        return v;
    }
    if constexpr (bpp == 24) {
        const uint8_t *p = row + 3 * size_t(k);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    if constexpr (bpp == 32) {
        uint32_t v;
        std::memcpy(&v, row + 4 * size_t(k), 4);
        return v;
    }
}

template <int bpp> inline void Store(uint8_t *row, int k, uint32_t v) {
    if constexpr (bpp == 8) row[k] = uint8_t(v);
    if constexpr (bpp == 16) {
        uint16_t w = uint16_t(v);
        std::memcpy(row + 2 * size_t(k), &w, 2);
    }
    if constexpr (bpp == 24) {
        uint8_t *p = row + 3 * size_t(k);
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
    }
    if constexpr (bpp == 32) std::memcpy(row + 4 * size_t(k), &v, 4);
}

template <SourceKind kind, int destBpp> constexpr bool Pairs() {
    if constexpr (kind == SourceKind::Same8) return destBpp == 8;
    if constexpr (kind == SourceKind::Same16) return destBpp == 16;
    if constexpr (kind == SourceKind::Same32 || kind == SourceKind::Wide16 || kind == SourceKind::Same24)
        return destBpp == 32;
    return destBpp == 8 || destBpp == 16 || destBpp == 24 || destBpp == 32;
}

// Pixels of one depth combined as they are, eight bytes a step; 'keep' holds the bits of each pixel in
// its place, so the pad byte of a 32-bit pixel and the top bit of a 16-bit one come out 0.
template <RowOp op> void SameDepthRow(const uint8_t *source, uint8_t *dest, size_t bytes, uint64_t keep) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t s, d = 0;
        std::memcpy(&s, source + i, 8);
        if constexpr (op != RowOp::Copy) std::memcpy(&d, dest + i, 8);
        uint64_t v = Combine<op>(d, s) & keep;
        std::memcpy(dest + i, &v, 8);
    }
    for (; i < bytes; i++)
        dest[i] = uint8_t(Combine<op>(dest[i], source[i]) & uint8_t(keep >> (8 * (i & 7))));
}

// The pixel masks of one depth eight bytes at a time, as they lie in memory.
inline uint64_t KeepPattern(int bpp) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++)
        bytes[i] = bpp == 8 ? 0xFF : bpp == 16 ? ((i & 1) ? 0x7F : 0xFF) : ((i & 3) == 3 ? 0 : 0xFF);
    uint64_t keep;
    std::memcpy(&keep, bytes, 8);
    return keep;
}

// One row: destination pixel k takes source pixel x + k, or columns[k] when stretching.
using RowLoop = void (*)(const uint8_t *sourceRow, int x, const int *columns, uint8_t *dest, int n,
                         const uint32_t *lookup, uint32_t bits);

template <RowOp op, SourceKind kind, int destBpp, bool stretched>
void PixelRow(const uint8_t *row, int x, const int *columns, uint8_t *dest, int n, const uint32_t *lookup,
              uint32_t bits) {
    if constexpr (!stretched &&
                  (kind == SourceKind::Same8 || kind == SourceKind::Same16 || kind == SourceKind::Same32)) {
        size_t bytes = size_t(destBpp / 8);
        SameDepthRow<op>(row + size_t(x) * bytes, dest, size_t(n) * bytes, KeepPattern(destBpp));
        return;
    }
    auto one = [&](int k, uint32_t s) {
        uint32_t d = 0;
        if constexpr (op != RowOp::Copy) d = Load<destBpp>(dest, k);
        Store<destBpp>(dest, k, Combine<op>(d, s) & bits);
    };
    if constexpr (!stretched && op == RowOp::Copy && kind == SourceKind::Lookup8) {
        // The lookup holds destination values already cut to the pixel's bits (Raster sees to it), so a
        // pixel is a byte load, a table load and a store: eight at a time, none waiting on another.
        const uint8_t *from = row + x;
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            uint32_t v0 = lookup[from[k]], v1 = lookup[from[k + 1]], v2 = lookup[from[k + 2]],
                     v3 = lookup[from[k + 3]], v4 = lookup[from[k + 4]], v5 = lookup[from[k + 5]],
                     v6 = lookup[from[k + 6]], v7 = lookup[from[k + 7]];
            Store<destBpp>(dest, k, v0), Store<destBpp>(dest, k + 1, v1), Store<destBpp>(dest, k + 2, v2);
            Store<destBpp>(dest, k + 3, v3), Store<destBpp>(dest, k + 4, v4), Store<destBpp>(dest, k + 5, v5);
            Store<destBpp>(dest, k + 6, v6), Store<destBpp>(dest, k + 7, v7);
        }
        for (; k < n; k++) Store<destBpp>(dest, k, lookup[from[k]]);
    } else if constexpr (!stretched && op == RowOp::Copy && kind == SourceKind::Wide16 &&
                         std::endian::native == std::endian::little) {
        // four pixels from one load, their eight bytes looked up side by side
        const uint8_t *from = row + 2 * size_t(x);
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            uint64_t b;
            std::memcpy(&b, from + 2 * size_t(k), 8);
            for (int q = 0; q < 4; q++, b >>= 16)
                Store<destBpp>(dest, k + q, (lookup[b & 0xFF] | lookup[256 + ((b >> 8) & 0xFF)]) & bits);
        }
        for (; k < n; k++) one(k, Fetch<kind>(row, x + k, lookup));
    } else if constexpr (stretched) {
        for (int k = 0; k < n; k++) one(k, Fetch<kind>(row, columns[k], lookup));
    } else if constexpr (kind == SourceKind::Bits) { // a source byte's eight pixels a step
        int k = 0;
        for (; k < n && ((x + k) & 7); k++) one(k, Fetch<kind>(row, x + k, lookup));
        for (; k + 8 <= n; k += 8) {
            unsigned b = row[(x + k) >> 3];
            for (int q = 0; q < 8; q++) one(k + q, lookup[(b >> (7 - q)) & 1]);
        }
        for (; k < n; k++) one(k, Fetch<kind>(row, x + k, lookup));
    } else {
        for (int k = 0; k < n; k++) one(k, Fetch<kind>(row, x + k, lookup));
    }
}

#if defined(__SSE2__)
// Sixteen 16-bit pixels a step onto 32 bits with AVX2, as WidenRow16To32 below widens them; the pixels done
// come back.
[[gnu::target("avx2")]] int WidenRow16To32Wide(const uint8_t *from, uint8_t *dest, int n, uint32_t bits) {
    const __m256i five = _mm256_set1_epi16(0x1F), keep = _mm256_set1_epi32(int(bits));
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 2 * size_t(k)));
        const __m256i b = _mm256_and_si256(v, five), g = _mm256_and_si256(_mm256_srli_epi16(v, 5), five),
                      r = _mm256_and_si256(_mm256_srli_epi16(v, 10), five);
        // each channel's 5 bits, then its high 3 again
        const __m256i wideB = _mm256_or_si256(_mm256_slli_epi16(b, 3), _mm256_srli_epi16(b, 2)),
                      wideG = _mm256_or_si256(_mm256_slli_epi16(g, 3), _mm256_srli_epi16(g, 2)),
                      red = _mm256_or_si256(_mm256_slli_epi16(r, 3), _mm256_srli_epi16(r, 2));
        const __m256i blueGreen = _mm256_or_si256(wideB, _mm256_slli_epi16(wideG, 8));
        // the unpacks work within each half: pixels 0-3 and 8-11, then 4-7 and 12-15
        const __m256i low = _mm256_unpacklo_epi16(blueGreen, red),
                      high = _mm256_unpackhi_epi16(blueGreen, red);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dest + 4 * size_t(k)),
                            _mm256_and_si256(_mm256_permute2x128_si256(low, high, 0x20), keep));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dest + 4 * size_t(k) + 32),
                            _mm256_and_si256(_mm256_permute2x128_si256(low, high, 0x31), keep));
    }
    return k;
}
#endif

// A row of 16-bit pixels copied onto 32 bits: each 5-bit channel widened by repeating its high bits, as
// Wide16Lookup widens it, eight pixels a step in 16-bit lanes.
void WidenRow16To32(const uint8_t *row, int x, const int *, uint8_t *dest, int n, const uint32_t *lookup,
                    uint32_t bits) {
    const uint8_t *from = row + 2 * size_t(x);
    int k = 0;
#if defined(__SSE2__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) k = WidenRow16To32Wide(from, dest, n, bits);
    const __m128i five = _mm_set1_epi16(0x1F), keep = _mm_set1_epi32(int(bits));
    for (; k + 8 <= n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 2 * size_t(k)));
        const __m128i b = _mm_and_si128(v, five), g = _mm_and_si128(_mm_srli_epi16(v, 5), five),
                      r = _mm_and_si128(_mm_srli_epi16(v, 10), five);
        auto widen = [](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
        const __m128i blueGreen = _mm_or_si128(widen(b), _mm_slli_epi16(widen(g), 8)), red = widen(r);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 4 * size_t(k)),
                         _mm_and_si128(_mm_unpacklo_epi16(blueGreen, red), keep));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 4 * size_t(k) + 16),
                         _mm_and_si128(_mm_unpackhi_epi16(blueGreen, red), keep));
    }
#endif
    for (; k < n; k++) {
        uint16_t v;
        std::memcpy(&v, from + 2 * size_t(k), 2);
        Store<32>(dest, k, (lookup[v & 0xFF] | lookup[256 + (v >> 8)]) & bits);
    }
}

// A row of 24-bit pixels copied onto 32 bits with the pad byte 0: four pixels (twelve bytes, read in an
// eight- and a four-byte load, never past the row) a step; with SSSE3, eight pixels a step, each four
// shuffled out of a sixteen-byte load into their places (loads reaching past the row are left to the end).
#if defined(__SSE2__)
[[gnu::target("ssse3")]] int WidenRow24To32Shuffled(const uint8_t *from, uint8_t *dest, int n,
                                                    uint32_t bits) {
    const __m128i places = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1),
                  keep = _mm_set1_epi32(int(bits));
    int k = 0;
    for (; k + 10 <= n; k += 8) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 3 * size_t(k)));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 3 * size_t(k) + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 4 * size_t(k)),
                         _mm_and_si128(_mm_shuffle_epi8(low, places), keep));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + 4 * size_t(k) + 16),
                         _mm_and_si128(_mm_shuffle_epi8(high, places), keep));
    }
    return k;
}
#endif

void WidenRow24To32(const uint8_t *row, int x, const int *, uint8_t *dest, int n, const uint32_t *,
                    uint32_t bits) {
    const uint8_t *from = row + 3 * size_t(x);
    int k = 0;
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__SSE2__)
        static const bool shuffles = __builtin_cpu_supports("ssse3");
        if (shuffles) k = WidenRow24To32Shuffled(from, dest, n, bits);
#endif
        const uint64_t keep = uint64_t(bits) << 32 | bits;
        for (; k + 4 <= n; k += 4) {
            uint64_t a;
            uint32_t b;
            std::memcpy(&a, from + 3 * size_t(k), 8);
            std::memcpy(&b, from + 3 * size_t(k) + 8, 4);
            const uint64_t first = ((a & 0xFFFFFF) | (a >> 24 & 0xFFFFFF) << 32) & keep;
            const uint64_t second = ((a >> 48) | uint64_t(b & 0xFF) << 16 | uint64_t(b >> 8) << 32) & keep;
            std::memcpy(dest + 4 * size_t(k), &first, 8);
            std::memcpy(dest + 4 * size_t(k) + 8, &second, 8);
        }
    }
    for (; k < n; k++) {
        const uint8_t *p = from + 3 * size_t(k);
        Store<32>(dest, k, (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) & bits);
    }
}

template <SourceKind kind, int destBpp, bool stretched> RowLoop LoopForOperation(int table) {
    if constexpr (!Pairs<kind, destBpp>()) {
        return nullptr;
    } else {
        switch (table) {
        case 0xCC: return PixelRow<RowOp::Copy, kind, destBpp, stretched>;
        case 0x88: return PixelRow<RowOp::And, kind, destBpp, stretched>;
        case 0xEE: return PixelRow<RowOp::Or, kind, destBpp, stretched>;
        case 0x66: return PixelRow<RowOp::Xor, kind, destBpp, stretched>;
        case 0x22: return PixelRow<RowOp::AndNot, kind, destBpp, stretched>;
        default: return nullptr;
        }
    }
}

template <SourceKind kind, bool stretched> RowLoop LoopForDepth(int table, int destBpp) {
    switch (destBpp) {
    case 8: return LoopForOperation<kind, 8, stretched>(table);
    case 16: return LoopForOperation<kind, 16, stretched>(table);
    case 24: return LoopForOperation<kind, 24, stretched>(table);
    case 32: return LoopForOperation<kind, 32, stretched>(table);
    default: return nullptr;
    }
}

template <bool stretched> RowLoop LoopForKind(int table, SourceKind kind, int destBpp) {
    switch (kind) {
    case SourceKind::Same8: return LoopForDepth<SourceKind::Same8, stretched>(table, destBpp);
    case SourceKind::Lookup8: return LoopForDepth<SourceKind::Lookup8, stretched>(table, destBpp);
    case SourceKind::Bits: return LoopForDepth<SourceKind::Bits, stretched>(table, destBpp);
    case SourceKind::Same16: return LoopForDepth<SourceKind::Same16, stretched>(table, destBpp);
    case SourceKind::Same32: return LoopForDepth<SourceKind::Same32, stretched>(table, destBpp);
    case SourceKind::Wide16: return LoopForDepth<SourceKind::Wide16, stretched>(table, destBpp);
    case SourceKind::Same24: return LoopForDepth<SourceKind::Same24, stretched>(table, destBpp);
    }
    return nullptr;
}

// The row loop for a source operation, or null when the operation has none of its own.
RowLoop RowLoopFor(int table, SourceKind kind, int destBpp, bool stretched) {
    if (!stretched && table == 0xCC && destBpp == 32 && kind == SourceKind::Wide16) return WidenRow16To32;
    if (!stretched && table == 0xCC && destBpp == 32 && kind == SourceKind::Same24) return WidenRow24To32;
    return stretched ? LoopForKind<true>(table, kind, destBpp) : LoopForKind<false>(table, kind, destBpp);
}

// A transparent copy of one row: the source where the mask is set, the destination elsewhere; the pad bits
// of the destination's pixels come out 0 throughout, as the general path writes them. The choice is made
// without a branch, as a dissolve's mask is random; a mask byte all set or all clear is taken whole.
using MaskedRowLoop = void (*)(const uint8_t *sourceRow, int x, uint8_t *dest, int n, const uint32_t *lookup,
                               uint32_t bits, const uint8_t *maskRow, int m0, int maskWidth);

template <SourceKind kind, int destBpp>
void MaskedCopyRow(const uint8_t *row, int x, uint8_t *dest, int n, const uint32_t *lookup, uint32_t bits,
                   const uint8_t *maskRow, int m0, int maskWidth) {
    int k0 = std::max(0, -m0), k1 = std::min(n, maskWidth - m0); // the mask's columns
    if constexpr (destBpp != 8) {
        for (int k = 0; k < std::min(k0, n); k++) Store<destBpp>(dest, k, Load<destBpp>(dest, k) & bits);
        for (int k = std::max(k1, 0); k < n; k++) Store<destBpp>(dest, k, Load<destBpp>(dest, k) & bits);
    }
    auto one = [&](int k, uint32_t on) {
        uint32_t v = Fetch<kind>(row, x + k, lookup);
        Store<destBpp>(dest, k, ((v & bits) & on) | (Load<destBpp>(dest, k) & bits & ~on));
    };
    auto bitAt = [maskRow, m0](int k) {
        int mx = m0 + k;
        return 0u - uint32_t((maskRow[mx >> 3] >> (7 - (mx & 7))) & 1);
    };
    int k = k0;
    for (; k < k1 && ((m0 + k) & 7); k++) one(k, bitAt(k));
    for (; k + 8 <= k1; k += 8) { // a mask byte's eight pixels a step
        unsigned b = maskRow[(m0 + k) >> 3];
        if (b == 0xFF) {
            for (int q = 0; q < 8; q++)
                Store<destBpp>(dest, k + q, Fetch<kind>(row, x + k + q, lookup) & bits);
        } else if (b == 0) {
            if constexpr (destBpp != 8)
                for (int q = 0; q < 8; q++) Store<destBpp>(dest, k + q, Load<destBpp>(dest, k + q) & bits);
        } else {
            for (int q = 0; q < 8; q++) one(k + q, 0u - ((b >> (7 - q)) & 1));
        }
    }
    for (; k < k1; k++) one(k, bitAt(k));
}

template <SourceKind kind> MaskedRowLoop MaskedLoopForDepth(int destBpp) {
    switch (destBpp) {
    case 8:
        if constexpr (Pairs<kind, 8>()) return MaskedCopyRow<kind, 8>;
        return nullptr;
    case 16:
        if constexpr (Pairs<kind, 16>()) return MaskedCopyRow<kind, 16>;
        return nullptr;
    case 32:
        if constexpr (Pairs<kind, 32>()) return MaskedCopyRow<kind, 32>;
        return nullptr;
    default: return nullptr;
    }
}

MaskedRowLoop MaskedLoopFor(SourceKind kind, int destBpp) {
    switch (kind) {
    case SourceKind::Same8: return MaskedLoopForDepth<SourceKind::Same8>(destBpp);
    case SourceKind::Lookup8: return MaskedLoopForDepth<SourceKind::Lookup8>(destBpp);
    case SourceKind::Bits: return MaskedLoopForDepth<SourceKind::Bits>(destBpp);
    case SourceKind::Same16: return MaskedLoopForDepth<SourceKind::Same16>(destBpp);
    case SourceKind::Same32: return MaskedLoopForDepth<SourceKind::Same32>(destBpp);
    case SourceKind::Wide16: return MaskedLoopForDepth<SourceKind::Wide16>(destBpp);
    case SourceKind::Same24: return MaskedLoopForDepth<SourceKind::Same24>(destBpp);
    }
    return nullptr;
}

bool g_rowLoops = true;

BOOL Raster(Dc *dst, int x, int y, int w, int h, Source *src, int sx, int sy, int sw, int sh, DWORD rop,
            const Surface *mask = nullptr, int maskX = 0, int maskY = 0) {
    Target t;
    if (!TargetOf(dst, &t)) return dst->kind == DcKind::Display; // the screen takes drawing and keeps none
    const Surface &d = t.surface;
    t.told = true; // nothing outside the destination rectangle, told below, is written

    int table = int((rop >> 16) & 0xFF), backTable = mask ? int((rop >> 24) & 0xFF) : table;
    bool needSource = UsesSource(table) || (mask && UsesSource(backTable));
    bool needPattern = UsesPattern(table) || (mask && UsesPattern(backTable));
    bool needDest = UsesDest(table) || (mask && UsesDest(backTable)) || table != backTable;
    if (needSource && !src) return FALSE;
    if (w == 0 || h == 0) return TRUE;
    const int kLimit = 1 << 24; // far beyond any bitmap: a size this large is refused, not looped over
    if (std::abs(int64_t(w)) > kLimit || std::abs(int64_t(h)) > kLimit || std::abs(int64_t(sw)) > kLimit ||
        std::abs(int64_t(sh)) > kLimit || std::abs(int64_t(x)) > kLimit || std::abs(int64_t(y)) > kLimit ||
        std::abs(int64_t(sx)) > kLimit || std::abs(int64_t(sy)) > kLimit)
        return FALSE;
    if (!needSource) sw = w, sh = h;
    POINT origin = ToDevice(dst, x, y);
    // the destination rectangle, normalised; a mirror is a sign difference between the sizes
    bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);
    int left = w < 0 ? origin.x + w + 1 : origin.x, top = h < 0 ? origin.y + h + 1 : origin.y;
    int width = std::abs(w), height = std::abs(h);
    if (!t.clip.Empty()) {
        RECT box = RegionBox(t.clip);
        t.Drew(std::max(left, int(box.left)), std::max(top, int(box.top)),
               std::min(left + width, int(box.right)), std::min(top + height, int(box.bottom)));
    }
    int sourceWidth = std::abs(sw), sourceHeight = std::abs(sh);
    int sourceLeft = sx, sourceTop = sy;
    if (needSource) {
        if (sw < 0) sourceLeft = sx + sw + 1;
        if (sh < 0) sourceTop = sy + sh + 1;
        if (src->dc) {
            POINT p = ToDevice(src->dc, sourceLeft, sourceTop);
            sourceLeft = p.x, sourceTop = p.y;
        }
    }
    uint32_t mask32 = PixelMask(d.bpp);
    Paint pattern;
    if (needPattern) pattern = PaintOfBrush(dst, d, dst->s.brush);
    if (needPattern && pattern.none) return TRUE; // the null brush paints nothing

    // Source values as destination values
    Surface sourceCopy;
    std::vector<uint8_t> copyPixels;
    Converter convert;
    bool monoToColor = false, colorToMono = false;
    uint32_t monoValues[2] = {0, 0}, sourceBackground = 0;
    const Surface *s = nullptr;
    if (needSource) {
        s = &src->surface;
        if (s->origin == d.origin) { // the same pixels: read from a copy so overlapping moves come out right
            sourceCopy = *s;
            size_t rowBytes = DibRowBytes(s->width, s->bpp);
            copyPixels.resize(rowBytes * size_t(s->height));
            for (int row = 0; row < s->height; row++)
                std::memcpy(&copyPixels[rowBytes * size_t(row)], s->Row(row), rowBytes);
            sourceCopy.origin = copyPixels.data(), sourceCopy.stride = ptrdiff_t(rowBytes);
            s = &sourceCopy;
        }
        if (src->dc && s->bpp == 1 && d.bpp != 1) {
            monoToColor = true;
            monoValues[0] = ResolveColor(dst, d, dst->s.text);
            monoValues[1] = ResolveColor(dst, d, dst->s.background);
        } else if (src->dc && s->bpp != 1 && d.bpp == 1) {
            colorToMono = true;
            sourceBackground = ResolveColor(src->dc, *s, src->dc->s.background);
        } else {
            MakeConverter(convert, *s, d, dst, src->colors);
            if (src->dc && s->bpp == 1 && d.bpp == 1) convert.mode = Converter::Same;
        }
    }
    auto toDest = [&](uint32_t v) -> uint32_t {
        if (monoToColor) return monoValues[v & 1];
        if (colorToMono) return v == sourceBackground ? 1 : 0;
        return convert.Convert(v);
    };
    bool halftone =
        needSource && dst->s.stretchMode == HALFTONE && (sourceWidth > width || sourceHeight > height);
    bool plainCopy = needSource && !mask && table == 0xCC && convert.mode == Converter::Same &&
                     !monoToColor && !colorToMono && !flipX && sourceWidth == width && s->bpp == d.bpp &&
                     d.bpp >= 8;

    // HALFTONE: the average colour of the source block under destination column col, row i
    auto AverageSource = [&](int col, int i, uint32_t *value) -> uint8_t {
        int c0 = int(int64_t(col) * sourceWidth / width), c1 = int(int64_t(col + 1) * sourceWidth / width);
        int r0 = int(int64_t(i) * sourceHeight / height), r1 = int(int64_t(i + 1) * sourceHeight / height);
        c1 = std::max(c1, c0 + 1), r1 = std::max(r1, r0 + 1);
        if (flipX) std::swap(c0, c1), c0 = sourceWidth - c0, c1 = sourceWidth - c1;
        if (flipY) std::swap(r0, r1), r0 = sourceHeight - r0, r1 = sourceHeight - r1;
        long sum[3] = {0, 0, 0}, count = 0;
        for (int rr = r0; rr < r1; rr++)
            for (int cc = c0; cc < c1; cc++) {
                int px = sourceLeft + cc, py = sourceTop + rr;
                if (px < 0 || py < 0 || px >= s->width || py >= s->height) continue;
                uint32_t v = ReadPixel(*s, px, py);
                COLORREF c = monoToColor ? ValueToRgb(d, toDest(v)) : ValueToRgb(*s, v);
                sum[0] += GetRValue(c), sum[1] += GetGValue(c), sum[2] += GetBValue(c), count++;
            }
        if (count == 0) return 0;
        COLORREF average = RGB(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count));
        if (d.bpp == 1)
            *value = colorToMono && average == ValueToRgb(*s, sourceBackground) ? 1 : 0;
        else
            *value = ResolveColor(dst, d, average);
        return 1;
    };
    bool straight = !flipX && sourceWidth == width; // source columns run one for one
    // hatch gaps on a transparent background are no pattern at all: those pixels keep the destination
    bool patternHoles = needPattern && pattern.pattern && pattern.holes != 0;
    bool readDest = needDest || (needSource && !straight) || patternHoles;
    // A copy of whole rows between bitmaps laid out alike, with nothing clipped: one move of all the bytes.
    if (plainCopy && straight && left == 0 && sourceLeft == 0 && width == d.width && width == s->width &&
        d.stride == s->stride && d.stride > 0 && sourceHeight == height && !flipY && top >= 0 &&
        sourceTop >= 0 && top + height <= d.height && sourceTop + height <= s->height &&
        t.clip.bands.size() == 1 && t.clip.bands[0].count == 2 && t.clip.Spans(t.clip.bands[0])[0] <= 0 &&
        t.clip.Spans(t.clip.bands[0])[1] >= width && t.clip.bands[0].top <= top &&
        t.clip.bands[0].bottom >= top + height) {
        std::memmove(d.Row(top), s->Row(sourceTop), size_t(d.stride) * size_t(height));
        return TRUE;
    }
    // A copy between bitmaps of one depth with rows one for one: the visible part of a row is one move.
    if (g_rowLoops && plainCopy && straight && !flipY && sourceHeight == height) {
        size_t bytes = size_t(d.bpp / 8);
        int columnsFrom = std::max(left, left - sourceLeft);
        int columnsTo = std::min(left + width, left + (s->width - sourceLeft));
        int rowsFrom = std::max({top, 0, top - sourceTop});
        int rowsTo = std::min({top + height, d.height, top + (s->height - sourceTop)});
        for (const Band &band : t.clip.bands) {
            const int *spans = t.clip.Spans(band);
            for (int dy = std::max(rowsFrom, band.top); dy < std::min(rowsTo, band.bottom); dy++) {
                const uint8_t *from = s->Row(dy - top + sourceTop);
                for (uint32_t k = 0; k + 1 < band.count; k += 2) {
                    int a = std::max(columnsFrom, spans[k]), e = std::min(columnsTo, spans[k + 1]);
                    if (a < e)
                        std::memcpy(d.Row(dy) + size_t(a) * bytes,
                                    from + size_t(sourceLeft + (a - left)) * bytes, size_t(e - a) * bytes);
                }
            }
        }
        return TRUE;
    }
    std::vector<uint32_t> S(static_cast<size_t>(width)), D(static_cast<size_t>(width)),
        P(static_cast<size_t>(width));
    std::vector<uint8_t> have(static_cast<size_t>(width), 1); // a source pixel exists for the column
    // The common pairs go through their own row loops: no row buffers, the operation chosen here.
    RowLoop rowLoop = nullptr;
    MaskedRowLoop maskedRow = nullptr; // a transparent copy through a mono mask
    const uint32_t *lookup = nullptr;
    std::vector<int> columns;           // stretching: the source column under each destination column
    int firstColumn = 0, endColumn = 0; // the destination columns with a source column under them
    if (g_rowLoops && needSource && !halftone && !needPattern && !colorToMono && !plainCopy &&
        (d.bpp == 8 || d.bpp == 16 || d.bpp == 24 || d.bpp == 32)) {
        bool known = true;
        SourceKind kind = SourceKind::Same8;
        bool table256 = convert.mode == Converter::Table && convert.table.size() == 256;
        if (s->bpp == 8 && convert.mode == Converter::Same && d.bpp == 8)
            kind = SourceKind::Same8;
        else if (s->bpp == 8 && table256) {
            kind = SourceKind::Lookup8, lookup = convert.table.data();
            // every path cuts a value to the pixel's bits at the end; the plain copy loop takes them cut
            for (uint32_t &value : convert.table) value &= mask32;
        } else if (s->bpp == 1 && monoToColor)
            kind = SourceKind::Bits, lookup = monoValues;
        else if (s->bpp == 1 && convert.mode == Converter::Table && convert.table.size() == 2)
            kind = SourceKind::Bits, lookup = convert.table.data();
        else if (s->bpp == 16 && d.bpp == 16 && convert.mode == Converter::Same)
            kind = SourceKind::Same16;
        else if (s->bpp == 32 && d.bpp == 32 && convert.mode == Converter::Same)
            kind = SourceKind::Same32;
        else if (s->bpp == 16 && d.bpp == 32 && convert.mode == Converter::Direct)
            kind = SourceKind::Wide16, lookup = Wide16Lookup();
        else if (s->bpp == 24 && d.bpp == 32 && convert.mode == Converter::Same)
            kind = SourceKind::Same24;
        else
            known = false;
        if (known && !mask) rowLoop = RowLoopFor(table, kind, d.bpp, !straight);
        if (known && mask && straight && mask->bpp == 1 && table == 0xCC && backTable == 0xAA)
            maskedRow = MaskedLoopFor(kind, d.bpp);
        if (rowLoop && !straight) {
            columns.resize(size_t(width));
            firstColumn = width;
            for (int k = 0; k < width; k++) {
                int column = sourceLeft + SampleIndex(k, width, sourceWidth, flipX);
                columns[size_t(k)] = column;
                if (column >= 0 && column < s->width)
                    firstColumn = std::min(firstColumn, k), endColumn = k + 1;
            }
        }
    }
    // An 8-bit copy into a window through a lookup leaves alone the pixels the window already holds from
    // the same indices through the same lookup, and presents only what it changed.
    win::FramebufferSource *kept = nullptr;
    if (rowLoop && t.window && straight && table == 0xCC && lookup == convert.table.data() &&
        convert.table.size() == 256 && (d.bpp == 32 || d.bpp == 16 || d.bpp == 8) &&
        (kept = win::FramebufferSourceFor(t.window, lookup, mask32)) && kept->rows.size() != size_t(d.height))
        kept = nullptr;
    if (kept) {
        t.drawn = RECT{0, 0, 0, 0}; // nothing is written yet: the rows written say what was
        t.keepsSource = true;
    }
    // A copy onto a row whose clip and source row are those of the row above it repeats that row.
    bool repeatRows = rowLoop && table == 0xCC && !kept;
    const Band *lastBand = nullptr;
    int lastRow = -1, lastSourceRow = -1;
    for (int i = std::max(0, -top); i < std::min(height, d.height - top); i++) {
        int dy = top + i;
        if (dy < 0 || dy >= d.height) continue;
        int j = 0;
        if (needSource) {
            j = SampleIndex(i, height, sourceHeight, flipY);
            if (sourceTop + j < 0 || sourceTop + j >= s->height) continue;
        }
        int sy0 = sourceTop + j;
        bool repeat = false;
        if (repeatRows) {
            const Band *band = BandAt(t.clip, dy);
            repeat = band && band == lastBand && sy0 == lastSourceRow && lastRow == dy - 1;
            lastBand = band, lastSourceRow = sy0, lastRow = dy;
        }
        ForEachVisible(t.clip, dy, left, left + width, [&](int a, int e) {
            if (needSource && straight) { // keep to the source's columns
                a = std::max(a, left - sourceLeft);
                e = std::min(e, left + (s->width - sourceLeft));
            }
            if (a >= e) return;
            int n = e - a;
            if (plainCopy) {
                int bytes = d.bpp / 8;
                std::memcpy(d.Row(dy) + size_t(a) * size_t(bytes),
                            s->Row(sy0) + size_t(sourceLeft + (a - left)) * size_t(bytes),
                            size_t(n) * size_t(bytes));
                return;
            }
            if (rowLoop) {
                size_t destBytes = size_t(d.bpp / 8);
                int a0 = a, e0 = e;
                if (!straight) { // columns without a source pixel are left alone, their pad bits cleared
                    a = std::max(a, left + firstColumn), e = std::min(e, left + endColumn);
                    if (a >= e) a = e = e0;
                    if (d.bpp != 8) {
                        for (int k = a0; k < a; k++) WritePixel(d, k, dy, ReadPixel(d, k, dy));
                        for (int k = e; k < e0; k++) WritePixel(d, k, dy, ReadPixel(d, k, dy));
                    }
                    if (a >= e) return;
                }
                uint8_t *out = d.Row(dy) + size_t(a) * destBytes;
                if (kept) {
                    const uint8_t *from = s->Row(sy0) + (sourceLeft + (a - left));
                    uint8_t *indices = kept->indices.data() + size_t(dy) * size_t(d.width) + size_t(a);
                    auto &[keptFrom, keptTo] = kept->rows[size_t(dy)];
                    if (keptFrom <= a && e <= keptTo && std::memcmp(indices, from, size_t(e - a)) == 0)
                        return;
                    rowLoop(s->Row(sy0), sourceLeft + (a - left), nullptr, out, e - a, lookup, mask32);
                    std::memcpy(indices, from, size_t(e - a));
                    if (keptFrom >= keptTo || e < keptFrom || a > keptTo)
                        keptFrom = a, keptTo = e;
                    else
                        keptFrom = std::min(keptFrom, a), keptTo = std::max(keptTo, e);
                    t.Drew(a, dy, e, dy + 1);
                    return;
                }
                if (repeat)
                    std::memcpy(out, d.Row(dy - 1) + size_t(a) * destBytes, size_t(e - a) * destBytes);
                else
                    rowLoop(s->Row(sy0), sourceLeft + (a - left),
                            straight ? nullptr : &columns[size_t(a - left)], out, e - a, lookup, mask32);
                return;
            }
            if (maskedRow && maskY + i >= 0 && maskY + i < mask->height) {
                maskedRow(s->Row(sy0), sourceLeft + (a - left), d.Row(dy) + size_t(a) * size_t(d.bpp / 8), n,
                          lookup, mask32, mask->Row(maskY + i), maskX + (a - left), mask->width);
                return;
            }
            if (readDest) ReadRow(d, dy, a, n, D.data());
            if (needSource) {
                if (halftone) {
                    for (int k = 0; k < n; k++)
                        have[size_t(k)] = AverageSource(k + a - left, i, &S[size_t(k)]);
                } else if (straight) {
                    ReadRow(*s, sy0, sourceLeft + (a - left), n, S.data());
                    if (monoToColor || colorToMono || convert.mode != Converter::Same)
                        for (int k = 0; k < n; k++) S[size_t(k)] = toDest(S[size_t(k)]);
                } else {
                    for (int k = 0; k < n; k++) {
                        int sx0 = sourceLeft + SampleIndex(k + a - left, width, sourceWidth, flipX);
                        have[size_t(k)] = sx0 >= 0 && sx0 < s->width;
                        if (have[size_t(k)]) S[size_t(k)] = toDest(ReadPixel(*s, sx0, sy0));
                    }
                }
            }
            if (needPattern && !pattern.none) {
                const uint32_t *cells = pattern.cells.data() + ((dy - pattern.originY) & 7) * 8;
                for (int k = 0; k < n; k++)
                    P[size_t(k)] = pattern.pattern ? cells[(a + k - pattern.originX) & 7] : pattern.solid;
            } else if (needPattern) {
                std::fill_n(P.begin(), n, 0u);
            }
            uint32_t *out = D.data();
            const uint32_t *sv = S.data(), *pv = P.data();
            if (!mask) {
                switch (table) {
                case 0xCC: std::copy_n(sv, n, out); break;
                case 0xF0: std::copy_n(pv, n, out); break;
                case 0x88:
                    for (int k = 0; k < n; k++) out[k] &= sv[k];
                    break;
                case 0xEE:
                    for (int k = 0; k < n; k++) out[k] |= sv[k];
                    break;
                case 0x66:
                    for (int k = 0; k < n; k++) out[k] ^= sv[k];
                    break;
                case 0x22:
                    for (int k = 0; k < n; k++) out[k] &= ~sv[k];
                    break;
                case 0x5A:
                    for (int k = 0; k < n; k++) out[k] ^= pv[k];
                    break;
                case 0x55:
                    for (int k = 0; k < n; k++) out[k] = ~out[k];
                    break;
                case 0x00: std::fill_n(out, n, 0u); break;
                case 0xFF: std::fill_n(out, n, mask32); break;
                default:
                    for (int k = 0; k < n; k++) out[k] = ApplyRop(table, pv[k], sv[k], out[k], mask32);
                }
                if (needSource && !straight)
                    for (int k = 0; k < n; k++)
                        if (!have[size_t(k)])
                            ReadRow(d, dy, a + k, 1, out + k); // nothing to take: left alone
            } else if (mask->bpp == 1 && backTable == 0xAA && maskY + i >= 0 && maskY + i < mask->height) {
                // the common masked case: where the mask is set the operation, elsewhere the destination
                // stays; a copy chooses without branching, as a dissolve's mask is random
                const uint8_t *maskRow = mask->Row(maskY + i);
                int m0 = maskX + (a - left);
                int k0 = std::max(0, -m0), k1 = std::min(n, mask->width - m0);
                auto bitAt = [maskRow, m0](int k) {
                    int mx = m0 + k;
                    return 0u - uint32_t((maskRow[mx >> 3] >> (7 - (mx & 7))) & 1);
                };
                if (table == 0xCC) {
                    for (int k = k0; k < k1; k++) {
                        uint32_t on = bitAt(k);
                        out[k] = (sv[k] & on) | (out[k] & ~on);
                    }
                } else if (table == 0x00) {
                    for (int k = k0; k < k1; k++) out[k] &= ~bitAt(k);
                } else {
                    for (int k = k0; k < k1; k++) {
                        uint32_t on = bitAt(k);
                        out[k] = (ApplyRop(table, pv[k], sv[k], out[k], mask32) & on) | (out[k] & ~on);
                    }
                }
            } else {
                for (int k = 0; k < n; k++) {
                    int mx = maskX + (a + k - left), my = maskY + i;
                    bool on = mx >= 0 && my >= 0 && mx < mask->width && my < mask->height &&
                              ReadPixel(*mask, mx, my);
                    out[k] = ApplyRop(on ? table : backTable, pv[k], sv[k], out[k], mask32);
                }
            }
            if (patternHoles) {
                int row = ((dy - pattern.originY) & 7) * 8;
                for (int k = 0; k < n; k++)
                    if ((pattern.holes >> (row + ((a + k - pattern.originX) & 7))) & 1)
                        ReadRow(d, dy, a + k, 1, out + k);
            }
            for (int k = 0; k < n; k++) out[k] &= mask32;
            WriteRow(d, dy, a, n, out);
        });
    }
    return TRUE;
}

bool SourceOf(HDC handle, Source *src) {
    Dc *dc = FindDc(handle);
    Target t;
    if (dc && dc->kind == DcKind::Display && ScreenSurface(&src->surface)) {
        src->dc = dc;
        return true;
    }
    if (!dc || !TargetOf(dc, &t, false)) return false;
    src->surface = t.surface;
    src->dc = dc;
    return true;
}

} // namespace

void UseRowLoops(bool on) {
    g_rowLoops = on;
    ForgetKeptDrawings();
}

} // namespace gfx

using namespace gfx;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    Dc *d = FindDc(dest);
    if (!d) return FALSE;
    Source src;
    bool have = SourceOf(source, &src);
    if (UsesSource(int((rop >> 16) & 0xFF)) && !have) return FALSE;
    return Raster(d, x, y, width, height, have ? &src : nullptr, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
    Dc *d = FindDc(dest);
    if (!d) return FALSE;
    Source src;
    bool have = SourceOf(source, &src);
    if (UsesSource(int((rop >> 16) & 0xFF)) && (!have || sw == 0 || sh == 0)) return FALSE;
    return Raster(d, x, y, width, height, have ? &src : nullptr, sx, sy, sw, sh, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    Dc *d = FindDc(dc);
    if (!d || UsesSource(int((rop >> 16) & 0xFF))) return FALSE;
    return Raster(d, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, HBITMAP mask, int mx,
             int my, DWORD rop) {
    Dc *d = FindDc(dest);
    if (!d) return FALSE;
    BitmapObject *m = FindBitmap(mask);
    if (mask && (!m || m->surface.bpp != 1)) return FALSE;
    Source src;
    bool have = SourceOf(source, &src);
    if (!have && (UsesSource(int((rop >> 16) & 0xFF)) || UsesSource(int((rop >> 24) & 0xFF)))) return FALSE;
    if (!m) rop &= 0x00FFFFFF;
    return Raster(d, x, y, width, height, have ? &src : nullptr, sx, sy, width, height, rop,
                  m ? &m->surface : nullptr, mx, my);
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop) {
    Dc *d = FindDc(dest);
    DibView view;
    if (!d || !bits || !ViewDib(d, info, usage, bits, &view)) return 0;
    Source src;
    src.surface = view.surface;
    src.colors = &view.colors;
    // source coordinates of a DIB stored bottom first count from its bottom row
    int top = info->bmiHeader.biHeight < 0 ? sy : view.surface.height - sy - sh;
    if (!Raster(d, x, y, width, height, &src, sx, top, sw, sh, rop)) return 0;
    return std::abs(sh);
}

uint8_t *GetDIBitsWriteLookup(HDC dest, const BITMAPINFO *info, UINT usage, uint32_t *lookup,
                              long *rowBytes) {
    using namespace gfx;
    Dc *d = FindDc(dest);
    Target t;
    if (!d || !info || !lookup || !rowBytes || d->kind != DcKind::Memory || !TargetOf(d, &t) || t.window)
        return nullptr;
    const Surface &surface = t.surface;
    POINT origin = ToDevice(d, 0, 0);
    if (origin.x != 0 || origin.y != 0 || surface.stride <= 0 || surface.bpp < 8 ||
        surface.stride != ptrdiff_t((surface.width * surface.bpp + 15) / 16 * 2))
        return nullptr;
    // nothing is clipped away
    if (t.clip.bands.size() != 1 || t.clip.bands[0].count != 2 || t.clip.bands[0].top > 0 ||
        t.clip.bands[0].bottom < surface.height || t.clip.Spans(t.clip.bands[0])[0] > 0 ||
        t.clip.Spans(t.clip.bands[0])[1] < surface.width)
        return nullptr;
    // an 8-bit DIB whose values reach this surface through a table, as Raster takes them
    const BITMAPINFOHEADER &header = info->bmiHeader;
    if (header.biBitCount != 8 || header.biCompression != 0) return nullptr;
    // the picture's rows are the surface's rows: a writer that fills the whole picture stays inside them
    if (header.biWidth != surface.width || std::abs(header.biHeight) > surface.height) return nullptr;
    DibView view;
    if (!ViewDib(d, info, usage, nullptr, &view)) return nullptr;
    Converter convert;
    MakeConverter(convert, view.surface, surface, d, &view.colors);
    uint32_t mask = PixelMask(surface.bpp);
    if (convert.mode == Converter::Table && convert.table.size() == 256)
        for (int i = 0; i < 256; i++) lookup[i] = convert.table[size_t(i)] & mask;
    else if (convert.mode == Converter::Same && surface.bpp == 8)
        for (int i = 0; i < 256; i++) lookup[i] = uint32_t(i) & mask;
    else
        return nullptr;
    *rowBytes = long(surface.stride);
    return surface.origin;
}

int SetDIBitsToDevice(HDC dest, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT start,
                      UINT lines, const void *bits, const BITMAPINFO *info, UINT usage) {
    Dc *d = FindDc(dest);
    if (!d || !bits || !info || lines == 0 || width > 0x7FFF || height > 0x7FFF) return 0;
    // the rows given are scan lines start .. start + lines - 1: see them as a DIB of that many rows
    BITMAPINFOHEADER header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > 124 || header.biBitCount > 32) return 0;
    int fullHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (start >= UINT(fullHeight)) return 0;
    lines = std::min<UINT>(lines, UINT(fullHeight) - start);
    size_t tableBytes = 0;
    if (header.biBitCount <= 8) {
        size_t count = header.biClrUsed ? std::min<size_t>(header.biClrUsed, size_t(1) << header.biBitCount)
                                        : size_t(1) << header.biBitCount;
        tableBytes = count * (usage == DIB_PAL_COLORS ? 2 : 4);
    }
    std::vector<uint8_t> partInfo(header.biSize + tableBytes);
    std::memcpy(partInfo.data(), info, partInfo.size());
    auto *part = reinterpret_cast<BITMAPINFO *>(partInfo.data());
    part->bmiHeader.biHeight = header.biHeight < 0 ? -int(lines) : int(lines);
    DibView view;
    if (!ViewDib(d, part, usage, bits, &view)) return 0;
    Source src;
    src.surface = view.surface;
    src.colors = &view.colors;
    int top = header.biHeight < 0 ? sy - int(start) : int(start) + int(lines) - sy - int(height);
    if (!Raster(d, x, y, int(width), int(height), &src, sx, top, int(width), int(height), SRCCOPY)) return 0;
    return int(lines);
}
