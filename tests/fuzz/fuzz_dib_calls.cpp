// Packed DIBs reach the drawing calls from stacks and picture files: any header (sizes, depths, colour
// counts, either row order) with its table and rows must draw, convert and read back within bounds. The
// rows are given as many bytes as the header claims, as a caller that checked its picture would.
#include "platform/graphics/graphics.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER) + 8) return 0;
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, sizeof header);
    header.biSize = 40;
    // the first bytes after the header steer the calls: coordinates and the raster operation
    const uint8_t *steer = data + sizeof header;
    int x = int8_t(steer[0]), y = int8_t(steer[1]), w = int8_t(steer[2]), h = int8_t(steer[3]);
    int sx = int8_t(steer[4]), sy = int8_t(steer[5]);
    DWORD rop = DWORD(steer[6]) << 16 | 0x20;
    bool palColors = steer[7] & 1;
    data += sizeof header + 8, size -= sizeof header + 8;
    int height =
        header.biHeight < 0 ? -int64_t(header.biHeight) > 4096 ? 0 : -header.biHeight : header.biHeight;
    if (header.biWidth <= 0 || header.biWidth > 4096 || height <= 0 || height > 4096) return 0;
    DWORD rowBytes = DibRowBytes(header.biWidth, header.biBitCount);
    if (rowBytes == 0 || size_t(rowBytes) * size_t(height) > (size_t(4) << 20)) return 0;
    std::vector<uint8_t> info(sizeof header + 256 * 4, 0);
    std::memcpy(info.data(), &header, sizeof header);
    size_t table = std::min(size, size_t(256 * 4));
    std::memcpy(info.data() + sizeof header, data, table);
    std::vector<uint8_t> rows(size_t(rowBytes) * size_t(height), 0);
    std::memcpy(rows.data(), data + table, std::min(size - table, rows.size()));
    auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
    UINT usage = palColors ? DIB_PAL_COLORS : DIB_RGB_COLORS;

    HDC dc = CreateCompatibleDC(nullptr);
    for (int depth : {1, 8, 32}) {
        HBITMAP target = CreateBitmap(24, 16, 1, UINT(depth), nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        StretchDIBits(dc, x, y, w, h, sx, sy, header.biWidth, height, rows.data(), bi, usage, rop);
        SetDIBitsToDevice(dc, x, y, DWORD(std::abs(w)), DWORD(std::abs(h)), sx, sy,
                          UINT(std::abs(sy)) % UINT(height), UINT(height), rows.data(), bi, usage);
        SelectObject(dc, old);
        DeleteObject(target);
    }
    HBITMAP made = CreateDIBitmap(dc, &header, CBM_INIT, rows.data(), bi, usage);
    if (made) {
        std::vector<uint8_t> back(rows.size(), 0);
        std::vector<uint8_t> backInfo(info);
        GetDIBits(dc, made, 0, UINT(height), back.data(), reinterpret_cast<BITMAPINFO *>(backInfo.data()),
                  usage);
        DeleteObject(made);
    }
    void *bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, bi, usage, &bits, nullptr, 0);
    if (section) {
        SetDIBits(dc, section, 0, UINT(height), rows.data(), bi, usage);
        HGDIOBJ old = SelectObject(dc, section);
        BitBlt(dc, x, y, w, h, dc, sx, sy, rop);
        StretchBlt(dc, x, y, w, h, dc, sx, sy, -w, h, rop);
        SelectObject(dc, old);
        DeleteObject(section);
    }
    DeleteDC(dc);
    return 0;
}
