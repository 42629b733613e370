// QuillLogo text routines: the interpreter's text is Mac Roman, so case changes and comparisons that ignore
// case use the standard rules below 128 and three 128-entry tables for the bytes 128-255 (upper case with
// accents kept, lower case, and upper case without accents, the comparison key). Also the white-space test,
// small length-prefixed and zero-terminated string helpers, hexadecimal digits and the wide-to-ANSI
// conversion of speech. Heap texts made here are freed with FreeLogoText.
#pragma once

#include <cstdint>

uint8_t UpperChar(uint8_t c);
const uint8_t *UpperCharTable(); // UpperChar of every byte, for loops that fold many characters
uint8_t LowerChar(uint8_t c);
uint8_t UpperCharNoDiacritics(uint8_t c);
void UpperCString(char *text); // in place; null or empty is left alone
void UpperCStringNoDiacritics(char *text);

// Space, tab, line feed, vertical tab, form feed, carriage return, and 202 (the non-breaking space).
bool IsSpaceChar(uint8_t c);

// Length-prefixed strings: byte 0 is the length.
void AppendPString(uint8_t *destination, const uint8_t *source); // the result is cut at 255 characters
void PStrCopy(uint8_t *destination, const uint8_t *source);
int ComparePStringsNoCase(const uint8_t *a, const uint8_t *b); // -1, 0, 1 on the keys, signed 8-bit

// Zero-terminated texts.
int CompareCStringsNoCase(const char *a, const char *b);       // -1, 0, 1 as ComparePStringsNoCase
void AppendCharToCString(char *text, char c);                  // the caller guarantees the room
void AppendCharToCStringMax(char *text, char c, int capacity); // only when length + 1 < capacity
char *NewConcatCString(const char *a, const char *b);          // either may be null; both null: null

int HexDigitValue(uint8_t c); // 0-15; -1 for a character that is no hexadecimal digit
char HexDigitChar(int value); // 0-9, A-F of the low four bits

// A UTF-16 text (zero-terminated) as a new Windows-1252 heap text; a character the code page lacks becomes
// "?". Null for a null text or when memory fails.
char *WideToAnsiNew(const char16_t *wide);

// Frees a heap text made by the QuillLogo text routines (also the fallback empty texts, which it ignores).
void FreeLogoText(void *text);
// The shared empty text handed out when memory for a new text cannot be had; FreeLogoText leaves it alone.
char *LogoEmptyText();
