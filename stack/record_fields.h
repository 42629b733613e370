// Fields of records in memory. A record read from a stack keeps its stored bytes with its numeric fields
// turned to the machine's byte order in place; these accessors read and write such fields at byte offsets
// (the stored, big-endian form is read with core/byteorder.h). Also the in-place field swaps that turn a
// field from one form to the other; each swap serves both directions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The swaps below turn big-endian fields into the machine's order: the machine is little-endian.
static_assert(std::endian::native == std::endian::little);

inline uint16_t ReadHost16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t ReadHost32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int16_t ReadHost16Signed(const uint8_t *p) { return int16_t(ReadHost16(p)); }
inline void WriteHost16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void WriteHost32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Byte reversal of one field in place.
inline void SwapField16(uint8_t *p) {
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}
inline void SwapField32(uint8_t *p) {
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}
// Four i16 stored top, left, bottom, right become left, top, right, bottom in machine order, and back.
inline void SwapMacRectField(uint8_t *p) {
    for (int i = 0; i < 8; i += 2) SwapField16(p + i);
    uint8_t t[2];
    std::memcpy(t, p, 2);
    std::memcpy(p, p + 2, 2);
    std::memcpy(p + 2, t, 2);
    std::memcpy(t, p + 4, 2);
    std::memcpy(p + 4, p + 6, 2);
    std::memcpy(p + 6, t, 2);
}
