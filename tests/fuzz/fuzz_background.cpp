// Card background blocks come from any stack file: the decoder must stay inside the card record and the
// picture whatever the block's kind, sizes, colour table, fill counts and compressed data say, and give none
// or a whole picture. The first four bytes choose the card: bits 0-2 of byte 0 the stored depth, bit 3 the
// flip, bit 4 the stored colours, bit 5 keeps the block size field as given (else it is set to the block's
// length, so that the card walk reaches the decoder), bits 6-7 the card's background kind; byte 1 the width,
// byte 2 the height, byte 3 the display depth of the decodes for the screen (0 none). The rest is the
// background block in its in-memory form. Every reference and drawing object made is given back.
#include "core/memref.h"
#include "display/card_background.h"
#include "display/dib.h"
#include "platform/byteorder.h"
#include "platform/graphics/graphics.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// A decoded picture is a sound packed DIB of the size and depth asked for.
void CheckPicture(MemRef dib, int width, int height) {
    if (!dib) return;
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(dib));
    if (!p || !IsPackedDibSound(p, GetMemRefSize(dib)) || DibWidth(p) != width || DibHeight(p) != height)
        std::abort();
    UnlockMemRef(dib);
    DisposeMemRef(dib);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    InitMemRefs();
    std::atexit(DisposeAllMemRefs);
    GraphicsInit();
    CountCards(); // the card table is made on its first use: here, so every input finds it made
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    static const int kDepths[] = {1, 4, 8, 16, 24, 32, 8, 32};
    static const int kDisplayDepths[] = {0, 8, 16, 24, 32};
    int depth = kDepths[data[0] & 7];
    bool flip = data[0] & 8, storedColours = data[0] & 16, keepSize = data[0] & 32;
    uint16_t kind = uint16_t(data[0] >> 6);
    int width = 1 + data[1] % 96, height = 1 + data[2] % 64;
    int display = kDisplayDepths[data[3] % 5];
    uint32_t blockLength = uint32_t(size - 4);
    int32_t refsBefore = CountLiveMemRefs();
    size_t objectsBefore = CountLiveGraphicsObjects();

    // The card: its header, the block, the end mark.
    uint32_t cardLength = kCardHeaderSize + blockLength + kCardEndMarkSize;
    MemRef card = NewMemRef(cardLength);
    if (!card) return 0;
    uint8_t *c = static_cast<uint8_t *>(LockMemRef(card));
    std::memset(c, 0, kCardHeaderSize);
    WriteHost16(c + kCardIdOffset, 1);
    WriteHost32(c + kCardLengthOffset, cardLength);
    WriteHost16(c + kCardBackgroundKindOffset, kind);
    WriteHost16(c + kCardMasterIdOffset, 7); // a master that is not there
    std::memcpy(c + kCardHeaderSize, data + 4, blockLength);
    if (!keepSize && blockLength >= kBackgroundHeaderSize)
        WriteHost32(c + kCardHeaderSize + kBackgroundBlockSizeOffset, blockLength);
    WriteHost16(c + cardLength - 4, kItemKindEnd);
    WriteHost16(c + cardLength - 2, kEndMarkWord);
    UnlockMemRef(card);

    CheckPicture(DecodeBackgroundAtSize(card, width, height, depth, flip, storedColours), width, height);
    if (display) {
        // The screen's decode reads the stack's card size and converts to the display.
        SetStackCardSize(int16_t(width), int16_t(height), uint16_t(depth));
        MemRef shown = DecodeBackgroundForDisplay(card, depth, display);
        if (shown) DisposeMemRef(shown);
        // The screen's decode into work memory kept from one input to the next.
        static std::vector<uint8_t> work;
        if (DecodeBackgroundForScreenInto(card, depth, display, work) == 1 &&
            (DibWidth(work.data()) != width || DibHeight(work.data()) != -height ||
             DibBits(work.data()) + size_t(DibRowBytes(width, depth)) * size_t(height) >
                 work.data() + work.size()))
            std::abort();
        // An 8-bit picture decoded straight through a lookup: the same picture refused or given, value for
        // value.
        uint32_t lookup[256];
        for (uint32_t i = 0; i < 256; i++) lookup[i] = i * 0x01000193u;
        std::vector<uint32_t> values(size_t(width) * size_t(height));
        int straight =
            depth == 8 ? DecodeBackgroundThrough(card, lookup, values.data(), uint32_t(values.size())) : -1;
        if (straight >= 0) {
            if (straight != DecodeBackgroundForScreenInto(card, depth, display, work)) std::abort();
            for (int y = 0; straight == 1 && y < height; y++)
                for (int x = 0; x < width; x++)
                    if (values[size_t(y) * size_t(width) + size_t(x)] !=
                        lookup[DibBits(work.data())[size_t(y) * DibRowBytes(width, 8) + size_t(x)]])
                        std::abort();
        }
        SetStackCardSize(0, 0, 0);
    }
    DisposeMemRef(card);
    // Whatever the block held, every reference and drawing object the decoders made is given back.
    if (CountLiveMemRefs() != refsBefore || CountLiveGraphicsObjects() != objectsBefore) std::abort();
    return 0;
}
