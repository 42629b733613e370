// PNG pictures come from anyone (a picture file named by a stack): the reader and decoder over any bytes.
#include "tests/fuzz/fuzz_imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzPictureDecoder(data, size, ReadPngInfo, DecodePng);
}
