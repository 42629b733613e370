// Stored QuillLogo text comes with stacks from anyone. The token expander must read any block, header and
// all, without reading past it; whatever it expands, and any plain text, must code and expand back to the
// same bytes.
#include "core/memref.h"
#include "quilllogo/stored_text.h"

#include <cstring>
#include <string>

namespace {

// Words of the list made up here (no string table is loaded): a different letter word per index.
void FillTokenWords() {
    static char words[kTokenWordCount][8];
    for (int i = 0; i < kTokenWordCount; i++) {
        int n = i + 1, k = 0;
        while (n > 0 && k < 7) {
            words[i][k++] = char('A' + (n - 1) % 26);
            n = (n - 1) / 26;
        }
        words[i][k] = 0;
        SetTokenWord(i, words[i]);
    }
    BuildPrimitiveHash();
}

MemRef Block(const uint8_t *data, size_t size) {
    MemRef ref = NewMemRef(uint32_t(size));
    if (ref != 0 && size > 0) {
        std::memcpy(LockMemRef(ref), data, size);
        UnlockMemRef(ref);
    }
    return ref;
}

std::string Bytes(MemRef ref) {
    std::string s(GetMemRefSize(ref), '\0');
    if (!s.empty()) {
        std::memcpy(s.data(), LockMemRef(ref), s.size());
        UnlockMemRef(ref);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        FillTokenWords();
        return true;
    }();
    (void)ready;
    if (size > 1 << 16 || InitMemRefs() != 1) return 0;

    // The bytes as a whole block, header included.
    MemRef raw = Block(data, size);
    MemRef expanded = ExpandLogoTokens(raw);
    if (expanded != 0 && expanded != raw) DisposeMemRef(expanded);

    // The bytes as the body of a tokenised text.
    std::string headed(kLogoTextHeaderSize, '\0');
    WriteLogoTextHeader(reinterpret_cast<uint8_t *>(headed.data()));
    headed[kHeaderTokenisedOffset + 1] = 1;
    headed.append(reinterpret_cast<const char *>(data), size);
    MemRef coded = Block(reinterpret_cast<const uint8_t *>(headed.data()), headed.size());
    MemRef text = ExpandLogoTokens(coded);
    if (text != 0) {
        MemRef again = CompressLogoTokens(text);
        MemRef back = again ? ExpandLogoTokens(again) : 0;
        if (back != 0 && Bytes(back) != Bytes(text)) __builtin_trap();
        DisposeMemRef(back);
        DisposeMemRef(again);
        DisposeMemRef(text);
    }
    // The bytes as a plain text: coded and expanded, they come back as they were.
    headed[kHeaderTokenisedOffset + 1] = 0;
    MemRef plain = Block(reinterpret_cast<const uint8_t *>(headed.data()), headed.size());
    MemRef packed = CompressLogoTokens(plain);
    MemRef unpacked = packed ? ExpandLogoTokens(packed) : 0;
    if (unpacked != 0 && Bytes(unpacked) != headed) __builtin_trap();
    DisposeMemRef(unpacked);
    DisposeMemRef(packed);
    DisposeMemRef(plain);
    DisposeMemRef(coded);
    DisposeMemRef(raw);
    DisposeAllMemRefs();
    return 0;
}
