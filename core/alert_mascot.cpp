// The alert's mascot: reading the bitmap (the file beside the program or the built-in DOGGIE) and drawing it
// transparently. A picture from the file is masked by its white pixels; DOGGIE brings its own mask.
#include "core/alert_mascot.h"

#include "core/files.h"
#include "core/localization.h"
#include "platform/byteorder.h"
#include "platform/resources.h"

#include <cstring>
#include <string>

namespace {

// Turns bitmap bytes into pixels plus a mask with one entry per pixel, then copies the masked
// pixels into a window. LoadMascot tries the file first and turns to the resource when reading or
// decoding fails; both sources pass through DecodeBitmapFile. DrawMascot relies on LoadMascot
// having sized both arrays to width * height. No state is kept between calls: the result lives in
// the caller's MascotPicture.
constexpr uint32_t kWhite = 0x00FFFFFF;
// Bounds each side, so a picture has at most 4096 * 4096 pixels and the int offsets within a row
// cannot overflow.
constexpr int kMaxSide = 4096;

bool ReadProgramFolderFile(const char *name, std::vector<uint8_t> &bytes) {
    FileSlot *program = GetFileSlot(kProgramSlot);
    if (!program || !name || !*name) return false;
    FileSlot record = *program; // a record of our own: slot 0 may be in use by the caller
    char folder[kSlotPathSize];
    GetFolderPart(program->path, folder, sizeof folder);
    std::string path = std::string(folder) + "\\" + name;
    // The + 1 counts the terminating zero; a path that is too long is refused, not cut.
    if (path.size() + 1 > sizeof record.path) return false;
    memcpy(record.path, path.c_str(), path.size() + 1);
    HFILE file;
    if (OpenFileSlotRecord(&record, OF_READ, &file) != kFileOk) return false;
    int32_t length = FileGetLength(file);
    // Accepts 1 to 67,108,864 bytes (64 << 20); an empty file counts as a failure, and the file is
    // closed either way.
    bool ok = length > 0 && length <= 64 << 20;
    if (ok) {
        bytes.resize(size_t(length));
        int32_t count = length;
        ok = FileRead(file, &count, bytes.data()) == kFileOk;
    }
    FileClose(file);
    return ok;
}

} // namespace

// The outputs count only when this returns true: a bad palette index is found midway, after width,
// height and some pixels have been written.
bool DecodeBitmapFile(const uint8_t *data, size_t size, int &width, int &height,
                      std::vector<uint32_t> &pixels) {
    // 54 bytes are the 14-byte file header and a 40-byte info header, so the fixed reads below
    // stay inside the data and size - 14 cannot wrap.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    uint32_t offset = ReadLE32(data + 10);
    uint32_t headerSize = ReadLE32(data + 14);
    if (headerSize < 40 || headerSize > size - 14) return false;
    int32_t w = ReadLE32Signed(data + 18), h = ReadLE32Signed(data + 22);
    uint16_t planes = ReadLE16(data + 26), bits = ReadLE16(data + 28);
    uint32_t compression = ReadLE32(data + 30), colours = ReadLE32(data + 46);
    bool bottomUp = h > 0;
    if (h < 0) h = -h;
    if (planes != 1 || compression != 0 || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    uint32_t paletteAt = 14 + headerSize;
    if (bits == 8) {
        if (colours == 0) colours = 256;
        if (colours > 256 || paletteAt + uint64_t(colours) * 4 > size) return false;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes, the last one padding.
    uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
    // The offset is tested first so that size - offset cannot wrap.
    if (offset > size || stride * uint64_t(h) > size - offset) return false;
    width = w;
    height = h;
    pixels.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; y++) {
        // A positive height means the bottom row is stored first: with h = 3, output row 0 reads
        // stored row 2.
        const uint8_t *row = data + offset + stride * uint64_t(bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; x++) {
            uint32_t pixel;
            if (bits == 8) {
                uint8_t index = row[x];
                if (index >= colours) return false;
                const uint8_t *entry = data + paletteAt + index * 4;
                pixel = (uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0];
            } else {
                const uint8_t *p = row + x * (bits / 8);
                // Bytes come as blue, green, red. The fourth byte of a 32-bit pixel is dropped, so
                // comparing with kWhite works at each depth.
                pixel = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
            pixels[size_t(y) * size_t(w) + size_t(x)] = pixel;
        }
    }
    return true;
}

bool LoadMascot(const char *fileName, MascotPicture &picture) {
    picture = MascotPicture{};
    std::vector<uint8_t> bytes;
    int w, h;
    std::vector<uint32_t> pixels;
    if (ReadProgramFolderFile(fileName, bytes) &&
        DecodeBitmapFile(bytes.data(), bytes.size(), w, h, pixels)) {
        picture.width = w;
        picture.height = h;
        picture.pixels = std::move(pixels);
        picture.inside.resize(picture.pixels.size());
        // Only exact white is left out; a near-white such as 0x00FEFEFE is still drawn.
        for (size_t i = 0; i < picture.pixels.size(); i++) picture.inside[i] = picture.pixels[i] != kWhite;
        return true;
    }
    const uint8_t *data;
    uint32_t size;
    if (!(data = LoadRawResource("DOGGIE", "BITMAP", &size)) || !DecodeBitmapFile(data, size, w, h, pixels) ||
        w < 2)
        return false;
    // An odd width loses its last column: 65 gives a 32-pixel picture, with the mask in columns 32
    // to 63.
    picture.width = w / 2;
    picture.height = h;
    picture.pixels.resize(size_t(picture.width) * size_t(h));
    picture.inside.resize(picture.pixels.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < picture.width; x++) {
            size_t at = size_t(y) * size_t(picture.width) + size_t(x);
            picture.pixels[at] = pixels[size_t(y) * size_t(w) + size_t(x)];
            // The mask's black marks the picture; its white lets the screen show.
            picture.inside[at] = pixels[size_t(y) * size_t(w) + size_t(x + picture.width)] != kWhite;
        }
    return true;
}

void DrawMascot(const MascotPicture &picture, const WindowFramebuffer &fb) {
    // Clips to the smaller size, yet the indexes below keep the full picture width and the
    // framebuffer's stride, since those are the real row lengths.
    int w = std::min(picture.width, fb.width), h = std::min(picture.height, fb.height);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            size_t at = size_t(y) * size_t(picture.width) + size_t(x);
            if (picture.inside[at]) fb.pixels[size_t(y) * size_t(fb.stride) + size_t(x)] = picture.pixels[at];
        }
}
