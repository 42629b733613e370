// Stack resource store: opening a store from a file (every header read and every live entry's data loaded
// and converted for its type), lookups, adding, renaming, removing and detaching, unique ids, writing the
// resource area of a save, the purge of unused resources and the QuillLogo workspace. Every count, size and
// offset read from the file is checked against the file's length before it is used. Every lookup (by type
// and id, by index within the type, by name, by data), the count of a type and the next unique id go through
// an index kept beside each store's table, so they and adding a resource cost about the same in a store of
// ten entries as in one of sixty thousand.
#include "stack/resource_store.h"

#include "core/alert.h"
#include "core/strings.h"
#include "platform/byteorder.h"
#include "platform/text.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "stack/stack_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {
MemRef g_listHead = 0;
MemRef g_currentStore = 0;
uint32_t g_stackStore = 0;
uint32_t g_nextRefNum = 1;
int g_loadOnLookup = 1;
int g_reportErrors = 1;

constexpr uint32_t kActn = FourCC("Actn"), kHlnk = FourCC("Hlnk"), kCrsr = FourCC("Crsr"),
                   kZeps = FourCC("ZEPs"), kIcon = FourCC("Icon"), kSnd = FourCC("Snd "),
                   kStrk = FourCC("Strk"), kQtfx = FourCC("QTFX"), kWksp = FourCC("WKSp"),
                   kOldWksp = FourCC("WkSp");

// 'Hlnk' layout: four u16 at 0, 2, 4, 6 (6 the text length), u16 at 8 nonzero when an action block
// follows at (u16 at 4) + (u16 at 6) + 24; the text sits at 23 in the file and at 24 in memory.
constexpr uint32_t kLinkTextStoredOffset = 23, kLinkTextOffset = 24, kLinkActionFlagOffset = 8;

uint32_t RoundUp4(uint32_t n) { return (n + 3) & ~3u; }

// A store's record, locked for one scope.
struct LockedStore : MemRefLock {
    explicit LockedStore(MemRef store) : MemRefLock(store) {}
    ResourceFile *operator->() const { return as<ResourceFile>(); }
};

// A store's entry table, locked for one scope, and how many entries it holds (none without a block).
struct LockedEntries : MemRefLock {
    explicit LockedEntries(MemRef table)
        : MemRefLock(table), count(data() ? GetMemRefSize(table) / uint32_t(sizeof(ResourceEntry)) : 0) {}
    ResourceEntry &operator[](uint32_t i) const { return as<ResourceEntry>()[i]; }
    uint32_t count;
};

// One entry of a table, found at its byte offset by FindResourceEntry, locked for one scope.
struct LockedEntry : MemRefLock {
    LockedEntry(MemRef table, uint32_t entryOffset) : MemRefLock(table), at(entryOffset) {}
    ResourceEntry *operator->() const { return reinterpret_cast<ResourceEntry *>(bytes() + at); }
    uint32_t at;
};

MemRef TableOf(MemRef store) {
    if (!store) return 0;
    LockedStore f(store);
    return f ? f->table : 0;
}

// A store's table and index. Lookups take them from here without locking the store's record; the one kept
// is forgotten whenever a store's index is replaced or a store opens or closes.
struct StoreParts {
    MemRef store, table, index;
};
StoreParts g_storeParts{};

bool PartsOf(MemRef store, StoreParts *parts) {
    if (!store) return false;
    if (store != g_storeParts.store) {
        LockedStore f(store);
        if (!f) return false;
        g_storeParts = StoreParts{store, f->table, f->index};
    }
    *parts = g_storeParts;
    return parts->table != 0;
}

void ForgetStoreParts() { g_storeParts = StoreParts{}; }

uint32_t RefNumOf(MemRef store) {
    LockedStore f(store);
    return f ? f->refNum : 0;
}

// ---- conversions by type

bool HlnkLayoutFits(const uint8_t *d, uint32_t size, bool inMemory, uint32_t *headSize) {
    if (size < kLinkTextOffset) return false;
    uint16_t four = inMemory ? ReadHost16(d + 4) : ReadBE16(d + 4);
    uint16_t length = inMemory ? ReadHost16(d + 6) : ReadBE16(d + 6);
    *headSize = uint32_t(four) + length + kLinkTextOffset;
    return uint32_t(length) + kLinkTextOffset <= size && *headSize <= size;
}

// After reading: converts data in place; the block may grow (action paths). False for a damaged record.
// The types whose data is converted after reading; every other type is kept as stored.
bool IsConvertedType(uint32_t type) {
    return type == kActn || type == kHlnk || type == kCrsr || type == kZeps;
}

bool ConvertResourceIn(uint32_t type, MemRef data) {
    uint32_t size = GetMemRefSize(data);
    if (size == 0) return true; // an empty resource, as the writer stores one, holds nothing to convert
    if (type == kActn) return size >= kActionHeadSize && SwapButtonIn(data, 0) == kRecordOk;
    MemRefLock lock(data);
    uint8_t *d = lock.bytes();
    if (!d) return false;
    if (type == kHlnk) {
        uint32_t headSize;
        if (!HlnkLayoutFits(d, size, false, &headSize)) return false;
        for (uint32_t at = 0; at < 8; at += 2) Swap16(d + at);
        uint16_t length = ReadHost16(d + 6);
        std::memmove(d + kLinkTextOffset, d + kLinkTextStoredOffset, length);
        d[kLinkTextStoredOffset] = 0; // the byte the text left holds nothing
        MacToAnsiText(d + kLinkTextOffset, length);
        bool hasAction = ReadHost16(d + kLinkActionFlagOffset) != 0;
        lock.Unlock(); // the action block's conversion may move the data
        if (hasAction) return size - headSize >= kActionHeadSize && SwapButtonIn(data, headSize) == kRecordOk;
        return true;
    }
    if (type == kCrsr && GetStackHooks().convertCursorIn) return GetStackHooks().convertCursorIn(d, size);
    if (type == kZeps && size >= 8) WriteHost32(d + 4, 0);
    return true;
}

// Where the action block at offset ends inside size bytes (WriteButton has checked it when it wrote).
uint32_t ActionBlockEnd(const uint8_t *d, uint32_t size, uint32_t offset) {
    if (offset > size || size - offset < kActionHeadSize) return size;
    uint32_t total = ReadHost32(d + offset + kActionTotalLengthOffset);
    return total > size - offset ? size : offset + total;
}

int16_t WriteZeros(RecordSink *out, uint32_t count) {
    static const uint8_t zeros[4] = {};
    return PutRecordBytes(out, zeros, count);
}

// Writes the data of one entry by type; *written gets the bytes put out.
int16_t WriteResourceData(uint32_t type, MemRef data, uint32_t size, RecordSink *out) {
    if (!data || size == 0) return kRecordOk;
    MemRefLock lock(data);
    const uint8_t *d = lock.bytes();
    if (!d) return kRecordNoMemory;
    int16_t status = kRecordOk;
    // Bytes past the converted parts are written as they are: the entry keeps the size its header gives.
    uint32_t done = size;
    if (type == kActn) {
        status = WriteButton(d, size, 0, out);
        done = ActionBlockEnd(d, size, 0);
    } else if (type == kHlnk) {
        uint32_t headSize;
        if (!HlnkLayoutFits(d, size, true, &headSize)) {
            status = PutRecordBytes(out, d, size);
        } else {
            // A copy of the head is turned back; the link text in memory stays in the Windows set.
            std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[headSize]);
            if (!copy) return kRecordNoMemory;
            std::memcpy(copy.get(), d, headSize);
            uint16_t length = ReadHost16(copy.get() + 6);
            AnsiToMacText(copy.get() + kLinkTextOffset, length);
            std::memmove(copy.get() + kLinkTextStoredOffset, copy.get() + kLinkTextOffset, length);
            copy[kLinkTextStoredOffset + length] = 0;
            for (uint32_t at = 0; at < 8; at += 2) Swap16(copy.get() + at);
            status = PutRecordBytes(out, copy.get(), headSize);
            done = headSize;
            if (status == kRecordOk && ReadHost16(d + kLinkActionFlagOffset) != 0) {
                status = WriteButton(d, size, headSize, out);
                done = ActionBlockEnd(d, size, headSize);
            }
        }
    } else if (type == kCrsr && GetStackHooks().convertCursorOut) {
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
        if (!copy) return kRecordNoMemory;
        std::memcpy(copy.get(), d, size);
        GetStackHooks().convertCursorOut(copy.get(), size);
        status = PutRecordBytes(out, copy.get(), size);
    } else {
        status = PutRecordBytes(out, d, size);
    }
    if (status == kRecordOk && done < size) status = PutRecordBytes(out, d + done, size - done);
    return status;
}

int16_t WriteKeptResource(MemRef data, uint32_t size, RecordSink *out) {
    if (!data || size == 0) return kRecordOk;
    MemRefLock lock(data);
    return lock.bytes() ? PutRecordBytes(out, lock.bytes(), size) : kRecordNoMemory;
}

// How many bytes the data takes in the file: action blocks hold kept entries two bytes longer than stored.
uint32_t StoredSizeOf(uint32_t type, MemRef data, uint32_t size) {
    if (!data || size == 0 || (type != kActn && type != kHlnk)) return size;
    MemRefLock lock(data);
    const uint8_t *d = lock.bytes();
    if (!d) return size;
    uint32_t at = 0;
    if (type == kHlnk) {
        uint32_t headSize;
        if (!HlnkLayoutFits(d, size, true, &headSize) || ReadHost16(d + kLinkActionFlagOffset) == 0)
            return size;
        at = headSize;
    }
    return size - KeptEntryBytes(d, size, at);
}

// Reads the data of the entry whose header is at offset and converts it; 0 when it cannot be read. Data that
// cannot be converted is kept as stored (*kept set), so one bad record never costs the stack.
MemRef LoadEntryData(HFILE file, uint32_t type, uint32_t headerOffset, uint32_t size, uint32_t *kept) {
    *kept = 0;
    MemRef data = NewMemRef(size);
    if (!data) return 0;
    int32_t count = int32_t(size);
    bool ok = FileSetPos(file, FILE_BEGIN, int32_t(headerOffset + kResourceHeaderSize)) == kFileOk;
    if (ok && size) {
        MemRefLock lock(data);
        ok = lock && FileRead(file, &count, lock.data()) == kFileOk;
    }
    if (!ok) {
        DisposeMemRef(data);
        return 0;
    }
    MemRef stored = NewMemRef(size);
    if (!stored) {
        DisposeMemRef(data);
        return 0;
    }
    {
        MemRefLock from(data), to(stored);
        if (size) std::memcpy(to.bytes(), from.bytes(), size);
    }
    if (ConvertResourceIn(type, data)) {
        DisposeMemRef(stored);
        return data;
    }
    DisposeMemRef(data);
    *kept = 1;
    return stored;
}

void FreeTable(MemRef table) {
    {
        LockedEntries e(table);
        for (uint32_t i = 0; i < e.count; i++) DisposeMemRef(e[i].data);
    }
    DisposeMemRef(table);
}

// The store found last, forgotten when any store closes: reference numbers are never given twice.
struct FoundStore {
    uint32_t refNum;
    MemRef store;
};
FoundStore g_foundStore{};

MemRef FindStore(uint32_t refNum) {
    if (refNum && refNum == g_foundStore.refNum) return g_foundStore.store;
    for (MemRef s = g_listHead; s;) {
        LockedStore f(s);
        if (!f) return 0;
        if (f->refNum == refNum) {
            g_foundStore = FoundStore{refNum, s};
            return s;
        }
        s = f->next;
    }
    return 0;
}

MemRef StackStore() { return FindStore(g_stackStore); }

bool CopyName(const uint8_t *name, uint8_t *field) {
    std::memset(field, 0, kResourceNameSize);
    if (!name) return true;
    uint8_t length = name[0] > kResourceNameSize - 1 ? uint8_t(kResourceNameSize - 1) : name[0];
    field[0] = length;
    std::memcpy(field + 1, name + 1, length);
    return true;
}

// ---- the index
//
// Beside each store's entry table an index answers every lookup without walking the table:
// - a bit for every id some entry holds, removed or not (the ids NextUniqueResourceId passes over);
// - a hash table of keys: a type and id, a type and name (folded as EqualPString folds them), a data block,
//   and a type. The slot of a type and id, of a name or of a data block names the first and last entries of
//   that key in table order, and each entry names the next entry of each of its keys, so a lookup finds the
//   first live entry a walk of the table would find. A type's slot names the type's rank list;
// - the rank lists, after the slots in the same block (the ranks): each type's entries in table order,
//   removed or not, with a Fenwick tree counting the live ones, so the n-th live entry of a type and an
//   entry's index among its type take a few steps down the tree, and the type's live count is kept whole.
//   Each list remembers the last position it handed out, so a walk by index steps to the next one. A full
//   list moves to the end of the ranks with twice the room; the room it leaves is taken back when the index
//   is filled again.
// Entries are only ever appended, so a new entry ends its chains and its rank list. Removed entries stay in
// their id and name chains until a lookup steps past them at the head, and in their rank list until a save
// drops them and the index is filled again from the table; they leave their data's chain at once, and so
// does an entry whose data changes, which joins its new data's chain in table order; a renamed entry moves
// to its new name's chain the same way. An id leaves the bits only when a save drops the removed entries.

enum : uint32_t { kFreeSlot = 0, kIdKey = 1, kNameKey = 2, kDataKey = 3, kTypeKey = 4 };

struct IndexSlot {
    // The key's kind in the top byte (kFreeSlot: the slot is free), and below it the key: the id, the
    // name's hash or the data block (ids and blocks are 16 bits, name hashes are cut to 24).
    uint32_t kindAndKey;
    uint32_t type; // of id, name and type keys
    // Entry numbers + 1 of the first and last entries of the key's chain, 0 none. A type's slot holds its
    // rank list's offset in the ranks in first, and 1 in last once the type has a list.
    uint32_t first, last;
    // The first entry's place in its type's rank list (its typeRank), 0 with no first entry, so the index
    // of an id among its type is found without reading the entries.
    uint32_t firstRank;
};
constexpr uint32_t kKeyBits = 24, kKeyMask = (1u << kKeyBits) - 1;

uint32_t KindOf(const IndexSlot &slot) { return slot.kindAndKey >> kKeyBits; }
uint32_t KeyOf(const IndexSlot &slot) { return slot.kindAndKey & kKeyMask; }

struct IndexHead {
    uint32_t takenIds[0x10000 / 32]; // blocks are 4-byte aligned: words of 32 bits
    uint32_t slotCount;              // a power of two, a quarter of them free at least
    uint32_t keys;                   // slots in use, also those whose chain has emptied
    uint32_t ranksUsed;              // words of the ranks in use, also those of lists that moved on
    IndexSlot *Slots() { return reinterpret_cast<IndexSlot *>(this + 1); }
    uint32_t *Ranks() { return reinterpret_cast<uint32_t *>(Slots() + slotCount); }
};

uint32_t RanksOffset(uint32_t slotCount) {
    return uint32_t(sizeof(IndexHead) + slotCount * sizeof(IndexSlot));
}

// A type's rank list in the ranks (32-bit words): this head, then capacity items. Positions are 1-based.
struct RankList {
    uint32_t length, capacity, live;
    // The last position handed out by NthLive and its index among the live entries (0 none), so a walk of
    // the type's entries by index steps from one to the next.
    uint32_t hintIndex, hintPosition, unused;
};
struct RankItem {
    uint32_t entry; // entry number + 1, and kRankRemoved
    uint32_t tree;  // the Fenwick tree: live entries in the positions (p - lowest bit of p, p]
};
constexpr uint32_t kRankRemoved = 0x80000000u, kHintReach = 32;
constexpr uint32_t kRankListWords = sizeof(RankList) / 4, kRankItemWords = sizeof(RankItem) / 4;
constexpr uint32_t kMinIndexSlots = 64, kMinRankCapacity = 4;
constexpr uint32_t kKeysPerAdd = 4; // an added entry brings at most an id, a name, a data and a type key

RankItem *ItemsOf(RankList *list) { return reinterpret_cast<RankItem *>(list + 1); }

// Live entries among positions 1..p of the list.
uint32_t LiveUpTo(RankList *list, uint32_t p) {
    RankItem *items = ItemsOf(list);
    uint32_t live = 0;
    for (; p; p &= p - 1) live += items[p - 1].tree;
    return live;
}

void RemoveLiveAt(RankList *list, uint32_t p) {
    RankItem *items = ItemsOf(list);
    items[p - 1].entry |= kRankRemoved;
    if (p < list->hintPosition) list->hintIndex--;
    if (p == list->hintPosition) list->hintIndex = 0;
    for (; p <= list->length; p += p & (0u - p)) items[p - 1].tree--;
    list->live--;
}

// Appends entry n (0-based) to a list with room for it; its position.
uint32_t AppendRank(RankList *list, uint32_t n, bool live) {
    uint32_t p = ++list->length;
    RankItem *items = ItemsOf(list);
    items[p - 1].entry = (n + 1) | (live ? 0 : kRankRemoved);
    // The positions (p - lowest bit of p, p) are covered by the tree words of p - 1, and on down.
    uint32_t tree = live ? 1 : 0, low = p - (p & (0u - p));
    for (uint32_t c = p - 1; c > low; c &= c - 1) tree += items[c - 1].tree;
    items[p - 1].tree = tree;
    if (live) list->live++;
    return p;
}

// The position of the k-th live entry of the list (k from 1), 0 when there are fewer.
uint32_t NthLive(RankList *list, uint32_t k) {
    if (k == 0 || k > list->live) return 0;
    RankItem *items = ItemsOf(list);
    uint32_t p = 0;
    if (list->hintIndex && k >= list->hintIndex && k - list->hintIndex <= kHintReach) {
        // A step or a few on from the last one: forward over the positions, a few at most.
        uint32_t index = list->hintIndex, at = list->hintPosition;
        for (uint32_t steps = 0; index < k && steps < kHintReach && at < list->length; steps++)
            if (!(items[at++].entry & kRankRemoved)) index++;
        if (index == k) p = at;
    }
    if (!p) {
        uint32_t left = k;
        for (uint32_t step = std::bit_floor(list->length); step; step >>= 1)
            if (p + step <= list->length && items[p + step - 1].tree < left) {
                p += step;
                left -= items[p - 1].tree;
            }
        p++;
    }
    list->hintIndex = k;
    list->hintPosition = p;
    return p;
}

// The index, locked for one scope.
struct LockedIndex : MemRefLock {
    explicit LockedIndex(MemRef index) : MemRefLock(index) {}
    IndexHead *operator->() const { return as<IndexHead>(); }
    RankList *ListAt(uint32_t offset) const {
        return reinterpret_cast<RankList *>(as<IndexHead>()->Ranks() + offset);
    }
};

// Whether that many slots hold the keys with a quarter of them free, so a probe soon meets a free slot.
bool SlotsHold(uint32_t slots, uint32_t keys) { return uint64_t(4) * keys + 8 <= uint64_t(3) * slots; }

uint32_t IndexSlotsFor(uint32_t keys) {
    uint32_t slots = kMinIndexSlots;
    while (!SlotsHold(slots, keys)) slots *= 2;
    return slots;
}

// The key's slot, or the free slot where it goes; the slots are never full. Eight ids in a row of one type
// hash to neighbouring slots, so a stack's ids, given out one after another, share cache lines.
IndexSlot *SlotOf(IndexHead *index, uint32_t kind, uint32_t type, uint32_t key) {
    IndexSlot *slots = index->Slots();
    uint32_t mask = index->slotCount - 1, kindAndKey = kind << kKeyBits | (key & kKeyMask);
    uint32_t lane = kind == kIdKey ? key & 7 : 0;
    uint64_t hash =
        ((uint64_t(kind) << 32 | type) * 0x9E3779B97F4A7C15ull ^ (key - lane)) * 0xBF58476D1CE4E5B9ull;
    for (uint32_t i = (uint32_t(hash >> 32) + lane) & mask;; i = (i + 1) & mask)
        if (slots[i].kindAndKey == kFreeSlot || (slots[i].kindAndKey == kindAndKey && slots[i].type == type))
            return &slots[i];
}

// Where the type slot found last sits among the slots. A hint only: the slot there is taken when it holds
// the type asked for, as a key has one slot in any index.
uint32_t g_typeSlotHint = 0;

// The type's slot, or the free slot where it goes.
IndexSlot *TypeSlotOf(IndexHead *index, uint32_t type) {
    IndexSlot *slots = index->Slots();
    if (g_typeSlotHint < index->slotCount && slots[g_typeSlotHint].kindAndKey == kTypeKey << kKeyBits &&
        slots[g_typeSlotHint].type == type)
        return &slots[g_typeSlotHint];
    IndexSlot *slot = SlotOf(index, kTypeKey, type, 0);
    g_typeSlotHint = uint32_t(slot - slots);
    return slot;
}

// The key's slot, entered when it is new; the slots have room for one more key.
IndexSlot *EnterKey(IndexHead *index, uint32_t kind, uint32_t type, uint32_t key) {
    IndexSlot *slot = SlotOf(index, kind, type, key);
    if (slot->kindAndKey == kFreeSlot) {
        *slot = IndexSlot{kind << kKeyBits | (key & kKeyMask), type, 0, 0, 0};
        index->keys++;
    }
    return slot;
}

// A name's key: its bytes folded as EqualPString folds them (A-Z only), hashed to 24 bits. Empty names match
// nothing; names that share a key share its chain, and a lookup checks each entry's name.
uint32_t NameKey(const uint8_t *name) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i <= name[0]; i++) {
        uint8_t c = name[i];
        if (i > 0 && c >= 'A' && c <= 'Z') c = uint8_t(c + ('a' - 'A'));
        hash = (hash ^ c) * 16777619u;
    }
    return (hash ^ hash >> kKeyBits) & kKeyMask;
}

uint32_t &NextInChain(ResourceEntry &e, uint32_t kind) {
    return kind == kIdKey ? e.nextSameKey : kind == kNameKey ? e.nextSameName : e.nextSameData;
}

// Makes entry number + 1 first (0: none) the head of the slot's chain.
void SetChainHead(IndexSlot *slot, const ResourceEntry *entries, uint32_t first) {
    slot->first = first;
    slot->firstRank = first ? entries[first - 1].typeRank : 0;
}

// Puts entry n (0-based), in no chain of this kind, into the slot's chain at its place in table order.
void LinkInTableOrder(IndexSlot *slot, ResourceEntry *entries, uint32_t kind, uint32_t n) {
    NextInChain(entries[n], kind) = 0;
    if (slot->last && slot->last < n + 1) { // after every entry of the chain, as an added entry is
        NextInChain(entries[slot->last - 1], kind) = n + 1;
        slot->last = n + 1;
        return;
    }
    uint32_t before = 0, after = slot->first;
    while (after && after < n + 1) {
        before = after;
        after = NextInChain(entries[after - 1], kind);
    }
    NextInChain(entries[n], kind) = after;
    if (before)
        NextInChain(entries[before - 1], kind) = n + 1;
    else
        SetChainHead(slot, entries, n + 1);
    if (!after) slot->last = n + 1;
}

// Takes entry n out of the slot's chain, when it is there.
void Unlink(IndexSlot *slot, ResourceEntry *entries, uint32_t kind, uint32_t n) {
    uint32_t before = 0, at = slot->first;
    while (at && at != n + 1) {
        before = at;
        at = NextInChain(entries[at - 1], kind);
    }
    if (!at) return;
    uint32_t after = NextInChain(entries[n], kind);
    if (before)
        NextInChain(entries[before - 1], kind) = after;
    else
        SetChainHead(slot, entries, after);
    if (slot->last == n + 1) slot->last = before;
    NextInChain(entries[n], kind) = 0;
}

// Enters entry n (0-based), after every entry already entered: its id, its chains and its rank list. The
// slots have room for its keys and its type's list room for one more.
void IndexEntry(const LockedIndex &x, ResourceEntry *entries, uint32_t n) {
    ResourceEntry &e = entries[n];
    x->takenIds[e.id >> 5] |= uint32_t(1) << (e.id & 31);
    e.nextSameKey = e.nextSameName = e.nextSameData = 0;
    IndexSlot *type = TypeSlotOf(x.operator->(), e.type);
    bool live = !(e.attributes & kResourceRemoved);
    e.typeRank = AppendRank(x.ListAt(type->first), n, live);
    if (!live) return; // never found by id, name or data again
    LinkInTableOrder(EnterKey(x.operator->(), kIdKey, e.type, e.id), entries, kIdKey, n);
    if (e.name[0])
        LinkInTableOrder(EnterKey(x.operator->(), kNameKey, e.type, NameKey(e.name)), entries, kNameKey, n);
    if (e.data) LinkInTableOrder(EnterKey(x.operator->(), kDataKey, 0, e.data), entries, kDataKey, n);
}

// Enters the type of each of the count entries and counts its entries in the slot's last; the words of
// the ranks their lists take, laid out whole.
uint32_t CountRankWords(IndexHead *index, const ResourceEntry *entries, uint32_t count) {
    uint32_t words = 0;
    for (uint32_t n = 0; n < count; n++) {
        IndexSlot *type = EnterKey(index, kTypeKey, entries[n].type, 0);
        if (type->last++ == 0) words += kRankListWords;
        words += kRankItemWords;
    }
    return words;
}

// Fills the index from the count entries of the table, once CountRankWords has entered and counted the
// types: each type's list is laid out with room for its entries, and the entries are entered in order.
// The ranks hold room enough, as they do for a table they indexed before less its removed entries.
void FillCountedIndex(const LockedIndex &x, ResourceEntry *entries, uint32_t count) {
    IndexSlot *slots = x->Slots();
    x->ranksUsed = 0;
    for (uint32_t i = 0; i < x->slotCount; i++) {
        if (KindOf(slots[i]) != kTypeKey) continue;
        *x.ListAt(x->ranksUsed) = RankList{0, slots[i].last, 0, 0, 0, 0};
        slots[i].first = x->ranksUsed;
        slots[i].last = 1; // the type has a list
        x->ranksUsed += kRankListWords + x.ListAt(x->ranksUsed)->capacity * kRankItemWords;
    }
    for (uint32_t n = 0; n < count; n++) IndexEntry(x, entries, n);
}

// Fills the index again in place from the count entries left of the table it indexed.
void RefillIndex(const LockedIndex &x, ResourceEntry *entries, uint32_t count) {
    std::memset(x->takenIds, 0, sizeof x->takenIds);
    std::memset(x->Slots(), 0, x->slotCount * sizeof(IndexSlot));
    x->keys = 0;
    CountRankWords(x.operator->(), entries, count);
    FillCountedIndex(x, entries, count);
}

// An index for the table's entries with slots for at least keys keys; 0 without memory.
MemRef NewIndex(MemRef table, uint32_t keys) {
    uint32_t slots = IndexSlotsFor(keys);
    MemRef index = NewMemRef(uint32_t(sizeof(IndexHead) + slots * sizeof(IndexSlot)));
    LockedEntries e(table);
    uint32_t words = 0;
    {
        MemRefLock x(index);
        if (!x || (e.count && !e)) {
            x.Unlock();
            DisposeMemRef(index);
            return 0;
        }
        x.as<IndexHead>()->slotCount = slots;
        words = CountRankWords(x.as<IndexHead>(), e.as<ResourceEntry>(), e.count);
    }
    words = std::max(words, kRankListWords + kMinRankCapacity * kRankItemWords);
    if (SetMemRefSize(index, RanksOffset(slots) + words * 4) != 0) {
        DisposeMemRef(index);
        return 0;
    }
    LockedIndex x(index);
    FillCountedIndex(x, e.as<ResourceEntry>(), e.count);
    return index;
}

// Keys an index may hold for count entries: the type of each, and an id, a name and a data of each live one.
uint32_t KeysFor(uint32_t count) { return kKeysPerAdd * count; }

// The index with its keys moved into that many slots, those whose chain has emptied left behind, and its
// rank lists as they are; 0 without memory.
MemRef GrowIndexSlots(MemRef index, uint32_t slots) {
    uint32_t rankBytes;
    {
        MemRefLock x(index);
        if (!x) return 0;
        rankBytes = GetMemRefSize(index) - RanksOffset(x.as<IndexHead>()->slotCount);
    }
    MemRef grown = NewMemRef(RanksOffset(slots) + rankBytes);
    MemRefLock from(index), to(grown);
    if (!from || !to) {
        to.Unlock();
        DisposeMemRef(grown);
        return 0;
    }
    IndexHead *a = from.as<IndexHead>(), *b = to.as<IndexHead>();
    std::memcpy(b->takenIds, a->takenIds, sizeof a->takenIds);
    b->slotCount = slots;
    b->ranksUsed = a->ranksUsed;
    for (uint32_t i = 0; i < a->slotCount; i++) {
        const IndexSlot &slot = a->Slots()[i];
        if (KindOf(slot) == kFreeSlot || (KindOf(slot) != kTypeKey && slot.first == 0)) continue;
        *SlotOf(b, KindOf(slot), slot.type, KeyOf(slot)) = slot;
        b->keys++;
    }
    std::memcpy(b->Ranks(), a->Ranks(), rankBytes);
    return grown;
}

// Makes sure the store's index has free slots for more keys, moving them into more slots when it has not;
// false without memory (the index as it was).
bool MakeKeyRoom(ResourceFile *f, uint32_t more) {
    uint32_t keys;
    {
        MemRefLock x(f->index);
        if (!x) return false;
        keys = x.as<IndexHead>()->keys;
        if (SlotsHold(x.as<IndexHead>()->slotCount, keys + more)) return true;
    }
    MemRef grown = GrowIndexSlots(f->index, IndexSlotsFor(keys + more));
    if (!grown) return false;
    DisposeMemRef(f->index);
    f->index = grown;
    ForgetStoreParts();
    return true;
}

// Whether the index has room for one more entry of the type: slots for its keys, and room in its list.
bool IndexHasRoom(const LockedIndex &x, uint32_t type) {
    IndexSlot *slot = TypeSlotOf(x.operator->(), type);
    RankList *list = KindOf(*slot) == kTypeKey && slot->last ? x.ListAt(slot->first) : nullptr;
    return list && list->length < list->capacity && SlotsHold(x->slotCount, x->keys + kKeysPerAdd);
}

// Makes sure the store's index has room for one more entry of the type: slots for its keys, and room in
// the type's list, which moves to the end of the ranks with twice the room when it is full; false without
// memory (nothing changed that a lookup sees).
bool MakeIndexRoom(ResourceFile *f, uint32_t type) {
    {
        LockedIndex x(f->index);
        if (!x) return false;
        if (IndexHasRoom(x, type)) return true; // as almost every add finds it
    }
    if (!MakeKeyRoom(f, kKeysPerAdd)) return false;
    uint32_t need, used, have;
    {
        LockedIndex x(f->index);
        if (!x) return false;
        IndexSlot *slot = EnterKey(x.operator->(), kTypeKey, type, 0);
        RankList *list = slot->last ? x.ListAt(slot->first) : nullptr;
        if (list && list->length < list->capacity) return true;
        uint32_t capacity = list ? 2 * list->capacity : kMinRankCapacity;
        need = kRankListWords + capacity * kRankItemWords;
        used = x->ranksUsed;
        have = (GetMemRefSize(f->index) - RanksOffset(x->slotCount)) / 4;
        if (used + need <= have) {
            RankList *moved = x.ListAt(used);
            *moved = RankList{0, capacity, 0, 0, 0, 0};
            if (list) {
                moved->length = list->length;
                moved->live = list->live;
                std::memcpy(ItemsOf(moved), ItemsOf(list), list->length * sizeof(RankItem));
            }
            slot->first = used;
            slot->last = 1;
            x->ranksUsed = used + need;
            return true;
        }
    }
    uint32_t slotBytes = GetMemRefSize(f->index) - have * 4;
    if (SetMemRefSize(f->index, slotBytes + std::max(2 * have, used + need) * 4) != 0) return false;
    return MakeIndexRoom(f, type); // the list now moves into the room made
}

// Number + 1 of the first live entry of the key's chain that matches, 0 none. Removed entries at the head
// of the chain are dropped from it on the way.
template <typename Match>
uint32_t FirstLiveOf(IndexHead *index, ResourceEntry *entries, uint32_t kind, uint32_t type, uint32_t key,
                     Match matches) {
    IndexSlot *slot = SlotOf(index, kind, type, key);
    if (KindOf(*slot) == kFreeSlot) return 0;
    while (slot->first && (entries[slot->first - 1].attributes & kResourceRemoved))
        SetChainHead(slot, entries, NextInChain(entries[slot->first - 1], kind));
    if (!slot->first) slot->last = 0;
    for (uint32_t n = slot->first; n; n = NextInChain(entries[n - 1], kind))
        if (!(entries[n - 1].attributes & kResourceRemoved) && matches(entries[n - 1])) return n;
    return 0;
}

uint32_t FindIndexedEntry(IndexHead *index, ResourceEntry *entries, uint32_t type, uint16_t id) {
    return FirstLiveOf(index, entries, kIdKey, type, id, [](const ResourceEntry &) { return true; });
}

// The type's rank list, null when the table holds none of the type.
RankList *RankListOf(const LockedIndex &x, uint32_t type) {
    IndexSlot *slot = TypeSlotOf(x.operator->(), type);
    return KindOf(*slot) == kTypeKey && slot->last ? x.ListAt(slot->first) : nullptr;
}

// Marks entry n removed and frees its data: it leaves its data's chain and its type's live count.
void RemoveIndexedEntry(const LockedIndex &x, ResourceEntry *entries, uint32_t n) {
    ResourceEntry &e = entries[n];
    if (e.attributes & kResourceRemoved) return;
    if (e.data) Unlink(SlotOf(x.operator->(), kDataKey, 0, e.data), entries, kDataKey, n);
    if (RankList *list = RankListOf(x, e.type)) RemoveLiveAt(list, e.typeRank);
    DisposeMemRef(e.data);
    e.data = 0;
    e.attributes |= kResourceRemoved;
}

// After entry n's data changed from old: it moves to its new data's chain. The slots have room for a key.
void MoveDataKey(const LockedIndex &x, ResourceEntry *entries, uint32_t n, MemRef old) {
    if (old) Unlink(SlotOf(x.operator->(), kDataKey, 0, old), entries, kDataKey, n);
    MemRef data = entries[n].data;
    if (data && !(entries[n].attributes & kResourceRemoved))
        LinkInTableOrder(EnterKey(x.operator->(), kDataKey, 0, data), entries, kDataKey, n);
}

// The first id in lo..hi that no entry holds, 0 when every one is taken.
uint16_t FirstFreeId(const IndexHead *index, uint32_t lo, uint32_t hi) {
    for (uint32_t id = lo; id <= hi; id = (id | 31) + 1) {
        uint32_t free = ~index->takenIds[id >> 5] >> (id & 31);
        if (free) {
            uint32_t found = id + uint32_t(std::countr_zero(free));
            return found <= hi ? uint16_t(found) : 0;
        }
    }
    return 0;
}
// Whether the index alone tells the first live entry of the type and id, as when the id has no chain or
// the head of its chain is live: then *n is its number + 1 (0 none), *rank its place in *list. Otherwise
// the entries must be read (FindEntry).
bool IdHeadFromIndex(const LockedIndex &x, uint32_t type, uint16_t id, uint32_t *n, RankList **list,
                     uint32_t *rank) {
    IndexSlot *slot = SlotOf(x.operator->(), kIdKey, type, id);
    *n = 0;
    if (KindOf(*slot) == kFreeSlot || !slot->first) return true;
    *list = RankListOf(x, type);
    *rank = slot->firstRank;
    if (!*list || !*rank || *rank > (*list)->length || ItemsOf(*list)[*rank - 1].entry != slot->first)
        return false; // no rank list, or the head is removed (its rank carries the removed bit)
    *n = slot->first;
    return true;
}

// The next unique id of the store, which becomes its seed: the ids after the seed up to 65535, then from 1 up
// to the seed itself; 0 when every one is taken (0 is never given). The seed is kept in memory; a save
// writes it into the stack header with the rest.
uint16_t NextFreeId(ResourceFile *f, const IndexHead *index) {
    uint32_t start = f->seed == 0xFFFF ? 1 : f->seed + 1u;
    uint16_t result = FirstFreeId(index, start, 0xFFFF);
    if (!result && start > 1) result = FirstFreeId(index, 1, start - 1);
    if (result) f->seed = result;
    return result;
}

// Number + 1 of the first live entry a walk of the table finds by the mode (FindResourceEntry), 0 none.
uint32_t FindEntry(const LockedIndex &x, ResourceEntry *entries, int mode, uint32_t type, uint16_t idOrIndex,
                   const uint8_t *name, MemRef data) {
    if (mode == kFindById) return FindIndexedEntry(x.operator->(), entries, type, idOrIndex);
    if (mode == kFindByName)
        return name ? FirstLiveOf(x.operator->(), entries, kNameKey, type, NameKey(name),
                                  [&](const ResourceEntry &r) {
                                      return r.type == type && EqualPString(r.name, name);
                                  })
                    : 0;
    if (mode == kFindByData)
        return data ? FirstLiveOf(x.operator->(), entries, kDataKey, 0, data,
                                  [&](const ResourceEntry &r) { return r.data == data; })
                    : 0;
    if (mode != kFindByIndex) return 0;
    RankList *list = RankListOf(x, type);
    uint32_t p = list ? NthLive(list, idOrIndex) : 0;
    return p ? ItemsOf(list)[p - 1].entry & ~kRankRemoved : 0;
}

// Finds an entry as FindResourceEntry does and, when found, hands it to read under the same locks; whether
// it was found.
template <typename Read>
bool ReadEntry(MemRef store, int mode, uint32_t type, uint16_t idOrIndex, const uint8_t *name, MemRef data,
               Read read) {
    StoreParts parts;
    if (!PartsOf(store, &parts)) return false;
    MemRefLock e(parts.table);
    LockedIndex x(parts.index);
    uint32_t n = e && x ? FindEntry(x, e.as<ResourceEntry>(), mode, type, idOrIndex, name, data) : 0;
    if (n) read(e.as<ResourceEntry>()[n - 1], x);
    return n != 0;
}

// The entry's data for a lookup, loading it again when it is missing and loading is on.
MemRef DataForLookup(MemRef store, MemRef table, uint32_t entryOffset) {
    {
        LockedEntry e(table, entryOffset);
        if (!e) return 0;
        if (e->data && (GetMemRefSize(e->data) != 0 || !g_loadOnLookup)) return e->data;
    }
    LockedStore f(store);
    if (!f || !MakeKeyRoom(f.as<ResourceFile>(), 1)) return 0; // the new data's key has a slot
    LockedEntry e(table, entryOffset);
    if (!e) return 0;
    MemRef old = e->data;
    if (g_loadOnLookup) {
        DisposeMemRef(e->data);
        e->data = 0;
        HFILE file;
        if (OpenFileSlotRecord(&f->path, OF_READ, &file) == kFileOk) {
            int32_t length = FileGetLength(file);
            if (length >= 0 && e->fileOffset <= uint32_t(length) &&
                uint32_t(length) - e->fileOffset >= kResourceHeaderSize &&
                uint32_t(length) - e->fileOffset - kResourceHeaderSize >= e->size)
                e->data = LoadEntryData(file, e->type, e->fileOffset, e->size, &e->keptAsStored);
            FileClose(file);
        }
    } else {
        e->data = NewMemRef(0);
    }
    LockedIndex x(f->index);
    LockedEntries entries(table);
    if (x && entries) MoveDataKey(x, &entries[0], entryOffset / uint32_t(sizeof(ResourceEntry)), old);
    return e->data;
}

MemRef LookupData(int mode, uint32_t type, uint16_t idOrIndex, const uint8_t *name) {
    MemRef table;
    uint32_t n;
    {
        StoreParts parts;
        if (!PartsOf(g_currentStore, &parts)) return 0;
        table = parts.table;
        MemRefLock e(table);
        LockedIndex x(parts.index);
        n = e && x ? FindEntry(x, e.as<ResourceEntry>(), mode, type, idOrIndex, name, 0) : 0;
        if (!n) return 0;
        const ResourceEntry &entry = e.as<ResourceEntry>()[n - 1];
        if (entry.keptAsStored) return 0; // kept as stored: nothing may act on it
        if (entry.data && GetMemRefSize(entry.data) != 0) return entry.data;
    }
    return DataForLookup(g_currentStore, table, (n - 1) * uint32_t(sizeof(ResourceEntry)));
}

} // namespace

// ---- stores

uint32_t OpenResFile(const FileSlot *file, uint32_t areaOffset) {
    return OpenResFileAt(file, areaOffset, kStackResourceCountOffset, kStackResourceSeedOffset);
}

uint32_t OpenResFileAt(const FileSlot *file, uint32_t areaOffset, uint32_t countOffset, uint32_t seedOffset) {
    if (!file) return 0;
    HFILE handle;
    if (OpenFileSlotRecord(file, OF_READ, &handle) != kFileOk) return 0;
    int32_t fileLength = FileGetLength(handle);
    uint8_t word[4];
    int32_t four = 4;
    uint32_t count = 0, seed = 0;
    bool ok = fileLength >= 0 && FileSetPos(handle, FILE_BEGIN, int32_t(countOffset)) == kFileOk &&
              FileRead(handle, &four, word) == kFileOk;
    if (ok) count = ReadBE32(word);
    four = 4;
    ok = ok && FileSetPos(handle, FILE_BEGIN, int32_t(seedOffset)) == kFileOk &&
         FileRead(handle, &four, word) == kFileOk;
    if (ok) seed = ReadBE32(word);
    uint32_t length = ok ? uint32_t(fileLength) : 0;
    // Every header must lie inside the file: the count is checked before the table is made.
    ok = ok && count <= kMaxResourceCount && areaOffset <= length &&
         uint64_t(count) * kResourceHeaderSize <= length - areaOffset;
    MemRef table = ok ? NewMemRef(count * uint32_t(sizeof(ResourceEntry))) : 0;
    ok = ok && (table || count == 0);
    if (ok && !table) table = NewMemRef(0);
    ok = ok && table;
    uint32_t at = areaOffset;
    for (uint32_t i = 0; ok && i < count; i++) {
        uint8_t header[kResourceHeaderSize];
        int32_t n = kResourceHeaderSize;
        if (length - at < kResourceHeaderSize || FileSetPos(handle, FILE_BEGIN, int32_t(at)) != kFileOk ||
            FileRead(handle, &n, header) != kFileOk) {
            ok = false;
            break;
        }
        uint32_t size = ReadBE32(header + kResourceSizeOffset);
        uint32_t stored = ReadBE32(header + kResourceStoredLengthOffset);
        uint32_t room = length - at - kResourceHeaderSize;
        if (stored < size || stored > room) {
            ok = false;
            break;
        }
        ResourceEntry entry{};
        entry.type = ReadBE32(header + kResourceTypeOffset);
        entry.id = ReadBE16(header + kResourceIdOffset);
        entry.reserved = ReadBE16(header + kResourceReservedOffset);
        std::memcpy(entry.name, header + kResourceNameOffset, kResourceNameSize);
        if (entry.name[0] > kResourceNameSize - 1) entry.name[0] = kResourceNameSize - 1;
        entry.attributes = ReadBE32(header + kResourceAttributesOffset);
        entry.size = size;
        entry.fileOffset = at;
        if (!(entry.attributes & kResourceRemoved)) {
            // Data kept as stored (sounds, pictures) may be read when it is first asked for.
            if (!IsConvertedType(entry.type))
                entry.data = NewDeferredStackBytes(file->path, at + kResourceHeaderSize, size);
            if (!entry.data) entry.data = LoadEntryData(handle, entry.type, at, size, &entry.keptAsStored);
            if (!entry.data) {
                ok = false;
                break;
            }
            entry.size = GetMemRefSize(entry.data);
        }
        LockedEntries entries(table);
        if (!entries) {
            DisposeMemRef(entry.data);
            ok = false;
            break;
        }
        entries[i] = entry;
        at += kResourceHeaderSize + stored;
    }
    FileClose(handle);
    MemRef index = ok ? NewIndex(table, KeysFor(count)) : 0;
    MemRef store = index ? NewMemRef(sizeof(ResourceFile)) : 0;
    if (!store) {
        DisposeMemRef(index);
        if (table) FreeTable(table);
        return 0;
    }
    uint32_t refNum = g_nextRefNum++;
    {
        LockedStore f(store);
        f->refNum = refNum;
        f->areaOffset = areaOffset;
        f->count = count;
        f->seed = uint16_t(seed);
        f->countOffset = countOffset;
        f->seedOffset = seedOffset;
        f->table = table;
        f->index = index;
        f->next = g_listHead;
        f->path = *file;
    }
    g_listHead = store;
    g_currentStore = store;
    ForgetStoreParts();
    return refNum;
}

uint32_t NewScratchResFile() {
    FileSlot slot{};
    slot.volume = -1;
    if (!MakeTempFileName("QLT", slot.path)) return 0;
    std::strncpy(slot.name, GetFileNamePart(slot.path), kSlotNameSize - 1);
    uint8_t header[kStackHeaderSize] = {};
    WriteBE32(header + kStackResourceOffsetOffset, kStackHeaderSize);
    WriteBE32(header + kStackResourceSeedOffset, 1);
    HFILE file = _lcreat(slot.path, 0);
    int32_t n = kStackHeaderSize;
    bool ok = file != HFILE_ERROR && FileWrite(file, &n, header) == kFileOk;
    if (file != HFILE_ERROR) FileClose(file);
    uint32_t refNum =
        ok ? OpenResFileAt(&slot, kStackHeaderSize, kStackResourceCountOffset, kStackResourceSeedOffset) : 0;
    if (!refNum) {
        DeleteFilePath(slot.path);
        return 0;
    }
    LockedStore f(FindStore(refNum));
    f->flags |= kScratchStore;
    return refNum;
}

void CloseResFile(uint32_t refNum) {
    MemRef store = FindStore(refNum);
    if (!store) return;
    ForgetStoreParts();
    g_foundStore = FoundStore{};
    MemRef next;
    {
        LockedStore f(store);
        next = f->next;
        if (f->table) FreeTable(f->table);
        DisposeMemRef(f->index);
        if (f->flags & kScratchStore) DeleteFilePath(f->path.path);
    }
    if (g_listHead == store) {
        g_listHead = next;
    } else {
        for (MemRef s = g_listHead; s;) {
            LockedStore p(s);
            MemRef after = p->next;
            if (after == store) p->next = next;
            s = after == store ? 0 : after;
        }
    }
    DisposeMemRef(store);
    if (g_currentStore == store) g_currentStore = g_listHead;
    if (g_stackStore == refNum) g_stackStore = 0;
}

MemRef FindResFileRecord(uint32_t refNum) { return FindStore(refNum); }
uint32_t GetStackResFile() { return g_stackStore; }
void SetStackResFile(uint32_t refNum) { g_stackStore = refNum; }

uint32_t GetCurrentResFile() { return g_currentStore ? RefNumOf(g_currentStore) : 0; }

uint32_t GetResFileCount(uint32_t refNum) {
    MemRef store = FindStore(refNum);
    if (!store) return 0;
    MemRef table = TableOf(store);
    return GetMemRefSize(table) / sizeof(ResourceEntry);
}

uint16_t GetResFileSeed(uint32_t refNum) {
    MemRef store = FindStore(refNum);
    LockedStore f(store);
    return f ? f->seed : 1;
}

int16_t WriteResFile(RecordSink *out, uint32_t offset, uint32_t refNum, uint32_t *end) {
    MemRef store = FindStore(refNum);
    MemRef table = TableOf(store);
    if (!table) return kRecordNoMemory;
    LockedEntries e(table);
    uint32_t count = e.count;
    int16_t status = kRecordOk;
    uint32_t live = 0;
    for (uint32_t i = 0; i < count && status == kRecordOk; i++) {
        if (e[i].attributes & kResourceRemoved) continue;
        uint32_t size = e[i].data ? GetMemRefSize(e[i].data) : 0;
        uint32_t written = e[i].keptAsStored ? size : StoredSizeOf(e[i].type, e[i].data, size);
        uint32_t stored = RoundUp4(written);
        uint8_t header[kResourceHeaderSize] = {};
        WriteBE32(header + kResourceTypeOffset, e[i].type);
        WriteBE16(header + kResourceIdOffset, e[i].id);
        std::memcpy(header + kResourceNameOffset, e[i].name, kResourceNameSize);
        WriteBE32(header + kResourceAttributesOffset, e[i].attributes);
        WriteBE32(header + kResourceSizeOffset, written);
        WriteBE32(header + kResourceStoredLengthOffset, stored);
        status = PutRecordBytes(out, header, kResourceHeaderSize);
        if (status == kRecordOk)
            status = e[i].keptAsStored ? WriteKeptResource(e[i].data, size, out)
                                       : WriteResourceData(e[i].type, e[i].data, size, out);
        if (status == kRecordOk) status = WriteZeros(out, stored - written);
        e[i].size = size;
        e[i].newOffset = offset;
        offset += kResourceHeaderSize + stored;
        live++;
    }
    if (status == kRecordOk && live != count) {
        // Removed entries go: the table keeps the live ones in the same order.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; i++)
            if (!(e[i].attributes & kResourceRemoved)) e[kept++] = e[i];
        e.Unlock();
        SetMemRefSize(table, kept * uint32_t(sizeof(ResourceEntry)));
        LockedStore f(store);
        f->count = kept;
        // The removed entries' ids are free again; the slots already hold every key that is left.
        LockedIndex x(f->index);
        LockedEntries left(table);
        if (x) RefillIndex(x, left.as<ResourceEntry>(), left.count);
    }
    if (end) *end = offset;
    return status;
}

void AdoptResFileWrite(uint32_t refNum, const FileSlot *file, uint32_t areaOffset) {
    MemRef store = FindStore(refNum);
    LockedStore f(store);
    if (!f) return;
    if (f->flags & kScratchStore) DeleteFilePath(f->path.path);
    f->flags &= ~kScratchStore;
    f->path = *file;
    f->areaOffset = areaOffset;
    f->countOffset = 64;
    f->seedOffset = 68;
    LockedEntries e(f->table);
    for (uint32_t i = 0; i < e.count; i++) e[i].fileOffset = e[i].newOffset;
}

// ---- lookups

bool FindResourceEntry(MemRef store, int mode, uint32_t type, uint16_t idOrIndex, const uint8_t *name,
                       MemRef data, MemRef *table, uint32_t *entryOffset) {
    StoreParts parts;
    if (!PartsOf(store, &parts)) return false;
    if (mode == kFindById) { // most often told by the index alone
        LockedIndex x(parts.index);
        uint32_t n, rank;
        RankList *list;
        if (x && IdHeadFromIndex(x, type, idOrIndex, &n, &list, &rank)) {
            if (n && table) *table = parts.table;
            if (n && entryOffset) *entryOffset = (n - 1) * uint32_t(sizeof(ResourceEntry));
            return n != 0;
        }
    }
    MemRefLock e(parts.table);
    LockedIndex x(parts.index);
    uint32_t n = e && x ? FindEntry(x, e.as<ResourceEntry>(), mode, type, idOrIndex, name, data) : 0;
    if (n && table) *table = parts.table;
    if (n && entryOffset) *entryOffset = (n - 1) * uint32_t(sizeof(ResourceEntry));
    return n != 0;
}

MemRef GetStackResource(uint32_t type, uint16_t id) { return LookupData(kFindById, type, id, nullptr); }
MemRef GetIndStackResource(uint32_t type, uint16_t index) {
    return index ? LookupData(kFindByIndex, type, index, nullptr) : 0;
}
uint16_t GetIndStackResources(uint32_t type, uint16_t first, uint16_t count, MemRef *data) {
    if (!first || !data) return 0;
    count = uint16_t(std::min<uint32_t>(count, 0x10000u - first));
    uint16_t given = 0;
    while (given < count) {
        uint32_t reload = 0; // number + 1 of an entry whose data is loaded again once the locks are gone
        MemRef table;
        {
            StoreParts parts;
            if (!PartsOf(g_currentStore, &parts)) break;
            table = parts.table;
            MemRefLock e(table);
            LockedIndex x(parts.index);
            RankList *list = e && x ? RankListOf(x, type) : nullptr;
            uint32_t p = list ? NthLive(list, uint32_t(first) + given) : 0;
            for (; p && p <= list->length && given < count && !reload; p++) {
                uint32_t n = ItemsOf(list)[p - 1].entry;
                if (n & kRankRemoved) continue;
                const ResourceEntry &entry = e.as<ResourceEntry>()[n - 1];
                if (entry.keptAsStored)
                    data[given++] = 0; // kept as stored: nothing may act on it
                else if (entry.data && GetMemRefSize(entry.data) != 0)
                    data[given++] = entry.data;
                else
                    reload = n;
            }
        }
        if (!reload) break;
        data[given++] = DataForLookup(g_currentStore, table, (reload - 1) * uint32_t(sizeof(ResourceEntry)));
    }
    return given;
}

MemRef GetNamedStackResource(uint32_t type, const uint8_t *name) {
    return LookupData(kFindByName, type, 0, name);
}
void SetStackResLoad(int load) { g_loadOnLookup = load ? 1 : 0; }

int16_t AddStackResource(MemRef data, uint32_t attributes, uint32_t type, uint16_t *id, const uint8_t *name) {
    MemRef store = g_currentStore;
    LockedStore f(store);
    MemRef table = f ? f->table : 0;
    if (!table || !id) return kRecordNoMemory;
    uint32_t count = GetMemRefSize(table) / sizeof(ResourceEntry);
    if (count >= kMaxResourceCount) return kRecordNoMemory;
    uint16_t newId = *id; // 0: the next unique id, taken once the index has room
    ResourceEntry entry{};
    entry.type = type;
    CopyName(name, entry.name);
    entry.attributes = attributes & ~kResourceRemoved;
    entry.size = GetMemRefSize(data);
    entry.data = data;
    // Room is made in the index first, so that running out of memory changes nothing. The index stays
    // locked while the table grows by the entry (in place while its block has room): it does not move.
    for (bool madeRoom = false;; madeRoom = true) {
        LockedIndex x(f->index);
        if (!x) return kRecordNoMemory;
        if (!IndexHasRoom(x, type)) {
            x.Unlock();
            if (madeRoom || !MakeIndexRoom(f.as<ResourceFile>(), type)) return kRecordNoMemory;
            continue;
        }
        if (!newId) newId = NextFreeId(f.as<ResourceFile>(), x.operator->());
        if (!newId) return kRecordNoMemory;
        entry.id = newId;
        if (SetMemRefSize(table, (count + 1) * uint32_t(sizeof entry)) != 0) return kRecordNoMemory;
        LockedEntries e(table);
        if (!e) {
            SetMemRefSize(table, count * uint32_t(sizeof entry)); // a shrink: never refused
            return kRecordNoMemory;
        }
        e[count] = entry;
        f->count = count + 1;
        IndexEntry(x, &e[0], count);
        *id = newId;
        return kRecordOk;
    }
}

void RemoveStackResource(uint32_t type, uint16_t id) {
    MemRef table;
    uint32_t at;
    if (!FindResourceEntry(g_currentStore, kFindById, type, id, nullptr, 0, &table, &at)) return;
    LockedStore f(g_currentStore);
    LockedIndex x(f->index);
    LockedEntries e(table);
    if (x && e) RemoveIndexedEntry(x, &e[0], at / uint32_t(sizeof(ResourceEntry)));
}

void RenameStackResource(uint32_t type, uint16_t id, const uint8_t *name) {
    MemRef table;
    uint32_t at;
    if (!FindResourceEntry(g_currentStore, kFindById, type, id, nullptr, 0, &table, &at)) return;
    LockedStore f(g_currentStore);
    if (!MakeKeyRoom(f.as<ResourceFile>(), 1)) return; // without memory the name stays
    LockedIndex x(f->index);
    LockedEntries e(table);
    if (!x || !e) return;
    uint32_t n = at / uint32_t(sizeof(ResourceEntry));
    ResourceEntry &entry = e[n];
    if (entry.name[0])
        Unlink(SlotOf(x.operator->(), kNameKey, type, NameKey(entry.name)), &e[0], kNameKey, n);
    CopyName(name, entry.name);
    if (entry.name[0])
        LinkInTableOrder(EnterKey(x.operator->(), kNameKey, type, NameKey(entry.name)), &e[0], kNameKey, n);
}

void DetachStackResource(MemRef data) {
    MemRef table;
    uint32_t at;
    if (!data || !FindResourceEntry(g_currentStore, kFindByData, 0, 0, nullptr, data, &table, &at)) return;
    LockedStore f(g_currentStore);
    MemRef copy = data;
    // Without memory the entry is loaded again from the file when asked.
    if (!MakeKeyRoom(f.as<ResourceFile>(), 1) || CopyMemRef(&copy) != 0) copy = 0;
    LockedIndex x(f->index);
    LockedEntries e(table);
    uint32_t n = at / uint32_t(sizeof(ResourceEntry));
    e[n].data = copy;
    if (x) MoveDataKey(x, &e[0], n, data);
}

uint16_t CountStackResources(uint32_t type) {
    StoreParts parts;
    if (!PartsOf(g_currentStore, &parts)) return 0;
    LockedIndex x(parts.index);
    RankList *list = x ? RankListOf(x, type) : nullptr;
    uint32_t n = list ? list->live : 0;
    return uint16_t(n > 0xFFFF ? 0xFFFF : n);
}

uint16_t GetResourceIndex(MemRef store, uint32_t type, uint16_t id) {
    StoreParts parts;
    if (!PartsOf(store, &parts)) return 0;
    {
        LockedIndex x(parts.index);
        uint32_t n, rank;
        RankList *list;
        if (!x) return 0;
        if (IdHeadFromIndex(x, type, id, &n, &list, &rank)) {
            uint32_t index = n ? LiveUpTo(list, rank) : 0;
            return uint16_t(index > 0xFFFF ? 0 : index);
        }
    }
    uint32_t index = 0;
    ReadEntry(store, kFindById, type, id, nullptr, 0, [&](const ResourceEntry &e, const LockedIndex &x) {
        RankList *list = RankListOf(x, type);
        index = list ? LiveUpTo(list, e.typeRank) : 0;
    });
    return uint16_t(index > 0xFFFF ? 0 : index);
}

uint32_t GetResourceSize(MemRef store, uint32_t type, uint16_t id) {
    uint32_t size = 0;
    ReadEntry(store, kFindById, type, id, nullptr, 0, [&](const ResourceEntry &e, const LockedIndex &) {
        size = e.data ? GetMemRefSize(e.data) : e.size;
    });
    return size;
}

uint32_t GetResourceAreaSize(MemRef store) {
    MemRef table = TableOf(store);
    if (!table) return 0;
    uint32_t total = 0;
    LockedEntries e(table);
    for (uint32_t i = 0; i < e.count; i++)
        total += kResourceHeaderSize + RoundUp4(e[i].data ? GetMemRefSize(e[i].data) : e[i].size);
    return total;
}

int16_t GetStackResourceInfo(MemRef data, uint32_t *type, uint16_t *id, uint8_t *name, uint32_t *attributes) {
    bool found = ReadEntry(g_currentStore, kFindByData, 0, 0, nullptr, data,
                           [&](const ResourceEntry &e, const LockedIndex &) {
                               if (type) *type = e.type;
                               if (id) *id = e.id;
                               if (name) std::memcpy(name, e.name, kResourceNameSize);
                               if (attributes) *attributes = e.attributes;
                           });
    return found ? kRecordOk : kRecordNoMemory;
}

bool StackResourceExists(uint32_t type, uint16_t id) {
    return FindResourceEntry(StackStore(), kFindById, type, id, nullptr, 0, nullptr, nullptr);
}

uint16_t GetIndStackResourceId(uint32_t type, uint16_t index) {
    uint16_t id = 0;
    ReadEntry(g_currentStore, kFindByIndex, type, index, nullptr, 0,
              [&](const ResourceEntry &e, const LockedIndex &) { id = e.id; });
    return id;
}

uint16_t GetNamedStackResourceId(uint32_t type, const uint8_t *name) {
    uint16_t id = 0;
    ReadEntry(g_currentStore, kFindByName, type, 0, name, 0,
              [&](const ResourceEntry &e, const LockedIndex &) { id = e.id; });
    return id;
}

void GetStackResourceName(uint32_t type, uint16_t id, uint8_t *name) {
    std::memset(name, 0, kResourceNameSize);
    ReadEntry(
        g_currentStore, kFindById, type, id, nullptr, 0,
        [&](const ResourceEntry &e, const LockedIndex &) { std::memcpy(name, e.name, kResourceNameSize); });
}

uint16_t NextUniqueResourceId(MemRef store) {
    LockedStore f(store);
    if (!f || !f->table) return 0;
    MemRefLock x(f->index);
    return x ? NextFreeId(f.as<ResourceFile>(), x.as<IndexHead>()) : 0;
}

int WriteStackResource(ResourceRequest *request) {
    if (!request || !(request->flags & kRequestCarryOut)) return 0;
    MemRef data = request->data;
    if (request->flags & kRequestCopyData) {
        if (CopyMemRef(&data) != 0) {
            AlertForError(kRecordNoMemory);
            return 0;
        }
    }
    auto dropCopy = [&] {
        if (request->flags & kRequestCopyData) DisposeMemRef(data);
    };
    MemRef store = StackStore();
    if (!store) {
        uint32_t scratch = NewScratchResFile();
        if (!scratch) {
            dropCopy();
            return 0;
        }
        g_stackStore = scratch;
        store = StackStore();
    }
    g_currentStore = store;
    uint16_t id = request->id;
    MemRef table;
    uint32_t at;
    if (id && FindResourceEntry(g_currentStore, kFindById, request->type, id, nullptr, 0, &table, &at)) {
        if (request->flags & kRequestReplace) {
            RemoveStackResource(request->type, id);
        } else if (request->flags & kRequestRenameOnly) {
            RenameStackResource(request->type, id, request->name);
            dropCopy();
            return 1;
        } else {
            bool same = false;
            if (data) {
                LockedEntry e(table, at);
                same = e->data && MemRefsEqual(e->data, data);
            }
            if (same) {
                DisposeMemRef(data);
                if (!(request->flags & kRequestCopyData)) request->data = 0;
                return 1;
            }
            id = 0; // the add gives the next unique id
        }
    }
    int16_t status = AddStackResource(data, request->attributes, request->type, &id, request->name);
    if (status != kRecordOk) {
        DisposeMemRef(data);
        if (!(request->flags & kRequestCopyData)) request->data = 0;
        if (g_reportErrors) AlertForError(status);
        return 0;
    }
    request->id = id;
    if (!(request->flags & kRequestCopyData)) request->flags = 0;
    return 1;
}

void SetResourceErrorReporting(int report) { g_reportErrors = report ? 1 : 0; }

// ---- the open stack's store

void SaveLogoWorkspace() {
    StackHooks &hooks = GetStackHooks();
    if (!hooks.logoWorkspaceChanged || !hooks.logoWorkspaceChanged() || !hooks.buildLogoWorkspace) return;
    MemRef text = hooks.buildLogoWorkspace();
    if (text) {
        ResourceRequest request{};
        request.type = kWksp;
        request.id = 128;
        request.data = text;
        request.flags = kRequestCarryOut | kRequestReplace;
        int report = g_reportErrors;
        g_reportErrors = 0;
        WriteStackResource(&request);
        g_reportErrors = report;
    }
    if (hooks.clearLogoWorkspaceChanged) hooks.clearLogoWorkspaceChanged();
}

void LoadLogoWorkspace() {
    MemRef saved = g_currentStore;
    if (StackStore()) g_currentStore = StackStore();
    MemRef text = StackStore() ? GetStackResource(kWksp, 128) : 0;
    if (!text && StackStore()) text = GetStackResource(kOldWksp, 128);
    if (text) DetachStackResource(text);
    g_currentStore = saved;
    if (GetStackHooks().runLogoWorkspace)
        GetStackHooks().runLogoWorkspace(text);
    else
        DisposeMemRef(text);
}

void CloseStackResources(bool quitting) {
    StackHooks &hooks = GetStackHooks();
    if (hooks.closeStackPlugins) hooks.closeStackPlugins(quitting);
    SaveLogoWorkspace();
    if (g_stackStore) CloseResFile(g_stackStore);
    g_stackStore = 0;
    if (quitting && hooks.unloadExtras) hooks.unloadExtras();
}

void ResetResourceStores() {
    while (g_listHead) CloseResFile(RefNumOf(g_listHead));
    ForgetStoreParts();
    g_foundStore = FoundStore{};
    g_currentStore = 0;
    g_stackStore = 0;
    g_loadOnLookup = 1;
    g_reportErrors = 1;
}

// ---- the purge of unused resources
//
// One walk over the stack gathers every id that something names, then each type's entries are kept or
// removed against it. The order of the steps is the order the decisions depend on: 'Actn' entries are
// named only by the stack, its cards and their objects, so they go first, and the action blocks of the
// 'Actn' entries left then name the rest; 'Icon', 'Snd ' and 'Strk' entries whose names belong to a plug-in
// are matched against every 'ZEPs' entry, 'QTFX' and 'Crsr' entries only against those the purge kept.

namespace {
// One bit for each id of a resource type.
struct IdSet {
    uint64_t words[0x10000 / 64];
    bool Has(uint16_t id) const { return (words[id >> 6] >> (id & 63)) & 1; }
    void Add(uint16_t id) { words[id >> 6] |= uint64_t(1) << (id & 63); }
};

// What the stack names, and the work sets of one type's decisions.
struct References {
    IdSet actions, cursors, icons, sounds, tracks, plugins;
    bool effects; // some action block runs an effect of its own: every 'QTFX' entry is used
    IdSet kept;   // the ids of the type being decided that were kept
};

// A 'ZEPs' entry's name folded by UpperCase1252 and zero-padded, so names compare as bytes.
struct FoldedName {
    uint8_t bytes[kResourceNameSize];
};
bool operator<(const FoldedName &a, const FoldedName &b) {
    return std::memcmp(a.bytes, b.bytes, kResourceNameSize) < 0;
}

FoldedName FoldName(const uint8_t *name, uint8_t length) {
    FoldedName folded{};
    folded.bytes[0] = length;
    for (uint8_t k = 1; k <= length; k++) folded.bytes[k] = UpperCase1252(name[k]);
    return folded;
}

// The names of the live 'ZEPs' entries, sorted.
struct PluginNames {
    std::unique_ptr<FoldedName[]> names;
    uint32_t count = 0;

    bool Gather(const LockedEntries &e) {
        names.reset(new (std::nothrow) FoldedName[e.count > 0 ? e.count : 1]);
        if (!names) return false;
        count = 0;
        for (uint32_t i = 0; i < e.count; i++) {
            if ((e[i].attributes & kResourceRemoved) || e[i].type != kZeps || e[i].name[0] == 0) continue;
            names[count++] = FoldName(e[i].name, std::min<uint8_t>(e[i].name[0], kResourceNameSize - 1));
        }
        std::sort(names.get(), names.get() + count);
        return true;
    }
    bool Has(const FoldedName &name) const {
        return std::binary_search(names.get(), names.get() + count, name);
    }

    // The name equals a plug-in's name or begins with it followed by "@".
    bool Owns(const uint8_t *name) const {
        uint8_t length = std::min<uint8_t>(name[0], kResourceNameSize - 1);
        if (count == 0 || length == 0) return false;
        if (Has(FoldName(name, length))) return true;
        for (uint8_t prefix = 1; prefix < length; prefix++)
            if (name[prefix + 1] == '@' && Has(FoldName(name, prefix))) return true;
        return false;
    }
};

// Notes what an action block (in memory form, size bytes) names: its icon, its cursor, an effect of its own,
// and the sounds, tracks and plug-ins of its entries. A block shorter than its head names nothing; the
// entries are read only inside the block's total length.
void NoteBlockReferences(const uint8_t *block, uint32_t size, References *refs) {
    if (size < kActionHeadSize) return;
    uint16_t actionFlags = ReadHost16(block + kActionFlagsOffset);
    if (ReadHost16(block + kButtonFlagsOffset) & 0x10) refs->icons.Add(ReadHost16(block + kButtonIconOffset));
    refs->cursors.Add(ReadHost16(block + kButtonCursorOffset));
    if ((actionFlags & 0x20) && ReadHost16(block + kActionTransitionOffset) >= 27) refs->effects = true;
    uint32_t total = ReadHost32(block + kActionTotalLengthOffset);
    if (total > size) total = size;
    if (total < kActionHeadSize) return; // a block kept as stored may say anything here
    for (uint32_t at = kActionHeadSize; total - at >= kEntryHeadSize;) {
        const uint8_t *entry = block + at;
        uint16_t kind = ReadHost16(entry + kEntryKindOffset);
        uint32_t length = ReadHost32(entry + kEntryLengthOffset);
        if (length < kEntryHeadSize || length > total - at) break;
        if (kind == kEntrySoundResource && (actionFlags & 0x04))
            (ReadHost16(entry + 0x18) & 0x8000 ? refs->tracks : refs->sounds).Add(ReadHost16(entry + 0x10));
        if (kind == kEntryZep && (actionFlags & 0x08)) refs->plugins.Add(ReadHost16(entry + 0x10));
        at += length;
    }
}

// The stack header, every card and every object on it: the actions and cursors they name, and the action
// blocks of live buttons.
void NoteStackAndCardReferences(References *refs) {
    for (uint32_t field : {kStackArriveActionOffset, kStackLeaveActionOffset, kStackClickActionOffset})
        refs->actions.Add(GetStackHeaderField(field));
    refs->cursors.Add(GetStackHeaderField(kStackCursorOffset));
    uint16_t cards = CountCards();
    for (uint16_t c = 1; c <= cards; c++) {
        MemRef card = GetCardHandle(c);
        const uint8_t *p = GetCardPtr(card);
        uint32_t size = GetMemRefSize(card), at;
        bool whole = size >= kCardHeaderSize; // only a whole header names actions and cursors
        if (whole) {
            for (uint32_t field : {kCardArriveActionOffset, kCardLeaveActionOffset, kCardClickActionOffset})
                refs->actions.Add(ReadHost16(p + field));
            refs->cursors.Add(ReadHost16(p + kCardCursorOffset));
        }
        if (!LocateFirstItem(p, size, FieldOrder::Memory, &at)) continue;
        ItemSpot spot;
        while (CheckItemAt(p, size, at, FieldOrder::Memory, &spot) == 1) {
            const uint8_t *item = p + at;
            if (whole && spot.kind == kItemKindGraphic) {
                refs->actions.Add(ReadHost16(item + kGraphicActionOffset));
                refs->cursors.Add(ReadHost16(item + kGraphicCursorOffset));
            } else if (whole && spot.kind == kItemKindText) {
                refs->actions.Add(ReadHost16(item + kTextActionOffset));
                refs->cursors.Add(ReadHost16(item + kTextCursorOffset));
            } else if (spot.kind == kItemKindButton) {
                if (whole) refs->cursors.Add(ReadHost16(item + kButtonCursorOffset));
                if (!(ReadHost16(item + kItemFlagsOffset) & kItemFlagDeleted))
                    NoteBlockReferences(item, spot.length, refs);
            }
            at += spot.length;
        }
    }
}

// The action blocks of live 'Actn' entries and of 'Hlnk' entries that carry one. An entry kept as stored
// is in the file's byte order and names nothing here.
void NoteResourceBlockReferences(const LockedEntries &e, References *refs) {
    for (uint32_t i = 0; i < e.count; i++) {
        if ((e[i].attributes & kResourceRemoved) || !e[i].data || e[i].keptAsStored) continue;
        if (e[i].type != kActn && e[i].type != kHlnk) continue;
        MemRefLock lock(e[i].data);
        const uint8_t *d = lock.bytes();
        uint32_t size = GetMemRefSize(e[i].data);
        if (!d) continue;
        uint32_t headSize;
        if (e[i].type == kActn)
            NoteBlockReferences(d, size, refs);
        else if (HlnkLayoutFits(d, size, true, &headSize) && ReadHost16(d + kLinkActionFlagOffset))
            NoteBlockReferences(d + headSize, size - headSize, refs);
    }
}

// Removes every live entry of the type that nothing names (its id in named, or every one when all is set)
// and whose name belongs to no plug-in (when plugins is given). An entry sharing the id of one kept is kept.
// The walk ends at an entry without an id, as the walk by index does.
void PurgeType(const LockedEntries &e, const LockedIndex &x, uint32_t type, const IdSet *named, bool all,
               const PluginNames *plugins, IdSet *kept) {
    std::memset(kept, 0, sizeof *kept);
    for (uint32_t i = 0; i < e.count; i++) {
        if ((e[i].attributes & kResourceRemoved) || e[i].type != type) continue;
        uint16_t id = e[i].id;
        if (!id) break;
        if (all || kept->Has(id) || (named && named->Has(id)) || (plugins && plugins->Owns(e[i].name))) {
            kept->Add(id);
            continue;
        }
        RemoveIndexedEntry(x, &e[0], i);
    }
}
} // namespace

void PurgeUnusedResources() {
    if (GetStackHeaderField(kStackFlagsOffset) & kStackFlagSkipPurge) return;
    LockedStore f(StackStore());
    if (!f || !f->table) return;
    std::unique_ptr<References> refs(new (std::nothrow) References{});
    PluginNames plugins;
    LockedEntries e(f->table);
    LockedIndex x(f->index);
    if (!refs || !e || !x) return; // without memory for the walk nothing is removed
    NoteStackAndCardReferences(refs.get());
    PurgeType(e, x, kActn, &refs->actions, false, nullptr, &refs->kept);
    NoteResourceBlockReferences(e, refs.get());
    if (!plugins.Gather(e)) return;
    for (uint32_t type : {kIcon, kSnd, kStrk}) {
        const IdSet *named = type == kIcon ? &refs->icons : type == kSnd ? &refs->sounds : &refs->tracks;
        PurgeType(e, x, type, named, false, &plugins, &refs->kept);
    }
    PurgeType(e, x, kZeps, &refs->plugins, false, nullptr, &refs->kept);
    if (!plugins.Gather(e)) return;
    PurgeType(e, x, kQtfx, nullptr, refs->effects, &plugins, &refs->kept);
    PurgeType(e, x, kCrsr, &refs->cursors, false, &plugins, &refs->kept);
}
