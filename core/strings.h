// Strings, byte order, rectangles and ticks: the small services that keep the stack's Macintosh world
// (length-prefixed strings, big-endian fields, 16-bit rectangles, Mac Roman text) apart from the host's.
// Ticks are read through TickCount in platform/time.h.
#pragma once

#include "platform/time.h"
#include "platform/types.h"

#include <cstdint>

// PString: byte 0 is the length (0..255), that many characters follow, no terminator. The field holding one
// has a fixed capacity that the record gives (16 bytes for a card name: at most 15 characters).

// Copies length + 1 bytes from the last to the first, so a destination above an overlapping source is safe.
void CopyPString(const uint8_t *source, uint8_t *destination);
// Copies only when the source's length is below capacity; otherwise leaves the destination alone. True when
// copied.
bool CopyPStringIfFits(const uint8_t *source, uint8_t *destination, int capacity);
// In place: the characters move down by one and a zero follows them.
void PtoCString(uint8_t *string);
// In place: the characters move up by one and byte 0 becomes their count (at most 255 of them count).
void CtoPString(uint8_t *string);
// Same length and characters, A-Z read as a-z and every other byte exact; two empty strings never match.
bool EqualPString(const uint8_t *a, const uint8_t *b);
// Removes leading and trailing blanks in place; a string of blanks becomes empty.
void TrimPString(uint8_t *string);
// Removes every '&' of a zero-terminated menu text in place.
void StripAmpersands(char *string);

// Byte order of fields in place.
void Swap16(void *field);
void Swap32(void *field);
void SwapRectBytes(void *rect); // Swap16 of the four fields, order kept
// Swap16 of the four fields, then the first exchanged with the second and the third with the fourth: the
// stored (top, left, bottom, right) becomes (left, top, right, bottom), and back.
void SwapMacRect(void *rect);

// Rectangles: ShortRect is left, top, right, bottom in signed 16-bit values.
struct ShortRect {
    int16_t left, top, right, bottom;
};
void ShortRectToRect(const ShortRect &in, RECT &out); // each field widened with its sign
void RectToShortRect(const RECT &in, ShortRect &out); // the low 16 bits of each field
void OffsetShortRect(ShortRect &rect, int dx, int dy);
// The centre, each coordinate halfway between its edges (division toward zero), as 16-bit values.
void GetRectCenter(const RECT &rect, int16_t *x, int16_t *y);
// A rectangle of a's size centred on b's centre.
void CenterRectOnRect(const RECT &a, const RECT &b, RECT &out);

// Character sets: stored text is Mac Roman, the system's text Windows-1252. Bytes below 0x80 are the same in
// both; the bytes 0x80..0xFF map one to one onto each other.
void MacToAnsiText(void *buffer, int32_t count);
void AnsiToMacText(void *buffer, int32_t count);
uint8_t MacToAnsiChar(uint8_t c);
uint8_t AnsiToMacChar(uint8_t c);

// A Windows-1252 letter or digit, or below 0x80 a letter, digit, punctuation mark or blank.
bool IsPrintableChar(uint8_t c);
// The host's alphanumeric test for Windows-1252 characters.
bool IsCharAlphaNumericA(uint8_t c);

// 1 for the 9x family of the host, 2 for the NT family, 0 for older ones. This host is of the NT family.
int WindowsFlavour();
