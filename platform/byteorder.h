// Byte-order accessors for stored records: stack records and stored pictures are big-endian, packed DIB
// headers and the host's file formats little-endian. Records are reached as bytes at offsets, never through
// a packed struct laid over the file; the caller has checked the offset against the record's length.
#pragma once

#include <cstdint>

inline uint16_t ReadBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t ReadBE32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline int16_t ReadBE16Signed(const uint8_t *p) { return int16_t(ReadBE16(p)); }
inline int32_t ReadBE32Signed(const uint8_t *p) { return int32_t(ReadBE32(p)); }
inline void WriteBE16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void WriteBE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint16_t ReadLE16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLE32(const uint8_t *p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t ReadLE32Signed(const uint8_t *p) { return int32_t(ReadLE32(p)); }
inline void WriteLE16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteLE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
