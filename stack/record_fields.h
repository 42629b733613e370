// Fields of records in memory. A record read from a stack keeps its stored bytes with its numeric fields
// turned to the machine's byte order in place (Swap16 and Swap32 of core/strings.h, which serve both
// directions); these accessors read and write such fields at byte offsets. The stored, big-endian form is
// read with platform/byteorder.h.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Swapping a big-endian field gives the machine's order: the machine is little-endian.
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
