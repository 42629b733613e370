// Windows-1252 <-> UTF-8, and the case fold of Windows-1252. Bytes 0x80-0x9F carry the typographic characters
// of the Windows set; the five holes of that range map to the C1 control of the same number, as the host
// does; 0xA0-0xFF are Latin-1.
#include "platform/text.h"

#include <cstdint>

namespace {

// Indexed by the byte minus 0x80 and read both ways: AnsiToUtf8 looks a byte up directly,
// AnsiForCodePoint searches for the value. The values must stay distinct, or a byte could come
// back from a round trip as another one.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Each byte after the first carries six bits. 0x20AC takes the three-byte branch and goes out as
// E2 82 AC.
void AppendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Code points 0x80-0x9F do not pass straight through: they go to the table search, where only the
// five holes match, and the others become '?'.
char AnsiForCodePoint(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (int i = 0; i < 32; i++)
        if (kHighControls[i] == c) return char(0x80 + i);
    return '?';
}

} // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (unsigned char b : ansi) AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b);
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char b = utf8[i];
        if (b < 0x80) {
            out += char(b);
            i++;
            continue;
        }
        // The top bits of the lead byte tell how many continuation bytes follow; 0 marks a stray
        // continuation byte or an impossible lead. For E2, extra is 2 and the mask below is 0x3F
        // >> 2 = 0x0F, which leaves the payload 2.
        size_t extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
        // Tested before the loop, so that utf8[i + k] stays inside the view; a sequence cut off by
        // the end counts as broken.
        bool valid = extra != 0 && i + extra < utf8.size();
        uint32_t c = b & (0x3F >> extra);
        for (size_t k = 1; valid && k <= extra; k++) {
            unsigned char n = utf8[i + k];
            if ((n & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!valid) {
            out += '?'; // a broken sequence costs one byte, the rest is read again
            i++;
            continue;
        }
        out += AnsiForCodePoint(c);
        i += extra + 1;
    }
    return out;
}

unsigned char UpperCase1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    // 0xF7 is the division sign, not a letter. 0xFF is left to the switch because 0xFF - 0x20
    // would give 0xDF, the sharp s.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCase1252((unsigned char)a[i]) != UpperCase1252((unsigned char)b[i])) return false;
    return true;
}
