// LZRW1 codec: round trips over the sizes where the compressor changes its stride and over contents that
// match near and just beyond the farthest offset, stored copies for data that does not shrink, hand-made
// blocks the decoder must read as the format says, and damaged blocks it must refuse without touching a byte
// outside its buffers (every buffer here has its exact size, so AddressSanitizer sees any stray access).
// Every decode is made with and without the processor's wide copies, as bytes and through a lookup into
// 32-bit values and into bytes, which must all agree.
#include "core/lzrw1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b) c = uint8_t(rng());
    return b;
}

Bytes Compress(const Bytes &in) {
    std::unique_ptr<uint8_t[]> work(new uint8_t[kLzrw1WorkBytes]);
    std::memset(work.get(), 0xA5, kLzrw1WorkBytes); // whatever the memory held before
    std::unique_ptr<uint8_t[]> out(new uint8_t[in.size() + 4]);
    uint32_t n = 0;
    EXPECT_EQ(Lzrw1Compress(work.get(), in.data(), uint32_t(in.size()), out.get(), &n), 0);
    EXPECT_LE(n, in.size() + 4);
    return Bytes(out.get(), out.get() + n);
}

// Decodes into a buffer of exactly `size` bytes; -1 stands for a refused block. The plain decode, without the
// processor's wide copies, is the one returned; with them, and through a lookup into 32-bit values and into
// bytes, each way must take and refuse the same blocks and give the same bytes or their lookups.
int Decompress(const Bytes &block, size_t size, Bytes &out) {
    std::unique_ptr<uint8_t[]> blockCopy(new uint8_t[block.size() ? block.size() : 1]);
    if (!block.empty()) std::memcpy(blockCopy.get(), block.data(), block.size());
    const uint8_t *b = blockCopy.get();
    uint32_t length = uint32_t(block.size()), room = uint32_t(size);
    std::unique_ptr<uint8_t[]> dst(new uint8_t[size ? size : 1]);
    uint32_t n = 12345;
    Lzrw1UseWideCopies(false);
    int status = Lzrw1Decompress(b, length, dst.get(), room, &n);
    out.assign(dst.get(), dst.get() + (status == 0 ? n : 0));
    uint32_t lookup[256], byteLookup[256];
    for (uint32_t i = 0; i < 256; i++)
        lookup[i] = (i + 1) * 0x01000193u, byteLookup[i] = (i * 37 + 11) & 0xFF;
    for (bool wide : {false, true}) {
        Lzrw1UseWideCopies(wide);
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]), mapped(new uint8_t[size ? size : 1]);
        std::unique_ptr<uint32_t[]> values(new uint32_t[size ? size : 1]);
        uint32_t byteCount = 12345, count = 12345, mappedCount = 12345;
        EXPECT_EQ(Lzrw1Decompress(b, length, bytes.get(), room, &byteCount), status) << wide;
        EXPECT_EQ(Lzrw1DecompressThrough(b, length, lookup, values.get(), room, &count), status) << wide;
        EXPECT_EQ(Lzrw1DecompressThroughBytes(b, length, byteLookup, mapped.get(), room, &mappedCount),
                  status)
            << wide;
        if (status != 0) continue;
        EXPECT_EQ(byteCount, n);
        EXPECT_EQ(count, n);
        EXPECT_EQ(mappedCount, n);
        for (uint32_t i = 0; i < n && i < byteCount && i < count && i < mappedCount; i++)
            if (bytes[i] != out[i] || values[i] != lookup[out[i]] || mapped[i] != byteLookup[out[i]]) {
                ADD_FAILURE() << "value " << i << " of " << n << (wide ? ", wide" : "");
                break;
            }
    }
    Lzrw1UseWideCopies(true);
    return status;
}

std::string Text(size_t n) {
    static const char kWords[] =
        "The card shows a picture of the harbour at dawn; click the boat to sail on. ";
    std::string s;
    while (s.size() < n) s += kWords;
    s.resize(n);
    return s;
}

// Random bytes, then the first `repeat` of them again starting `distance` bytes after their first place.
Bytes RepeatAtDistance(size_t distance, size_t repeat) {
    Bytes b = RandomBytes(distance, 7);
    b.insert(b.end(), b.begin(), b.begin() + repeat);
    return b;
}

// Writes a compressed block item by item, and the bytes it must decode to beside it.
struct BlockWriter {
    Bytes block{0, 0, 0, 0};
    Bytes expected;
    size_t control = 0;
    int items = 16;
    void Item(bool copy) {
        if (items == 16) control = block.size(), block.insert(block.end(), {0, 0}), items = 0;
        if (copy) block[control + size_t(items / 8)] |= uint8_t(1 << (items % 8));
        ++items;
    }
    void Literal(uint8_t b) {
        Item(false);
        block.push_back(b);
        expected.push_back(b);
    }
    void Copy(uint32_t offset, uint32_t length) {
        Item(true);
        block.push_back(uint8_t(((offset >> 4) & 0xF0) | (length - 3)));
        block.push_back(uint8_t(offset));
        for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - offset]);
    }
};
} // namespace

TEST(Lzrw1, RoundTripsEverySizeAndContent) {
    const size_t sizes[] = {0, 1, 17, 18, 19, 287, 288, 289, 65536};
    struct Content {
        const char *name;
        Bytes (*make)(size_t);
    } contents[] = {
        {"zeros", [](size_t n) { return Bytes(n, 0); }},
        {"random", [](size_t n) { return RandomBytes(n, 1); }},
        {"text",
         [](size_t n) {
             std::string s = Text(n);
             return Bytes(s.begin(), s.end());
         }},
        {"periods 3 to 30", // copies from just before themselves, overlapping and not
         [](size_t n) {
             Bytes b(n);
             for (size_t i = 0; i < n; ++i) {
                 size_t period = 3 + (i / 500) % 28;
                 b[i] = uint8_t(i % period * 37 + i / 500);
             }
             return b;
         }},
        {"periods 1 to 9", // runs of one value and short patterns: copies that repeat their last values
         [](size_t n) {
             Bytes b(n);
             for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i % (1 + (i / 300) % 9) * 29 + i / 300);
             return b;
         }},
        {"period 3",
         [](size_t n) {
             Bytes b(n);
             for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x80 + i % 3); // high bytes: the signed hash
             return b;
         }},
    };
    for (auto &c : contents)
        for (size_t n : sizes) {
            Bytes in = c.make(n);
            Bytes block = Compress(in);
            ASSERT_GE(block.size(), 4u);
            EXPECT_EQ(block[1] | block[2] | block[3], 0) << c.name << " " << n;
            Bytes out;
            ASSERT_EQ(Decompress(block, n, out), 0) << c.name << " " << n;
            EXPECT_EQ(out, in) << c.name << " " << n;
        }
    for (size_t distance : {4095u, 4096u}) {
        Bytes in = RepeatAtDistance(distance, 2000);
        Bytes out;
        ASSERT_EQ(Decompress(Compress(in), in.size(), out), 0);
        EXPECT_EQ(out, in) << distance;
    }
}

TEST(Lzrw1, CopiesOfEveryOffsetAndLength) {
    // Each copy in the middle of a long block and again as the block's last item, the output exactly its
    // size: after distinct bytes, then copies from one value before what the last copy wrote and from just
    // that, which take the values those copies made and none they did not.
    for (uint32_t offset : {1u,  2u,  3u,  4u,  5u,  6u,  7u,  8u,  9u,  10u,  11u,  12u,
                            13u, 14u, 15u, 16u, 17u, 18u, 19u, 23u, 31u, 640u, 4095u})
        for (uint32_t length = 3; length <= 18; ++length)
            for (bool atEnd : {false, true}) {
                BlockWriter w;
                for (uint32_t i = 0; i < std::max(offset, 21u); ++i) w.Literal(uint8_t(i * 7 + i / 256));
                w.Copy(offset, length);
                w.Copy(length + 1, length);
                w.Copy(length, length);
                w.Copy(length, 3);
                if (!atEnd)
                    for (int i = 0; i < 400; ++i) w.Literal(uint8_t(200 + i % 50));
                Bytes out;
                ASSERT_EQ(Decompress(w.block, w.expected.size(), out), 0) << offset << " " << length;
                EXPECT_EQ(out, w.expected) << offset << " " << length << (atEnd ? " at the end" : "");
            }
}

TEST(Lzrw1, BlocksHaveTheShapeTheFormatGives) {
    Bytes empty = Compress({});
    EXPECT_EQ(empty.size(), 4u);
    Bytes out;
    EXPECT_EQ(Decompress(empty, 0, out), 0);
    EXPECT_TRUE(out.empty());

    // Equal bytes: one literal, then copies of 18, the first at offset 1, and the last few bytes as literals.
    Bytes same = Compress(Bytes(1000, 'x'));
    EXPECT_EQ(same[0], 0);
    EXPECT_LE(same.size(), 134u);
    EXPECT_EQ(same[4] & 1, 0); // first item a literal
    EXPECT_EQ(same[6], 'x');
    EXPECT_EQ(same[7], 0x0F); // length 18, offset high bits 0
    EXPECT_EQ(same[8], 0x01); // offset 1

    // Data that does not shrink is stored as it stands.
    Bytes noise = RandomBytes(1000, 3);
    Bytes stored = Compress(noise);
    ASSERT_EQ(stored.size(), 1004u);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), stored.begin() + 4));

    // A repeat 4,095 bytes back is found; one 4,096 bytes back is out of reach.
    EXPECT_EQ(Compress(RepeatAtDistance(4095, 2000))[0], 0);
    EXPECT_EQ(Compress(RepeatAtDistance(4096, 2000))[0], 1);

    // The same input gives the same block whatever the work memory held.
    std::string s = Text(5000);
    EXPECT_EQ(Compress(Bytes(s.begin(), s.end())), Compress(Bytes(s.begin(), s.end())));
}

TEST(Lzrw1, DecodesHandMadeBlocks) {
    Bytes seventeenLiterals = {0, 0, 0, 0, 0x00, 0x00};
    for (int i = 0; i < 16; ++i) seventeenLiterals.push_back(uint8_t('a' + i));
    seventeenLiterals.insert(seventeenLiterals.end(),
                             {0x01, 0x00, 0x01, 0x10}); // next group: copy 4 from 16 back
    struct Case {
        const char *name;
        Bytes block;
        std::string out;
    } cases[] = {
        {"overlapping copy at offset 1", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x02, 0x01}, "aaaaaa"},
        {"copy then literal", {0, 0, 0, 0, 0x14, 0x00, 'a', 'b', 0x00, 0x02, 'c', 0x01, 0x03}, "ababacbacb"},
        {"second control word", seventeenLiterals, "abcdefghijklmnopabcd"},
        {"stored copy", {1, 0, 0, 0, 'h', 'i'}, "hi"},
        {"stored copy, length kept in the head", {1, 0, 0x00, 0x02, 'h', 'i'}, "hi"},
        {"compressed, length kept in the head", {0, 0, 0x00, 0x01, 0x00, 0x00, 'z'}, "z"},
        {"control word and no items", {0, 0, 0, 0, 0x00, 0x00}, ""},
    };
    for (auto &c : cases) {
        Bytes out;
        ASSERT_EQ(Decompress(c.block, c.out.size(), out), 0) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.name;
    }
}

TEST(Lzrw1, RefusesDamagedBlocks) {
    // Whole groups with room to spare take the decoder's quick road; a bad copy there is refused too.
    auto fullGroups = [](uint8_t b0, uint8_t b1) {
        Bytes b = {0, 0, 0, 0, 0x00, 0x00};
        for (int i = 0; i < 16; ++i) b.push_back(uint8_t('a' + i));
        b.insert(b.end(), {0x01, 0x00, b0, b1});
        for (int i = 0; i < 40; ++i) b.push_back('z');
        return b;
    };
    struct Case {
        const char *name;
        Bytes block;
        size_t room;
    } cases[] = {
        {"no head", {}, 16},
        {"head cut short", {0, 0, 0}, 16},
        {"unknown flag", {2, 0, 0, 0, 0x00, 0x00, 'a'}, 16},
        {"copy before the start", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x00, 0x02}, 16},
        {"copy with no output yet", {0, 0, 0, 0, 0x01, 0x00, 0x00, 0x01}, 16},
        {"copy at offset 0", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x00, 0x00}, 16},
        {"copy past the output", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F, 0x01}, 10},
        {"literal past the output", {0, 0, 0, 0, 0x00, 0x00, 'a', 'b', 'c'}, 2},
        {"copy item cut short", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x02}, 16},
        {"control word cut short", {0, 0, 0, 0, 0x00}, 16},
        {"stored copy past the output", {1, 0, 0, 0, 'a', 'b', 'c'}, 2},
        {"far copy in a short output", {0, 0, 0, 0, 0x02, 0x00, 'a', 0xFF, 0xFF}, 16},
        {"copy before the start in a whole group", fullGroups(0x10, 0x01), 1000}, // 257 back, 16 made
        {"copy at offset 0 in a whole group", fullGroups(0x00, 0x00), 1000},
    };
    for (auto &c : cases) {
        Bytes out;
        EXPECT_EQ(Decompress(c.block, c.room, out), -1) << c.name;
    }
}

TEST(Lzrw1, CompressorNeverWritesPastItsRoom) {
    // Data that grows inside a group of 16 items: the output passes the input's length in mid-group.
    for (size_t n : {6u, 7u, 40u, 300u, 577u, 4000u}) {
        Bytes in = RandomBytes(n, unsigned(n));
        for (size_t i = 0; i + 6 < n; i += 9) std::memcpy(&in[i + 3], &in[i], 3); // short matches
        Bytes block = Compress(in);
        Bytes out;
        ASSERT_EQ(Decompress(block, n, out), 0) << n;
        EXPECT_EQ(out, in) << n;
    }
}
