// Stored pixels come from anyone (card backgrounds, graphic objects, frame animations): the unpackers and the
// in-place picture routines must stay inside the picture and the data whatever the bytes. The first bytes
// choose the picture (bit count, width, height); the rest is the packed data.
#include "core/memref.h"
#include "display/dib.h"
#include "display/packbits.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
bool SameRows(MemRef a, MemRef b) {
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(a));
    const uint8_t *q = static_cast<const uint8_t *>(LockMemRef(b));
    uint32_t n = DibImageBytes(DibWidth(p), DibHeight(p), DibBitCount(p));
    bool same = std::memcmp(DibBits(p), DibBits(q), n) == 0;
    UnlockMemRef(a);
    UnlockMemRef(b);
    return same;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    InitMemRefs();
    std::atexit(DisposeAllMemRefs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    static const int kBitCounts[] = {1, 4, 8, 16, 24, 32};
    int bitCount = kBitCounts[data[0] % 6];
    int32_t width = 1 + data[1] % 70, height = 1 + data[2] % 40;
    uint8_t mode = data[3];
    MemRef dib = NewDib(RECT{0, 0, width, height}, bitCount);
    if (!dib) return 0;
    if (mode & 16)
        Lzrw1UnpackRows(dib, data + 4, uint32_t(size - 4));
    else
        UnpackBitsImage(dib, data + 4, uint32_t(size - 4));
    if (mode & 1) FlipDib(dib);
    if (mode & 2) FlipDibInverted(dib);
    if (mode & 4) SwapDib16Pixels(dib);
    if (mode & 8) AvoidStaticIndices(dib);
    // Whatever the rows now hold, both packings give them back exactly.
    for (auto pack : {PackBitsImage, Lzrw1PackRows}) {
        MemRef packed = pack(dib);
        if (!packed) continue;
        MemRef back = NewDib(RECT{0, 0, width, height}, bitCount);
        const uint8_t *bytes = static_cast<const uint8_t *>(LockMemRef(packed));
        int status = pack == PackBitsImage ? UnpackBitsImage(back, bytes, GetMemRefSize(packed))
                                           : Lzrw1UnpackRows(back, bytes, GetMemRefSize(packed));
        UnlockMemRef(packed);
        if (status != 0 || !SameRows(dib, back)) std::abort();
        DisposeMemRef(back);
        DisposeMemRef(packed);
    }
    MemRef mac = DibToMacRows(dib);
    MemRef back = MacRowsToDib(mac);
    DisposeMemRef(mac);
    DisposeMemRef(back);
    DisposeMemRef(dib);
    return 0;
}
