// Makes the seeds of the background decoder's fuzz target: background blocks as the program stores them,
// kind 2 from CompressDib (a fill header, then LZRW1) and kind 1 (the stored rows in one LZRW1 block), each
// after the four bytes that choose the card's depth, flags, size and display depth (see fuzz_background.cpp).
// Run from the repository: make_background_seeds tests/fuzz/corpus/background
#include "core/lzrw1.h"
#include "core/memref.h"
#include "display/card_background.h"
#include "display/dib.h"
#include "platform/byteorder.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kFlip = 8, kStoredColours = 16;
constexpr int kTableEntries = 16;

// The choices of fuzz_background.cpp: the index of a depth in its tables.
int DepthChoice(int depth) {
    return depth == 1 ? 0 : depth == 4 ? 1 : depth == 8 ? 2 : depth == 16 ? 3 : depth == 24 ? 4 : 5;
}
int DisplayChoice(int display) {
    return display == 8 ? 1 : display == 16 ? 2 : display == 24 ? 3 : display == 32 ? 4 : 0;
}

// A bottom-up picture whose bytes follow the row and column, or one colour throughout.
MemRef Picture(int width, int height, int depth, bool oneColour) {
    MemRef dib = NewDib(RECT{0, 0, width, height}, depth);
    uint8_t *p = static_cast<uint8_t *>(LockMemRef(dib));
    uint32_t row = DibRowBytes(width, depth);
    for (int y = 0; y < height; y++)
        for (uint32_t x = 0; x < row; x++)
            DibBits(p)[size_t(y) * row + x] = oneColour ? 0x5A : uint8_t(x * 7 + y * 13);
    UnlockMemRef(dib);
    return dib;
}

// A grey colour table of 16 entries, in its stored form.
std::vector<uint8_t> GreyTable() {
    std::vector<uint8_t> table(kColorTableHeaderSize + kTableEntries * kColorEntrySize, 0);
    WriteBE16(table.data() + 6, kTableEntries - 1);
    for (int i = 0; i < kTableEntries; i++) {
        uint8_t *e = table.data() + kColorTableHeaderSize + i * kColorEntrySize;
        WriteBE16(e, uint16_t(i));
        for (int c = 0; c < 3; c++) WriteBE16(e + 2 + 2 * c, uint16_t(i * 0x1111));
    }
    return table;
}

std::vector<uint8_t> Block(uint16_t kind, const std::vector<uint8_t> &table,
                           const std::vector<uint8_t> &image) {
    uint32_t pad = image.size() & 1;
    std::vector<uint8_t> block(kBackgroundHeaderSize, 0);
    WriteHost16(block.data() + kBackgroundHeaderValueOffset, 8);
    WriteHost16(block.data() + kBackgroundPictureKindOffset, kind);
    WriteHost16(block.data() + kBackgroundFlagsOffset, pad ? kPadFlag : 0);
    WriteHost32(block.data() + kBackgroundBlockSizeOffset,
                uint32_t(kBackgroundHeaderSize + table.size() + image.size() + pad));
    WriteHost32(block.data() + kBackgroundColorTableSizeOffset, uint32_t(table.size()));
    block.insert(block.end(), table.begin(), table.end());
    block.insert(block.end(), image.begin(), image.end());
    if (pad) block.push_back(0);
    return block;
}

// Kind 2: what CompressDib makes of the picture.
std::vector<uint8_t> CompressedImage(MemRef dib) {
    MemRef data = CompressDib(dib, false);
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(data));
    std::vector<uint8_t> image(p, p + GetMemRefSize(data));
    UnlockMemRef(data);
    DisposeMemRef(data);
    return image;
}

// Kind 1: the stored rows (top first, 16-bit aligned) in one LZRW1 block.
std::vector<uint8_t> PlainImage(MemRef dib, int width, int height, int depth) {
    const uint8_t *p = static_cast<const uint8_t *>(LockMemRef(dib));
    uint32_t from = DibRowBytes(width, depth), to = MacRowBytes(width, depth);
    std::vector<uint8_t> rows(size_t(to) * height, 0);
    for (int r = 0; r < height; r++)
        std::memcpy(rows.data() + size_t(r) * to, DibBits(p) + size_t(height - 1 - r) * from,
                    std::min(from, to));
    UnlockMemRef(dib);
    std::vector<uint8_t> work(kLzrw1WorkBytes), packed(rows.size() + 4);
    uint32_t length = 0;
    Lzrw1Compress(work.data(), rows.data(), uint32_t(rows.size()), packed.data(), &length);
    packed.resize(length);
    return packed;
}

void Write(const std::string &folder, const char *name, uint8_t flags, int depth, int width, int height,
           int display, const std::vector<uint8_t> &block) {
    std::vector<uint8_t> seed = {
        uint8_t(DepthChoice(depth) | flags | (1 << 6) /* the card keeps its own background */),
        uint8_t(width - 1), uint8_t(height - 1), uint8_t(DisplayChoice(display))};
    seed.insert(seed.end(), block.begin(), block.end());
    std::string path = folder + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(seed.data(), 1, seed.size(), file);
    std::fclose(file);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "make_background_seeds FOLDER\n");
        return 2;
    }
    InitMemRefs();
    std::string folder = argv[1];
    struct Seed {
        const char *name;
        uint16_t kind;
        int depth, width, height, display;
        bool oneColour, table;
        uint8_t flags;
    } seeds[] = {
        {"kind2_8bit_17x9.block", 2, 8, 17, 9, 32, false, true, kFlip | kStoredColours},
        {"kind2_32bit_15x6.block", 2, 32, 15, 6, 16, false, false, kFlip},
        {"kind2_16bit_one_colour.block", 2, 16, 33, 5, 24, true, false, 0},
        {"kind1_8bit_16x8.block", 1, 8, 16, 8, 8, false, true, kStoredColours},
        {"kind1_24bit_17x4.block", 1, 24, 17, 4, 32, false, false, kFlip},
    };
    for (const Seed &s : seeds) {
        MemRef dib = Picture(s.width, s.height, s.depth, s.oneColour);
        std::vector<uint8_t> image =
            s.kind == 2 ? CompressedImage(dib) : PlainImage(dib, s.width, s.height, s.depth);
        Write(folder, s.name, s.flags, s.depth, s.width, s.height, s.display,
              Block(s.kind, s.table ? GreyTable() : std::vector<uint8_t>{}, image));
        DisposeMemRef(dib);
    }
    DisposeAllMemRefs();
    return 0;
}
