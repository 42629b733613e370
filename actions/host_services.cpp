// The host service table: 191 entries by request code, each a handler, the shared empty handler, or none.
// Handlers are thin: they check what they are handed and forward to the module that owns the operation.
//
// The one rule that keeps it safe: nothing a caller hands in is used before it is checked. A MemRef must be
// alive (and for request 107 not one of the stack's own records); a card must be in the card table; an item
// offset must start an item record of its card; an address written through or read from must lie, with all
// the bytes the request touches, inside a live MemRef's data, a result buffer of the host or a buffer the
// caller declared (HostBufferScope). A request that finds its input wrong answers as for an item it cannot
// find: P1 = 0, and nothing changes.
#include "actions/host_services.h"

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/navigation.h"
#include "actions/zep_manager.h"
#include "core/files.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "display/card_display.h"
#include "display/display_hooks.h"
#include "display/item_list.h"
#include "display/lasso_mask.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "platform/window/window.h"
#include "stack/action_records.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Handler = void (*)(ZepParamBlock &b);

// LocateItem finds these in the high word of P1. 0 and 0xFFFF both begin with the current card,
// 0xFFFE takes a card name from P4, and every other value is read as a card id.
constexpr uint16_t kSelectCurrent = 0, kSelectNamedCard = 0xFFFE, kSelectStack = 0xFFFF;
constexpr uint32_t kStackLockedOffset = 0x18;
// Texts that agree in their first 63 characters count as equal when cards are sorted, so such
// cards keep their relative order.
constexpr uint32_t kMaxSortKey = 63;
// HostReadPref demands this much room at the caller's address and hands the same size to ReadPref,
// so the two must stay equal.
constexpr uint32_t kPrefBufferSize = 64;
// Transitions 1 to 27 pass CheckGoToTransition; its effectCount argument extends the range upwards
// from there.
constexpr int kBuiltInTransitions = 27;

HostServiceHooks g_hooks;
bool g_screenLocked = false;
// A one-shot setting: request 152 sets it, and the next RedisplayLocated uses it and puts it back
// to 1, even when nothing gets drawn.
uint16_t g_drawMode = 1;
// Address and size of each buffer declared through a HostBufferScope. The memory belongs to the
// declarer, so an entry must be gone before its buffer is.
std::vector<std::pair<const void *, uint32_t>> g_declared;

// Result buffers handed out by address; each is overwritten by the next request of its kind.
uint8_t g_stackName[256], g_stackPath[256], g_cardName[256], g_itemName[256];
char g_prefValue[kPrefBufferSize];
RECT g_itemRect;
// Each name is a PString: a length byte and up to 31 characters, with the unused rest kept zero.
// Requests hand out the addresses of these fields, so they must stay at a fixed place.
struct LastNames {
    uint8_t button[32], text[32], graphic[32], link[32];
} g_lastNames;

// The bytes from address to the end of the buffer holding it (0 when no known buffer holds it).
uint32_t HostBytesAt(uintptr_t address) {
    if (address == 0) return 0;
    // Comparing address - start with size, after address >= start is known, cannot overflow the
    // way start + size could. For a 256-byte buffer, an address 10 bytes in leaves 246, and one
    // 256 bytes in leaves 0.
    auto within = [address](const void *buffer, uint32_t size) -> uint32_t {
        auto start = reinterpret_cast<uintptr_t>(buffer);
        return address >= start && address - start < size ? uint32_t(size - (address - start)) : 0;
    };
    // The host's own result buffers count as readable, so a caller can pass an address it got from
    // one request on to another.
    const std::pair<const void *, uint32_t> own[] = {
        {g_stackName, sizeof g_stackName},  {g_stackPath, sizeof g_stackPath},
        {g_cardName, sizeof g_cardName},    {g_itemName, sizeof g_itemName},
        {g_prefValue, sizeof g_prefValue},  {&g_itemRect, sizeof g_itemRect},
        {&g_lastNames, sizeof g_lastNames},
    };
    for (auto &b : own)
        if (uint32_t n = within(b.first, b.second)) return n;
    for (auto &b : g_declared)
        if (uint32_t n = within(b.first, b.second)) return n;
    // A MemRef does not reveal its address until it is locked, so every live one is locked,
    // compared and unlocked in turn. The unlock comes before the early return to keep the lock
    // counts balanced. The cost grows with the table, which is why this search follows the fixed
    // buffers.
    int32_t capacity = GetMemRefTableCapacity();
    for (int32_t ref = 1; ref <= capacity; ref++) {
        if (!IsMemRefInUse(MemRef(ref))) continue;
        void *data = LockMemRef(MemRef(ref));
        uint32_t n = data ? within(data, GetMemRefSize(MemRef(ref))) : 0;
        UnlockMemRef(MemRef(ref));
        if (n) return n;
    }
    // The slots count as one block, so an address inside a slot, such as the path given out by
    // request 13, is accepted, with room measured to the end of the whole slot table.
    if (FileSlot *slots = GetFileSlot(0))
        if (uint32_t n = within(slots, sizeof(FileSlot) * kFileSlotCount)) return n;
    return 0;
}

// A PString at an address the host knows, whole; null otherwise.
const uint8_t *CheckedPString(uintptr_t address) {
    uint32_t room = HostBytesAt(address);
    if (room == 0) return nullptr;
    auto *p = reinterpret_cast<const uint8_t *>(address);
    // The length byte can be read because room is at least 1 here. The string needs that byte as
    // well as its characters: a length of 5 takes 6 bytes, so a room of 5 refuses it.
    return uint32_t(p[0]) + 1 <= room ? p : nullptr;
}

// A zero-terminated string at an address the host knows, at most max characters; false otherwise.
bool CheckedCString(uintptr_t address, uint32_t max, std::string &out) {
    uint32_t room = HostBytesAt(address);
    if (room == 0) return false;
    auto *p = reinterpret_cast<const char *>(address);
    uint32_t n = 0;
    while (n < room && p[n]) n++;
    if (n == room) return false; // runs off its buffer
    // A string longer than max is cut, not refused: 300 characters with a max of 255 give the
    // first 255.
    out.assign(p, std::min(n, max));
    return true;
}

// The range test comes before the cast, so a value such as 0x10005 is refused and cannot pass for
// MemRef 5. 0 stands for none, both as input and as answer.
MemRef CheckedMemRef(uintptr_t value) {
    return value != 0 && value <= 0xFFFF && IsMemRefInUse(MemRef(value)) ? MemRef(value) : 0;
}

// Being alive is not enough: the MemRef must also have a place in the card table. The test counts
// on GetCardIndex giving a number above the card count for a MemRef that has none.
MemRef CheckedCard(uintptr_t value) {
    MemRef card = CheckedMemRef(value);
    return card && GetCardIndex(card) <= GetCardCount() ? card : 0;
}

// The offsets of the card's item records, in order, up to the end mark.
std::vector<uint32_t> ItemOffsets(MemRef card) {
    std::vector<uint32_t> offsets;
    uint32_t end = ItemListEndOffset(card);
    if (!card || end == 0) return offsets;
    const uint8_t *c = GetCardPtr(card);
    for (uint32_t at = FirstItemOffset(card); at + kItemHeadSize <= end;) {
        uint16_t kind = ReadHost16(c + at + kItemKindOffset);
        uint32_t length = ReadHost32(c + at + kItemLengthOffset);
        // A length of 0 would keep the walk on the same record for ever, and one above end - at
        // would carry it out of the list. Either ends the walk, and the records before the damaged
        // one are still returned.
        if (kind == kItemKindEnd || length < kItemHeadSize || length > end - at) break;
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

// The offset is compared at its full width with the start of each record, so an offset into the
// middle of a record, or one too large for 32 bits, is refused. Callers may narrow it to 32 bits
// once this has said yes.
bool IsItemOffset(MemRef card, uintptr_t offset) {
    for (uint32_t at : ItemOffsets(card))
        if (at == offset) return true;
    return false;
}

// Checks nothing: the offset must come from a lookup or have passed IsItemOffset. The pointer
// leads into the card's own data, so writing through it changes the card.
uint8_t *ItemAt(MemRef card, uint32_t offset) { return GetCardPtr(card) + offset; }

// P4 and P5 are left alone; handlers still read their transition, speed or second name from there
// after an item has been located.
void Clear123(ZepParamBlock &b) { b.p1 = b.p2 = b.p3 = 0; }

// The item record named by a card MemRef in P1 and an item offset in P2, with its card; none, and P1 = 0,
// when either names nothing.
const uint8_t *CheckedItemOfBlock(ZepParamBlock &b, MemRef *card) {
    *card = CheckedCard(b.p1);
    if (!*card || !IsItemOffset(*card, b.p2)) {
        b.p1 = 0;
        return nullptr;
    }
    return ItemAt(*card, uint32_t(b.p2));
}

// A bit given in both set and clear ends up cleared. Redrawing is left to the caller.
void SetItemFlag(uint8_t *item, uint16_t set, uint16_t clear) {
    uint16_t flags = ReadHost16(item + kItemFlagsOffset);
    WriteHost16(item + kItemFlagsOffset, uint16_t((flags | set) & ~clear));
}

// 0 means that the index names no item kind; LocateItem then reports nothing found.
uint16_t ItemKindForIndex(uintptr_t index) {
    switch (index) {
    case 0: return kItemKindButton;
    case 1: return kItemKindText;
    case 2: return kItemKindGraphic;
    default: return 0;
    }
}

// 0 means that the kind has no name field, and callers must test for it before they add the offset
// to a record.
uint32_t NameOffsetOfKind(uint16_t kind) {
    switch (kind) {
    case kItemKindButton: return kButtonNameOffset;
    case kItemKindText: return kTextNameOffset;
    case kItemKindGraphic: return kGraphicNameOffset;
    default: return 0;
    }
}

// Writes a PString copy into a result buffer and gives its address.
uintptr_t ResultPString(uint8_t *buffer, const uint8_t *source) {
    // The buffers passed here hold 256 bytes, just enough for the longest PString: its length byte
    // and 255 characters.
    CopyPString(source, buffer);
    return reinterpret_cast<uintptr_t>(buffer);
}

// Tells whether the stack still relies on a MemRef: its header, its card table, the slot table, a
// card, or a resource of the open stack file. The requests that free a caller's MemRef ask this
// first, since freeing one of these would leave the stack pointing at a dead block.
bool IsStackOwned(MemRef ref) {
    if (!ref) return false;
    if (ref == GetStackHeader() || ref == GetCardTable() || ref == GetFileSlotTable()) return true;
    if (GetCardIndex(ref) <= GetCardCount()) return true;
    uint32_t type = 0;
    uint16_t id = 0;
    uint8_t name[kResourceNameSize];
    uint32_t attributes = 0;
    // The type, id, name and attributes are fetched because the call wants places for them; just
    // its result counts, where 0 means the MemRef is a resource of the stack.
    if (GetStackResFile() && GetStackResourceInfo(ref, &type, &id, name, &attributes) == 0) return true;
    return false;
}

// ---- the sort key of request 63: the first characters of the card's text of a text object

bool TextSortKey(MemRef card, const uint8_t *name, std::string &key) {
    MemRef holder = 0;
    uint32_t offset = 0;
    // Without a name the first text object seen from the card is used. The holder can differ from
    // the card itself, which is why the text block has to be matched by card id further down.
    bool found = name ? FindNamedItemInCard(kItemKindText, name, card, true, &holder, &offset)
                      : GetNthItemInCard(kItemKindText, 1, card, &holder, &offset);
    if (!found) return false;
    const uint8_t *c = GetCardPtr(holder);
    const uint8_t *item = c + offset;
    uint32_t length = ReadHost32(item + kItemLengthOffset);
    bool shared = ReadHost16(item + kItemFlagsOffset) & kItemFlagShared;
    uint16_t cardId = GetCardId(card);
    key.clear();
    for (uint32_t at = kTextHeadSize; at + kTextBlockHeadSize <= length;) {
        const uint8_t *block = item + at;
        if (ReadHost16(block + kTextBlockTagOffset) != kTextBlockTag) break;
        uint32_t size = ReadHost32(block + kTextBlockSizeOffset);
        uint32_t textLength = ReadHost32(block + kTextBlockTextLengthOffset);
        if (size < kTextBlockHeadSize || size > length - at) break;
        // A shared object carries text blocks for several cards, so the walk goes on to the block
        // with this card's id. An object that is not shared gives its first block.
        if (!shared || ReadHost16(block + kTextBlockCardIdOffset) == cardId) {
            // The stored text length is not relied on alone: a block with room for 40 characters
            // that claims 200 gives 40, and a key never exceeds 63.
            uint32_t n = std::min({textLength, size - kTextBlockHeadSize, kMaxSortKey});
            key.assign(reinterpret_cast<const char *>(block + kTextBlockHeadSize), n);
            return true;
        }
        at += size;
    }
    return true; // the object is there with no text for this card: an empty key
}

// Card numbers start at 1, so number 3 is the entry at 2 * kCardTableEntrySize. Neither number is
// checked against the table: callers must pass places from 1 to the card count. Equal numbers
// change nothing.
void SwapCardEntries(uint16_t a, uint16_t b) {
    MemRef table = GetCardTable();
    if (!table || a == b) return;
    auto *t = static_cast<uint8_t *>(LockMemRef(table));
    uint8_t entry[kCardTableEntrySize];
    std::memcpy(entry, t + (a - 1) * kCardTableEntrySize, kCardTableEntrySize);
    std::memcpy(t + (a - 1) * kCardTableEntrySize, t + (b - 1) * kCardTableEntrySize, kCardTableEntrySize);
    std::memcpy(t + (b - 1) * kCardTableEntrySize, entry, kCardTableEntrySize);
    UnlockMemRef(table);
}

void RefreshTitle() {
    if (GetStackHooks().refreshFrameTitle) GetStackHooks().refreshFrameTitle();
}

void MarkChanged() { SetStackChanged(true); }

HWND CardWindow() { return CurrentCardWindow(); }

// Requests 1 to 4: P1 transition, P2 speed, P5 a QuickTime effect id whose source is the current card.
void PrepareEffect(const ZepParamBlock &b) {
    if (b.p5 && GetActionHooks().renderTransitionSource) GetActionHooks().renderTransitionSource();
}

// Requests 1 to 4 go to a card by its place; there is none to go to in a stack without cards.
void GoWithEffect(const ZepParamBlock &b, void (*go)(uint16_t transition, uint16_t effect, uint16_t speed)) {
    // The effect's source has to be rendered before go runs, because go changes the current card
    // it is taken from.
    PrepareEffect(b);
    if (GetCardCount()) go(uint16_t(b.p1), uint16_t(b.p5), uint16_t(b.p2));
}
void HostGoFirstCard(ZepParamBlock &b) { GoWithEffect(b, GoFirstCard); }
void HostGoLastCard(ZepParamBlock &b) { GoWithEffect(b, GoLastCard); }
void HostGoPrevCard(ZepParamBlock &b) { GoWithEffect(b, GoPrevCard); }
void HostGoNextCard(ZepParamBlock &b) { GoWithEffect(b, GoNextCard); }
void HostGoToCard(ZepParamBlock &b) {
    uint16_t transition, speed;
    // P2 packs two values, the transition in its low word and the speed in its high word. With an
    // effect count of 0, just the built-in transitions are accepted.
    CheckGoToTransition(b.p2, 0, &transition, &speed);
    MemRef card = 0;
    // A non-zero id decides alone: when no card has it, the name in P3 is not tried and the
    // request does nothing.
    if (b.p1)
        card = GetCardById(uint16_t(b.p1));
    else if (const uint8_t *name = CheckedPString(b.p3))
        card = GetCardByName(name);
    if (card) GoToCard(GetCardId(card), transition, uint16_t(b.p5 & 0xFFFF), speed);
}
void HostRedrawCard(ZepParamBlock &) { RedrawCurrentCard(0); }
void HostGetStackName(ZepParamBlock &b) {
    FileSlot *slot = GetFileSlot(kStackSlot);
    if (!GetStackHeader() || !IsStackFromFile() || !slot || !slot->path[0]) {
        b.p1 = b.p2 = 0;
        return;
    }
    uint8_t name[256];
    // The display name ends with a zero, while callers expect a PString. Cutting at 255 keeps the
    // length within its one byte: "Farm" becomes 4 followed by the four letters.
    size_t n = strnlen(GetStackDisplayName(), 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, GetStackDisplayName(), n);
    b.p1 = ResultPString(g_stackName, name);
    n = strnlen(slot->path, 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, slot->path, n);
    b.p2 = ResultPString(g_stackPath, name);
}
void HostGetLockState(ZepParamBlock &b) {
    // A locked stack answers 0x80000001, the top and bottom bits together; an unlocked or missing
    // stack answers 0. The header is tested first so that no field is read without a stack.
    b.p1 = GetStackHeader() && GetStackHeaderField(kStackLockedOffset) ? (0x80000000u | 1u) : 0;
}
void HostGetVersion(ZepParamBlock &b) {
    b.p1 = kZepVersion;
    b.p2 = 0;
}
void HostGetStackPath(ZepParamBlock &b) {
    FileSlot *slot = GetFileSlot(kStackSlot);
    if (!GetStackHeader() || !IsStackFromFile() || !slot || !slot->path[0]) {
        b.p1 = b.p2 = 0; // no stack file: both answers say so
        return;
    }
    // These addresses lead into the slot itself, unlike the copies request 7 makes, so whatever
    // later changes the slot shows through them. The path here ends with a zero and is not a
    // PString.
    b.p1 = reinterpret_cast<uintptr_t>(&slot->volume);
    b.p2 = reinterpret_cast<uintptr_t>(slot->path);
}
void HostCountCards(ZepParamBlock &b) { b.p1 = GetCardCount(); }
// A size that does not fit in 32 bits gives 0. Narrowing it instead could hand back a tiny block
// for a huge request: 0x100000001 would become 1 byte.
void HostNewHandle(ZepParamBlock &b) { b.p1 = b.p1 <= 0xFFFFFFFFu ? NewMemRef(uint32_t(b.p1)) : 0; }
void HostLockHandle(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    // The lock stays in place after the request, so the caller has to undo it with request 17.
    b.p1 = ref ? reinterpret_cast<uintptr_t>(LockMemRef(ref)) : 0;
}
void HostUnlockHandle(ZepParamBlock &b) {
    if (MemRef ref = CheckedMemRef(b.p1)) UnlockMemRef(ref);
}
void HostGetStackHandles(ZepParamBlock &b) {
    b.p1 = GetStackHeader();
    b.p2 = GetCardTable();
}
void HostGetFirstCard(ZepParamBlock &b) {
    MemRef card = GetCardCount() ? GetCardHandle(1) : 0;
    b.p1 = card;
    b.p3 = card ? GetCardId(card) : 0;
}
void HostGetCurrentCard(ZepParamBlock &b) {
    MemRef card = GetCurrentCard();
    b.p1 = card;
    b.p2 = card ? GetCardIndex(card) : 0;
    b.p3 = card ? GetCardId(card) : 0;
}
void HostGetNextCard(ZepParamBlock &b) {
    MemRef card = CheckedCard(b.p1);
    // A card that failed its check gives next = 0. The last card gives a number above the count,
    // and both cases clear P1 to P3, which ends a caller's loop.
    uint16_t next = card ? uint16_t(GetCardIndex(card) + 1) : 0;
    if (!card || next > GetCardCount()) {
        Clear123(b);
        return;
    }
    MemRef n = GetCardHandle(next);
    b.p1 = n;
    b.p2 = next;
    b.p3 = GetCardId(n);
}
void HostGetFirstItem(ZepParamBlock &b) {
    MemRef card = CheckedCard(b.p1);
    b.p1 = card ? FirstItemOffset(card) : 0;
}
// The card is in P2 and the offset in P1 here, the reverse of request 35. After the last record
// comes the end offset, and 0 follows that: records at 100 (40 bytes) and 140 (60 bytes) with the
// end at 200 answer 140, then 200, then 0.
void HostGetNextItem(ZepParamBlock &b) {
    MemRef card = CheckedCard(b.p2);
    uint32_t end = card ? ItemListEndOffset(card) : 0;
    if (card && b.p1 == end && end) {
        b.p1 = 0;
        return;
    }
    if (!card || !IsItemOffset(card, b.p1)) {
        b.p1 = 0;
        return;
    }
    uint32_t next = uint32_t(b.p1) + ReadHost32(ItemAt(card, uint32_t(b.p1)) + kItemLengthOffset);
    b.p1 = next;
}
void HostLocateItem(ZepParamBlock &b) { LocateItem(b); }

// Locates an item of the kind a request forces (or the caller's); nullptr when nothing was found.
uint8_t *LocateRecord(ZepParamBlock &b, LocatedItem *found, int forcedKind = -1) {
    if (forcedKind >= 0) b.p2 = uintptr_t(forcedKind);
    // LocateItem clears P2, so the kind index must be kept beforehand. It is needed afterwards to
    // turn away what is found but is no item record: a card (3) or an action id (5 to 10), for
    // which the offset is a plain 0.
    uintptr_t kindIndex = b.p2;
    *found = LocateItem(b);
    if (!found->found || kindIndex > 2) return nullptr;
    return ItemAt(found->holder, found->offset);
}

// Shows the item's new state when it is on the current card and the screen is not locked: with draw mode 2
// through the caller's transition (P4) and speed (P5), else transition 3 at speed 8. The mode returns to 1.
void RedisplayLocated(const ZepParamBlock &caller, const uint8_t *item, const LocatedItem &found) {
    // The mode is taken and reset before the early returns, so a redraw that is skipped still uses
    // up a draw mode of 2.
    uint16_t mode = g_drawMode;
    g_drawMode = 1;
    if (!item || g_screenLocked || !GetCurrentCard()) return;
    // An item can be on screen without being held by the current card, since the card also shows
    // the items of its background.
    if (found.card != GetCurrentCard() && found.holder != GetCurrentCard() &&
        found.holder != GetBackgroundCard(GetCurrentCard()))
        return;
    uint16_t kind = ReadHost16(item + kItemKindOffset), id = ReadHost16(item + kItemIdOffset);
    if (mode == 2)
        RedisplayItem(kind, id, int16_t(caller.p4), 0, uint16_t(caller.p5), 0);
    else
        RedisplayItem(kind, id, 3, 0, 8, 0);
}

void HostHideItem(ZepParamBlock &b) {
    // Locating overwrites P1 to P3 with its result. Putting the copy back afterwards returns the
    // caller's block unchanged, whether or not an item was found.
    ZepParamBlock saved = b;
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    if (item) SetItemFlag(item, kItemFlagHidden, 0);
    b = saved;
    RedisplayLocated(saved, item, found);
}
void HostShowItem(ZepParamBlock &b) {
    ZepParamBlock saved = b;
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    if (item) SetItemFlag(item, 0, kItemFlagHidden);
    b = saved;
    RedisplayLocated(saved, item, found);
}
void HostSetItemFlag8(ZepParamBlock &b) {
    LocatedItem found;
    if (uint8_t *item = LocateRecord(b, &found)) SetItemFlag(item, 0x08, 0);
}
void HostClearItemFlag8(ZepParamBlock &b) {
    LocatedItem found;
    if (uint8_t *item = LocateRecord(b, &found)) SetItemFlag(item, 0, 0x08);
}
void HostDeleteItem(ZepParamBlock &b) {
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    if (!item) return;
    // The record is flagged and stays in the card, so the offsets of the records after it remain
    // valid for callers that hold them.
    SetItemFlag(item, kItemFlagDeleted, 0);
    // A deleted item's node goes and its place is repainted.
    bool onCard = found.card == GetCurrentCard() || found.holder == GetCurrentCard();
    if (onCard)
        RedisplayItem(ReadHost16(item + kItemKindOffset), ReadHost16(item + kItemIdOffset), 3, 0, 8, 1);
}
void HostGetItemRect(ZepParamBlock &b) {
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    if (!item) return;
    // In memory the rectangle keeps the stored order: top, left, bottom, right.
    g_itemRect = {ReadHost16Signed(item + kItemRectOffset + 2), ReadHost16Signed(item + kItemRectOffset),
                  ReadHost16Signed(item + kItemRectOffset + 6), ReadHost16Signed(item + kItemRectOffset + 4)};
    b.p1 = reinterpret_cast<uintptr_t>(&g_itemRect);
}
void HostSetItemRect(ZepParamBlock &b) {
    ZepParamBlock saved = b;
    // The whole RECT must lie in one known buffer; otherwise the request ends before anything is
    // located or changed.
    if (HostBytesAt(saved.p5) < sizeof(RECT)) return;
    RECT r;
    std::memcpy(&r, reinterpret_cast<const void *>(saved.p5), sizeof r);
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    b = saved;
    if (!item) return;
    // The record keeps top, left, bottom, right, while a RECT runs left, top, right, bottom. A
    // RECT of 10, 20, 110, 70 is therefore stored as 20, 10, 70, 110.
    WriteHost16(item + kItemRectOffset, uint16_t(r.top));
    WriteHost16(item + kItemRectOffset + 2, uint16_t(r.left));
    WriteHost16(item + kItemRectOffset + 4, uint16_t(r.bottom));
    WriteHost16(item + kItemRectOffset + 6, uint16_t(r.right));
    RedisplayLocated(saved, item, found);
}
void HostGetButtonIcon(ZepParamBlock &b) {
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found, 0);
    uint32_t length = item ? ReadHost32(item + kItemLengthOffset) : 0;
    if (item && length >= kButtonIconOffset + 2) b.p1 = uint16_t(ReadHost16(item + kButtonIconOffset));
}
void HostSetButtonIcon(ZepParamBlock &b) {
    // P2 carries an option here and not a kind index. LocateRecord forces button kind 0 into P2,
    // so the option has to be read from this copy later.
    ZepParamBlock saved = b;
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found, 0);
    b = saved;
    uint32_t length = item ? ReadHost32(item + kItemLengthOffset) : 0;
    if (!item || length < kButtonIconOffset + 2) return;
    // Bit 0x10 is set whenever an icon is given. Bit 0x02 is added when P2 asks for it, and stays
    // as it was when P2 does not.
    uint16_t flags = ReadHost16(item + kButtonFlagsOffset) | 0x10;
    if (saved.p2 & 0x02) flags |= 0x02;
    WriteHost16(item + kButtonFlagsOffset, flags);
    WriteHost16(item + kButtonIconOffset, uint16_t(saved.p5));
    RedisplayLocated(saved, item, found);
}
void HostGetItemInfo(ZepParamBlock &b) {
    MemRef card;
    const uint8_t *item = CheckedItemOfBlock(b, &card);
    if (!item) return;
    uint16_t kind = ReadHost16(item + kItemKindOffset);
    uint32_t nameOffset = NameOffsetOfKind(kind);
    if (!nameOffset) {
        b.p1 = 0;
        return;
    }
    uint16_t id = ReadHost16(item + kItemIdOffset);
    b.p1 = id;
    b.p2 = GetItemNumber(card, kind, id);
    // The name's place is counted from the start of the card data and not of the item: an item at
    // 300 whose name field lies 30 bytes in gives 330.
    b.p3 = uint32_t(item - GetCardPtr(card)) + nameOffset;
    b.p4 = ReadHost32(item + kItemLengthOffset);
    b.p5 = ReadHost16(item + kItemFlagsOffset);
}
void HostGetItemCenter(ZepParamBlock &b) {
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    if (!item) return;
    int top = ReadHost16Signed(item + kItemRectOffset), left = ReadHost16Signed(item + kItemRectOffset + 2);
    int bottom = ReadHost16Signed(item + kItemRectOffset + 4);
    int right = ReadHost16Signed(item + kItemRectOffset + 6);
    // The sum is signed, and the cast through intptr_t keeps the sign at pointer width: an item
    // from -30 to -10 gives -20 and not a large positive number.
    b.p1 = uintptr_t(intptr_t((left + right) / 2));
    b.p2 = uintptr_t(intptr_t((top + bottom) / 2));
}
void HostRedrawItem(ZepParamBlock &b) {
    ZepParamBlock saved = b;
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found);
    // Runs even when nothing was found: a null item draws nothing, but the draw mode still returns
    // to 1.
    RedisplayLocated(saved, item, found);
}
// The window of a text object given by P2, or located by P1 and P3 (with neither a number nor a name found,
// the first text object of the current card), scrolled as P5 asks.
void HostScrollTextObject(ZepParamBlock &b) {
    uint32_t request = uint32_t(b.p5);
    HWND window = reinterpret_cast<HWND>(b.p2);
    if (!window) {
        const uint8_t *name = (b.p1 & 0xFFFF) ? nullptr : CheckedPString(b.p3);
        // This must be worked out before LocateRecord clears P1 to P3. It holds back the fallback
        // below, so a caller who asked for an object that cannot be found does not scroll another
        // one instead.
        bool asked = (b.p1 & 0xFFFF) || (name && name[0]);
        LocatedItem found;
        uint8_t *item = LocateRecord(b, &found, 1);
        HGLOBAL node = item ? FindItemNode(kTextNode, ReadHost16(item + kItemIdOffset)) : nullptr;
        // Walks the displayed nodes until the first text node. The next handle is read while the
        // node is still locked, because the node's memory may not be used after it is unlocked.
        for (HGLOBAL h = asked ? nullptr : GetItemList(); !node && h;) {
            ItemNode *n = LockItemNode(h);
            if (!n) break;
            HGLOBAL next = n->next;
            if (n->kind == kTextNode) node = h;
            UnlockItemNode(h);
            h = next;
        }
        if (ItemNode *n = node ? LockItemNode(node) : nullptr) {
            window = n->text.window;
            UnlockItemNode(node);
        }
    }
    b.p1 = window && g_hooks.scrollTextObject ? uintptr_t(g_hooks.scrollTextObject(window, request)) : 0;
}
// P1 a bitmap: P2 a new 1-bit mask of its size, white where the picture differs from its background colour
// (the caller deletes it); 0 when P1 names no bitmap or the picture holds nothing but background.
void HostMakePictureMask(ZepParamBlock &b) {
    auto picture = reinterpret_cast<HBITMAP>(b.p1);
    b.p2 = GetObjectType(picture) == OBJ_BITMAP ? reinterpret_cast<uintptr_t>(MakePictureMask(picture)) : 0;
}
void HostGetScreenBitmap(ZepParamBlock &b) {
    b.p1 = reinterpret_cast<uintptr_t>(GetScreenBitmap());
    b.p2 = reinterpret_cast<uintptr_t>(CardWindow());
    b.p3 = reinterpret_cast<uintptr_t>(GetItemMask());
}
void HostPlaySound(ZepParamBlock &b) {
    uint16_t id = uint16_t(b.p1);
    // The name in P3 is looked up when P1 holds no id; a sound that neither gives leaves the
    // request without effect.
    if (!id)
        if (const uint8_t *name = CheckedPString(b.p3)) id = GetNamedStackResourceId(FourCC("Snd "), name);
    if (id && GetActionHooks().playStackSound) GetActionHooks().playStackSound(id, 0, uint16_t(b.p2));
}
void HostDeleteCard(ZepParamBlock &b) {
    // P1 is a card MemRef here and not a card id. A non-zero P1 that is no card ends the request
    // without trying the name in P3, so a stale MemRef cannot delete a card named by chance.
    MemRef card = b.p1 ? CheckedCard(b.p1) : 0;
    if (!b.p1)
        if (const uint8_t *name = CheckedPString(b.p3)) card = GetCardByName(name);
    if (!card) return;
    if (card == GetCurrentCard())
        DeleteCurrentCard(true);
    else
        DeleteCardById(GetCardId(card), true);
}
void HostOpenStack(ZepParamBlock &b) {
    std::string path, cardName;
    // P5 is both the speed on the way in and the answer on the way out, so it must be read before
    // the line below sets it to 0, the answer for every early return.
    uintptr_t cardId = b.p2, transition = b.p4 ? b.p4 : 3, speed = b.p5;
    b.p5 = 0;
    if (!CheckedCString(b.p1, kSlotPathSize - 1, path) || path.empty()) return;
    if (b.p3 && !CheckedCString(b.p3, 255, cardName)) return;
    FileSlot *slot = GetFileSlot(kOtherStackSlot);
    if (!slot) return;
    // The slot is borrowed for this one trip, and this copy goes back at the end whether or not
    // the stack opened. The returns above happen before the slot is touched.
    FileSlot saved = *slot;
    int opened = 0;
    if (SetSlotPath(kOtherStackSlot, path.c_str()) == kFileOk) {
        // With a card to go to, the stack opens by transition 3 at speed 0, and the caller's
        // transition and speed are kept for the second step to that card. Without one they are
        // used for the opening itself.
        bool toCard = cardId != 0 || !cardName.empty();
        opened = GoToOtherStack(kOtherStackSlot, 0, toCard ? 3 : uint16_t(transition), 0,
                                toCard ? 0 : uint16_t(speed), true, false);
        if (opened && toCard) {
            // The id is tried first, and the name when the id is 0 or finds nothing. If neither
            // gives a card, the opened stack stays where it is and P5 still answers 1.
            MemRef card = cardId ? GetCardById(uint16_t(cardId)) : 0;
            if (!card && !cardName.empty()) {
                uint8_t name[256];
                name[0] = uint8_t(std::min<size_t>(cardName.size(), 255));
                std::memcpy(name + 1, cardName.data(), name[0]);
                card = GetCardByName(name);
            }
            if (card) GoToCard(GetCardId(card), uint16_t(transition), 0, uint16_t(speed));
        }
    }
    *GetFileSlot(kOtherStackSlot) = saved;
    b.p5 = opened ? 1 : 0;
}
void HostItemAtPoint(ZepParamBlock &b) {
    if (HostBytesAt(b.p1) < sizeof(POINT)) {
        b.p1 = 0;
        return;
    }
    POINT point;
    std::memcpy(&point, reinterpret_cast<const void *>(b.p1), sizeof point);
    HGLOBAL node = HitTestItems(point.x, point.y, 0, nullptr);
    ItemNode *n = node ? LockItemNode(node) : nullptr;
    if (!n) {
        b.p1 = 0;
        return;
    }
    b.p1 = n->id;
    // The answer uses the same kind index as LocateItem expects in P2: 0 button, 1 text, and 2 for
    // every other node. The node must stay locked until both its id and kind are read.
    b.p2 = n->kind == kButtonNode ? 0 : n->kind == kTextNode ? 1 : 2;
    UnlockItemNode(node);
}
void HostDispatchMessage(ZepParamBlock &b) {
    if (HostBytesAt(b.p1) < sizeof(MSG)) return;
    MSG msg;
    std::memcpy(&msg, reinterpret_cast<const void *>(b.p1), sizeof msg);
    // The message is dispatched from the copy, so nothing changes in the caller's own. IsWindow
    // turns away a null or dead window handle.
    if (IsWindow(msg.hwnd)) DispatchMessage(&msg);
}
void HostIdle(ZepParamBlock &) {
    if (g_hooks.pumpOneMessage) g_hooks.pumpOneMessage();
}
void HostQuit(ZepParamBlock &) {
    HWND frame = GetActionHooks().frameWindow ? GetActionHooks().frameWindow() : nullptr;
    // Posted and not sent, so the frame closes once its message loop gets to it, after this
    // request has returned to its caller.
    if (frame) PostMessage(frame, WM_CLOSE, 0, 0);
}
void HostGetFileSlots(ZepParamBlock &b) { b.p1 = reinterpret_cast<uintptr_t>(GetFileSlot(0)); }
void HostSwapCards(ZepParamBlock &b) {
    // A number above the card count gives 0 without a look at the name. P1 and P3 describe the
    // first card, P2 and P4 the second, and both must be found before anything moves.
    auto cardAt = [](uintptr_t number, uintptr_t name) -> uint16_t {
        if (number) return number <= GetCardCount() ? uint16_t(number) : 0;
        const uint8_t *p = CheckedPString(name);
        MemRef card = p ? GetCardByName(p) : 0;
        return card ? GetCardIndex(card) : 0;
    };
    uint16_t a = cardAt(b.p1, b.p3), c = cardAt(b.p2, b.p4);
    if (!a || !c || a > GetCardCount() || c > GetCardCount()) return;
    SwapCardEntries(a, c);
    RefreshTitle();
}
void HostSortCards(ZepParamBlock &b) {
    // Texts still being edited have to be stored first, because the sort keys are read from the
    // card records.
    if (GetActionHooks().storeEditedTexts) GetActionHooks().storeEditedTexts();
    const uint8_t *name = b.p1 ? CheckedPString(b.p1) : nullptr;
    // A P1 of 0 asks for the first text object on each card; an address that holds no readable
    // name stops the sort instead of being taken for 0.
    if (b.p1 && !name) return;
    uint16_t count = GetCardCount();
    uint16_t first = uint16_t(b.p3 & 0xFFFF), last = uint16_t(b.p4 & 0xFFFF);
    // A first place of 0 means the whole stack, whatever P4 says. In a stack of 40 cards, 10 and 0
    // sort places 10 to 40, and 8 and 3 are swapped into 3 to 8.
    if (first == 0) first = 1, last = count;
    if (last == 0 || last > count) last = count;
    if (first > last) std::swap(first, last);
    bool descending = b.p2 != 0;
    // The cards that have the text object are sorted among the places they hold; the others stay where
    // they are, so the order is the same whatever the walk meets first.
    std::vector<uint16_t> places;
    std::vector<std::pair<std::string, MemRef>> keyed;
    // Without any cards, the swap above leaves 0 as the first place, and the test at != 0 ends the
    // loop before it starts.
    for (uint16_t at = first; at <= last && at != 0; at++) {
        MemRef card = GetCardHandle(at);
        std::string key;
        if (card && TextSortKey(card, name, key)) {
            places.push_back(at);
            keyed.emplace_back(key, card);
        }
        // The counter has 16 bits, so stepping on from 0xFFFF would bring it back to 0.
        if (at == 0xFFFF) break;
    }
    // Characters are compared as unsigned bytes, because a signed char would put those above 127
    // before the letters. Case counts: "Zoo" comes before "ant".
    auto before = [](const std::string &x, const std::string &y) {
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [](char p, char q) { return uint8_t(p) < uint8_t(q); });
    };
    // A descending sort swaps the two sides of the comparison and does not reverse the result, so
    // cards with equal keys keep their order in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &x, const auto &y) {
        return descending ? before(y.first, x.first) : before(x.first, y.first);
    });
    // Each swap may move a card that is still to be placed, so its index is looked up anew every
    // time. If places 2, 4 and 5 hold B, C and A, then A swaps with B (A, C, B), B swaps with C
    // (A, B, C), and C is already right.
    for (size_t i = 0; i < places.size(); i++) {
        uint16_t now = GetCardIndex(keyed[i].second);
        if (now != places[i]) SwapCardEntries(now, places[i]);
    }
    RefreshTitle();
}
void HostMarkStackChanged(ZepParamBlock &) { MarkChanged(); }
// The plug-in named by P3 (when P1 names none) is looked for only when the name lies where the host can read
// it.
void HostCallZepRequest(ZepParamBlock &b) {
    if ((b.p1 & 0xFFFF) == 0 && b.p3 && !CheckedPString(b.p3)) b.p3 = 0;
    HostCallZep();
}
void HostMarkBackgroundChanged(ZepParamBlock &) { MarkChanged(); }
void HostGetLastNames(ZepParamBlock &b) {
    // The button name is kept elsewhere and copied at each request, while the other three are
    // written here by their SetLast functions. GetLastButtonName must point to at least 32
    // readable bytes, whatever the length of the name.
    std::memcpy(g_lastNames.button, GetLastButtonName(), sizeof g_lastNames.button);
    b.p1 = reinterpret_cast<uintptr_t>(g_lastNames.button);
    b.p2 = reinterpret_cast<uintptr_t>(g_lastNames.text);
    b.p3 = reinterpret_cast<uintptr_t>(g_lastNames.graphic);
    b.p4 = reinterpret_cast<uintptr_t>(g_lastNames.link);
}
bool g_stackChangedFlag, g_backgroundChangedFlag;
void HostGetChangeFlags(ZepParamBlock &b) {
    b.p1 = GetStackHooks().isExperiencedUser && GetStackHooks().isExperiencedUser() ? 1 : 0;
    // P2 leads to a copy taken at this request: later changes of the stack's state do not show
    // until the request is made again, and writing to the copy does not alter that state.
    g_stackChangedFlag = IsStackChanged();
    b.p2 = reinterpret_cast<uintptr_t>(&g_stackChangedFlag);
    b.p3 = reinterpret_cast<uintptr_t>(&g_backgroundChangedFlag);
}
void HostGetCardSize(ZepParamBlock &b) {
    b.p1 = uintptr_t(intptr_t(GetStackCardWidth()));
    b.p2 = uintptr_t(intptr_t(GetStackCardHeight()));
}
void HostSetFileSlot(ZepParamBlock &b) {
    FileSlot *scratch = GetFileSlot(kScratchSlot);
    if (!scratch || HostBytesAt(b.p1) < sizeof(FileSlot) || HostBytesAt(b.p2) < sizeof(uint32_t)) return;
    FileSlot record;
    std::memcpy(&record, reinterpret_cast<const void *>(b.p1), sizeof record);
    // A record from a caller may lack its closing zeros, and code that reads the path or name as a
    // C string would then run past the field.
    record.path[kSlotPathSize - 1] = 0;
    record.name[kSlotNameSize - 1] = 0;
    *scratch = record;
    uint32_t ref = NewFileRef(kScratchSlot);
    std::memcpy(reinterpret_cast<void *>(b.p2), &ref, sizeof ref);
}
void HostGetFileSlot(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    FileSlot *scratch = GetFileSlot(kScratchSlot);
    if (!ref || !scratch || HostBytesAt(b.p2) < sizeof(FileSlot)) return;
    // The scratch slot is overwritten on the way, so nothing may rely on its contents across this
    // request. The caller's buffer is written after success and is otherwise left as it was.
    if (SetSlotFromFileRef(kScratchSlot, ref) != kFileOk) return;
    std::memcpy(reinterpret_cast<void *>(b.p2), scratch, sizeof(FileSlot));
}
void HostLocateItemOnCard(ZepParamBlock &b) {
    // Clearing the high word turns the selector into kSelectCurrent, so the search starts at the
    // current card whatever the caller put there.
    b.p1 &= 0xFFFF;
    LocateItem(b);
}
void HostGetBrowseTool(ZepParamBlock &b) {
    if (HostBytesAt(b.p1) < sizeof(uint16_t)) return;
    uint16_t tool = kBrowseTool;
    std::memcpy(reinterpret_cast<void *>(b.p1), &tool, sizeof tool);
}
void HostDisposeHandle(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    // A MemRef that the stack owns is passed over in silence; the caller gets no sign that it was
    // not freed.
    if (ref && !IsStackOwned(ref)) DisposeMemRef(ref);
}
// Request 108 answers through the return value of CallHostService and not through the block, and
// this carries the value there.
intptr_t g_globalAnswer = 0;
void HostGetGlobalHandle(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    g_globalAnswer = ref ? reinterpret_cast<intptr_t>(GetMemRefGlobal(ref)) : 0;
}
void HostSetHandleSize(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    // 0 means the size was changed and all bits set means it was not. A size beyond 32 bits fails
    // here and is not cut down to a smaller one.
    b.p1 = ref && b.p2 <= 0xFFFFFFFFu && SetMemRefSize(ref, uint32_t(b.p2)) == 0 ? 0 : uintptr_t(-1);
}
void HostGetHandleSize(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    b.p1 = ref ? GetMemRefSize(ref) : 0;
}
void HostGetHandleFlags(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    if (ref) b.p1 = GlobalFlags(GetMemRefGlobal(ref));
}
void HostIsHandlePurged(ZepParamBlock &b) {
    MemRef ref = CheckedMemRef(b.p1);
    b.p1 = ref && IsMemRefPurged(ref) ? 1 : 0;
}
void HostGetCardById(ZepParamBlock &b) { b.p1 = GetCardById(uint16_t(b.p1)); }
void HostGetCardByNumber(ZepParamBlock &b) {
    uint16_t n = uint16_t(b.p1);
    b.p1 = n >= 1 && n <= GetCardCount() ? GetCardHandle(n) : 0;
}
// The ZEPIDs section is closed as a whole, while the two keys are closed in every section. Case is
// ignored, so "GOVERN" is refused like "govern". Writing asks this; reading does not.
bool IsGuardedPref(const std::string &section, const std::string &key) {
    // These keys decide which libraries load and whether programs may start.
    return EqualIgnoringCase(section, "ZEPIDs") || EqualIgnoringCase(key, "govern") ||
           EqualIgnoringCase(key, "MultipleInstances");
}
void HostReadPref(ZepParamBlock &b) {
    std::string section, key;
    if (!CheckedCString(b.p1, 255, section) || !CheckedCString(b.p2, 255, key)) return;
    if (HostBytesAt(b.p3) < kPrefBufferSize) return;
    ReadPref(section.c_str(), key.c_str(), reinterpret_cast<char *>(b.p3), kPrefBufferSize);
}
void HostWritePref(ZepParamBlock &b) {
    std::string section, key, value;
    if (!CheckedCString(b.p1, 255, section) || !CheckedCString(b.p2, 255, key) ||
        !CheckedCString(b.p3, 1023, value))
        return;
    if (IsGuardedPref(section, key)) return;
    WritePref(section.c_str(), key.c_str(), value.c_str());
}
void HostCurrentTool(ZepParamBlock &b) {
    int current = CurrentToolOrBrowse();
    // A change reports the tool in force afterwards in P1, read again after the hook ran, and the
    // hook's previous tool in P2. Without a hook, a request to change is answered like a plain
    // question.
    if (b.p1 == 1 && g_hooks.selectTool) {
        int previous = g_hooks.selectTool(int(b.p2));
        b.p1 = uintptr_t(CurrentToolOrBrowse());
        b.p2 = uintptr_t(previous);
        return;
    }
    b.p1 = uintptr_t(current);
    b.p2 = 0;
}
void HostZeroP1(ZepParamBlock &b) { b.p1 = 0; }
void HostGetAppPalette(ZepParamBlock &b) { b.p1 = reinterpret_cast<uintptr_t>(GetAppPalette()); }
void HostSetDrawMode(ZepParamBlock &b) { g_drawMode = b.p1 == 1 || b.p1 == 2 ? uint16_t(b.p1) : 1; }
void HostIsMacOriginStack(ZepParamBlock &b) { b.p1 = IsMacOriginStack() ? 1 : 0; }
void HostLockScreen(ZepParamBlock &) { g_screenLocked = true; }
void HostUnlockScreen(ZepParamBlock &) {
    // The flag must be down before the redraw. The full redraw is needed because item changes made
    // while the screen was locked were written to the records without being shown.
    g_screenLocked = false;
    if (auto redraw = GetStackHooks().redrawCurrentCard) redraw();
}
void HostRunLogoText(ZepParamBlock &b) {
    // Refuses blocks with anything in P3 to P5. The limit on P2 also keeps length + 20 below from
    // overflowing.
    if (b.p3 || b.p4 || b.p5 || b.p2 > 0xFFFFFFu) return;
    uint32_t length = uint32_t(b.p2);
    if (length && HostBytesAt(b.p1) < length) return;
    MemRef text = NewMemRef(length + 20);
    if (!text) return;
    auto *t = static_cast<uint8_t *>(LockMemRef(text));
    if (length) std::memcpy(t, reinterpret_cast<const void *>(b.p1), length);
    // The conversion works in place on the copy, so the caller's text keeps its own character set.
    AnsiToMacText(t, int32_t(length));
    UnlockMemRef(text);
    if (g_hooks.runLogoText)
        g_hooks.runLogoText(text);
    else
        DisposeMemRef(text);
}
void HostGetCardInfo(ZepParamBlock &b) {
    // A P1 of 0 means the current card, but a P1 that names no card clears the answer and does not
    // fall back to it.
    MemRef card = b.p1 ? CheckedCard(b.p1) : GetCurrentCard();
    if (!card) {
        Clear123(b);
        return;
    }
    b.p1 = GetCardId(card);
    b.p2 = GetCardIndex(card);
    b.p3 = ResultPString(g_cardName, GetCardPtr(card) + kCardNameOffset);
}
void HostOpenLogoRunBox(ZepParamBlock &) {
    if (g_hooks.openLogoRunBox) g_hooks.openLogoRunBox();
}
void HostSetCursorHiding(ZepParamBlock &b) {
    if (g_hooks.setCursorHiding) g_hooks.setCursorHiding(int(b.p2));
    b.p1 = 1;
}
void HostFindCardByName(ZepParamBlock &b) {
    const uint8_t *name = CheckedPString(b.p1);
    MemRef card = name ? GetCardByName(name) : 0;
    b.p3 = card;
    b.p1 = card ? GetCardId(card) : 0;
    b.p2 = card ? GetCardIndex(card) : 0;
}
void HostGetItemKind(ZepParamBlock &b) {
    MemRef card;
    const uint8_t *item = CheckedItemOfBlock(b, &card);
    if (!item) return;
    uint16_t kind = ReadHost16(item + kItemKindOffset);
    b.p2 = ReadHost16(item + kItemFlagsOffset);
    int index = kind == kItemKindButton ? 0 : kind == kItemKindText ? 1 : kind == kItemKindGraphic ? 2 : -1;
    // P3 says what the caller wants: 1 for the kind index, 2 for the name. The item's flags are
    // already in P2 by now, also when P3 is something else and P1 answers 0.
    if (index < 0 || (b.p3 != 1 && b.p3 != 2)) {
        b.p1 = 0;
        return;
    }
    b.p1 = 1;
    b.p3 = b.p3 == 2 ? ResultPString(g_itemName, item + NameOffsetOfKind(kind)) : uintptr_t(index);
}
void HostSetItemName(ZepParamBlock &b) {
    MemRef card = CheckedCard(b.p1);
    const uint8_t *name = CheckedPString(b.p4);
    if (!card || !name || b.p3 != 2 || !IsItemOffset(card, b.p2)) return;
    uint8_t *item = ItemAt(card, uint32_t(b.p2));
    uint32_t at = NameOffsetOfKind(ReadHost16(item + kItemKindOffset));
    // The whole name field must lie inside the record; in a shorter one, writing it would spill
    // into the next record.
    if (!at || ReadHost32(item + kItemLengthOffset) < at + kNameFieldSize) return;
    // The zeroed copy is written at full field size, so no tail of a longer old name is left
    // behind. A name of 20 characters is cut to 15, the most that fits after the length byte.
    uint8_t copy[kNameFieldSize] = {};
    copy[0] = std::min<uint8_t>(name[0], kNameFieldSize - 1);
    std::memcpy(copy + 1, name + 1, copy[0]);
    std::memcpy(item + at, copy, kNameFieldSize);
    MarkChanged();
    if (!g_screenLocked && (card == GetCurrentCard() || card == GetBackgroundCard(GetCurrentCard())))
        RedisplayItem(ReadHost16(item + kItemKindOffset), ReadHost16(item + kItemIdOffset), 3, 0, 8, 1);
}
void HostSetCardName(ZepParamBlock &b) {
    MemRef card = CheckedCard(b.p1);
    const uint8_t *name = CheckedPString(b.p3);
    if (!card || !name || b.p2 != 1) return;
    uint8_t copy[kNameFieldSize] = {};
    copy[0] = std::min<uint8_t>(name[0], kNameFieldSize - 1);
    std::memcpy(copy + 1, name + 1, copy[0]);
    std::memcpy(GetCardPtr(card) + kCardNameOffset, copy, kNameFieldSize);
    MarkChanged();
    RefreshTitle();
}
void HostSwapItems(ZepParamBlock &b) {
    MemRef card = CheckedCard(b.p1);
    if (!card || b.p2 == b.p3 || !IsItemOffset(card, b.p2) || !IsItemOffset(card, b.p3)) return;
    // The two offsets may come in either order, but the rebuild below depends on which record
    // stands first. Records A B C D with A and C named become B D C A, whichever was given in P2.
    uint32_t first = uint32_t(std::min(b.p2, b.p3)), second = uint32_t(std::max(b.p2, b.p3));
    uint32_t end = ItemListEndOffset(card);
    const uint8_t *c = GetCardPtr(card);
    uint32_t firstLength = ReadHost32(c + first + kItemLengthOffset);
    uint32_t secondLength = ReadHost32(c + second + kItemLengthOffset);
    // The later record comes out and goes to the end first, then the earlier one, which ends on top.
    std::vector<uint8_t> a(c + first, c + first + firstLength), z(c + second, c + second + secondLength);
    // The new order is put together in full before anything is written back, because c reads from
    // the very memory that gets overwritten.
    std::vector<uint8_t> rest;
    for (uint32_t at : ItemOffsets(card)) {
        if (at == first || at == second) continue;
        uint32_t length = ReadHost32(c + at + kItemLengthOffset);
        rest.insert(rest.end(), c + at, c + at + length);
    }
    rest.insert(rest.end(), z.begin(), z.end());
    rest.insert(rest.end(), a.begin(), a.end());
    uint32_t start = FirstItemOffset(card);
    // The rebuilt list has to fill the old space exactly. If the walk stopped early at a damaged
    // record, the sizes differ and the card is left untouched.
    if (rest.size() != end - start) return;
    std::memcpy(GetCardPtr(card) + start, rest.data(), rest.size());
    MarkChanged();
    b.p5 = 0;
    // The records have moved, so kinds and ids come from the two copies. The drawing order follows
    // the list, with the record that now stands last drawn last.
    if (!g_screenLocked && card == GetCurrentCard()) {
        RedisplayItem(ReadHost16(z.data() + kItemKindOffset), ReadHost16(z.data() + kItemIdOffset), 3, 0, 8,
                      0);
        RedisplayItem(ReadHost16(a.data() + kItemKindOffset), ReadHost16(a.data() + kItemIdOffset), 3, 0, 8,
                      0);
    }
}
void HostDoButton(ZepParamBlock &b) {
    LocatedItem found;
    uint8_t *item = LocateRecord(b, &found, 0);
    if (item) DoButtonActions(CardWindow(), ReadHost16(item + kItemIdOffset), 0);
}
void HostRememberMarkedCard(ZepParamBlock &b) {
    // Kind index 3 makes LocateItem answer with the card itself, which overrides whatever the
    // caller had in P2.
    b.p2 = 3;
    LocatedItem found = LocateItem(b);
    // A card is remembered when bit 0x80 of its flags is set; for others the request does nothing.
    if (found.found && (ReadHost16(GetCardPtr(found.card) + kCardFlagsOffset) & 0x80))
        RememberMarkedCard(GetCardId(found.card));
}
void HostRememberReturnPoint(ZepParamBlock &) {
    if (GetCurrentCard()) SetReturnPoint(GetCurrentCardId());
}
void HostReturnToPreviousStack(ZepParamBlock &b) { ReturnToPreviousStack(uint16_t(b.p1), 0, uint16_t(b.p2)); }
void HostRunItemActions(ZepParamBlock &b) {
    // Kept because LocateItem clears P2. 0 runs a button, 1 and 2 the action of a text or graphic
    // object, and 5 to 10 the stack and card actions. In these cases P1 = 1 says that the target
    // was found, also when a text or graphic object has no action to run.
    uintptr_t kind = b.p2;
    if (kind == 0) {
        LocatedItem found;
        uint8_t *item = LocateRecord(b, &found, 0);
        b.p1 = item ? 1 : 0;
        if (item) DoButtonActions(CardWindow(), ReadHost16(item + kItemIdOffset), 0);
        return;
    }
    if (kind == 1 || kind == 2) {
        LocatedItem found;
        uint8_t *item = LocateRecord(b, &found);
        b.p1 = item ? 1 : 0;
        if (!item) return;
        uint32_t idOffset = kind == 1 ? kTextActionOffset : kGraphicActionOffset;
        const uint8_t *name = item + (kind == 1 ? kTextNameOffset : kGraphicNameOffset);
        // The last name is set before the action starts, so that the action already finds the
        // object it was run from.
        if (kind == 1)
            SetLastTextObjectName(name);
        else
            SetLastGraphicName(name);
        // The array is zeroed and at most 15 characters are copied, so the last byte is left as
        // the closing zero.
        char label[kNameFieldSize] = {};
        std::memcpy(label, name + 1, std::min<size_t>(name[0], kNameFieldSize - 1));
        if (uint16_t action = ReadHost16(item + idOffset)) RunActionById(action, 0, false, label);
        return;
    }
    if (kind >= 5 && kind <= 10) {
        static const unsigned kLabels[] = {2033, 2034, 2035, 2030, 2031, 2032};
        LocatedItem found = LocateItem(b);
        b.p1 = found.found ? 1 : 0;
        // Kinds 6 and 9 are the leave actions of the stack and the card, and just those two pass
        // true. The label follows the kind by place: kind 8 takes the fourth entry, 2030.
        if (found.found) RunEventAction(found.actionId, 0, kind == 6 || kind == 9, kLabels[kind - 5]);
        return;
    }
    // Reached by every other kind, such as 3, 4 or 11.
    b.p1 = 0;
}
void HostGetItemLogoText(ZepParamBlock &b) {
    b.p1 = 0; // stored scripts are read by the action runner
}

// Every request code: its handler, the shared empty handler, or none.
enum class Entry : uint8_t { None, Empty, Handler };
struct TableEntry {
    Entry entry;
    Handler handler;
};

void HostEmpty(ZepParamBlock &) {}

// Handlers of services that are not part of this player yet answer as for an item they cannot find.
void HostNotFound(ZepParamBlock &b) { Clear123(b); }
void HostLocateNotFound(ZepParamBlock &b) {
    LocateItem(b);
    Clear123(b);
}

// These codes are accepted and leave the block as it came, so a caller finds its own input there
// and not a cleared answer.
constexpr int kEmptyCodes[] = {9,  25, 36,  40,  41,  45,  46,  47,  51,  52,  53,  56,  60,  65, 66, 69,
                               73, 74, 76,  77,  78,  79,  80,  83,  84,  87,  88,  90,  92,  94, 95, 96,
                               97, 98, 105, 106, 113, 116, 123, 126, 127, 128, 151, 176, 177, 178};

const std::pair<int, Handler> kHandlers[] = {
    {1, HostGoFirstCard},
    {2, HostGoLastCard},
    {3, HostGoPrevCard},
    {4, HostGoNextCard},
    {5, HostGoToCard},
    {6, HostRedrawCard},
    {7, HostGetStackName},
    {8, [](ZepParamBlock &b) { b.p2 = 0; }}, // HostFindText: no text search here yet
    {10, HostEmpty},                         // HostDoMenu
    {11, HostGetLockState},
    {12, HostGetVersion},
    {13, HostGetStackPath},
    {14, HostCountCards},
    {15, HostNewHandle},
    {16, HostLockHandle},
    {17, HostUnlockHandle},
    {18, HostGetStackHandles},
    {19, HostGetFirstCard},
    {20, HostGetCurrentCard},
    {21, HostGetNextCard},
    {22, HostGetFirstItem},
    {23, HostGetNextItem},
    {24, HostLocateItem},
    {26, HostHideItem},
    {27, HostShowItem},
    {28, HostSetItemFlag8},
    {29, HostClearItemFlag8},
    {30, HostDeleteItem},
    {31, HostGetItemRect},
    {32, HostSetItemRect},
    {33, HostGetButtonIcon},
    {34, HostSetButtonIcon},
    {35, HostGetItemInfo},
    {37, HostGetItemCenter},
    {38, HostRedrawItem},
    {39, HostDispatchMessage},
    {42, HostIdle},
    {43, HostDoButton},
    {44, HostScrollTextObject},
    {48, HostGetScreenBitmap},
    {49, HostNotFound}, // HostGetScore
    {50, HostMakePictureMask},
    {54, HostEmpty}, // HostPlaySoundFile
    {55, HostPlaySound},
    {57, HostQuit},
    {58, HostLocateNotFound}, // HostGetTextObjectText
    {59,
     [](ZepParamBlock &b) {
         // HostSetTextObjectText: the text MemRef is the request's; without text objects it is freed
         if (MemRef text = CheckedMemRef(b.p2); text && !IsStackOwned(text)) DisposeMemRef(text);
     }},
    {61, HostGetFileSlots},
    {62, HostSwapCards},
    {63, HostSortCards},
    {64, HostMarkStackChanged},
    {67, HostCallZepRequest},
    {68, HostNotFound}, // HostAlert: answers 0 when no box can be shown
    {70, HostMarkBackgroundChanged},
    {71, HostGetLastNames},
    {72, HostGetChangeFlags},
    {75, HostGetCardSize},
    {81, HostSetFileSlot},
    {82, HostGetFileSlot},
    {85, HostEmpty},                                        // HostReleaseOffscreenDC
    {86, HostNotFound},                                     // HostGetOffscreenDC
    {89, [](ZepParamBlock &b) { b.p1 = b.p2 = b.p3 = 0; }}, // HostGetPlayState
    {91, HostRememberMarkedCard},
    {93, HostLocateItemOnCard},
    {99, HostLocateNotFound}, // HostPrintTextObject
    {100, HostNotFound},      // HostReadTextFile
    {101, HostEmpty},         // HostWriteTextFile
    {102, HostEmpty},         // HostPrintTextWindow
    {103, HostGetBrowseTool},
    {107, HostDisposeHandle},
    {108, HostGetGlobalHandle},
    {109, HostLocateNotFound}, // HostActivateTextObject
    {110, HostSetHandleSize},
    {111, HostGetHandleSize},
    {112, HostGetHandleFlags},
    {114, HostIsHandlePurged},
    {115, HostNotFound}, // HostRenderCardToDib
    {117, HostGetCardById},
    {118, HostGetCardByNumber},
    {119, HostDeleteCard},
    {122, HostLocateNotFound}, // HostInvertItem
    {124, HostReadPref},
    {125, HostWritePref},
    {129, HostOpenStack},
    {131, HostRememberReturnPoint},
    {146, HostCurrentTool},
    {148, [](ZepParamBlock &b) { b.p1 = uintptr_t(-1); }}, // HostTransitionName
    {149, HostZeroP1},
    {150, HostGetAppPalette},
    {152, HostSetDrawMode},
    {159, HostEmpty},                          // HostSaveCardBackground
    {160, HostEmpty},                          // HostMovieCommand
    {161, HostEmpty},                          // HostReleaseScreenDC
    {162, [](ZepParamBlock &b) { b.p3 = 0; }}, // HostImportPicture
    {163, HostIsMacOriginStack},
    {164, HostNotFound}, // HostPrintCards
    {170, HostLockScreen},
    {171, HostUnlockScreen},
    {172, HostRunLogoText},
    {173, HostGetCardInfo},
    {174, HostOpenLogoRunBox},
    {175, HostSetCursorHiding},
    {180, HostRunItemActions},
    {181, HostFindCardByName},
    {182, HostGetItemKind},
    {183, HostSetItemName},
    {184, HostSetCardName},
    {185, HostSwapItems},
    {186, [](ZepParamBlock &b) { b.p1 = b.p2 = 0; }}, // HostGetActiveTextObject
    {187, HostEmpty},                                 // HostNextTextObject
    {188, HostItemAtPoint},
    {189, HostGetItemLogoText},
    {190, HostReturnToPreviousStack},
};

// Entries start out as None with a null handler, so a code in neither list ends in CallHostService
// without touching the block. Both lists index the array unchecked: a code added to them must be
// below kHostRequestCount.
struct ServiceTable {
    TableEntry entries[kHostRequestCount] = {};
    ServiceTable() {
        for (int code : kEmptyCodes) entries[code] = {Entry::Empty, HostEmpty};
        // Filled after the empty codes, so a code that stood in both lists would get its real
        // handler.
        for (auto &h : kHandlers) entries[h.first] = {Entry::Handler, h.second};
    }
};

const ServiceTable &Table() {
    // Built once, on the first request, and unchanged from then on.
    static const ServiceTable table;
    return table;
}

} // namespace

// ---- the table

intptr_t CallHostService() {
    ZepParamBlock &b = *GetZepParamBlock();
    int16_t code = b.message;
    // The code is signed and comes from the caller, so both ends are tested before it is used as
    // an index.
    if (code < 0 || code >= kHostRequestCount) return 0;
    const TableEntry &entry = Table().entries[code];
    if (entry.entry == Entry::None || !entry.handler) return 0;
    // Cleared before each request, so that no answer of an earlier request 108 is left over.
    g_globalAnswer = 0;
    entry.handler(b);
    if (code == 38) g_drawMode = 1;
    return code == 108 ? g_globalAnswer : 0;
}

// ---- item addressing

LocatedItem LocateItem(ZepParamBlock &b) {
    LocatedItem found{};
    // The low word is the item number and the high word the selector: 0x00050002 means item 2 on
    // the card with id 5, and 0xFFFF0007 means number 7, looked up through the whole stack.
    uint16_t number = uint16_t(b.p1 & 0xFFFF), selector = uint16_t((b.p1 >> 16) & 0xFFFF);
    uintptr_t kindIndex = b.p2;
    const uint8_t *name = number == 0 ? CheckedPString(b.p3) : nullptr;
    // P1 to P3 are input and output in one, so they are read above and cleared here; from now on
    // every early return reports nothing found. P4 is not cleared and can still be read for the
    // card name.
    Clear123(b);
    if (!GetStackHeader()) return found;

    MemRef card = 0;
    if (selector == kSelectCurrent || selector == kSelectStack)
        card = GetCurrentCard();
    else if (selector == kSelectNamedCard) {
        const uint8_t *cardName = CheckedPString(b.p4);
        card = cardName ? GetCardByName(cardName) : 0;
    } else
        card = GetCardById(selector);

    if (kindIndex == 3) {
        if (!card) return found;
        // A card is found as its own holder with offset 0. P1 stays 0 in the block, so a caller
        // has to look at P2 or P3 to see the success.
        found = {0, card, card, 0, true};
        b.p2 = b.p3 = card;
        return found;
    }
    if (kindIndex >= 5 && kindIndex <= 10) {
        uint16_t id = 0;
        // 5 to 7 read the stack header and work without a card; 8 to 10 read the card and need
        // one. Both run arrive, leave, click, so 9 is index 1, the card's leave action.
        if (kindIndex <= 7) {
            const uint32_t offsets[] = {kStackArriveActionOffset, kStackLeaveActionOffset,
                                        kStackClickActionOffset};
            id = GetStackHeaderField(offsets[kindIndex - 5]);
        } else if (card) {
            const uint32_t offsets[] = {kCardArriveActionOffset, kCardLeaveActionOffset,
                                        kCardClickActionOffset};
            id = ReadHost16(GetCardPtr(card) + offsets[kindIndex - 8]);
        }
        // An action id of 0 means that no action is set, and is reported as not found.
        if (!id) return found;
        found = {0, card, card, id, true};
        b.p1 = id;
        b.p2 = b.p3 = card;
        return found;
    }
    uint16_t kind = ItemKindForIndex(kindIndex);
    if (!kind) return found;

    MemRef holder = 0;
    uint32_t offset = 0;
    bool ok = false;
    MemRef asked = card;
    if (selector == kSelectStack) {
        if (number) {
            // The current card is searched first and then the whole stack, so with the same number
            // in several places the one at hand wins.
            ok = card && FindItemInCard(kind, number, card, &offset);
            if (ok) holder = card;
            if (!ok) ok = FindItem(kind, number, &holder, &offset);
        } else if (name) {
            ok = FindNamedItem(kind, name, true, &holder, &offset);
        }
        // No particular card was asked for here, so the holder stands in for it. In the other
        // branch the two may differ, and P2 gives the holder while P3 gives the card asked for.
        asked = holder;
    } else if (card) {
        if (number)
            ok = GetNthItemInCard(kind, number, card, &holder, &offset);
        else if (name)
            ok = FindNamedItemInCard(kind, name, card, true, &holder, &offset);
    }
    if (!ok || !holder) return found;
    found = {offset, holder, asked, 0, true};
    b.p1 = offset;
    b.p2 = holder;
    b.p3 = asked;
    return found;
}

// Both halves must be valid or both are replaced: 0x00080005 gives transition 5 at speed 8, but
// 0x00050005 has an unknown speed and gives 3 at 8, dropping the transition as well.
void CheckGoToTransition(uintptr_t p2, int effectCount, uint16_t *transition, uint16_t *speed) {
    uint16_t t = uint16_t(p2 & 0xFFFF), s = uint16_t((p2 >> 16) & 0xFFFF);
    bool valid = t >= 1 && t <= kBuiltInTransitions + effectCount && (s == 0 || s == 8 || s == 16);
    *transition = valid ? t : 3;
    *speed = valid ? s : 8;
}

// ---- declared buffers

HostBufferScope::HostBufferScope(const void *b, uint32_t s) : buffer(b), size(s) {
    g_declared.emplace_back(b, s);
}

HostBufferScope::~HostBufferScope() {
    // Searching from the end removes the newest matching entry, so when scopes for the same buffer
    // are nested, the outer one stays declared. After ResetHostServices has emptied the list,
    // nothing is found and nothing happens.
    for (size_t i = g_declared.size(); i-- > 0;)
        if (g_declared[i].first == buffer && g_declared[i].second == size) {
            g_declared.erase(g_declared.begin() + long(i));
            break;
        }
}

// A count of 0 is answered with false, even for an address the host knows.
bool IsHostAddress(uintptr_t address, uint32_t count) { return count && HostBytesAt(address) >= count; }

HostServiceHooks &GetHostServiceHooks() { return g_hooks; }

bool IsHostScreenLocked() { return g_screenLocked; }

namespace {
// Taking the array by reference keeps its size known here. Clearing it first leaves zeros after a
// shorter new name: 40 characters are cut to 31, and a length of 0 leaves an empty name.
void KeepLastName(uint8_t (&buffer)[32], const uint8_t *text, uint32_t length) {
    std::memset(buffer, 0, sizeof buffer);
    uint32_t n = std::min<uint32_t>(length, sizeof buffer - 1);
    buffer[0] = uint8_t(n);
    if (n) std::memcpy(buffer + 1, text, n);
}
} // namespace

// Item names come from their records' 16-byte fields: at most 15 characters are read.
void SetLastTextObjectName(const uint8_t *name) {
    // A null name keeps the previous one, unlike a null phrase in SetLastLinkText, which empties
    // the link text.
    if (name) KeepLastName(g_lastNames.text, name + 1, std::min<uint32_t>(name[0], kNameFieldSize - 1));
}
void SetLastGraphicName(const uint8_t *name) {
    if (name) KeepLastName(g_lastNames.graphic, name + 1, std::min<uint32_t>(name[0], kNameFieldSize - 1));
}
void SetLastLinkText(const char *phrase, uint32_t length) {
    KeepLastName(g_lastNames.link, reinterpret_cast<const uint8_t *>(phrase), phrase ? length : 0);
}
const uint8_t *GetLastLinkText() { return g_lastNames.link; }

// Returns the screen lock, draw mode, declared buffers and last names to their starting state. The
// installed hooks stay in place.
void ResetHostServices() {
    g_screenLocked = false;
    g_drawMode = 1;
    g_declared.clear();
    std::memset(&g_lastNames, 0, sizeof g_lastNames);
}
