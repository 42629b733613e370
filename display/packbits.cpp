// Pixel packing: PackBits over the stored-row stream of a picture.
#include "display/packbits.h"

#include "core/byteorder.h"
#include "display/dib.h"

#include <cstring>

namespace {

// The stored-row stream of a locked, checked picture: position i is row i / stored row, column i mod stored
// row; columns beyond the DIB row and positions past the end read 0.
struct RowStream {
    const uint8_t *bits;
    uint32_t dibRow, storedRow, length;

    uint8_t At(uint32_t i) const {
        if (i >= length) return 0;
        uint32_t column = i % storedRow;
        return column < dibRow ? bits[size_t(i / storedRow) * dibRow + column] : 0;
    }
};

bool OpenPicture(MemRef dib, uint8_t **base, RowStream *stream) {
    uint32_t size = GetMemRefSize(dib);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    if (!p) return false;
    if (!IsPackedDibSound(p, size) || DibHasMacRows(p)) {
        UnlockMemRef(dib);
        return false;
    }
    int bits = DibBitCount(p);
    int32_t width = DibWidth(p), height = DibHeight(p);
    *base = p;
    stream->bits = DibBits(p);
    stream->dibRow = DibRowBytes(bits, width);
    stream->storedRow = MacRowBytes(bits, width);
    if (stream->storedRow < stream->dibRow) stream->storedRow = stream->dibRow; // 1-bit and 24-bit rows
    stream->length = stream->storedRow * uint32_t(height);
    return true;
}

} // namespace

int UnpackBitsImage(MemRef dib, const uint8_t *data, uint32_t length) {
    uint8_t *base = nullptr;
    RowStream stream{};
    if (!OpenPicture(dib, &base, &stream)) return -1;
    uint8_t *rows = const_cast<uint8_t *>(stream.bits);
    uint32_t out = 0, in = 0;
    uint32_t column = 0, row = 0;
    auto put = [&](uint8_t value) {
        if (column < stream.dibRow) rows[size_t(row) * stream.dibRow + column] = value;
        if (++column == stream.storedRow) {
            column = 0;
            ++row;
        }
        ++out;
    };
    while (out < stream.length && in < length) {
        int8_t control = int8_t(data[in++]);
        if (control == -128) continue;
        if (control >= 0) {
            for (int n = control + 1; n > 0 && out < stream.length && in < length; --n) put(data[in++]);
        } else {
            if (in >= length) break;
            uint8_t value = data[in++];
            for (int n = 1 - control; n > 0 && out < stream.length; --n) put(value);
        }
    }
    UnlockMemRef(dib);
    return out == stream.length ? 0 : -1;
}

MemRef PackBitsImage(MemRef dib) {
    uint8_t *base = nullptr;
    RowStream stream{};
    if (!OpenPicture(dib, &base, &stream)) return 0;
    MemRef output = NewMemRef(kPackBitsInitialBytes);
    if (!output) {
        UnlockMemRef(dib);
        return 0;
    }
    uint32_t capacity = kPackBitsInitialBytes, used = 0;
    uint8_t *out = static_cast<uint8_t *>(LockMemRef(output));
    uint32_t i = 0;
    while (i < stream.length) {
        if (capacity - used < kPackBitsReserveBytes) {
            UnlockMemRef(output);
            if (SetMemRefSize(output, capacity + kPackBitsGrowBytes) != 0) {
                DisposeMemRef(output);
                UnlockMemRef(dib);
                return 0;
            }
            capacity += kPackBitsGrowBytes;
            out = static_cast<uint8_t *>(LockMemRef(output));
        }
        uint8_t first = stream.At(i);
        if (stream.At(i + 1) != first) {
            uint32_t count = 0;
            while (i + count < stream.length && count < 128 &&
                   stream.At(i + count) != stream.At(i + count + 1))
                ++count;
            out[used++] = uint8_t(count - 1);
            for (uint32_t k = 0; k < count; ++k) out[used++] = stream.At(i + k);
            i += count;
        } else {
            uint32_t count = 1;
            while (i + count < stream.length && count < 128 && stream.At(i + count) == first) ++count;
            out[used++] = uint8_t(-int(count - 1));
            out[used++] = first;
            i += count;
        }
    }
    UnlockMemRef(output);
    UnlockMemRef(dib);
    SetMemRefSize(output, used);
    return output;
}
