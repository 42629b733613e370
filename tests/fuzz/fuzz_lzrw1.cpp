// Stored pictures come from anyone: any bytes handed to the decompressor as a block must be decoded or
// refused without a stray read or write. The same bytes, compressed, must come back unchanged.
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
    if (Lzrw1Decompress(data, uint32_t(size), out.get(), uint32_t(room), &n) == 0 && n > room) std::abort();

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
