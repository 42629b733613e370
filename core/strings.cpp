// Strings, byte order, rectangles and the Mac Roman table. PString routines keep the quirks stored names
// depend on: equality folds only A-Z, and two empty names never match.
#include "core/strings.h"

#include <array>
#include <cstring>

// Copies the length byte and the text, source[0] + 1 bytes in all, so the destination may need up
// to 256. It runs from the last byte down to the length byte, which also keeps an overlapping copy
// to a higher address intact.
void CopyPString(const uint8_t *source, uint8_t *destination) {
    for (int i = source[0]; i >= 0; --i) destination[i] = source[i];
}

// The capacity counts the length byte: 31 characters need a capacity of 32. On false the
// destination is untouched.
bool CopyPStringIfFits(const uint8_t *source, uint8_t *destination, int capacity) {
    if (source[0] >= capacity) return false;
    CopyPString(source, destination);
    return true;
}

// Works in place and needs no extra room: the text moves down over the length byte, and the place
// it frees at the end takes the terminator. The bytes 3, a, b, c become a, b, c, 0.
void PtoCString(uint8_t *string) {
    int n = string[0];
    std::memmove(string, string + 1, n);
    string[n] = 0;
}

void CtoPString(uint8_t *string) {
    size_t n = std::strlen(reinterpret_cast<const char *>(string));
    // One byte holds the length, so longer text is cut to its first 255 characters.
    if (n > 255) n = 255;
    std::memmove(string + 1, string, n);
    string[0] = uint8_t(n);
}

namespace {
// Maps A-Z to a-z; every other byte, accented letters included, must match exactly.
uint8_t FoldAsciiUpper(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c; }
} // namespace

// Folds A-Z only, on purpose (stored names compare so), unlike the Windows-1252 fold of platform/text.
bool EqualPString(const uint8_t *a, const uint8_t *b) {
    if (a[0] != b[0] || a[0] == 0) return false;
    for (int i = a[0]; i >= 1; --i)
        if (FoldAsciiUpper(a[i]) != FoldAsciiUpper(b[i])) return false;
    return true;
}

void TrimPString(uint8_t *string) {
    int n = string[0];
    int first = 1;
    while (first <= n && string[first] == ' ') ++first;
    int last = n;
    while (last >= first && string[last] == ' ') --last;
    // For two spaces, "ab" and one space, n is 5, first 3 and last 4, so 2 are kept. With nothing
    // but spaces first ends at n + 1, past last, and the length becomes 0.
    int kept = last >= first ? last - first + 1 : 0;
    if (kept > 0 && first > 1) std::memmove(string + 1, string + first, kept);
    string[0] = uint8_t(kept);
}

void StripAmpersands(char *string) {
    // out never gets ahead of in, so the text can be packed in its own buffer. A doubled ampersand
    // loses both characters.
    char *out = string;
    for (char *in = string; *in; ++in)
        if (*in != '&') *out++ = *in;
    *out = 0;
}

// Goes byte by byte, so the field may lie at an odd address; a second call restores the value.
void Swap16(void *field) {
    uint8_t *p = static_cast<uint8_t *>(field);
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

void Swap32(void *field) {
    uint8_t *p = static_cast<uint8_t *>(field);
    uint8_t t0 = p[0], t1 = p[1];
    p[0] = p[3];
    p[1] = p[2];
    p[2] = t1;
    p[3] = t0;
}

void SwapRectBytes(void *rect) {
    uint8_t *p = static_cast<uint8_t *>(rect);
    for (int i = 0; i < 4; ++i) Swap16(p + 2 * i);
}

// Turns a big-endian top, left, bottom, right record into a little-endian left, top, right, bottom
// one. Applying it twice gives the record back.
void SwapMacRect(void *rect) {
    uint8_t *p = static_cast<uint8_t *>(rect);
    SwapRectBytes(p);
    uint8_t t[2];
    // Exchanges bytes 0-1 with 2-3, then 4-5 with 6-7.
    for (int pair = 0; pair < 8; pair += 4) {
        std::memcpy(t, p + pair, 2);
        std::memcpy(p + pair, p + pair + 2, 2);
        std::memcpy(p + pair + 2, t, 2);
    }
}

void ShortRectToRect(const ShortRect &in, RECT &out) { out = {in.left, in.top, in.right, in.bottom}; }

// Coordinates outside the 16-bit range keep only their low 16 bits.
void RectToShortRect(const RECT &in, ShortRect &out) {
    out = {int16_t(in.left), int16_t(in.top), int16_t(in.right), int16_t(in.bottom)};
}

void OffsetShortRect(ShortRect &rect, int dx, int dy) {
    rect.left = int16_t(rect.left + dx);
    rect.right = int16_t(rect.right + dx);
    rect.top = int16_t(rect.top + dy);
    rect.bottom = int16_t(rect.bottom + dy);
}

// Half the width is added to the left edge, so an odd width rounds toward that edge even at
// negative coordinates: 10..15 gives 12, -5..0 gives -3. Either pointer may be null.
void GetRectCenter(const RECT &rect, int16_t *x, int16_t *y) {
    if (x) *x = int16_t(rect.left + (rect.right - rect.left) / 2);
    if (y) *y = int16_t(rect.top + (rect.bottom - rect.top) / 2);
}

void CenterRectOnRect(const RECT &a, const RECT &b, RECT &out) {
    int16_t cx, cy;
    GetRectCenter(b, &cx, &cy);
    // Centre and size are taken before out is written, so out may be a or b itself. The right edge
    // comes from the left plus w, which keeps an odd width exact: width 5 centred on 0..10 gives
    // 3..8.
    int32_t w = a.right - a.left, h = a.bottom - a.top;
    out.left = cx - w / 2;
    out.right = out.left + w;
    out.top = cy - h / 2;
    out.bottom = out.top + h;
}

namespace {
// The Windows code of each Mac Roman byte 0x80..0xFF.
constexpr uint8_t kMacToAnsi[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, // 0x80
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, // 0x90
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0xAD, 0xC6, 0xD8, // 0xA0
    0x81, 0xB1, 0xB2, 0xB3, 0xA5, 0xB5, 0xF0, 0x8D, 0x8A, 0x9A, 0xBA, 0xBE, 0xBC, 0xBD, 0xE6, 0xF8, // 0xB0
    0xBF, 0xA1, 0xAC, 0xDD, 0x83, 0xA6, 0xD0, 0xAB, 0xBB, 0x85, 0x8E, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C, // 0xC0
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xD7, 0xFF, 0x9F, 0x8F, 0xA4, 0x8B, 0x9B, 0xDE, 0xFE, // 0xD0
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, // 0xE0
    0xAA, 0xD2, 0xDA, 0xDB, 0xD9, 0xA0, 0x88, 0x98, 0xAF, 0x90, 0x9D, 0x80, 0xB8, 0xFD, 0xB9, 0x9E, // 0xF0
};

// The reverse table, built from the forward one.
constexpr std::array<uint8_t, 128> BuildAnsiToMac() {
    std::array<uint8_t, 128> reverse{};
    // The forward table holds each value 0x80..0xFF once, so every reverse slot is filled and
    // conversion there and back loses nothing. Its first entry, 0xC4, puts 0x80 into slot 0x44. A
    // duplicate would leave some slot 0.
    for (int i = 0; i < 128; ++i) reverse[kMacToAnsi[i] - 0x80] = uint8_t(0x80 + i);
    return reverse;
}
constexpr std::array<uint8_t, 128> kAnsiToMac = BuildAnsiToMac();
} // namespace

uint8_t MacToAnsiChar(uint8_t c) { return c < 0x80 ? c : kMacToAnsi[c - 0x80]; }
uint8_t AnsiToMacChar(uint8_t c) { return c < 0x80 ? c : kAnsiToMac[c - 0x80]; }

// Converts exactly count bytes in place; a zero byte does not end the run, and a count of 0 or
// less changes nothing.
void MacToAnsiText(void *buffer, int32_t count) {
    uint8_t *p = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i) p[i] = MacToAnsiChar(p[i]);
}

void AnsiToMacText(void *buffer, int32_t count) {
    uint8_t *p = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i < count; ++i) p[i] = AnsiToMacChar(p[i]);
}

bool IsCharAlphaNumericA(uint8_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // Letters above 0x7F: f with hook, S, OE and Z with marks (capital and small), Y with diaeresis, the
    // ordinal a, micro, the ordinal o, then the accented letters from 0xC0 up save times and divide.
    static const char kHighLetters[] = "\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xAA\xB5\xBA";
    // The range test also keeps 0 away from strchr, which would find it as the list's terminator.
    if (c >= 0x80 && c < 0xC0) return std::strchr(kHighLetters, c) != nullptr;
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

bool IsPrintableChar(uint8_t c) {
    if (IsCharAlphaNumericA(c)) return true;
    // Above 0x7F only the letters accepted above count as printable; signs such as 0xA9 do not,
    // nor does 0x7F.
    return c < 0x80 && (c == ' ' || (c > 0x20 && c < 0x7F));
}

int WindowsFlavour() { return 2; }
