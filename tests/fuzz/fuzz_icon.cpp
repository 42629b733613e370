// Icon resources and packed masks come from stacks: the icon walk, drawing and mask over any bytes, the
// platform's icons made from the same bytes as one image, and the bytes read as a PackedMask.
#include "core/memref.h"
#include "display/icons.h"
#include "display/picture_masks.h"
#include "platform/graphics/graphics.h"
#include "platform/icons.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        InitMemRefs();
        std::atexit(DisposeAllMemRefs);
        GraphicsInit();
        return true;
    }();
    (void)started;
    if (size > 1 << 20) return 0;
    MemRef icon = NewMemRef(uint32_t(size));
    if (!icon) return 0;
    if (size) {
        std::memcpy(LockMemRef(icon), data, size);
        UnlockMemRef(icon);
    }
    HBITMAP target = CreateBitmap(64, 64, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    GetIconSize(icon);
    DrawIconResource(dc, icon, 0, 3, 3);
    DrawIconResource(dc, icon, 1, -5, 7);
    DrawIconMask(dc, icon, 0, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    DisposeMemRef(icon);

    if (HICON made = CreateIconFromResource(data, DWORD(size), size % 2, kIconResourceVersion))
        DestroyIcon(made);
    HBITMAP mask = nullptr;
    int16_t x, y;
    if (UnpackMask(data, uint32_t(size), &mask, &x, &y)) {
        if (HBITMAP band = GrowMask(mask, 2)) DeleteObject(band);
        DeleteObject(mask);
    }
    return 0;
}
