// Building stored (big-endian) records byte by byte for the stack tests, and a sink that collects what the
// writers write.
#pragma once

#include "stack/record_sink.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct StoredBytes {
    std::vector<uint8_t> v;

    uint32_t size() const { return uint32_t(v.size()); }
    StoredBytes &u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    StoredBytes &u16(uint16_t x) { return u8(uint8_t(x >> 8)).u8(uint8_t(x)); }
    StoredBytes &u32(uint32_t x) { return u16(uint16_t(x >> 16)).u16(uint16_t(x)); }
    StoredBytes &zeros(uint32_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    StoredBytes &text(const std::string &s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    StoredBytes &bytes(const StoredBytes &b) {
        v.insert(v.end(), b.v.begin(), b.v.end());
        return *this;
    }
    // A PString in a field of `field` bytes (0: just the string).
    StoredBytes &pstring(const std::string &s, uint32_t field = 0) {
        u8(uint8_t(s.size())).text(s);
        if (field > s.size() + 1) zeros(uint32_t(field - s.size() - 1));
        return *this;
    }
    // Mac rectangle: top, left, bottom, right.
    StoredBytes &rect(int16_t top, int16_t left, int16_t bottom, int16_t right) {
        return u16(uint16_t(top)).u16(uint16_t(left)).u16(uint16_t(bottom)).u16(uint16_t(right));
    }
    void put16(uint32_t at, uint16_t x) {
        v[at] = uint8_t(x >> 8);
        v[at + 1] = uint8_t(x);
    }
    void put32(uint32_t at, uint32_t x) {
        put16(at, uint16_t(x >> 16));
        put16(at + 2, uint16_t(x));
    }
};

// A stored path: PString path, pad to even, 6 zero bytes, PString name.
inline StoredBytes StoredPath(const std::string &path, const std::string &name) {
    StoredBytes b;
    b.pstring(path);
    if (b.size() & 1) b.u8(0);
    b.zeros(6).pstring(name);
    return b;
}

struct CollectingSink {
    std::vector<uint8_t> bytes;
    int16_t failAfter = -1; // fail the nth write (0-based) with -1
    int writes = 0;
    RecordSink sink{&CollectingSink::Write, this};

    static int16_t Write(void *context, const uint8_t *data, uint32_t count) {
        auto *self = static_cast<CollectingSink *>(context);
        if (self->failAfter >= 0 && self->writes++ == self->failAfter) return -1;
        self->bytes.insert(self->bytes.end(), data, data + count);
        return 0;
    }
};
