// The body of every picture decoder's fuzz target: the header reader and the decoder over the bytes, then the
// decoded picture handed to descriptors of other depths (1, 8 and 16 bits) so the conversions see it too.
#pragma once

#include "platform/imaging/imaging_internal.h"

inline int FuzzPictureDecoder(const uint8_t *data, size_t size,
                              int (*info)(const BYTE *, size_t, ImageFileInfo *),
                              int (*decode)(const BYTE *, size_t, imgdes *)) {
    ImageFileInfo header;
    info(data, size, &header);
    imgdes decoded;
    if (decode(data, size, &decoded) != IMG_OK) {
        freeimage(&decoded);
        return 0;
    }
    // Conversions cost time in the pixels; large pictures only go through the decoder.
    if (size_t(ImageWidth(&decoded)) * size_t(ImageHeight(&decoded)) <= 64 * 64) {
        for (int bits : {1, 8, 16}) {
            imgdes copy, target;
            if (dibtoimage(reinterpret_cast<const BYTE *>(decoded.bmh),
                           40 + size_t(decoded.colors) * 4 +
                               size_t(decoded.buffwidth) * ImageHeight(&decoded),
                           &copy) == IMG_OK &&
                allocimage(&target, 17, 9, bits) == IMG_OK)
                PlaceDecodedImage(&copy, &target);
            freeimage(&copy);
            freeimage(&target);
        }
    }
    freeimage(&decoded);
    return 0;
}
