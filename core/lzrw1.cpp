// LZRW1 compressor and decompressor over one block in memory. The compressor hashes the next three bytes
// into a table of recent positions and emits a copy item when the position found starts a match of at least
// three bytes within 4,095 bytes back; it gives up and stores the input as it stands as soon as its output
// grows past the input's length. The decompressor checks every item against the block and the output.
#include "core/lzrw1.h"

#include <cstring>

namespace {
constexpr uint8_t kFlagCompressed = 0;
constexpr uint8_t kFlagCopy = 1;
constexpr uint32_t kHeadBytes = 4;
constexpr uint32_t kItemMax = 18;     // longest copy item
constexpr uint32_t kMaxOffset = 4095; // farthest copy item
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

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

void WriteHead(uint8_t *destination, uint8_t flag) {
    destination[0] = flag;
    destination[1] = destination[2] = destination[3] = 0;
}
} // namespace

int Lzrw1Compress(void *work, const uint8_t *source, uint32_t sourceLength, uint8_t *destination,
                  uint32_t *outputLength) {
    if (!work || (!source && sourceLength) || !destination || !outputLength) return -1;
    uint8_t *table = static_cast<uint8_t *>(work);
    std::memset(table, 0xFF, kLzrw1TableBytes);

    WriteHead(destination, kFlagCompressed);
    const uint8_t *dstLimit = destination + sourceLength; // past this the block is stored instead
    uint8_t *dst = destination + kHeadBytes;
    uint8_t *control = dst;
    dst += 2;
    uint32_t controlWord = 0, controlBits = 0;
    uint32_t pos = 0;

    while (pos < sourceLength) {
        uint32_t remaining = sourceLength - pos;
        // A whole group needs no end tests when it cannot run past the input.
        uint32_t items = remaining >= 16 * kItemMax ? 16 - controlBits : 1;
        for (; items > 0; --items) {
            // Every item may add two bytes and a reserved control word two more: stopping once past the
            // input's length keeps every write inside sourceLength + 4.
            if (dst > dstLimit) goto store;
            const uint8_t *s = source + pos;
            bool copied = false;
            if (sourceLength - pos >= kItemMax) {
                uint32_t index = HashAt(s);
                uint32_t candidate = LoadPosition(table, index);
                StorePosition(table, index, pos);
                if (candidate != kNoPosition && candidate < pos && pos - candidate <= kMaxOffset) {
                    const uint8_t *p = source + candidate;
                    if (p[0] == s[0] && p[1] == s[1] && p[2] == s[2]) {
                        uint32_t len = 3;
                        while (len < kItemMax && p[len] == s[len]) ++len;
                        uint32_t offset = pos - candidate;
                        *dst++ = uint8_t(((offset & 0xF00) >> 4) | (len - 3));
                        *dst++ = uint8_t(offset & 0xFF);
                        pos += len;
                        controlWord = (controlWord >> 1) | 0x8000;
                        copied = true;
                    }
                }
            }
            if (!copied) {
                *dst++ = source[pos++];
                controlWord >>= 1;
            }
            if (++controlBits == 16) {
                control[0] = uint8_t(controlWord);
                control[1] = uint8_t(controlWord >> 8);
                control = dst;
                dst += 2;
                controlWord = controlBits = 0;
            }
        }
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

int Lzrw1Decompress(const uint8_t *block, uint32_t blockLength, uint8_t *destination,
                    uint32_t destinationSize, uint32_t *outputLength) {
    if (!block || !outputLength || (!destination && destinationSize)) return -1;
    *outputLength = 0;
    if (blockLength < kHeadBytes) return -1;
    const uint8_t *src = block + kHeadBytes;
    const uint8_t *end = block + blockLength;
    uint32_t bodyLength = blockLength - kHeadBytes;

    if (block[0] == kFlagCopy) {
        if (bodyLength > destinationSize) return -1;
        if (bodyLength) std::memcpy(destination, src, bodyLength);
        *outputLength = bodyLength;
        return 0;
    }
    if (block[0] != kFlagCompressed) return -1;

    uint32_t out = 0;
    uint32_t controlWord = 0, controlBits = 0;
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
            uint8_t *d = destination + out;
            const uint8_t *from = d - offset;
            for (uint32_t i = 0; i < len; ++i) d[i] = from[i]; // byte by byte: overlaps repeat the output
            out += len;
        } else {
            if (out >= destinationSize) return -1;
            destination[out++] = *src++;
        }
        controlWord >>= 1;
        --controlBits;
    }
    *outputLength = out;
    return 0;
}
