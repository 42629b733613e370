// The mascot picture beside the program and FileRefs read from stacks: bitmap headers and packed paths of any
// bytes must be refused or read within their bounds.
#include "core/alert_mascot.h"
#include "core/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int width, height;
    std::vector<uint32_t> pixels;
    if (DecodeBitmapFile(data, size, width, height, pixels) &&
        pixels.size() != size_t(width) * size_t(height))
        __builtin_trap();
    const char *path, *name;
    int16_t volume;
    uint32_t folder;
    UnpackFileRef(data, uint32_t(size), &path, &name, &volume, &folder);
    return 0;
}
