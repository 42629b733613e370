// The alert's mascot: the picture file named by string 2532 in the program's folder, drawn through a mask
// made from it, or else the program's DOGGIE bitmap, whose left half is the picture and right half the mask.
#pragma once

#include "platform/window/window.h"

#include <cstdint>
#include <vector>

struct MascotPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
    std::vector<uint8_t> inside;  // 1 where the picture shows, 0 where the screen under it stays
};

// The picture of fileName in the program's folder, else DOGGIE; false when neither can be read.
bool LoadMascot(const char *fileName, MascotPicture &picture);
// Uncompressed 8-, 24- and 32-bit bitmap files, every field checked; false for anything else.
bool DecodeBitmapFile(const uint8_t *data, size_t size, int &width, int &height,
                      std::vector<uint32_t> &pixels);
// Draws the picture at (0, 0) of the framebuffer, leaving the pixels outside its mask as they are.
void DrawMascot(const MascotPicture &picture, const WindowFramebuffer &framebuffer);
