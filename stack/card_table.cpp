// Card table: the ordered list of a stack's cards. Each 16-byte entry holds the card's MemRef and 12 zero
// bytes; cards are numbered from 1 in table order. Also the lookups of cards and items, background groups
// (a member card, kind 3, shows the block of its master, reached through a chain of master ids) and the item
// walk. Every walk over a card's items goes through the bounds-checked walker, so a damaged card yields no
// items rather than a read past its block.
#include "stack/card_table.h"

#include "stack/model.h"

#include "core/alert.h"
#include "core/strings.h"
#include "stack/action_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_source.h"

#include <cstring>

namespace {
MemRef g_cardTable = 0;

uint8_t *LockTable() {
    if (!g_cardTable) g_cardTable = NewMemRef(0);
    return static_cast<uint8_t *>(LockMemRef(g_cardTable));
}

uint32_t CardSize(MemRef card) { return GetMemRefSize(card); }

// A card's header, for the lookups that read nothing else: a card whose picture is still to be read answers
// from the header read with its items, so finding cards by id, kind or name reads no picture.
uint8_t *CardHeader(MemRef card) {
    if (!card) return nullptr;
    if (uint8_t *outline = GetDeferredCardOutline(card, nullptr)) return outline;
    return CardSize(card) < kCardHeaderSize ? nullptr : GetCardPtr(card);
}

// The item at offset of a card in memory; 1 an item, 0 the end, -1 damaged.
int ItemAt(MemRef card, uint32_t offset, ItemSpot *spot) {
    return CheckItemAt(GetCardPtr(card), CardSize(card), offset, FieldOrder::Memory, spot);
}

uint32_t NameOffsetOf(uint16_t kind) {
    switch (kind) {
    case kItemKindButton: return kButtonNameOffset;
    case kItemKindGraphic: return kGraphicNameOffset;
    case kItemKindText: return kTextNameOffset;
    }
    return 0;
}
uint32_t NameCapacityOf(uint16_t kind) { return kind == kItemKindButton ? kButtonNameSize : kNameFieldSize; }
} // namespace

MemRef GetCardTable() {
    if (!g_cardTable) g_cardTable = NewMemRef(0);
    return g_cardTable;
}

void ForgetCardTable() {
    DisposeMemRef(g_cardTable);
    g_cardTable = 0;
}

uint16_t CountCards() { return uint16_t(GetMemRefSize(GetCardTable()) / kCardTableEntrySize); }
uint16_t GetCardCount() { return CountCards(); }

MemRef GetCardHandle(uint16_t position) {
    if (position == 0 || position > CountCards()) return 0;
    uint8_t *table = LockTable();
    MemRef card = MemRef(ReadHost32(table + (position - 1) * kCardTableEntrySize));
    UnlockMemRef(g_cardTable);
    return card;
}

uint16_t GetCardIndex(MemRef card) {
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++)
        if (card && GetCardHandle(i) == card) return i;
    return uint16_t(count + 1);
}

uint8_t *GetCardPtr(MemRef card) {
    if (!card) return nullptr;
    // Blocks stay where they are while nobody resizes them; the lock is given back at once.
    auto *p = static_cast<uint8_t *>(LockMemRef(card));
    UnlockMemRef(card);
    return p;
}

uint16_t GetCardId(MemRef card) {
    const uint8_t *header = CardHeader(card);
    return header ? ReadHost16(header + kCardIdOffset) : 0;
}

uint16_t GetCardBackgroundKind(MemRef card) {
    const uint8_t *header = CardHeader(card);
    return header ? ReadHost16(header + kCardBackgroundKindOffset) : 0;
}

MemRef GetCardById(uint16_t id) {
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++) {
        MemRef card = GetCardHandle(i);
        if (GetCardId(card) == id) return card;
    }
    return 0;
}

MemRef GetCardByName(const uint8_t *name) {
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++) {
        MemRef card = GetCardHandle(i);
        const uint8_t *header = CardHeader(card);
        if (!header) continue;
        uint8_t field[kNameFieldSize + 1] = {};
        std::memcpy(field, header + kCardNameOffset, kNameFieldSize);
        if (field[0] > kNameFieldSize - 1) field[0] = kNameFieldSize - 1;
        if (EqualPString(field, name)) return card;
    }
    return 0;
}

uint16_t GetGroupMasterId(MemRef card) {
    uint16_t id = GetCardId(card);
    if (GetCardBackgroundKind(card) != kBackgroundGroup) return id;
    // A chain of members ends at a card of another kind. A master id that names no card is returned; a chain
    // that comes back on itself (a damaged file) stops after as many steps as there are cards.
    uint16_t count = CountCards();
    MemRef at = card;
    for (uint32_t steps = 0; steps <= count; steps++) {
        uint16_t masterId = ReadHost16(CardHeader(at) + kCardMasterIdOffset);
        MemRef master = GetCardById(masterId);
        if (!master) return masterId;
        if (GetCardBackgroundKind(master) != kBackgroundGroup) return masterId;
        at = master;
    }
    return id;
}

MemRef GetBackgroundCard(MemRef card) {
    if (GetCardBackgroundKind(card) != kBackgroundGroup) return card;
    MemRef master = GetCardById(GetGroupMasterId(card));
    return master ? master : card;
}

bool HasGroupMembers(MemRef card) {
    if (GetCardBackgroundKind(card) != kBackgroundOwn) return false;
    uint16_t id = GetCardId(card), count = CountCards();
    for (uint16_t i = 1; i <= count; i++) {
        MemRef other = GetCardHandle(i);
        if (GetCardBackgroundKind(other) == kBackgroundGroup &&
            ReadHost16(CardHeader(other) + kCardMasterIdOffset) == id)
            return true;
    }
    return false;
}

bool IsGroupedCard(MemRef card) {
    switch (GetCardBackgroundKind(card)) {
    case kBackgroundNone: return false;
    case kBackgroundOwn: return HasGroupMembers(card);
    }
    return true;
}

void CopyCardSize(MemRef card) {
    uint8_t *p = CardHeader(card);
    if (!p) return;
    WriteHost16(p + kCardWidthOffset, uint16_t(GetStackCardWidth()));
    WriteHost16(p + kCardHeightOffset, uint16_t(GetStackCardHeight()));
}

int InsertCard(MemRef card, uint16_t position) {
    uint16_t count = CountCards();
    if (position > count) position = count;
    uint8_t entry[kCardTableEntrySize] = {};
    WriteHost32(entry, card);
    if (count == 0xFFFF ||
        InsertMemRefBytes(GetCardTable(), entry, position * kCardTableEntrySize, kCardTableEntrySize) != 0) {
        Alert(2224);
        return 1;
    }
    return 0;
}

MemRef NewCardBlock(uint32_t n) {
    if (n > 0xFFFFFFF0u) return 0;
    MemRef card = NewMemRef(n + 2);
    if (!card) return 0;
    WriteHost16(GetCardPtr(card) + n, kEndMarkWord);
    return card;
}

void DisposeCardBlock(MemRef card) { DisposeMemRef(card); }

uint32_t FirstItemOffset(MemRef card) {
    uint32_t offset = kCardHeaderSize;
    if (!card || !LocateFirstItem(GetCardPtr(card), CardSize(card), FieldOrder::Memory, &offset))
        return kCardHeaderSize;
    return offset;
}

uint32_t ItemListEndOffset(MemRef card) {
    uint32_t end;
    if (!card || !FindCardEnd(GetCardPtr(card), CardSize(card), &end)) return 0;
    return end;
}

const uint8_t *PeekCardItems(MemRef card, uint32_t *first, uint32_t *end) {
    uint32_t size;
    const uint8_t *outline = GetDeferredCardOutline(card, &size);
    if (!outline) {
        *end = ItemListEndOffset(card);
        *first = FirstItemOffset(card);
        return *end ? GetCardPtr(card) : nullptr;
    }
    // Held in memory form with its first item right after the header.
    if (!FindCardEnd(outline, size, end)) return nullptr;
    *first = kCardHeaderSize;
    return outline;
}

uint8_t *GetFirstItem(MemRef card) { return card ? GetCardPtr(card) + FirstItemOffset(card) : nullptr; }

uint8_t *LockFirstItem(MemRef card) {
    if (!card) return nullptr;
    auto *p = static_cast<uint8_t *>(LockMemRef(card));
    return p + FirstItemOffset(card);
}

// ---- items

bool FindItemInCard(uint16_t kind, uint16_t id, MemRef card, uint32_t *offset) {
    if (!card) return false;
    uint32_t at;
    if (!LocateFirstItem(GetCardPtr(card), CardSize(card), FieldOrder::Memory, &at)) return false;
    ItemSpot spot;
    while (ItemAt(card, at, &spot) == 1) {
        uint16_t itemId = ReadHost16(GetCardPtr(card) + at + kItemIdOffset);
        if (spot.kind == kind && (itemId == id || itemId == 0)) {
            if (offset) *offset = at;
            return true;
        }
        at += spot.length;
    }
    return false;
}

bool FindItem(uint16_t kind, uint16_t id, MemRef *card, uint32_t *offset) {
    MemRef current = GetCurrentCard();
    if (current && FindItemInCard(kind, id, current, offset)) {
        if (card) *card = current;
        return true;
    }
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++) {
        MemRef c = GetCardHandle(i);
        if (c == current) continue;
        if (FindItemInCard(kind, id, c, offset)) {
            if (card) *card = c;
            return true;
        }
    }
    return false;
}

uint8_t *FindItemPtr(uint16_t kind, uint16_t id) {
    MemRef card;
    uint32_t offset;
    if (!FindItem(kind, id, &card, &offset)) return nullptr;
    return GetCardPtr(card) + offset;
}

uint16_t GetItemNumber(MemRef card, uint16_t kind, uint16_t id) {
    if (!card) return 0;
    uint32_t at;
    if (!LocateFirstItem(GetCardPtr(card), CardSize(card), FieldOrder::Memory, &at)) return 0;
    ItemSpot spot;
    uint16_t n = 0;
    while (ItemAt(card, at, &spot) == 1) {
        if (spot.kind == kind) {
            n++;
            if (ReadHost16(GetCardPtr(card) + at + kItemIdOffset) == id) return n;
        }
        at += spot.length;
    }
    return 0;
}

namespace {
bool ItemNameMatches(const uint8_t *item, uint16_t kind, const uint8_t *name, bool trim) {
    uint32_t capacity = NameCapacityOf(kind);
    uint8_t field[kButtonNameSize + 1] = {};
    std::memcpy(field, item + NameOffsetOf(kind), capacity);
    if (field[0] > capacity - 1) field[0] = uint8_t(capacity - 1);
    if (trim) TrimPString(field);
    return EqualPString(field, name);
}

// The first item of the card, its group's shared items with it, that matches, and where it lies.
template <class Matches> bool FindWalkItem(MemRef card, MemRef *holder, uint32_t *offset, Matches matches) {
    ItemWalk walk;
    BeginItemWalk(&walk, card, true);
    MemRef at;
    uint32_t itemOffset;
    bool found = false;
    while (NextWalkItem(&walk, &at, &itemOffset, true)) {
        if (matches(GetCardPtr(at) + itemOffset)) {
            if (holder) *holder = at;
            if (offset) *offset = itemOffset;
            found = true;
            break;
        }
    }
    EndItemWalk(&walk);
    return found;
}
} // namespace

bool FindNamedItemInCard(uint16_t kind, const uint8_t *name, MemRef card, bool trim, MemRef *holder,
                         uint32_t *offset) {
    if (!NameOffsetOf(kind)) return false;
    return FindWalkItem(card, holder, offset, [&](const uint8_t *item) {
        return ReadHost16(item + kItemKindOffset) == kind && ItemNameMatches(item, kind, name, trim);
    });
}

bool FindNamedItem(uint16_t kind, const uint8_t *name, bool trim, MemRef *holder, uint32_t *offset) {
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++)
        if (FindNamedItemInCard(kind, name, GetCardHandle(i), trim, holder, offset)) return true;
    return false;
}

bool GetNthItemInCard(uint16_t kind, uint16_t n, MemRef card, MemRef *holder, uint32_t *offset) {
    if (n == 0) return false;
    return FindWalkItem(card, holder, offset, [&](const uint8_t *item) {
        return ReadHost16(item + kItemKindOffset) == kind && --n == 0;
    });
}

uint16_t NextItemId() {
    MemRef header = GetStackHeader();
    if (!header) return 0;
    auto *h = static_cast<uint8_t *>(LockMemRef(header));
    uint16_t id = ReadHost16(h + kStackNextItemIdOffset);
    WriteHost16(h + kStackNextItemIdOffset, uint16_t(id + 1));
    UnlockMemRef(header);
    return id;
}

// ---- the item walk

void BeginItemWalk(ItemWalk *walk, MemRef card, bool followGroup) {
    *walk = {};
    walk->askedCard = card;
    walk->cardId = GetCardId(card);
    walk->followGroup = followGroup;
    walk->card = followGroup ? GetBackgroundCard(card) : card;
    walk->allItems = walk->card == card;
    walk->ended = !walk->card;
    if (walk->card) LockMemRef(walk->card);
}

bool NextWalkItem(ItemWalk *walk, MemRef *card, uint32_t *offset, bool goOn) {
    while (!walk->ended) {
        MemRef c = walk->card;
        if (walk->itemOffset == 0) {
            uint32_t first;
            if (!LocateFirstItem(GetCardPtr(c), CardSize(c), FieldOrder::Memory, &first)) first = 0;
            walk->itemOffset = first;
        }
        ItemSpot spot;
        while (walk->itemOffset != 0 && ItemAt(c, walk->itemOffset, &spot) == 1) {
            uint32_t at = walk->itemOffset;
            walk->itemOffset += spot.length;
            uint16_t flags = ReadHost16(GetCardPtr(c) + at + kItemFlagsOffset);
            if (!(flags & kItemFlagDeleted) && (walk->allItems || (flags & kItemFlagShared))) {
                if (card) *card = c;
                if (offset) *offset = at;
                return true;
            }
        }
        // The end of this card's items (or a damaged card): on to the other card of the group. A walk
        // covers at most two cards, so it ends at the end of the second whatever the ids say.
        MemRef next = walk->followGroup ? walk->askedCard : GetCardById(GetGroupMasterId(c));
        if (!next || next == c || walk->crossed) {
            walk->ended = true;
            break;
        }
        UnlockMemRef(c);
        walk->card = next;
        LockMemRef(next);
        walk->itemOffset = 0;
        walk->allItems = walk->followGroup;
        walk->crossed = true;
        if (!goOn) break;
    }
    return false;
}

void EndItemWalk(ItemWalk *walk) {
    if (walk->card) UnlockMemRef(walk->card);
    *walk = {};
}
