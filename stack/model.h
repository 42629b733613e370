// The open stack in memory: the 128-byte stack header in a MemRef, the card table of card references in
// stack order (cards numbered from 1 by position), one card block per card in the stored layout with its
// numbers in the machine's order, and the globals taken from the header. Card and item lookups, the item
// walk that adds the shared items of a card's background group, new stacks and new cards, disposal and the
// statistics taken before a save. Deleted cards stay in the table until purged: the card count is the
// number of table entries everywhere.
#pragma once

#include "core/memref.h"

#include <cstdint>

// ---- globals of the open stack
MemRef GetStackHeader(); // 0 when no stack is open
void SetStackHeader(MemRef header);
MemRef GetCardTable();
uint16_t GetCardCount();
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

// ---- cards
constexpr uint32_t kCardTableEntrySize = 16;
uint16_t CountCards();
MemRef GetCardHandle(uint16_t position);
uint16_t GetCardIndex(MemRef card); // count + 1 when not in the table
MemRef GetCardById(uint16_t id);
MemRef GetCardByName(const uint8_t *name);
uint16_t GetCardId(MemRef card);
uint16_t GetCardBackgroundKind(MemRef card);
uint16_t GetGroupMasterId(MemRef card);
MemRef GetBackgroundCard(MemRef card);
bool IsGroupedCard(MemRef card);
bool HasGroupMembers(MemRef card);
void CopyCardSize(MemRef card);
int InsertCard(MemRef card, uint16_t position); // 0-based; 0, or 1 after alert 2224
MemRef NewCardBlock(uint32_t n);
void DisposeCardBlock(MemRef card);
uint8_t *GetCardPtr(MemRef card); // locks nothing; valid until the block is resized
uint32_t FirstItemOffset(MemRef card);
uint32_t ItemListEndOffset(MemRef card); // 0 for a damaged card
uint8_t *GetFirstItem(MemRef card);
uint8_t *LockFirstItem(MemRef card); // the caller unlocks the card

// ---- items
bool FindItemInCard(uint16_t kind, uint16_t id, MemRef card, uint32_t *offset);
bool FindItem(uint16_t kind, uint16_t id, MemRef *card, uint32_t *offset);
uint8_t *FindItemPtr(uint16_t kind, uint16_t id);
uint16_t GetItemNumber(MemRef card, uint16_t kind, uint16_t id);
bool FindNamedItemInCard(uint16_t kind, const uint8_t *name, MemRef card, bool trim, MemRef *holder,
                         uint32_t *offset);
bool FindNamedItem(uint16_t kind, const uint8_t *name, bool trim, MemRef *holder, uint32_t *offset);
bool GetNthItemInCard(uint16_t kind, uint16_t n, MemRef card, MemRef *holder, uint32_t *offset);
uint16_t NextItemId();

// ---- the item walk
struct ItemWalk {
    uint32_t itemOffset; // next item to examine in the card walked; 0: its first item
    MemRef card;         // the card walked (locked while walked)
    bool allItems;       // every live item of the walked card counts; else only shared ones
    bool followGroup;    // the walk started at the group's master card
    uint16_t cardId;     // the card asked for
    MemRef askedCard;
    bool crossed; // the walk has moved to its second card
    bool ended;
};
void BeginItemWalk(ItemWalk *walk, MemRef card, bool followGroup);
// The next live item: its card and offset out. goOn lets the walk cross to the next card.
bool NextWalkItem(ItemWalk *walk, MemRef *card, uint32_t *offset, bool goOn);
void EndItemWalk(ItemWalk *walk);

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
void ForgetCardTable(); // frees the table itself

// Reads one u16 of the header in memory; 0 without a header.
uint16_t GetStackHeaderField(uint32_t offset);
