// Card record operations: background blocks stored and replaced, background groups taken apart, cards
// deleted with their questions. Every walk over a card's items goes through the bounds-checked walker, and
// every change of a card's bytes is one edit of its block that leaves the card as it was when it fails.
#include "stack/card_operations.h"

#include "core/alert.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <cstring>

namespace {
constexpr uint16_t kBlockHeaderValue = 8;
constexpr uint16_t kActionGoToCardFlag = 0x20;
constexpr uint16_t kCardFlagDeleted = 0x01, kCardFlagLocked = 0x08;
// The colour table starts right behind both headers: the block header takes 24 of the 120 bytes
// and the card header the other 96.
constexpr uint32_t kColorTableOffset = kCardHeaderSize + kBackgroundHeaderSize; // 120
constexpr uint32_t kMaxColorTableEntries = 256;

// Marking only adds bits, so DeleteCurrentCard has to clear this word before it can put a saved
// value back.
uint16_t g_backgroundChanges = 0;

uint32_t CardSize(MemRef card) { return GetMemRefSize(card); }

// A block too short to hold a card header reads as flags 0, so the counting and searching below
// take it for a live card.
uint16_t CardFlags(MemRef card) {
    return CardSize(card) >= kCardHeaderSize ? ReadHost16(GetCardPtr(card) + kCardFlagsOffset) : 0;
}

// The whole flag word is replaced, so callers pass the flags they read before with one bit
// changed.
void SetCardFlags(MemRef card, uint16_t flags) {
    if (CardSize(card) >= kCardHeaderSize) WriteHost16(GetCardPtr(card) + kCardFlagsOffset, flags);
}

// Whether a button goes into another stack: it carries a stack-link entry.
bool GoesToAnotherStack(const uint8_t *button, uint32_t length) {
    // The length must be at least kActionHeadSize, which CountCardLinks checks first, or the
    // unsigned length - at would wrap. An entry is stepped over only when it fits in what is left,
    // so at never passes length, and an entry shorter than its own head ends the walk, so a length
    // of 0 cannot loop for ever.
    for (uint32_t at = kActionHeadSize; length - at >= kEntryHeadSize;) {
        uint32_t entryLength = ReadHost32(button + at + kEntryLengthOffset);
        if (ReadHost16(button + at + kEntryKindOffset) == kEntryStackLink) return true;
        if (entryLength < kEntryHeadSize || entryLength > length - at) break;
        at += entryLength;
    }
    return false;
}

// The live cards (not flagged deleted) of the stack.
uint16_t CountLiveCards() {
    uint16_t live = 0, count = CountCards();
    for (uint16_t i = 1; i <= count; i++)
        if (!(CardFlags(GetCardHandle(i)) & kCardFlagDeleted)) live++;
    return live;
}

// Removes a card from the table and frees it.
void RemoveCardFromTable(MemRef card) {
    uint16_t position = GetCardIndex(card);
    if (position > CountCards()) return;
    // Positions count from 1: the card at position 3 has its entry at 2 x kCardTableEntrySize. The
    // entry is taken out before the block is freed, so the table does not keep a reference to a
    // freed card.
    DeleteMemRefBytes(GetCardTable(), uint32_t(position - 1) * kCardTableEntrySize, kCardTableEntrySize);
    DisposeCardBlock(card);
}
} // namespace

void UpdateCardLength(MemRef card) {
    if (CardSize(card) >= kCardHeaderSize) WriteHost32(GetCardPtr(card) + kCardLengthOffset, CardSize(card));
}

uint16_t GetCardBackgroundChanges() { return g_backgroundChanges; }
void MarkCardBackgroundChanged(uint16_t flags) { g_backgroundChanges |= flags; }
void ClearCardBackgroundChanges() { g_backgroundChanges = 0; }

void SetModified() {
    MarkCardBackgroundChanged(kCardBackgroundEdited);
    SetStackChanged(true);
}

uint32_t ColorTableSizeForDepth() {
    uint16_t depth = GetStackDepth();
    // From depth 8 upward the entry count stays at 256, which also keeps the shift small. Depth 4
    // gives 16 entries and 8 + 8 x 16 = 136 bytes; depth 8 or more gives 2056.
    uint32_t entries = depth >= 8 ? kMaxColorTableEntries : 1u << depth;
    return kColorTableHeaderSize + kColorEntrySize * entries;
}

bool FindBackgroundBlock(MemRef card, uint32_t *blockSize) {
    *blockSize = 0;
    // The size comes from the gap between the card header and the first item, not from the block's
    // own size field: with a 96-byte header and the first item at 3178 the block has 3082 bytes.
    // The size is 0 whenever the result is false, and StoreBackgroundBlock relies on that.
    if (!card || CardSize(card) <= kEmptyCardSize) return false;
    uint16_t kind = GetCardBackgroundKind(card);
    if (kind != kBackgroundOwn && kind != kBackgroundOwnAlternate) return false;
    uint32_t firstItem;
    if (!LocateFirstItem(GetCardPtr(card), CardSize(card), FieldOrder::Memory, &firstItem)) return false;
    if (firstItem - kCardHeaderSize < kBackgroundHeaderSize) return false;
    *blockSize = firstItem - kCardHeaderSize;
    return true;
}

int16_t StoreBackgroundBlock(MemRef card, MemRef image, MemRef colorTable) {
    if (!card || CardSize(card) < kEmptyCardSize || !image) return kRecordNoMemory;
    // A group member shows its master's picture, so nothing is stored and this counts as success.
    // UngroupCard therefore clears the group kind before it asks for a picture to be stored.
    if (GetCardBackgroundKind(card) == kBackgroundGroup) return 0;
    MemRef ownTable = 0;
    // Only a table fetched here is disposed of here; one passed in stays the caller's. Without a
    // table and without the hook, the block is stored with a table size of 0.
    if (!colorTable && GetStackHooks().appPaletteColorTable)
        colorTable = ownTable = GetStackHooks().appPaletteColorTable();
    uint32_t tableSize = colorTable ? GetMemRefSize(colorTable) : 0;
    uint32_t imageSize = GetMemRefSize(image);
    uint32_t pad = imageSize & 1;
    // The sum is made in 64 bits so that two large sizes cannot wrap past the limit below. A table
    // of 2056 bytes and an image of 1001 give 24 + 2056 + 1001 + 1 = 3082, the last byte being the
    // pad that keeps the block even.
    uint64_t total = uint64_t(kBackgroundHeaderSize) + tableSize + imageSize + pad;
    MemRef block = total <= 0x7FFFFFF0u ? NewMemRef(uint32_t(total)) : 0;
    if (!block) {
        DisposeMemRef(ownTable);
        return kRecordNoMemory;
    }
    // The new block is made whole before the old one goes.
    auto *b = static_cast<uint8_t *>(LockMemRef(block));
    WriteHost16(b + kBackgroundHeaderValueOffset, kBlockHeaderValue);
    WriteHost16(b + kBackgroundPictureKindOffset, kPictureKindCompressed);
    WriteHost16(b + kBackgroundFlagsOffset, pad ? kPadFlag : 0);
    WriteHost32(b + kBackgroundBlockSizeOffset, uint32_t(total));
    WriteHost32(b + kBackgroundColorTableSizeOffset, tableSize);
    if (tableSize) std::memcpy(b + kBackgroundHeaderSize, LockMemRef(colorTable), tableSize);
    if (tableSize) UnlockMemRef(colorTable);
    std::memcpy(b + kBackgroundHeaderSize + tableSize, LockMemRef(image), imageSize);
    UnlockMemRef(image);
    UnlockMemRef(block);
    DisposeMemRef(ownTable);

    uint32_t oldSize = 0;
    // The result can be ignored: a card without a block leaves oldSize at 0, and the replacement
    // below becomes a plain insertion behind the card header.
    FindBackgroundBlock(card, &oldSize);
    int status = ReplaceMemRefBytes(card, block, kCardHeaderSize, oldSize);
    DisposeMemRef(block);
    if (status != 0) return kRecordNoMemory;
    // The pointer is fetched after the edit, because resizing the card can move its bytes. Kind
    // and master id change only once the new block is in, so a failed edit leaves the card's
    // header describing the old picture.
    uint8_t *p = GetCardPtr(card);
    WriteHost16(p + kCardBackgroundKindOffset, kBackgroundOwn);
    WriteHost16(p + kCardMasterIdOffset, 0);
    UpdateCardLength(card);
    return 0;
}

int16_t InsertBackgroundColorTable(MemRef card, MemRef colorTable, uint32_t *size) {
    if (size) *size = 0;
    uint32_t blockSize;
    if (!FindBackgroundBlock(card, &blockSize)) return -1;
    const uint8_t *block = GetCardPtr(card) + kCardHeaderSize;
    uint32_t oldTable = ReadHost32(block + kBackgroundColorTableSizeOffset);
    // The old table's size comes from the record and sets how many bytes are cut out, so it has to
    // fit behind the block header; otherwise the edit would reach into the items.
    if (oldTable > blockSize - kBackgroundHeaderSize) return -1;
    MemRef ownTable = 0;
    if (!colorTable && GetStackHooks().appPaletteColorTable)
        colorTable = ownTable = GetStackHooks().appPaletteColorTable();
    if (!colorTable) return kRecordNoMemory;
    uint32_t newTable = GetMemRefSize(colorTable);
    int status = ReplaceMemRefBytes(card, colorTable, kColorTableOffset, oldTable);
    DisposeMemRef(ownTable);
    if (status != 0) return kRecordNoMemory;
    // The block's own sizes follow the new table, so the first item is still found after it.
    uint8_t *b = GetCardPtr(card) + kCardHeaderSize;
    // Only the table changed, so the block differs by the two table sizes: a block of 3082 bytes
    // whose table goes from 2056 to 136 becomes 1162.
    WriteHost32(b + kBackgroundBlockSizeOffset, blockSize - oldTable + newTable);
    WriteHost32(b + kBackgroundColorTableSizeOffset, newTable);
    UpdateCardLength(card);
    if (size) *size = newTable;
    return 0;
}

// ---- groups

void CopyGroupItems(MemRef source, MemRef destination) {
    // Equal cards are refused because the inserted bytes are read straight out of the source, and
    // a growing destination would move them during the copy.
    if (!source || !destination || source == destination) return;
    uint32_t at;
    if (!LocateFirstItem(GetCardPtr(source), CardSize(source), FieldOrder::Memory, &at)) return;
    uint32_t insertAt = FirstItemOffset(destination);
    ItemSpot spot;
    while (CheckItemAt(GetCardPtr(source), CardSize(source), at, FieldOrder::Memory, &spot) == 1) {
        const uint8_t *item = GetCardPtr(source) + at;
        uint16_t flags = ReadHost16(item + kItemFlagsOffset);
        if ((flags & kItemFlagShared) && !(flags & kItemFlagDeleted)) {
            // Each copy goes in behind the one before, so the items keep their source order. When
            // memory runs out the copying stops, the items already copied stay, and the length
            // below still matches the card.
            if (InsertMemRefBytes(destination, item, insertAt, spot.length) != 0) break;
            WriteHost16(GetCardPtr(destination) + insertAt + kItemIdOffset, NextItemId());
            insertAt += spot.length;
        }
        at += spot.length;
    }
    UpdateCardLength(destination);
}

void UngroupCard(MemRef card) {
    if (!card || CardSize(card) < kEmptyCardSize) return;
    uint16_t id = GetCardId(card);
    if (GetCardBackgroundKind(card) != kBackgroundGroup) {
        // A master: the first member takes the picture and becomes the master of the others.
        MemRef heir = 0;
        uint16_t count = CountCards();
        // One pass is enough: the first member in table order becomes the heir, and each later
        // member is pointed at it at once. The heir's own link is cleared further down.
        for (uint16_t i = 1; i <= count; i++) {
            MemRef other = GetCardHandle(i);
            if (other == card || GetCardBackgroundKind(other) != kBackgroundGroup ||
                GetGroupMasterId(other) != id)
                continue;
            if (!heir) {
                heir = other;
                continue;
            }
            WriteHost16(GetCardPtr(other) + kCardMasterIdOffset, GetCardId(heir));
        }
        // A card without members has no group to dissolve and is left unchanged, and the stack is
        // not marked as changed.
        if (!heir) return;
        uint32_t blockSize;
        uint16_t kind = kBackgroundNone;
        // The heir was a group member without a block, so the master's block is inserted, not
        // swapped. If there is none or memory fails, the heir is left with no background, so its
        // kind does not announce a block that is missing.
        if (FindBackgroundBlock(card, &blockSize) &&
            InsertMemRefBytes(heir, GetCardPtr(card) + kCardHeaderSize, kCardHeaderSize, blockSize) == 0)
            kind = kBackgroundOwn;
        uint8_t *p = GetCardPtr(heir);
        WriteHost16(p + kCardBackgroundKindOffset, kind);
        WriteHost16(p + kCardMasterIdOffset, 0);
        UpdateCardLength(heir);
        // This comes after the heir's kind is written, since the place for the new items is looked
        // up from the heir's header and must lie behind the block just inserted.
        CopyGroupItems(card, heir);
    } else {
        // The master has to be looked up first, because the lines below erase the link that leads
        // to it.
        MemRef master = GetBackgroundCard(card);
        uint8_t *p = GetCardPtr(card);
        WriteHost16(p + kCardBackgroundKindOffset, kBackgroundNone);
        WriteHost16(p + kCardMasterIdOffset, 0);
        // The picture the card showed becomes its own.
        MarkCardBackgroundChanged(kCardBackgroundConverted);
        // Storing is asked for only when the card is the current one; for another card just the
        // conversion flag is set.
        if (card == GetCurrentCard() && GetStackHooks().storeCardBackground)
            GetStackHooks().storeCardBackground(card);
        if (master != card) CopyGroupItems(master, card);
    }
    SetStackChanged(true);
}

// ---- deleting cards

uint16_t CountCardLinks(uint16_t cardId, int mode) {
    uint16_t links = 0, count = CountCards();
    for (uint16_t i = 1; i <= count; i++) {
        MemRef card = GetCardHandle(i);
        uint32_t at;
        if (!LocateFirstItem(GetCardPtr(card), CardSize(card), FieldOrder::Memory, &at)) continue;
        ItemSpot spot;
        while (CheckItemAt(GetCardPtr(card), CardSize(card), at, FieldOrder::Memory, &spot) == 1) {
            uint8_t *item = GetCardPtr(card) + at;
            // The offset moves on before the tests, so each continue below goes to the next item
            // and not round the same one. The walk changes flags but no sizes, so item stays
            // valid.
            at += spot.length;
            if (spot.kind != kItemKindButton || spot.length < kActionHeadSize) continue;
            uint16_t flags = ReadHost16(item + kItemFlagsOffset);
            bool deleted = (flags & kItemFlagDeleted) != 0;
            if (!(ReadHost16(item + kActionFlagsOffset) & kActionGoToCardFlag) ||
                ReadHost16(item + kActionTargetCardOffset) != cardId || GoesToAnotherStack(item, spot.length))
                continue;
            // Only buttons whose mark fits the mode are counted: mode 2 counts those it restores,
            // modes 0 and 1 those still live. A second call with mode 1 therefore gives 0.
            if (mode == 2) {
                if (!deleted) continue;
                WriteHost16(item + kItemFlagsOffset, uint16_t(flags & ~kItemFlagDeleted));
            } else {
                if (deleted) continue;
                if (mode == 1) WriteHost16(item + kItemFlagsOffset, uint16_t(flags | kItemFlagDeleted));
            }
            links++;
        }
    }
    return links;
}

bool ConfirmDeleteCard(uint16_t cardId, bool ask) {
    MemRef card = GetCardById(cardId);
    if (!card) return false;
    if (ask) {
        if (CountCardLinks(cardId, 0) > 0) {
            int answer = Alert(2217); // Cancel, No, Yes
            // Answer 2 deletes the card but keeps the buttons leading to it, answer 3 marks them
            // deleted as well, and any other answer refuses before anything has changed. Without
            // ask the buttons are left alone.
            if (answer != 2 && answer != 3) return false;
            if (answer == 3) CountCardLinks(cardId, 1);
        } else if (Alert(2219) != 2) { // No, Yes
            return false;
        }
    }
    // The card is only flagged and keeps its place in the table, so positions worked out before
    // the delete still hold.
    SetCardFlags(card, uint16_t(CardFlags(card) | kCardFlagDeleted));
    SetStackChanged(true);
    return true;
}

uint16_t CardPositionAfterDelete(uint16_t position) {
    uint16_t count = CountCards();
    if (position == 0 || position > count) return 0;
    for (uint16_t step = 1; step < count; step++) {
        // Adding count before taking step away keeps the value from going negative. With 5 cards
        // and position 2 the order is 1, 5, 4, 3; step stops at count - 1, so the card itself is
        // never offered.
        uint16_t at = uint16_t((position - 1 + count - step) % count + 1);
        if (!(CardFlags(GetCardHandle(at)) & kCardFlagDeleted)) return at;
    }
    return 0;
}

void DeleteCardById(uint16_t cardId, bool ask) {
    MemRef card = GetCardById(cardId);
    if (!card) return;
    uint16_t next = CardPositionAfterDelete(GetCardIndex(card));
    if (!ConfirmDeleteCard(cardId, ask)) return;
    StackHooks &hooks = GetStackHooks();
    // Pending edits are stored and the card is left before another one is shown; neither hook runs
    // when the delete was refused.
    if (hooks.storeCurrentCardChanges) hooks.storeCurrentCardChanges();
    if (hooks.leaveDeletedCard) hooks.leaveDeletedCard();
    if (next == 0) return; // nothing left to show; the caller makes a card
    if (hooks.goToCard)
        hooks.goToCard(next, 3, 0, 8, false);
    else
        SetCurrentCard(GetCardHandle(next));
}

void DeleteCurrentCard(bool ask) {
    MemRef card = GetCurrentCard();
    if (!card) return;
    StackHooks &hooks = GetStackHooks();
    bool stackChanged = IsStackChanged();
    uint16_t backgroundChanges = GetCardBackgroundChanges();
    uint16_t flags = CardFlags(card);
    if ((flags & kCardFlagLocked) && ask && Alert(2211) == 2) return; // Yes, No
    MemRef screen = hooks.copyScreenBitmap ? hooks.copyScreenBitmap() : 0;
    // The lock is lifted for the delete, and each path below that keeps the card writes the saved
    // flags back.
    SetCardFlags(card, uint16_t(flags & ~kCardFlagLocked));

    // The only card leaves a blank one behind. The header is kept, so that a refusal leaves the stack as
    // it was, byte for byte.
    MemRef blank = 0;
    uint8_t header[kStackHeaderSize];
    bool headerKept = false;
    if (CountLiveCards() == 1) {
        if (MemRef h = GetStackHeader()) {
            std::memcpy(header, LockMemRef(h), kStackHeaderSize);
            UnlockMemRef(h);
            headerKept = true;
        }
        MemRef current = GetCurrentCard();
        // The blank card is made before the delete so that CardPositionAfterDelete finds a live
        // card to arrive at. Cards already flagged deleted stay in the table, which is why live
        // cards are counted and not entries.
        blank = NewCard(true, false);
        if (!blank) {
            SetCardFlags(card, flags);
            DisposeMemRef(screen);
            return;
        }
        // NewCard arrives at the blank card; the delete works on the card the user asked about.
        SetCurrentCard(current);
    }
    uint16_t id = GetCardId(card);
    DeleteCardById(id, ask);
    // DeleteCardById returns nothing, so the card's own flag tells whether the user went through
    // with it.
    bool deleted = (CardFlags(card) & kCardFlagDeleted) != 0;
    if (blank && !deleted) {
        RemoveCardFromTable(blank);
        if (headerKept) {
            std::memcpy(LockMemRef(GetStackHeader()), header, kStackHeaderSize);
            UnlockMemRef(GetStackHeader());
        }
        SetCardFlags(card, flags);
        SetCurrentCard(card);
        if (screen && hooks.restoreScreenBitmap) {
            hooks.restoreScreenBitmap(screen);
            // The restore hook takes the bitmap over, so the reference is dropped to keep the
            // dispose at the end from freeing it again.
            screen = 0;
        }
        // The blank card set change flags of its own; the clear removes them before the saved bits
        // are added back.
        ClearCardBackgroundChanges();
        MarkCardBackgroundChanged(backgroundChanges);
        SetStackChanged(stackChanged);
        if (hooks.refreshFrameTitle) hooks.refreshFrameTitle();
    } else if (!deleted) {
        SetCardFlags(card, flags); // refused: the lock stays as it was
    } else if (blank && hooks.eraseCard) {
        hooks.eraseCard(GetCurrentCard());
    }
    DisposeMemRef(screen);
}
