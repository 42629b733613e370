// Stored QuillLogo text: the scripts of item actions and the stack's workspace are kept with a 20-byte
// big-endian header, plain or tokenised. Tokenising replaces each of the 412 language words of the token
// list by five bytes: 0x18, its index in the list and the case of its letters, so a stored text keeps word
// indexes and reads back in the words of the string table it is expanded with. Also the name hash of the
// coder and the message box of the stored-text operations.
#pragma once

#include "core/memref.h"

#include <cstddef>
#include <cstdint>

// LogoTextHeader, stored big-endian.
constexpr uint32_t kLogoTextHeaderSize = 20;
constexpr uint32_t kLogoTextMagic = 0xCCCFC7CF;
constexpr uint32_t kHeaderZeroOffset = 0;        // 32 bits, always 0
constexpr uint32_t kHeaderMagicOffset = 4;       // 32 bits, the magic
constexpr uint32_t kHeaderFirstWordOffset = 8;   // 16 bits, written as 1
constexpr uint32_t kHeaderSecondWordOffset = 10; // 16 bits, written as 7
constexpr uint32_t kHeaderLengthOffset = 12;     // 16 bits, where the text starts
constexpr uint32_t kHeaderTokenisedOffset = 14;  // 16 bits, 1 when the text holds tokens
constexpr uint32_t kHeaderEventMaskOffset = 16;  // 32 bits, bit n: a handler of event n

constexpr uint8_t kTokenMark = 0x18;
constexpr int kTokenBytes = 5;
constexpr int kTokenWordCount = 412;
constexpr int kMaxTokenLetters = 16;
// A token of this index stands for a literal 0x18 byte of the text, so every text survives the round trip.
constexpr uint16_t kLiteralMarkIndex = 0xFFFF;

// Writes a fresh header (0, magic, 1, 7, 20, untokenised, no events) in stored order.
void WriteLogoTextHeader(uint8_t *header);
// True when data of size bytes begins with a header whose stated length lies inside the block.
bool HasLogoTextHeader(const uint8_t *data, uint32_t size);

// Byte order of the header between stored and machine order.
uint16_t LogoSwap16(uint16_t v);
uint32_t LogoSwap32(uint32_t v);
void SwapLogoTextHeader(uint8_t *header);

// The token word list, references to the language strings; rebuilt at every string load.
void BuildTokenWordList();
const char *GetTokenWord(int index);            // null outside 0..411 or before the strings are loaded
void SetTokenWord(int index, const char *word); // one reference replaced (damaged tables for tests)

// The token-name hash: 361 buckets of nodes by HashChars. 1 on success; 0 after error 98 (a word longer
// than 16 letters or one already in its bucket) or error 23, with the hash as far as it was built.
int BuildPrimitiveHash();
void RefreshPrimitiveHash(); // each node's primitive row again
void FreePrimitiveHash();
int FindTokenIndex(const uint8_t *letters, size_t length); // the word's index ignoring case, or -1
int GetTokenPrimitiveRow(int index);                       // the primitive row of a hashed word, or -1

// A new MemRef with the header (tokenised flag 1) and the tokenised text; 0 when memory fails or the input
// has no sound header.
MemRef CompressLogoTokens(MemRef text);
// The same reference when the tokenised flag is not 1; else a new MemRef with the header (flag 0) and the
// expanded text. 0 when memory fails or the header states more bytes than the block holds.
MemRef ExpandLogoTokens(MemRef text);

// The message box of stored-text operations: n = 0..7, anything else shows 8 ("Internal Error").
void ShowLogoMessageBox(int n);

// Registers the token word list with the string loader.
void InstallStoredTextHooks();
