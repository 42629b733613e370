// Card table: the ordered list of a stack's cards. Each 16-byte entry holds the card's MemRef and 12 zero
// bytes; cards are numbered from 1 in table order. Also the lookups of cards and items, background groups
// (a member card shows the block of its master) and the item walk that adds the shared items of a card's
// background group.
#pragma once

#include "core/memref.h"

#include <cstdint>

MemRef GetCardTable();
uint16_t GetCardCount();
void ForgetCardTable(); // frees the table itself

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
// The card's bytes for a walk that only reads its items, from *first to *end (null for a damaged card); a
// card whose picture is still to be read is not read for it.
const uint8_t *PeekCardItems(MemRef card, uint32_t *first, uint32_t *end);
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
