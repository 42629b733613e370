// Pixel packing: PackBits over the stored-row stream of a picture, and one LZRW1 block per stored row.
#include "display/packbits.h"

#include "core/lzrw1.h"
#include "display/dib.h"
#include "platform/byteorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLzrw1HeadBytes = 4; // flag byte, 0, then the block's length big-endian

// The stored-row stream of a locked, checked picture: position i is row i / stored row, column i mod stored
// row; columns beyond the DIB row and positions past the end read 0, and bytes written there are dropped.
// A 1-bit stored row (16-pixel padding) can be shorter than its DIB row (32-pixel padding): then only the
// stored row's bytes of each DIB row are read and written, the rest being padding.
struct RowStream {
    const uint8_t *bits;
    uint32_t dibRow, storedRow, length;
    uint32_t copy; // the bytes of a row both layouts hold

    // The whole stream as plain bytes, with one more 0 after its end.
    std::vector<uint8_t> Flatten() const {
        std::vector<uint8_t> flat(size_t(length) + 1, 0);
        for (uint32_t r = 0, rows = length / storedRow; r < rows; ++r)
            std::memcpy(flat.data() + size_t(r) * storedRow, bits + size_t(r) * dibRow, copy);
        return flat;
    }
    // Puts the first `count` bytes of a stream back into the rows; the rest of the rows stay as they were.
    void Scatter(const std::vector<uint8_t> &flat, uint32_t count, uint8_t *rows) const {
        for (uint32_t at = 0, r = 0; at < count; at += storedRow, ++r) {
            uint32_t n = count - at < copy ? count - at : copy;
            std::memcpy(rows + size_t(r) * dibRow, flat.data() + at, n);
        }
    }
};

// The stream of the picture held by lock; false when it is not a sound packed DIB in DIB row order.
bool OpenPicture(const MemRefLock &lock, uint32_t size, RowStream *stream) {
    const uint8_t *p = lock.bytes();
    if (!p || !IsPackedDibSound(p, size) || DibHasMacRows(p)) return false;
    int bits = DibBitCount(p);
    int32_t width = DibWidth(p), height = DibHeight(p);
    stream->bits = DibBits(p);
    stream->dibRow = DibRowBytes(width, bits);
    stream->storedRow = MacRowBytes(width, bits);
    stream->copy = stream->storedRow < stream->dibRow ? stream->storedRow : stream->dibRow;
    stream->length = stream->storedRow * uint32_t(height);
    return true;
}

} // namespace

int UnpackBitsImage(MemRef dib, const uint8_t *data, uint32_t length) {
    MemRefLock picture(dib);
    RowStream stream{};
    if (!OpenPicture(picture, GetMemRefSize(dib), &stream)) return -1;
    std::vector<uint8_t> flat(stream.length);
    uint32_t out = 0, in = 0;
    while (out < stream.length && in < length) {
        int8_t control = int8_t(data[in++]);
        if (control == -128) continue;
        if (control >= 0) {
            uint32_t n = uint32_t(control) + 1;
            n = std::min({n, stream.length - out, length - in});
            std::memcpy(flat.data() + out, data + in, n);
            out += n;
            in += n;
        } else {
            if (in >= length) break;
            uint32_t n = std::min(uint32_t(1 - control), stream.length - out);
            std::memset(flat.data() + out, data[in++], n);
            out += n;
        }
    }
    stream.Scatter(flat, out, const_cast<uint8_t *>(stream.bits));
    return out == stream.length ? 0 : -1;
}

MemRef PackBitsImage(MemRef dib) {
    MemRefLock picture(dib);
    RowStream stream{};
    if (!OpenPicture(picture, GetMemRefSize(dib), &stream)) return 0;
    MemRef output = NewMemRef(kPackBitsInitialBytes);
    if (!output) return 0;
    uint32_t capacity = kPackBitsInitialBytes, used = 0;
    MemRefLock outputLock(output);
    uint8_t *out = outputLock.bytes();
    std::vector<uint8_t> flat = stream.Flatten();
    const uint8_t *at = flat.data(); // at[length] is the 0 that follows the stream
    uint32_t i = 0;
    while (i < stream.length) {
        if (capacity - used < kPackBitsReserveBytes) {
            outputLock.Unlock();
            if (SetMemRefSize(output, capacity + kPackBitsGrowBytes) != 0) {
                DisposeMemRef(output);
                return 0;
            }
            capacity += kPackBitsGrowBytes;
            out = static_cast<uint8_t *>(outputLock.Lock());
        }
        uint8_t first = at[i];
        if (at[i + 1] != first) {
            uint32_t count = 0;
            while (i + count < stream.length && count < 128 && at[i + count] != at[i + count + 1]) ++count;
            out[used++] = uint8_t(count - 1);
            std::memcpy(out + used, at + i, count);
            used += count;
            i += count;
        } else {
            uint32_t count = 1;
            while (i + count < stream.length && count < 128 && at[i + count] == first) ++count;
            out[used++] = uint8_t(-int(count - 1));
            out[used++] = first;
            i += count;
        }
    }
    outputLock.Unlock();
    SetMemRefSize(output, used);
    return output;
}

MemRef Lzrw1PackRows(MemRef dib) {
    MemRefLock picture(dib);
    RowStream stream{};
    if (!OpenPicture(picture, GetMemRefSize(dib), &stream)) return 0;
    uint32_t height = stream.length / stream.storedRow;
    uint32_t room = stream.storedRow + kLzrw1HeadBytes; // the most one row's block can take
    if (room > 0xFFFF) return 0;
    // The output starts at a quarter of the stored picture, and never below one row's room, so the growth
    // below always reaches what a row needs.
    uint32_t initial = stream.length / 4;
    if (initial < room) initial = room;
    MemRef output = NewMemRef(initial);
    std::vector<uint8_t> work(kLzrw1WorkBytes), row(stream.storedRow, 0);
    if (!output) return 0;
    uint32_t capacity = initial, used = 0;
    for (uint32_t r = 0; r < height; ++r) {
        std::memcpy(row.data(), stream.bits + size_t(r) * stream.dibRow, stream.copy);
        if (capacity - used < room) {
            uint32_t grow = initial;
            while (capacity - used + grow < room) grow *= 2;
            if (SetMemRefSize(output, capacity + grow) != 0) {
                DisposeMemRef(output);
                return 0;
            }
            capacity += grow;
        }
        MemRefLock outputLock(output);
        uint8_t *out = outputLock.bytes();
        uint32_t blockLength = 0;
        Lzrw1Compress(work.data(), row.data(), stream.storedRow, out + used, &blockLength);
        WriteBE16(out + used + 2, uint16_t(blockLength));
        used += blockLength;
    }
    SetMemRefSize(output, used);
    return output;
}

int Lzrw1UnpackRows(MemRef dib, const uint8_t *data, uint32_t length) {
    MemRefLock picture(dib);
    RowStream stream{};
    if (!OpenPicture(picture, GetMemRefSize(dib), &stream)) return -1;
    uint8_t *rows = const_cast<uint8_t *>(stream.bits);
    uint32_t height = stream.length / stream.storedRow;
    std::vector<uint8_t> row(stream.storedRow);
    uint32_t at = 0;
    int status = 0;
    for (uint32_t r = 0; r < height; ++r) {
        if (length - at < kLzrw1HeadBytes) {
            status = -1;
            break;
        }
        uint32_t blockLength = ReadBE16(data + at + 2);
        uint32_t decoded = 0;
        if (blockLength < kLzrw1HeadBytes || blockLength > length - at ||
            Lzrw1Decompress(data + at, blockLength, row.data(), stream.storedRow, &decoded) != 0) {
            status = -1;
            break;
        }
        // A block shorter than its row leaves the rest of the row zero.
        if (decoded < stream.storedRow) std::memset(row.data() + decoded, 0, stream.storedRow - decoded);
        std::memcpy(rows + size_t(r) * stream.dibRow, row.data(), stream.copy);
        at += blockLength;
    }
    return status;
}
