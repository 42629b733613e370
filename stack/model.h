// The open stack in memory: the 128-byte stack header in a MemRef, the card table of card references in
// stack order (cards numbered from 1 by position), one card block per card in the stored layout with its
// numbers in the machine's order, and the globals taken from the header; new stacks and new cards, disposal
// and the statistics taken before a save. The card table with the card and item lookups and the item walk
// has its own header, card_table.h, which comes with this one. Deleted cards stay in the table until purged:
// the card count is the number of table entries everywhere.
#pragma once

#include "core/memref.h"
#include "stack/card_table.h"

#include <cstdint>

// ---- globals of the open stack
MemRef GetStackHeader(); // 0 when no stack is open
void SetStackHeader(MemRef header);
MemRef *GetStackHeaderRef(); // where the open header's reference is kept: the shell's current stack
MemRef GetCurrentCard();
uint16_t GetCurrentCardId();
void SetCurrentCard(MemRef card); // and its id
uint16_t GetLastCardId();         // the card left last
void SetLastCardId(uint16_t id);
uint16_t GetStackDepth(); // 24 is held as 32
uint16_t GetWorkingDepth();
void SetWorkingDepth(uint16_t depth);
int16_t GetStackCardWidth();
int16_t GetStackCardHeight();
void SetStackCardSize(int16_t width, int16_t height, uint16_t depth);
const char *GetStackDisplayName();
void SetStackDisplayName(const char *name); // at most 63 characters are kept
bool IsStackFromFile();
void SetStackFromFile(bool fromFile);
uint16_t GetConvertedFlags(); // bit 0 the file was older than version 5, bit 1 colours were reduced
void SetConvertedFlags(uint16_t flags);
bool IsStackChanged();
void SetStackChanged(bool changed);
// Values copied from the header after loading.
struct StackSettings {
    uint16_t timersAndLinks, autoSave, ignoreExtraClicks, showCardNumber;
    uint16_t backdropMode, backdropColor, screenFlags;
    bool showCardNumberKnown;
};
StackSettings &GetStackSettings();

// ---- whole stack
struct StackStatistics {
    uint16_t cards, buttons, graphics, texts;
    uint32_t cardBytes, resourceBytes;
};
int NewStack(bool welcome, int16_t width = 0, int16_t height = 0, uint16_t depth = 0);
void NewStackBody();
MemRef NewStackHeader();
MemRef NewCard(bool erase, bool group);
void DisposeStack();
uint32_t GetStackStatistics(StackStatistics *statistics);
// The program's first stack sets field 0x16 and shows no card number.
void SetFirstStackOfRun(bool first);
// Forgets the welcome having been shown (a new run, in tests).
void ResetWelcomeShown();
// Whole stack, then the globals to their start-up values (at exit and between tests).
void ResetStackModel();

// Reads one u16 of the header in memory; 0 without a header.
uint16_t GetStackHeaderField(uint32_t offset);
