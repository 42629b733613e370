// Reading a stack file into memory: the header checked (and every refusal told by its alert) before the
// open stack is given up, then the cards one by one, each length checked against the bytes left in the
// file, then the resource area. After loading, the header's fix-ups and the globals taken from it.
#include "stack/read_stack.h"

#include "core/alert.h"
#include "core/files.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/files/files.h"
#include "stack/card_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "stack/stack_dialogs.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "stack/stack_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// The system's minimum window width and height.
constexpr int kMinimumWindowWidthMetric = 28, kMinimumWindowHeightMetric = 29;
constexpr uint32_t kCardHeadReadSize = 6; // u16 id, u32 length
// The card header, the background block header and a colour table's head and first entry.
constexpr uint32_t kCardPrefixReadSize = kCardHeaderSize + kBackgroundHeaderSize + 16;
constexpr UINT kGenericErrorAlert = 2235;

bool IsUsableDepth(int16_t depth) {
    switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    }
    return false;
}

void RestoreCursor(bool changed) {
    if (changed && GetStackHooks().restoreCursor) GetStackHooks().restoreCursor();
}

// The white-first test looks at the first card whose stored background block has a colour table.
void NoteStoredColorTable(const uint8_t *card, uint32_t size) {
    uint16_t kind = ReadBE16(card + kCardBackgroundKindOffset);
    uint32_t firstItem;
    // Only a card of kind 1 holds a picture of its own; kind 2 merely has its first item placed alike.
    if (kind != kBackgroundOwn || !LocateFirstItem(card, size, FieldOrder::Stored, &firstItem)) return;
    const uint8_t *block = card + kCardHeaderSize;
    uint32_t tableSize = ReadBE32(block + kBackgroundColorTableSizeOffset);
    if (tableSize != 0 && tableSize <= firstItem - kCardHeaderSize - kBackgroundHeaderSize)
        NoteBackgroundColorTable(block + kBackgroundHeaderSize, tableSize);
}

// Gives up the cards from position first (1-based) to the end of the table.
void DropCardsFrom(uint16_t first) {
    uint16_t count = CountCards();
    for (uint16_t i = first; i <= count; i++) DisposeCardBlock(GetCardHandle(i));
    SetMemRefSize(GetCardTable(), uint32_t(first - 1) * kCardTableEntrySize);
}

// The first bytes of a card (its head, the block header and a colour table's head and first entry), read
// with the end of the card before it.
struct CardPrefix {
    uint8_t bytes[kCardPrefixReadSize];
    uint32_t size;
};

// Reads the card of length bytes at position: whole, or, when its background block is large, its header
// and items with the block left to be read on first use; in the same read, the next card's prefix. 0 when
// it cannot be read or memory fails.
MemRef ReadCardAt(HFILE file, uint32_t position, uint32_t length, const CardPrefix &prefix,
                  CardPrefix *next) {
    uint32_t firstItem;
    bool deferred = std::min(prefix.size, length) >= kCardHeaderSize + kBackgroundHeaderSize &&
                    LocateFirstItem(prefix.bytes, length, FieldOrder::Stored, &firstItem) &&
                    firstItem >= kCardHeaderSize + kBackgroundHeaderSize &&
                    firstItem - kCardHeaderSize >= GetDeferredReadMinimum();
    if (deferred) {
        // What can be checked of the block without reading it is checked now.
        uint8_t blockHeader[kBackgroundHeaderSize];
        uint32_t image;
        std::memcpy(blockHeader, prefix.bytes + kCardHeaderSize, kBackgroundHeaderSize);
        SwapBackgroundHeader(blockHeader);
        if (!CheckBackgroundBlock(blockHeader, firstItem - kCardHeaderSize, &image)) return 0;
        // Header and block header as read, then the items through the end mark.
        std::vector<uint8_t> items(length - firstItem);
        if (!ReadOpenFileAtInTwo(file, position + firstItem, items.data(), uint32_t(items.size()),
                                 next->bytes, next->size))
            return 0;
        MemRef card = NewDeferredCard(position, length, firstItem - kCardHeaderSize, prefix.bytes,
                                      items.data(), uint32_t(items.size()));
        if (card) {
            NoteStoredColorTable(prefix.bytes, length);
            return card;
        }
        // Without a source to read it from later, the card is read whole.
    }
    MemRef card = NewCardBlock(length - 2);
    if (!card) return 0;
    MemRefLock lock(card);
    if (!ReadOpenFileAtInTwo(file, position, lock.data(), length, next->bytes, next->size)) {
        lock.Unlock();
        DisposeCardBlock(card);
        return 0;
    }
    NoteStoredColorTable(lock.bytes(), length);
    return card;
}

// Reads the cards of the header (in memory form) from file, whose first card follows the header. 0, or -1
// when a card could not be read whole or is damaged; the cards before it stay in the table. Every card is
// read before any is converted: the names of all cards take the character set the white-first test gives,
// even when the card that decides it comes later. A card's length, and its background block's, are checked
// against the file here even when the block itself is read later.
int16_t ReadCards(HFILE file, uint32_t fileLength, uint16_t count) {
    uint32_t position = kStackHeaderSize;
    int16_t status = kFileOk;
    CardPrefix prefix;
    prefix.size = std::min<uint32_t>(kCardPrefixReadSize, fileLength - position);
    if (!ReadOpenFileAt(file, position, prefix.bytes, prefix.size)) status = kFileFailed;
    for (uint16_t i = 0; i < count && status == kFileOk; i++) {
        if (prefix.size < kCardHeadReadSize) {
            status = kFileFailed;
            break;
        }
        uint32_t length = ReadBE32(prefix.bytes + kCardLengthOffset);
        // A card holds at least its header and end mark, and no more than the bytes left in the file.
        if (length < kEmptyCardSize || length > fileLength - position) {
            status = kFileFailed;
            break;
        }
        CardPrefix next;
        next.size = std::min<uint32_t>(kCardPrefixReadSize, fileLength - position - length);
        MemRef card = ReadCardAt(file, position, length, prefix, &next);
        if (!card || InsertCard(card, CountCards()) != 0) {
            DisposeCardBlock(card);
            status = kFileFailed;
            break;
        }
        position += length;
        prefix = next;
    }
    uint16_t read = CountCards();
    for (uint16_t i = 1; i <= read; i++) {
        MemRef card = GetCardHandle(i);
        bool deferred = GetDeferredCardOutline(card, nullptr) != nullptr;
        if ((deferred ? ConvertDeferredCard(card) : SwapCardIn(card)) != kRecordOk) {
            DropCardsFrom(i);
            return kFileFailed;
        }
        if (!deferred) WriteHost32(GetCardPtr(card) + kCardAnswerRefOffset, 0);
    }
    return status;
}
} // namespace

int16_t MinimumCardWidth() { return int16_t(std::max(GetSystemMetrics(kMinimumWindowWidthMetric), 40)); }
int16_t MinimumCardHeight() { return int16_t(std::max(GetSystemMetrics(kMinimumWindowHeightMetric), 40)); }

bool ValidateStackHeader(const uint8_t *header) {
    int16_t depth = ReadHost16Signed(header + kStackDepthOffset);
    int16_t version = ReadHost16Signed(header + kStackVersionOffset);
    int16_t reserved = ReadHost16Signed(header + kStackReservedSmallOffset);
    int16_t width = ReadHost16Signed(header + kStackCardWidthOffset);
    int16_t height = ReadHost16Signed(header + kStackCardHeightOffset);
    // Depths the pictures cannot have (0, negative, 3, 12 ...) are not a stack either.
    return depth <= 32 && IsUsableDepth(depth) && version >= 1 && version <= 255 && reserved <= 255 &&
           width > 0 && height > 0 && ReadHost16(header + kStackCardCountOffset) != 0 &&
           ReadHost32(header + kStackResourceCountOffset) <= kMaxResourceCount;
}

int16_t ReadStack() {
    StackHooks &hooks = GetStackHooks();
    HFILE file;
    if (OpenSlotFile(kStackSlot, OF_READ, &file) != kFileOk) return kFileFailed;
    int32_t fileLength = FileGetLength(file);
    bool cursorChanged = hooks.showWaitCursor != nullptr;
    if (cursorChanged) hooks.showWaitCursor();
    auto refuse = [&](UINT alert) {
        if (alert) Alert(alert);
        FileClose(file);
        RestoreCursor(cursorChanged);
        return kFileCancelled;
    };

    // The header, checked before anything of the open stack is given up.
    uint8_t header[kStackHeaderSize];
    int32_t n = kStackHeaderSize;
    if (fileLength < int32_t(kStackHeaderSize) || FileRead(file, &n, header) != kFileOk)
        return refuse(kAlertNotAStack);
    SwapStackHeader(header);
    if (!ValidateStackHeader(header)) return refuse(kAlertNotAStack);
    if (ReadHost16(header + kStackDepthOffset) == 1) return refuse(kAlertBlackAndWhiteStack);
    if (ReadHost16Signed(header + kStackCardWidthOffset) < MinimumCardWidth() ||
        ReadHost16Signed(header + kStackCardHeightOffset) < MinimumCardHeight()) {
        if (Alert(kAlertConvertToMinimumSize) == 2) return refuse(0);
    }
    uint16_t version = ReadHost16(header + kStackVersionOffset);
    if (version > 5) return refuse(kAlertStackTooNew);
    if (version < 4) return refuse(kAlertStackTooOld);

    // The file will be read: the open stack goes.
    if (IsHomeStackName(GetStackDisplayName())) SetHomeReturnCardId(GetCurrentCardId());
    DisposeStack();
    CloseStackResources(false);
    if (hooks.pauseLaserdisc) hooks.pauseLaserdisc();

    MemRef newHeader = NewStackHeader();
    int16_t status = newHeader ? kFileOk : kRecordNoMemory;
    bool adopted = false;
    if (newHeader) {
        SwapStackHeader(header); // back to the stored form, then through the reader's own conversion
        std::memcpy(LockMemRef(newHeader), header, kStackHeaderSize);
        SwapStackHeaderIn(static_cast<uint8_t *>(LockMemRef(newHeader)));
        UnlockMemRef(newHeader);
        UnlockMemRef(newHeader);
        SetStackHeader(newHeader);
        // The file stays open while card pictures and resources are still to be read from it.
        adopted = AdoptStackSource(file, GetFileSlot(kStackSlot)->path);
        status = ReadCards(file, uint32_t(fileLength), GetStackHeaderField(kStackCardCountOffset));
    }
    if (CountCards() > 0) {
        auto *h = static_cast<uint8_t *>(LockMemRef(newHeader));
        uint32_t area = ReadHost32(h + kStackResourceOffsetOffset);
        UnlockMemRef(newHeader);
        uint32_t store = OpenResFile(GetFileSlot(kStackSlot), area);
        if (store) {
            SetStackResFile(store);
            if (hooks.ensurePluginRecords) hooks.ensurePluginRecords();
        } else {
            // Without its resources the stack cannot run: nothing of it is kept (alert kAlertNoCardsRead
            // below tells it) and a new stack takes its place, which the caller keeps as the open stack.
            uint16_t count = CountCards();
            for (uint16_t i = 1; i <= count; i++) DisposeCardBlock(GetCardHandle(i));
            SetMemRefSize(GetCardTable(), 0);
        }
    }
    if (!adopted)
        FileClose(file);
    else if (!HasDeferredStackReads())
        ReleaseStackSource();
    RestoreCursor(cursorChanged);
    if (CountCards() == 0) {
        // One box tells the failure: the status's own message when it has one, else kAlertNoCardsRead. The
        // caller hears kFileCancelled for a read error, the user having been told; when only the resource
        // area could not be opened it hears 0 and keeps the new stack.
        UINT specific = AlertStringForError(status);
        if (specific != 0 && specific != kGenericErrorAlert)
            AlertForError(status);
        else
            Alert(kAlertNoCardsRead);
        if (status != kFileOk) status = kFileCancelled;
        if (hooks.eraseCard) hooks.eraseCard(0);
        SetStackChanged(false);
        NewStack(false);
        return status;
    }
    if (status != kFileOk) return status;
    EnforceMinCardSize();
    StackLoaded();
    if (hooks.loadFontList) hooks.loadFontList();
    return kFileOk;
}

void FixStackHeader() {
    MemRef header = GetStackHeader();
    if (!header) return;
    auto *h = static_cast<uint8_t *>(LockMemRef(header));
    uint16_t backdrop = ReadHost16(h + kStackBackdropColorOffset);
    if (backdrop == 255) WriteHost16(h + kStackBackdropColorOffset, 256);
    if (backdrop == 0) WriteHost16(h + kStackBackdropColorOffset, 1);
    if (ReadHost16(h + kStackVersionOffset) < 5) {
        WriteHost16(h + kStackVersionOffset, 5);
        SetConvertedFlags(uint16_t(GetConvertedFlags() | 1));
    }
    int16_t width = ReadHost16Signed(h + kStackCardWidthOffset);
    int16_t height = ReadHost16Signed(h + kStackCardHeightOffset);
    uint16_t depth = ReadHost16(h + kStackDepthOffset);
    UnlockMemRef(header);
    SetStackCardSize(width, height, depth);
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++) CopyCardSize(GetCardHandle(i));
}

void StackLoaded() {
    StackHooks &hooks = GetStackHooks();
    SetCurrentCard(0);
    SetConvertedFlags(0);
    FixStackHeader();
    StackSettings &s = GetStackSettings();
    s.timersAndLinks = GetStackHeaderField(kStackTimersAndLinksOffset);
    s.autoSave = GetStackHeaderField(kStackAutoSaveOffset);
    s.ignoreExtraClicks = (GetStackHeaderField(kStackFlagsOffset) & kStackFlagIgnoreClicks) ? 1 : 0;
    s.showCardNumber = GetStackHeaderField(kStackShowCardNumberOffset);
    s.showCardNumberKnown = true;
    s.backdropMode = GetStackHeaderField(kStackBackdropModeOffset);
    s.backdropColor = GetStackHeaderField(kStackBackdropColorOffset);
    s.screenFlags = GetStackHeaderField(kStackScreenFlagsOffset);
    uint16_t depth = GetStackHeaderField(kStackDepthOffset);
    SetStackCardSize(int16_t(GetStackHeaderField(kStackCardWidthOffset)),
                     int16_t(GetStackHeaderField(kStackCardHeightOffset)), depth);
    SetWorkingDepth(depth);
    int display = GetDisplayBitsPerPixel();
    if (display == 24) display = 32;
    if (hooks.adaptStackPictures && display > 0 && display != GetStackDepth() &&
        hooks.adaptStackPictures(GetStackDepth(), uint16_t(display)) != 0) {
        Alert(kAlertNoMemoryForStack);
        SetStackChanged(false);
        NewStack(false);
        return;
    }
    if (hooks.sizeCardWindow)
        hooks.sizeCardWindow(GetStackCardWidth(), GetStackCardHeight(), GetStackDepth());
    if (hooks.applyScreenMode) hooks.applyScreenMode(s.backdropMode, s.screenFlags, s.backdropColor);
    if (hooks.forgetTestAnswers) hooks.forgetTestAnswers();
    SetStackFromFile(true);
    SetStackChanged(false);
    FileSlot *slot = GetFileSlot(kStackSlot);
    SetStackDisplayName(slot ? GetFileNamePart(slot->path) : "");
    if (!s.showCardNumber && hooks.refreshFrameTitle) hooks.refreshFrameTitle();
    RememberIfHomeStack();
    LoadLogoWorkspace();
}

int16_t EnforceMinCardSize() {
    MemRef header = GetStackHeader();
    if (!header) return 0;
    int16_t width = int16_t(GetStackHeaderField(kStackCardWidthOffset));
    int16_t height = int16_t(GetStackHeaderField(kStackCardHeightOffset));
    int16_t minWidth = MinimumCardWidth(), minHeight = MinimumCardHeight();
    if (width >= minWidth && height >= minHeight) return 0;
    uint8_t copy[kStackHeaderSize];
    std::memcpy(copy, LockMemRef(header), kStackHeaderSize);
    UnlockMemRef(header);
    WriteHost16(copy + kStackCardWidthOffset, uint16_t(std::max(width, minWidth)));
    WriteHost16(copy + kStackCardHeightOffset, uint16_t(std::max(height, minHeight)));
    StackHooks &hooks = GetStackHooks();
    if (hooks.convertStackDepth && hooks.convertStackDepth(copy) != 0) return kRecordNoMemory;
    // Without the picture conversion the cards still take the new size.
    std::memcpy(LockMemRef(header), copy, kStackHeaderSize);
    UnlockMemRef(header);
    SetStackCardSize(int16_t(ReadHost16(copy + kStackCardWidthOffset)),
                     int16_t(ReadHost16(copy + kStackCardHeightOffset)), GetStackDepth());
    uint16_t count = CountCards();
    for (uint16_t i = 1; i <= count; i++) CopyCardSize(GetCardHandle(i));
    SetStackChanged(true);
    return 0;
}

int16_t ReadStackInPlace(const FileSlot &openFile, bool *kept) {
    *kept = false;
    MemRef oldHeader = GetStackHeader();
    int16_t status = ReadStack();
    if (status == kFileOk) return kFileOk;
    AlertForError(status);
    if (oldHeader && GetStackHeader() == oldHeader) {
        // The file was refused before the open stack was given up: it stays open, and slot 1 names its
        // file again.
        if (GetFileSlot(kStackSlot)) *GetFileSlot(kStackSlot) = openFile;
        *kept = true;
        return status;
    }
    SetStackChanged(false);
    NewStack(false);
    return status;
}

int16_t OpenStackCommand(bool ask) {
    StackHooks &hooks = GetStackHooks();
    if (!AskSaveChanges()) return 0;
    if (GetStackHeader() && hooks.leaveCard) hooks.leaveCard(ask);
    FileSlot openFile{};
    if (GetFileSlot(kStackSlot)) openFile = *GetFileSlot(kStackSlot);
    if (ask) {
        CopyFileSlot(kStackSlot, kScratchSlot);
        bool chosen = AskOpenStack(nullptr);
        CopyFileSlot(kScratchSlot, kStackSlot);
        if (!chosen) {
            if (hooks.redrawCurrentCard) hooks.redrawCurrentCard();
            return 0;
        }
    }
    bool kept = false;
    int16_t status = ReadStackInPlace(openFile, &kept);
    if (status != kFileOk) {
        if (kept && hooks.redrawCurrentCard) hooks.redrawCurrentCard();
        return status;
    }
    if (hooks.goToCard)
        hooks.goToCard(1, 3, 0, 8, true);
    else
        SetCurrentCard(GetCardHandle(1));
    if (GetStackSettings().backdropMode == 0 && hooks.recentreFrame) hooks.recentreFrame();
    return kFileOk;
}
