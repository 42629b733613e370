// The lasso outline: the growable list of lasso points, and the masks made from a picture inside a lasso
// (every pixel that differs from the picture's background colour) or from a whole picture.
#pragma once

#include "core/memref.h"
#include "platform/graphics/graphics.h"

#include <cstdint>

constexpr uint32_t kLassoPointsStep = 1000; // points the list starts with and grows by

struct LassoPoint {
    int32_t x, y;
};

bool StartLassoPoints(int32_t maxX, int32_t maxY); // false when no room could be had
void AddLassoPoint(int32_t x, int32_t y);          // a point that finds no room is dropped
void ClampLassoPoints();
MemRef LassoPoints(uint32_t *count); // the list (LassoPoint records) and how many it holds
uint32_t LassoPointCapacity();
void EndLassoPoints();

// The mask of the picture's pixels inside the lasso (the list's points, in picture co-ordinates) that differ
// from the pixel at the first point. bounds: the lasso's rectangle in, the mask's out. The Alt key held
// fills holes the shape closes. 1 with *mask set, 0 (no mask) when no pixel was found.
int MakeLassoMask(HWND window, HBITMAP picture, HBITMAP *mask, RECT *bounds);
// The mask of a whole picture, of the picture's size; none when it has no pixel off its background.
HBITMAP MakePictureMask(HBITMAP picture);
