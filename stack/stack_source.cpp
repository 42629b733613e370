// The open stack's file as the source of card pictures and large resources read on first use. Each deferred
// block's fill reads its bytes through the file kept open since the stack was read (a save that renames a
// new file over the stack leaves this one readable as it was), after checking that the file still has the
// length and change time it had then. A card's stored header and block header are compared with the bytes
// read at open as well, so a file changed under the same time is not taken for the stack. Whatever cannot
// be read is replaced by what the rest of the system can always handle: a card with its header, its items
// and an empty picture (which shows white), a resource without data.
#include "stack/stack_source.h"

#include "core/alert.h"
#include "platform/byteorder.h"
#include "platform/files/files.h"
#include "stack/card_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kStoredPrefixSize = kCardHeaderSize + kBackgroundHeaderSize;
// An empty picture: the block header and a compressed picture's prefix with nothing trimmed and no data.
constexpr uint32_t kEmptyBlockSize = kBackgroundHeaderSize + 16;
constexpr uint16_t kBackgroundHeaderValue = 8, kPictureKindCompressedBitmap = 2;

struct DeferredCard {
    MemRef ref;
    uint32_t offset, length, blockSize;
    uint8_t stored[kStoredPrefixSize];
    std::vector<uint8_t> outline; // header and items
};

struct DeferredBytes {
    MemRef ref;
    uint32_t offset, size;
};

struct Source {
    HFILE file = HFILE_ERROR;
    std::string path;
    OpenFileStamp stamp{};
    bool broken = false; // something could not be read: nothing more is read from it
    std::vector<std::unique_ptr<DeferredCard>> cards;
    std::vector<std::unique_ptr<DeferredBytes>> bytes;
};

Source g_source;
uint32_t g_minimum = kDeferredReadMinimum;
bool g_untold = false; // a read failed and the user has not been told yet

// Whether the source still holds the bytes it held when the stack was read.
bool SourceUnchanged() {
    OpenFileStamp now;
    return !g_source.broken && g_source.file != HFILE_ERROR && GetOpenFileStamp(g_source.file, &now) &&
           now.length == g_source.stamp.length && now.changedNs == g_source.stamp.changedNs;
}

// A fill runs inside whatever first asked for the block, where a box (and the messages it lets through)
// has no place: the failure is told later, once for the file.
void NoteUnreadable() {
    if (g_source.broken) return;
    g_source.broken = true;
    g_untold = true;
}

// The card with its header and items as read at open and an empty picture.
void MakeCardWithoutPicture(MemRef ref, const DeferredCard &card) {
    uint16_t kind = ReadHost16(card.outline.data() + kCardBackgroundKindOffset);
    uint32_t block = (kind == kBackgroundOwn || kind == kBackgroundOwnAlternate) ? kEmptyBlockSize : 0;
    uint32_t items = uint32_t(card.outline.size()) - kCardHeaderSize;
    uint32_t size = kCardHeaderSize + block + items;
    if (SetMemRefSize(ref, size) != 0) return;
    MemRefLock lock(ref);
    uint8_t *p = lock.bytes();
    if (!p) return;
    std::memcpy(p, card.outline.data(), kCardHeaderSize);
    std::memset(p + kCardHeaderSize, 0, block);
    if (block) {
        uint8_t *b = p + kCardHeaderSize;
        WriteHost16(b + kBackgroundHeaderValueOffset, kBackgroundHeaderValue);
        WriteHost16(b + kBackgroundPictureKindOffset, kPictureKindCompressedBitmap);
        WriteHost32(b + kBackgroundBlockSizeOffset, block);
    }
    std::memcpy(p + kCardHeaderSize + block, card.outline.data() + kCardHeaderSize, items);
    WriteHost32(p + kCardLengthOffset, size);
}

// Reads the card's picture between its header and items, both as converted at open.
bool ReadCardPicture(MemRef ref, const DeferredCard &card) {
    uint32_t items = uint32_t(card.outline.size()) - kCardHeaderSize;
    uint32_t size = kCardHeaderSize + card.blockSize + items;
    if (!SourceUnchanged() || SetMemRefSize(ref, size) != 0) return false;
    MemRefLock lock(ref);
    uint8_t *p = lock.bytes();
    if (!p || !ReadOpenFileAt(g_source.file, card.offset, p, kCardHeaderSize + card.blockSize) ||
        std::memcmp(p, card.stored, kStoredPrefixSize) != 0)
        return false;
    // The white-first test was decided at open, from the stored table.
    if (SwapBackgroundIn(p + kCardHeaderSize, card.blockSize, false) != kRecordOk) return false;
    std::memcpy(p, card.outline.data(), kCardHeaderSize);
    std::memcpy(p + kCardHeaderSize + card.blockSize, card.outline.data() + kCardHeaderSize, items);
    WriteHost32(p + kCardLengthOffset, size);
    return true;
}

void FillCard(MemRef ref, uintptr_t cookie) {
    auto *card = reinterpret_cast<DeferredCard *>(cookie);
    if (!ReadCardPicture(ref, *card)) {
        MakeCardWithoutPicture(ref, *card);
        NoteUnreadable();
    }
    card->ref = 0;
    std::vector<uint8_t>().swap(card->outline);
}

void FillBytes(MemRef ref, uintptr_t cookie) {
    auto *bytes = reinterpret_cast<DeferredBytes *>(cookie);
    bool read = SourceUnchanged() && SetMemRefSize(ref, bytes->size) == 0;
    if (read) {
        MemRefLock lock(ref);
        read = lock && ReadOpenFileAt(g_source.file, bytes->offset, lock.data(), bytes->size);
    }
    if (!read) {
        SetMemRefSize(ref, 0);
        NoteUnreadable();
    }
    bytes->ref = 0;
}

DeferredCard *PendingCard(MemRef card) {
    return reinterpret_cast<DeferredCard *>(GetMemRefFillCookie(card, &FillCard));
}
} // namespace

void SetDeferredReadMinimum(uint32_t bytes) { g_minimum = bytes; }
uint32_t GetDeferredReadMinimum() { return g_minimum; }

bool AdoptStackSource(HFILE file, const char *path) {
    ReleaseStackSource();
    OpenFileStamp stamp;
    if (!GetOpenFileStamp(file, &stamp)) return false;
    g_source.file = file;
    g_source.path = path ? path : "";
    g_source.stamp = stamp;
    g_source.broken = false;
    return true;
}

void ReleaseStackSource() {
    ReadDeferredCardsNow();
    for (auto &bytes : g_source.bytes)
        if (IsMemRefDeferredBy(bytes->ref, &FillBytes, reinterpret_cast<uintptr_t>(bytes.get())))
            FillMemRef(bytes->ref);
    g_source.bytes.clear();
    if (g_source.file != HFILE_ERROR) FileClose(g_source.file);
    g_source = Source{};
}

void TellUnreadableStackFile() {
    if (!g_untold) return;
    g_untold = false;
    AlertForError(kFileFailed);
}

bool HasDeferredStackReads() {
    for (auto &card : g_source.cards)
        if (PendingCard(card->ref) == card.get()) return true;
    for (auto &bytes : g_source.bytes)
        if (IsMemRefDeferredBy(bytes->ref, &FillBytes, reinterpret_cast<uintptr_t>(bytes.get()))) return true;
    return false;
}

MemRef NewDeferredCard(uint32_t offset, uint32_t length, uint32_t blockSize, const uint8_t *stored,
                       const uint8_t *items, uint32_t itemsSize) {
    if (g_source.file == HFILE_ERROR) return 0;
    auto card = std::make_unique<DeferredCard>();
    card->offset = offset;
    card->length = length;
    card->blockSize = blockSize;
    std::memcpy(card->stored, stored, kStoredPrefixSize);
    card->outline.resize(size_t(kCardHeaderSize) + itemsSize);
    std::memcpy(card->outline.data(), stored, kCardHeaderSize);
    std::memcpy(card->outline.data() + kCardHeaderSize, items, itemsSize);
    card->ref = NewDeferredMemRef(&FillCard, reinterpret_cast<uintptr_t>(card.get()));
    if (!card->ref) return 0;
    MemRef ref = card->ref;
    g_source.cards.push_back(std::move(card));
    return ref;
}

int16_t ConvertDeferredCard(MemRef ref) {
    DeferredCard *card = PendingCard(ref);
    if (!card) return kRecordDamaged;
    // The items are converted as the card's own: in a block of the header, without a picture, and items.
    MemRef outline = NewMemRef(uint32_t(card->outline.size()));
    if (!outline) return kRecordNoMemory;
    uint16_t kind = ReadBE16(card->outline.data() + kCardBackgroundKindOffset);
    {
        MemRefLock lock(outline);
        std::memcpy(lock.bytes(), card->outline.data(), card->outline.size());
        WriteBE16(lock.bytes() + kCardBackgroundKindOffset, kBackgroundNone);
    }
    int16_t status = SwapCardIn(outline);
    if (status == kRecordOk) {
        MemRefLock lock(outline);
        WriteHost16(lock.bytes() + kCardBackgroundKindOffset, kind);
        card->outline.resize(GetMemRefSize(outline));
        std::memcpy(card->outline.data(), lock.bytes(), card->outline.size());
    }
    DisposeMemRef(outline);
    return status;
}

uint8_t *GetDeferredCardOutline(MemRef ref, uint32_t *size) {
    DeferredCard *card = PendingCard(ref);
    if (!card) return nullptr;
    if (size) *size = uint32_t(card->outline.size());
    return card->outline.data();
}

void ReadDeferredCardsNow() {
    for (auto &card : g_source.cards)
        if (PendingCard(card->ref) == card.get()) FillMemRef(card->ref);
    g_source.cards.clear();
}

MemRef NewDeferredStackBytes(const char *path, uint32_t offset, uint32_t size) {
    if (g_source.file == HFILE_ERROR || size < g_minimum || !path || g_source.path != path) return 0;
    auto bytes = std::make_unique<DeferredBytes>();
    bytes->offset = offset;
    bytes->size = size;
    bytes->ref = NewDeferredMemRef(&FillBytes, reinterpret_cast<uintptr_t>(bytes.get()));
    if (!bytes->ref) return 0;
    MemRef ref = bytes->ref;
    g_source.bytes.push_back(std::move(bytes));
    return ref;
}
