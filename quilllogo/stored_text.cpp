// Stored QuillLogo text: the header, the token word list in its stored order, the token-name hash, the
// coder and the decoder, and the message box of the stored-text operations.
#include "quilllogo/stored_text.h"

#include "platform/byteorder.h"
#include "platform/dialogs/dialogs.h"
#include "quilllogo/errors.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/name_hash.h"
#include "quilllogo/primitives.h"
#include "quilllogo/text_routines.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// ---- the token word list

// Primitive rows left out of the first part of the list; their words close it, in this order.
constexpr int kPolygonRows[] = {kRowERASEPOLY, kRowFINISHPOLY, kRowFRAMEPOLY, kRowINVERTPOLY,
                                kRowMOVEPOLY,  kRowPAINTPOLY,  kRowSTARTPOLY};
// The keywords after the event names.
constexpr UINT kKeywordStrings[] = {
    2786, 2787, 2788, 2789, 2791, 8100, 8102, 8104, 8106, 8107, 8108, 8112, 8114, // MOVIE .. GRAPHIC
    8116, 8119, 8117, 8118, 8120, 8121, 8122,                                     // PAUSE, REWIND .. TOP
    8126, 8127, 8128, 8129, 8130, 8131, 8132, 8133, 8134, 8135, 8136,             // KEYPRESS .. DESCENDING
    8139, 8140, 8156, 8157, 8158,                                                 // DELETE .. END
};
// Indexes 0 to 357 are the named primitive rows without the seven polygon rows, so
// kNamedPrimitiveRows has to be 365 for BuildTokenWordList to fill exactly 412 slots. The eleven
// event names then take 358 to 368.
constexpr int kFirstEventToken = 358;
constexpr int kFirstKeywordToken = kFirstEventToken + 11;
constexpr int kFirstPolygonToken =
    kFirstKeywordToken + int(sizeof kKeywordStrings / sizeof kKeywordStrings[0]);
static_assert(kFirstPolygonToken == 405, "the keywords fill 369..404");
static_assert(kFirstPolygonToken + 7 == kTokenWordCount, "the list holds 412 words");

// Borrowed pointers to the language strings, neither copied nor freed here, and null until
// BuildTokenWordList has run. The hash nodes hold the same pointers, so the hash has to be built
// again after the strings are reloaded.
const char *gTokenWords[kTokenWordCount];

bool IsPolygonRow(int row) {
    for (int r : kPolygonRows)
        if (r == row) return true;
    return false;
}

// ---- the token-name hash

struct PrimitiveNameHashNode {
    PrimitiveNameHashNode *next;
    const char *text;
    uint16_t tokenIndex;
    int16_t primitiveRow;
};
// The buckets own the nodes through their next links; gTokenByIndex points at the same nodes for
// lookup by index and frees nothing.
PrimitiveNameHashNode *gTokenBuckets[kHashBuckets];
PrimitiveNameHashNode *gTokenByIndex[kTokenWordCount];

bool IsAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// True when the first length letters equal text ignoring case, and text has no more.
bool LettersEqualText(const uint8_t *letters, size_t length, const char *text) {
    char buffer[kMaxTokenLetters + 1];
    // The letters come without a final zero, hence the copy; this test keeps it within the 17-byte
    // buffer.
    if (length > kMaxTokenLetters) return false;
    std::memcpy(buffer, letters, length);
    buffer[length] = 0;
    return CompareCStringsNoCase(buffer, text) == 0;
}

// ---- the output block of the coder and the decoder

// The block being written, locked while it is open; a block not handed over by FinishTokenBuffer is
// disposed when the buffer goes.
struct TokenBuffer {
    MemRef ref = 0;
    uint8_t *base = nullptr; // locked
    uint32_t used = 0, capacity = 0;

    TokenBuffer() = default;
    TokenBuffer(const TokenBuffer &) = delete;
    TokenBuffer &operator=(const TokenBuffer &) = delete;
    ~TokenBuffer() {
        // A zero ref means the block was handed over or already disposed, so each path that gives
        // it up sets ref to 0 to prevent a second disposal.
        if (ref == 0) return;
        UnlockMemRef(ref);
        DisposeMemRef(ref);
    }
};

bool OpenTokenBuffer(TokenBuffer &out, uint32_t size) {
    out.ref = NewMemRef(size);
    out.used = 0;
    out.capacity = size;
    if (out.ref == 0) return false;
    out.base = static_cast<uint8_t *>(LockMemRef(out.ref));
    if (out.base == nullptr) {
        DisposeMemRef(out.ref);
        out.ref = 0;
        return false;
    }
    return true;
}

// Enlarges the block by 4096 bytes; on failure error 23, the block is disposed and false given.
bool GrowTokenBuffer(TokenBuffer &out) {
    // The block is unlocked so that it can move while it grows, and base is fetched again
    // afterwards because the old address may be stale.
    UnlockMemRef(out.ref);
    if (SetMemRefSize(out.ref, out.capacity + 4096) != 0) {
        DisposeMemRef(out.ref);
        out.ref = 0;
        out.base = nullptr;
        LogoError(23, kNoValue, kNoValue);
        return false;
    }
    out.capacity += 4096;
    out.base = static_cast<uint8_t *>(LockMemRef(out.ref));
    if (out.base == nullptr) {
        DisposeMemRef(out.ref);
        out.ref = 0;
        return false;
    }
    return true;
}

bool PutByte(TokenBuffer &out, uint8_t c) {
    if (out.used == out.capacity && !GrowTokenBuffer(out)) return false;
    out.base[out.used++] = c;
    return true;
}

bool PutBytes(TokenBuffer &out, const uint8_t *bytes, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (!PutByte(out, bytes[i])) return false;
    return true;
}

bool PutToken(TokenBuffer &out, uint16_t index, uint16_t mask) {
    // Index and mask go high byte first, matching the ReadBE16 calls of ExpandLogoTokens. Index
    // 300 with mask 0x8000 becomes 18 01 2C 80 00 in hexadecimal.
    uint8_t token[kTokenBytes] = {kTokenMark, uint8_t(index >> 8), uint8_t(index), uint8_t(mask >> 8),
                                  uint8_t(mask)};
    return PutBytes(out, token, kTokenBytes);
}

// Cuts the block to its used length and hands it over.
MemRef FinishTokenBuffer(TokenBuffer &out) {
    UnlockMemRef(out.ref);
    SetMemRefSize(out.ref, out.used); // shrinking keeps the bytes even when the block cannot move
    MemRef ref = out.ref;
    out.ref = 0;
    return ref;
}

// A run of letters: a token when it is a listed word (other than ABS) of at most 16 letters.
bool PutLetters(TokenBuffer &out, const uint8_t *letters, size_t length) {
    int index = length <= kMaxTokenLetters ? FindTokenIndex(letters, length) : -1;
    // -1 means the word is not listed and 0 is ABS; both stay as plain letters, which the decoder
    // copies through unchanged.
    if (index <= 0) return PutBytes(out, letters, length);
    uint16_t mask = 0;
    // The first letter owns the top bit, so sixteen letters fill the mask: Print gives 0x8000 and
    // PRINT gives 0xF800.
    for (size_t i = 0; i < length; i++)
        if (IsAsciiUpper(letters[i])) mask |= uint16_t(0x8000 >> i);
    return PutToken(out, uint16_t(index), mask);
}

bool PutExpandedWord(TokenBuffer &out, const char *word, uint16_t mask) {
    for (int i = 0; word[i]; i++) {
        uint8_t c = uint8_t(word[i]);
        // A set bit keeps the list word's letter as it stands and a clear bit lowers it: PRINT
        // with mask 0x8000 gives Print. The mask has no bits past the sixteenth letter, so the
        // rest of a longer word comes out in lower case.
        bool keep = i < kMaxTokenLetters && (mask & (0x8000 >> i));
        if (!PutByte(out, keep ? c : LowerChar(c))) return false;
    }
    return true;
}

} // namespace

// ---- the header

void WriteLogoTextHeader(uint8_t *header) {
    WriteBE32(header + kHeaderZeroOffset, 0);
    WriteBE32(header + kHeaderMagicOffset, kLogoTextMagic);
    WriteBE16(header + kHeaderFirstWordOffset, 1);
    WriteBE16(header + kHeaderSecondWordOffset, 7);
    WriteBE16(header + kHeaderLengthOffset, kLogoTextHeaderSize);
    WriteBE16(header + kHeaderTokenisedOffset, 0);
    WriteBE32(header + kHeaderEventMaskOffset, 0);
}

bool HasLogoTextHeader(const uint8_t *data, uint32_t size) {
    if (data == nullptr || size < kLogoTextHeaderSize) return false;
    if (ReadBE32(data + kHeaderZeroOffset) != 0 || ReadBE32(data + kHeaderMagicOffset) != kLogoTextMagic)
        return false;
    uint16_t length = ReadBE16(data + kHeaderLengthOffset);
    // A length equal to size is accepted and means an empty text; one above size would send the
    // coder past the end of the block.
    return length >= kLogoTextHeaderSize && length <= size;
}

uint16_t LogoSwap16(uint16_t v) { return uint16_t((v << 8) | (v >> 8)); }
uint32_t LogoSwap32(uint32_t v) {
    return (v << 24) | ((v << 8) & 0x00FF0000) | ((v >> 8) & 0x0000FF00) | (v >> 24);
}

// Swapping is its own inverse, so the same call serves both directions: 0x1234 becomes 0x3412 and
// back. The caller provides at least 20 bytes, which need not be aligned because each field is
// copied out and in.
void SwapLogoTextHeader(uint8_t *header) {
    auto swap32 = [](uint8_t *p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = LogoSwap32(v);
        std::memcpy(p, &v, 4);
    };
    auto swap16 = [](uint8_t *p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        v = LogoSwap16(v);
        std::memcpy(p, &v, 2);
    };
    swap32(header + kHeaderZeroOffset);
    swap32(header + kHeaderMagicOffset);
    swap16(header + kHeaderFirstWordOffset);
    swap16(header + kHeaderSecondWordOffset);
    swap16(header + kHeaderLengthOffset);
    swap16(header + kHeaderTokenisedOffset);
    swap32(header + kHeaderEventMaskOffset);
}

// ---- the token word list

void BuildTokenWordList() {
    // n runs on through all four parts, so the order of these loops fixes the stored indexes;
    // rearranging them would make existing tokenised texts expand to different words.
    int n = 0;
    for (int row = 0; row < kNamedPrimitiveRows; row++)
        if (!IsPolygonRow(row)) gTokenWords[n++] = GetPrimitiveNameText(row);
    for (int e = 0; e < 11; e++) gTokenWords[n++] = GetEventNameText(e);
    for (UINT id : kKeywordStrings) gTokenWords[n++] = GetLogoString(id);
    for (int row : kPolygonRows) gTokenWords[n++] = GetPrimitiveNameText(row);
}

const char *GetTokenWord(int index) {
    if (index < 0 || index >= kTokenWordCount) return nullptr;
    const char *word = gTokenWords[index];
    // An empty string counts as no word: BuildPrimitiveHash refuses it and ExpandLogoTokens leaves
    // its token untouched.
    return word != nullptr && *word ? word : nullptr;
}

void SetTokenWord(int index, const char *word) {
    if (index >= 0 && index < kTokenWordCount) gTokenWords[index] = word;
}

// ---- the token-name hash

int BuildPrimitiveHash() {
    // Starting from empty buckets keeps a rebuild from meeting its own earlier nodes and reporting
    // them as duplicates.
    FreePrimitiveHash();
    for (int index = 0; index < kTokenWordCount; index++) {
        const char *text = GetTokenWord(index);
        size_t length = text ? std::strlen(text) : 0;
        if (text == nullptr || length > kMaxTokenLetters) {
            LogoErrorWithText(98, "", kNoValue);
            return 0;
        }
        int bucket = HashChars(reinterpret_cast<const uint8_t *>(text), length);
        // Two words that differ only in case would answer to the same lookup, leaving one index
        // unreachable. Searching this bucket alone relies on HashChars giving such words the same
        // value.
        for (PrimitiveNameHashNode *node = gTokenBuckets[bucket]; node; node = node->next)
            if (CompareCStringsNoCase(node->text, text) == 0) {
                LogoErrorWithText(98, "", kNoValue);
                return 0;
            }
        auto *node = new (std::nothrow) PrimitiveNameHashNode;
        if (node == nullptr) {
            LogoError(23, kNoValue, kNoValue);
            return 0;
        }
        node->text = text;
        node->tokenIndex = uint16_t(index);
        node->primitiveRow = int16_t(FindPrimitiveByText(reinterpret_cast<const uint8_t *>(text), length));
        node->next = gTokenBuckets[bucket];
        gTokenBuckets[bucket] = node;
        gTokenByIndex[index] = node;
    }
    return 1;
}

// Words, buckets and indexes stay and only the rows are asked for again, which is enough when the
// primitives change but the strings do not.
void RefreshPrimitiveHash() {
    for (PrimitiveNameHashNode *head : gTokenBuckets)
        for (PrimitiveNameHashNode *node = head; node; node = node->next)
            node->primitiveRow = int16_t(
                FindPrimitiveByText(reinterpret_cast<const uint8_t *>(node->text), std::strlen(node->text)));
}

void FreePrimitiveHash() {
    // head refers to the bucket itself, so the loop leaves it null. The index table is cleared
    // afterwards because it points at the deleted nodes.
    for (PrimitiveNameHashNode *&head : gTokenBuckets) {
        while (head) {
            PrimitiveNameHashNode *next = head->next;
            delete head;
            head = next;
        }
    }
    std::memset(gTokenByIndex, 0, sizeof gTokenByIndex);
}

int FindTokenIndex(const uint8_t *letters, size_t length) {
    if (letters == nullptr || length == 0 || length > kMaxTokenLetters) return -1;
    int bucket = HashChars(letters, length);
    for (PrimitiveNameHashNode *node = gTokenBuckets[bucket]; node; node = node->next)
        if (LettersEqualText(letters, length, node->text)) return node->tokenIndex;
    return -1;
}

// The argument is a token index, not a row: the polygon words are moved to the end of the list, so
// the two numbers can differ.
int GetTokenPrimitiveRow(int index) {
    if (index < 0 || index >= kTokenWordCount || gTokenByIndex[index] == nullptr) return -1;
    return gTokenByIndex[index]->primitiveRow;
}

// ---- the coder and the decoder

MemRef CompressLogoTokens(MemRef text) {
    uint32_t size = GetMemRefSize(text);
    MemRefLock lock(text);
    const uint8_t *in = lock.bytes();
    if (in == nullptr || !HasLogoTextHeader(in, size)) return 0;
    uint32_t start = ReadBE16(in + kHeaderLengthOffset);
    TokenBuffer out;
    // The input size is a first guess: long words shrink to five bytes, but listed words of up to
    // four letters and 0x18 bytes grow, and PutByte then enlarges the block.
    if (!OpenTokenBuffer(out, size < kLogoTextHeaderSize ? kLogoTextHeaderSize : size)) return 0;
    bool ok = PutBytes(out, in, start);
    if (ok) WriteBE16(out.base + kHeaderTokenisedOffset, 1);
    uint32_t i = start;
    while (ok && i < size) {
        uint8_t c = in[i];
        if (!IsAsciiLetter(c)) {
            // A 0x18 already in the text has to be coded, or the decoder could take it and the
            // next four bytes for a token.
            ok = c == kTokenMark ? PutToken(out, kLiteralMarkIndex, 0) : PutByte(out, c);
            i++;
            continue;
        }
        // The whole run is taken before the lookup, so a listed word inside a longer one is not
        // replaced. Digits and punctuation end a run: with PRINT listed, PRINT2 becomes its token
        // followed by 2.
        uint32_t runEnd = i;
        while (runEnd < size && IsAsciiLetter(in[runEnd])) runEnd++;
        ok = PutLetters(out, in + i, runEnd - i); // 17 letters or more are never looked up
        i = runEnd;
    }
    return ok ? FinishTokenBuffer(out) : 0;
}

MemRef ExpandLogoTokens(MemRef text) {
    uint32_t size = GetMemRefSize(text);
    MemRefLock lock(text);
    const uint8_t *in = lock.bytes();
    if (in == nullptr) return 0;
    // The two reads need eight bytes. This weaker test separates a text without a header, which is
    // returned as it is, from one with a damaged header, which gives 0.
    bool headed = size >= 8 && ReadBE32(in) == 0 && ReadBE32(in + kHeaderMagicOffset) == kLogoTextMagic;
    if (!headed) return text;                   // a plain text holds no tokens
    if (!HasLogoTextHeader(in, size)) return 0; // the header claims bytes the block does not have
    // The caller gets its own reference back here, not a copy, and has to compare the two before
    // disposing of either.
    if (ReadBE16(in + kHeaderTokenisedOffset) != 1) return text;
    uint32_t start = ReadBE16(in + kHeaderLengthOffset);
    TokenBuffer out;
    if (!OpenTokenBuffer(out, size)) return 0;
    bool ok = PutBytes(out, in, start);
    if (ok) WriteBE16(out.base + kHeaderTokenisedOffset, 0);
    uint32_t i = start;
    while (ok && i < size) {
        uint8_t c = in[i];
        // Fewer than five bytes cannot hold a token, so a mark that close to the end is copied as
        // an ordinary byte.
        if (c != kTokenMark || size - i < uint32_t(kTokenBytes)) {
            ok = PutByte(out, c);
            i++;
            continue;
        }
        uint16_t index = ReadBE16(in + i + 1), mask = ReadBE16(in + i + 3);
        const char *word = GetTokenWord(index);
        // 0xFFFF lies outside the list and gives a null word as well, so this case has to come
        // before the unknown-word branch.
        if (index == kLiteralMarkIndex) {
            ok = PutByte(out, kTokenMark);
        } else if (word == nullptr) { // no such word: the bytes stay as they are
            ok = PutByte(out, c);
            i++;
            continue;
        } else {
            ok = PutExpandedWord(out, word, mask);
        }
        i += kTokenBytes;
    }
    return ok ? FinishTokenBuffer(out) : 0;
}

// ---- the message box

void ShowLogoMessageBox(int n) {
    if (n < 0 || n > 7) n = 8;
    char *texts[1] = {nullptr};
    if (!LoadStringArray(UINT(5648 + n), texts, 1) || texts[0] == nullptr) {
        FreeLogoText(texts[0]);
        return;
    }
    EscapeCStrings(texts, 1);
    MessageBox(nullptr, texts[0], GetLogoString(8172), MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK);
    FreeLogoText(texts[0]);
}

// The list is filled through this hook, so it has to be set before the strings are loaded; until
// then GetTokenWord gives null.
void InstallStoredTextHooks() { GetLogoHooks().buildTokenWordList = BuildTokenWordList; }
