// Text data of text objects: the TextBlocks of an item record (one per card for a shared group item), their
// style runs (big-endian, 20 bytes each), and moving text and styles between a block and the object's
// rich-edit window. Every size read from a block is checked against the bytes really there.
#pragma once

#include "core/memref.h"
#include "platform/types.h"

#include <cstdint>
#include <string>

constexpr uint32_t kStyleRunSize = 20;
constexpr uint32_t kLinkedPathOffset = 144;       // the first block's data holds the linked file's path
constexpr uint32_t kLinkedPathLengthOffset = 136; // the first block's text length
constexpr uint32_t kLinkedStyleSize = 12;         // bytes 8..19 of one StyleRun

// In-memory style run (machine order).
struct StyleRun {
    uint32_t position;
    uint16_t lineHeight, ascent;
    uint16_t fontNumber;
    uint8_t face;  // 1 bold, 2 italic, 4 underline
    uint16_t size; // pixels; 0 is read as 12
    uint8_t red, green, blue;
};
StyleRun DefaultStyleRun();
StyleRun ReadStyleRun(const uint8_t *p); // 20 stored bytes
void WriteStyleRun(uint8_t *p, const StyleRun &run);

// The offset in the record of the block for a card (0 for none: no block or a damaged first block), looked
// for as a shared group item does, else the first block. length is the record's byte count.
uint32_t FindTextBlock(const uint8_t *record, uint32_t length, uint16_t cardId);
// A checked view of a block: its text and its run list (count 0 when none or damaged).
struct TextBlockView {
    const uint8_t *text;
    uint32_t textLength;
    const uint8_t *runs; // the first run
    uint16_t runCount;
};
bool ViewTextBlock(const uint8_t *record, uint32_t length, uint32_t blockOffset, TextBlockView *view);

uint16_t GetDefaultTextCardId();
void SetDefaultTextCardId(uint16_t id);

// Window side
void ApplyStyleRuns(HWND window, const uint8_t *runs, uint16_t count, uint32_t textLength);
void LoadTextIntoWindow(HWND window, const uint8_t *record, uint32_t length, uint16_t cardId);
void ImportTextFile(HWND window, const uint8_t *record, uint32_t length, const char *path);
uint32_t CaptureStyleRun(HWND window, MemRef list, uint32_t position, bool whole, bool *failed);
MemRef CaptureTextAndStyles(HWND window, bool whole); // u16 count then runs; 0 on failure
MemRef GetWholeText(HWND window);                     // the text without a terminator
// Writes one block into the item record of that id in the card; the run list is consumed. 0, or the status.
int StoreTextAndStyles(uint16_t itemId, MemRef card, MemRef text, MemRef runs, uint16_t cardId);
int SaveTextObject(uint16_t itemId, HWND window, MemRef card, uint16_t cardId);
void SaveLinkedTextStyle(uint16_t itemId, MemRef card, HWND window);
void SaveCardTextObjects(MemRef card);
