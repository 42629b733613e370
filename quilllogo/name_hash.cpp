// QuillLogo name hashing: one walk over a name's characters serves every table.
#include "quilllogo/name_hash.h"

#include "quilllogo/collector.h"
#include "quilllogo/text_routines.h"

#include <cstdlib>

namespace {

uint16_t HashStep(uint16_t h, uint8_t c, bool addPrime) {
    int8_t key = int8_t(UpperChar(c));
    // In 32 unsigned bits: two 16-bit values promoted to int could overflow it.
    return uint16_t(uint32_t(h) * uint16_t(int16_t(key)) + (addPrime ? 251u : 0u));
}

int BucketOf(uint16_t h) {
    if (h == 0x8000) h = 0x8001;
    return std::abs(int16_t(h) >> 2) % kHashBuckets;
}

} // namespace

int HashChars(const uint8_t *chars, size_t length) {
    uint16_t h = 1;
    for (size_t i = 0; i < length && chars[i]; i++) h = HashStep(h, chars[i], true);
    return BucketOf(h);
}

int HashWordNodes(LogoRef word) {
    uint16_t h = 1;
    WordCursor cursor = StartWordCursor(word);
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor))
        h = HashStep(h, uint8_t(c), true);
    return BucketOf(h);
}

int HashProcName(LogoRef word) {
    uint16_t h = 1;
    WordCursor cursor = StartWordCursor(word);
    for (int c = NextWordCharOf(cursor); c >= 0; c = NextWordCharOf(cursor))
        h = HashStep(h, uint8_t(c), false);
    if (h == 0x8000) h = 0x8001;
    return std::abs(int16_t(h)) % kProcedureChains;
}
