// LZRW1 compressor and decompressor over one block in memory. The compressor hashes the next three bytes
// into a table of recent positions and emits a copy item when the position found starts a match of at least
// three bytes within 4,095 bytes back; it gives up and stores the input as it stands as soon as its output
// grows past the input's length. The decompressor checks every item against the block and the output.
#include "core/lzrw1.h"

#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {
constexpr uint8_t kFlagCompressed = 0;
constexpr uint8_t kFlagCopy = 1;
constexpr uint32_t kHeadBytes = 4;
constexpr uint32_t kItemMax = 18;            // longest copy item
constexpr uint32_t kMaxOffset = 4095;        // farthest copy item
constexpr uint32_t kNoPosition = 0xFFFFFFFF; // all bits set, so the table is filled bytewise
static_assert(kNoPosition == ~0u);

uint32_t LoadPosition(const uint8_t *table, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, table + 4 * index, 4);
    return v;
}
void StorePosition(uint8_t *table, uint32_t index, uint32_t position) {
    std::memcpy(table + 4 * index, &position, 4);
}

// The three bytes count as signed values, as the stored pictures were made.
uint32_t HashAt(const uint8_t *p) {
    int32_t b0 = int8_t(p[0]), b1 = int8_t(p[1]), b2 = int8_t(p[2]);
    int32_t mixed = ((b0 * 16) ^ b1) * 16 ^ b2;
    return (uint32_t(mixed) * 40543u >> 4) & 0xFFF;
}

// How many of the first 18 bytes at p and s agree; both have 18 bytes to read.
uint32_t MatchLength(const uint8_t *p, const uint8_t *s) {
    if constexpr (std::endian::native == std::endian::little) {
        for (uint32_t at = 0; at < 16; at += 8) {
            uint64_t a, b;
            std::memcpy(&a, p + at, 8);
            std::memcpy(&b, s + at, 8);
            if (uint64_t diff = a ^ b) return at + uint32_t(std::countr_zero(diff)) / 8;
        }
        if (p[16] != s[16]) return 16;
        return p[17] != s[17] ? 17 : 18;
    } else {
        uint32_t len = 0;
        while (len < kItemMax && p[len] == s[len]) ++len;
        return len;
    }
}

void WriteHead(uint8_t *destination, uint8_t flag) {
    destination[0] = flag;
    destination[1] = destination[2] = destination[3] = 0;
}
} // namespace

int Lzrw1Compress(void *work, const uint8_t *source, uint32_t sourceLength, uint8_t *destination,
                  uint32_t *outputLength) {
    if (!work || (!source && sourceLength) || !destination || !outputLength) return -1;
    uint8_t *table = static_cast<uint8_t *>(work);
    std::memset(table, 0xFF, kLzrw1TableBytes); // every entry kNoPosition

    WriteHead(destination, kFlagCompressed);
    const uint8_t *dstLimit = destination + sourceLength; // past this the block is stored instead
    uint8_t *dst = destination + kHeadBytes;
    uint8_t *control = dst;
    dst += 2;
    uint32_t controlWord = 0, controlBits = 0;
    uint32_t pos = 0;

    // One item at pos. A match is looked for only when kItemMax source bytes remain.
    auto emitItem = [&](bool matchable) {
        if (matchable) {
            const uint8_t *s = source + pos;
            uint32_t index = HashAt(s);
            uint32_t candidate = LoadPosition(table, index);
            StorePosition(table, index, pos);
            if (candidate < pos && pos - candidate <= kMaxOffset) { // "none" is never below pos
                uint32_t len = MatchLength(source + candidate, s);
                if (len >= 3) {
                    uint32_t offset = pos - candidate;
                    dst[0] = uint8_t(((offset & 0xF00) >> 4) | (len - 3));
                    dst[1] = uint8_t(offset & 0xFF);
                    dst += 2;
                    pos += len;
                    controlWord = (controlWord >> 1) | 0x8000;
                    return;
                }
            }
        }
        *dst++ = source[pos++];
        controlWord >>= 1;
    };
    auto closeGroup = [&] {
        control[0] = uint8_t(controlWord);
        control[1] = uint8_t(controlWord >> 8);
        control = dst;
        dst += 2;
        controlWord = controlBits = 0;
    };

    // Whole groups while they cannot run past the input: 16 items read at most 16 x 18 bytes. Every item may
    // add two bytes and a reserved control word two more, so stopping as soon as the output is past the
    // input's length keeps every write inside sourceLength + 4.
    while (sourceLength - pos >= 16 * kItemMax) {
        for (int item = 0; item < 16; ++item) {
            if (dst > dstLimit) goto store;
            emitItem(true);
        }
        controlBits = 16;
        closeGroup();
    }
    while (pos < sourceLength) {
        if (dst > dstLimit) goto store;
        emitItem(sourceLength - pos >= kItemMax);
        if (++controlBits == 16) closeGroup();
    }
    if (dst > dstLimit) goto store;

    if (controlBits == 0) {
        dst -= 2; // the last reserved control word was never used
    } else {
        controlWord >>= 16 - controlBits;
        control[0] = uint8_t(controlWord);
        control[1] = uint8_t(controlWord >> 8);
    }
    *outputLength = uint32_t(dst - destination);
    return 0;

store:
    WriteHead(destination, kFlagCopy);
    if (sourceLength) std::memcpy(destination + kHeadBytes, source, sourceLength);
    *outputLength = sourceLength + kHeadBytes;
    return 0;
}

namespace {
constexpr uint32_t kGroupBytes = 2 + 16 * 2; // a control word and 16 copy items
// What a whole group may write past the output's end before it: 16 items of kItemMax, and the longest
// store past the last one.
constexpr uint32_t kGroupOutput = 16 * kItemMax + 16;

bool gWideCopies = true;

#if defined(__x86_64__)
// The whole groups of a decode into 32-bit values with AVX2, while the block holds a full group and the
// output has room for its longest. A copy of up to 18 values moves 18 at once (two 32-byte moves and one of
// 8), all read before any is written; the values past its length are rewritten by the items that follow. A
// copy that takes, from just before itself, what the copy before it wrote (a run of one colour or a repeated
// stretch: its offset is that copy's length, so its values are the first of that copy's) writes the values
// still held from that copy, so it need not wait for their writes to be read back. A copy from fewer than 8
// values back repeats them: the period is spread over one 32-byte pattern, stored at every whole number of
// periods. False for a copy reaching before the start of the output.
[[gnu::target("avx2")]] bool DecodeGroupsWide(const uint8_t *&source, const uint8_t *end,
                                              uint32_t *destination, uint32_t destinationSize,
                                              const uint32_t *lookup, uint32_t &output) {
    alignas(32) static const int32_t kPeriods[8][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                                                       {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 2, 0, 1, 2, 0, 1},
                                                       {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2},
                                                       {0, 1, 2, 3, 4, 5, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 0}};
    static const uint8_t kPeriodSteps[8] = {0, 8, 8, 6, 8, 5, 6, 7}; // whole periods in 8 values
    const uint8_t *src = source;
    uint32_t out = output;
    __m256i low = _mm256_setzero_si256(), high = low;
    uint64_t last = 0;
    uint32_t heldLength = 0; // the length of the copy just made whose values are held, else 0
    while (end - src >= kGroupBytes && destinationSize - out >= kGroupOutput) {
        uint32_t controlWord = src[0] | (uint32_t(src[1]) << 8);
        src += 2;
        for (int item = 0; item < 16; ++item, controlWord >>= 1) {
            uint32_t *d = destination + out;
            if (!(controlWord & 1)) {
                *d = lookup[*src++];
                ++out;
                heldLength = 0;
                continue;
            }
            uint32_t offset = ((uint32_t(src[0]) & 0xF0) << 4) | src[1];
            uint32_t len = (src[0] & 0x0F) + 3u;
            src += 2;
            if (offset == 0 || offset > out) return false;
            const uint32_t *from = d - offset;
            if (offset >= len) {
                if (offset != heldLength) {
                    low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
                    high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 8));
                    std::memcpy(&last, from + 16, 8);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), low);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + 8), high);
                std::memcpy(d + 16, &last, 8);
                // Held only for long copies: for short ones the test would mostly guess wrong.
                heldLength = len >= 16 ? len : 0;
            } else if (offset >= 8) {
                for (uint32_t i = 0; i < len; i += 8) // each move reads only values already made
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i)));
                heldLength = 0;
            } else {
                // The 8 values read from `from` hold the period once; those past it are not made yet and
                // are not used.
                __m256i pattern = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from)),
                    _mm256_load_si256(reinterpret_cast<const __m256i *>(kPeriods[offset])));
                for (uint32_t i = 0; i < len; i += kPeriodSteps[offset])
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), pattern);
                heldLength = 0;
            }
            out += len;
        }
    }
    source = src;
    output = out;
    return true;
}

// The same for a decode into bytes, as they are or through a lookup: a copy moves 18 bytes, 8, 8 and 2 at a
// time, so that a copy of what one of the two copies before it wrote reads inside that copy's writes (runs of
// one colour in pictures of 1, 2, 3 and 4 bytes a pixel; a read across two writes waits for both to land,
// and 32-byte moves did so for most short copies), and a copy from fewer than 8 bytes back repeats a 16-byte
// pattern.
template <bool kMapped>
[[gnu::target("avx2")]] bool DecodeByteGroupsWide(const uint8_t *&source, const uint8_t *end,
                                                  uint8_t *destination, uint32_t destinationSize,
                                                  const uint32_t *lookup, uint32_t &output) {
    alignas(16) static const uint8_t kPeriods[8][16] = {{0},
                                                        {0},
                                                        {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
                                                        {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
                                                        {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
                                                        {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
                                                        {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3},
                                                        {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1}};
    static const uint8_t kPeriodSteps[8] = {0, 16, 16, 15, 16, 15, 12, 14}; // whole periods in 16 bytes
    const uint8_t *src = source;
    uint32_t out = output;
    uint64_t heldA = 0, heldB = 0;
    uint16_t heldC = 0;
    uint32_t heldLength = 0;
    while (end - src >= kGroupBytes && destinationSize - out >= kGroupOutput) {
        uint32_t controlWord = src[0] | (uint32_t(src[1]) << 8);
        src += 2;
        for (int item = 0; item < 16; ++item, controlWord >>= 1) {
            uint8_t *d = destination + out;
            if (!(controlWord & 1)) {
                if constexpr (kMapped)
                    *d = uint8_t(lookup[*src++]);
                else
                    *d = *src++;
                ++out;
                heldLength = 0;
                continue;
            }
            uint32_t offset = ((uint32_t(src[0]) & 0xF0) << 4) | src[1];
            uint32_t len = (src[0] & 0x0F) + 3u;
            src += 2;
            if (offset == 0 || offset > out) return false;
            const uint8_t *from = d - offset;
            if (offset >= len) {
                if (offset != heldLength) {
                    std::memcpy(&heldA, from, 8);
                    std::memcpy(&heldB, from + 8, 8);
                    std::memcpy(&heldC, from + 16, 2);
                }
                std::memcpy(d, &heldA, 8);
                std::memcpy(d + 8, &heldB, 8);
                std::memcpy(d + 16, &heldC, 2);
                heldLength = len >= 16 ? len : 0;
            } else if (offset >= 8) {
                for (uint32_t i = 0; i < len; i += 8) std::memcpy(d + i, from + i, 8);
                heldLength = 0;
            } else {
                __m128i pattern =
                    _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)),
                                     _mm_load_si128(reinterpret_cast<const __m128i *>(kPeriods[offset])));
                for (uint32_t i = 0; i < len; i += kPeriodSteps[offset])
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), pattern);
                heldLength = 0;
            }
            out += len;
        }
    }
    source = src;
    output = out;
    return true;
}
#endif

// The decoder, writing each decoded byte as it is or, mapped, as the value lookup gives it (a byte or a
// 32-bit value). A copy item copies output already written, so both give the same picture.
template <class Out, bool kMapped>
int Decompress(const uint8_t *block, uint32_t blockLength, Out *destination, uint32_t destinationSize,
               const uint32_t *lookup, uint32_t *outputLength) {
    constexpr bool kBytes = sizeof(Out) == 1;
    auto put = [=](uint8_t b) -> Out {
        if constexpr (kMapped)
            return Out(lookup[b]);
        else
            return b;
    };
    if (!block || !outputLength || (!destination && destinationSize) || (kMapped && !lookup)) return -1;
    *outputLength = 0;
    if (blockLength < kHeadBytes) return -1;
    const uint8_t *src = block + kHeadBytes;
    const uint8_t *end = block + blockLength;
    uint32_t bodyLength = blockLength - kHeadBytes;

    if (block[0] == kFlagCopy) {
        if (bodyLength > destinationSize) return -1;
        if constexpr (!kMapped) {
            if (bodyLength) std::memcpy(destination, src, bodyLength);
        } else {
            for (uint32_t i = 0; i < bodyLength; ++i) destination[i] = put(src[i]);
        }
        *outputLength = bodyLength;
        return 0;
    }
    if (block[0] != kFlagCompressed) return -1;

    uint32_t out = 0;
    uint32_t controlWord = 0, controlBits = 0;
    // Whole groups while the block holds a full one and the output has room for its longest: then only the
    // offsets need checking, and a copy may move 8 values at a time (reading and writing up to 6 values past
    // its end, inside the output; the next items overwrite them).
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && gWideCopies) {
        bool whole;
        if constexpr (kBytes)
            whole = DecodeByteGroupsWide<kMapped>(src, end, destination, destinationSize, lookup, out);
        else
            whole = DecodeGroupsWide(src, end, destination, destinationSize, lookup, out);
        if (!whole) return -1;
    }
#endif
    while (end - src >= kGroupBytes && destinationSize - out >= kGroupOutput) {
        controlWord = src[0] | (uint32_t(src[1]) << 8);
        src += 2;
        for (int item = 0; item < 16; ++item, controlWord >>= 1) {
            if (!(controlWord & 1)) {
                destination[out++] = put(*src++);
                continue;
            }
            uint32_t offset = ((uint32_t(src[0]) & 0xF0) << 4) | src[1];
            uint32_t len = (src[0] & 0x0F) + 3u;
            src += 2;
            if (offset == 0 || offset > out) return -1;
            Out *d = destination + out;
            const Out *from = d - offset;
            if (offset >= len) {
                // Every value copied was made before this item: all are read before any is written, so no
                // read waits on a write it only partly overlaps (a copy of the item just before, the
                // common case, reads what that item's three writes wrote; bytes move 8, 8 and 2 at a time,
                // all the longest copy needs, so a copy of what the copy two before wrote, as runs of 4-byte
                // pixels give, reads inside those writes too). Values past len are rewritten by the items
                // that follow.
                if constexpr (kBytes) {
                    uint64_t a, b;
                    uint16_t c;
                    std::memcpy(&a, from, 8);
                    std::memcpy(&b, from + 8, 8);
                    std::memcpy(&c, from + 16, 2);
                    std::memcpy(d, &a, 8);
                    std::memcpy(d + 8, &b, 8);
                    std::memcpy(d + 16, &c, 2);
                } else {
                    Out values[kItemMax];
                    std::memcpy(values, from, sizeof values);
                    std::memcpy(d, values, sizeof values);
                }
            } else if (offset >= 8) {
                for (uint32_t i = 0; i < len; i += 8)
                    std::memcpy(d + i, from + i, 8 * sizeof(Out)); // reads only output made
            } else {
                for (uint32_t i = 0; i < len; ++i) d[i] = from[i];
            }
            out += len;
        }
    }
    while (src < end) {
        if (controlBits == 0) {
            if (end - src < 2) return -1;
            controlWord = src[0] | (uint32_t(src[1]) << 8);
            src += 2;
            controlBits = 16;
            if (src == end) break; // a group of no items ends the block
        }
        if (controlWord & 1) {
            if (end - src < 2) return -1;
            uint32_t offset = ((uint32_t(src[0]) & 0xF0) << 4) | src[1];
            uint32_t len = (src[0] & 0x0F) + 3u;
            src += 2;
            if (offset == 0 || offset > out || len > destinationSize - out) return -1;
            Out *d = destination + out;
            const Out *from = d - offset;
            for (uint32_t i = 0; i < len; ++i) d[i] = from[i]; // one by one: overlaps repeat the output
            out += len;
        } else {
            if (out >= destinationSize) return -1;
            destination[out++] = put(*src++);
        }
        controlWord >>= 1;
        --controlBits;
    }
    *outputLength = out;
    return 0;
}
} // namespace

int Lzrw1Decompress(const uint8_t *block, uint32_t blockLength, uint8_t *destination,
                    uint32_t destinationSize, uint32_t *outputLength) {
    return Decompress<uint8_t, false>(block, blockLength, destination, destinationSize, nullptr,
                                      outputLength);
}

int Lzrw1DecompressThrough(const uint8_t *block, uint32_t blockLength, const uint32_t *lookup,
                           uint32_t *destination, uint32_t destinationCount, uint32_t *outputCount) {
    return Decompress<uint32_t, true>(block, blockLength, destination, destinationCount, lookup, outputCount);
}

int Lzrw1DecompressThroughBytes(const uint8_t *block, uint32_t blockLength, const uint32_t *lookup,
                                uint8_t *destination, uint32_t destinationCount, uint32_t *outputCount) {
    return Decompress<uint8_t, true>(block, blockLength, destination, destinationCount, lookup, outputCount);
}

void Lzrw1UseWideCopies(bool on) { gWideCopies = on; }
