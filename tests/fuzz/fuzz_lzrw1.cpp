// Stored pictures come from anyone: any bytes handed to the decompressor as a block must be decoded or
// refused without a stray read or write, the same with the processor's wide copies and without, and decoded
// through a lookup to the same values. The same bytes, compressed, must come back unchanged.
#include "core/lzrw1.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Room the caller's record would claim: taken from the first byte so short outputs are tried too.
    size_t room = size ? (size_t(data[0]) << 6) : 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[room ? room : 1]);
    uint32_t n = 0;
    Lzrw1UseWideCopies(false);
    int status = Lzrw1Decompress(data, uint32_t(size), out.get(), uint32_t(room), &n);
    if (status == 0 && n > room) std::abort();
    // With the processor's wide copies and without, as bytes and through a lookup into 32-bit values and
    // into bytes: the same blocks taken, the same bytes or their lookups given.
    uint32_t lookup[256];
    for (uint32_t i = 0; i < 256; i++) lookup[i] = i * 0x01000193u;
    std::unique_ptr<uint32_t[]> values(new uint32_t[room ? room : 1]);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[room ? room : 1]), mapped(new uint8_t[room ? room : 1]);
    for (bool wide : {false, true}) {
        Lzrw1UseWideCopies(wide);
        uint32_t byteCount = 0, count = 0, mappedCount = 0;
        if (Lzrw1Decompress(data, uint32_t(size), bytes.get(), uint32_t(room), &byteCount) != status ||
            Lzrw1DecompressThrough(data, uint32_t(size), lookup, values.get(), uint32_t(room), &count) !=
                status ||
            Lzrw1DecompressThroughBytes(data, uint32_t(size), lookup, mapped.get(), uint32_t(room),
                                        &mappedCount) != status)
            std::abort();
        if (status != 0) continue;
        if (byteCount != n || count != n || mappedCount != n) std::abort();
        for (uint32_t i = 0; i < n; i++)
            if (bytes[i] != out[i] || values[i] != lookup[out[i]] || mapped[i] != uint8_t(lookup[out[i]]))
                std::abort();
    }
    Lzrw1UseWideCopies(true);

    static uint8_t work[kLzrw1WorkBytes];
    std::unique_ptr<uint8_t[]> block(new uint8_t[size + 4]);
    uint32_t blockLength = 0;
    if (Lzrw1Compress(work, data, uint32_t(size), block.get(), &blockLength) != 0 || blockLength > size + 4)
        std::abort();
    std::unique_ptr<uint8_t[]> back(new uint8_t[size ? size : 1]);
    if (Lzrw1Decompress(block.get(), blockLength, back.get(), uint32_t(size), &n) != 0 || n != size ||
        (size && std::memcmp(back.get(), data, size) != 0))
        std::abort();
    return 0;
}
