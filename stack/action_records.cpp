// Action blocks and their entries: the head's conversion, each entry kind's fields and data, after reading
// (in place, paths growing or shrinking the block) and for writing (from copies). Every entry is checked
// against the block before its bytes are touched: a head of 32 bytes at least, inside the block; a launch
// entry's first path inside the entry; frames inside their animation.
#include "stack/action_records.h"

#include "core/strings.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "stack/block_view.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stored_path.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Bits of EntryFields::common, saying which of the shared head fields SwapEntryHeader converts for
// a kind.
constexpr uint16_t kEntryFieldId = 0x01, kEntryFieldRect = 0x02, kEntryFieldFlags = 0x04;

// The head fields each entry kind converts besides its kind and length.
struct EntryFields {
    uint16_t kind;
    uint16_t common;      // id, rectangle, flags
    // SwapEntryHeader skips a zero slot instead of stopping at it, so a field at offset 0 cannot
    // be listed here.
    uint8_t words[4];     // offsets of further u16 (0 ends)
    uint8_t longWords[2]; // offsets of further u32 (0 ends)
};
constexpr uint16_t kIdRectFlags = kEntryFieldId | kEntryFieldRect | kEntryFieldFlags;
// A kind that is not listed still gets its id, rectangle and flags converted, the default
// SwapEntryHeader starts from. A row is needed only when a kind has further numbers or lacks one
// of the three.
const EntryFields kEntryFields[] = {
    {kEntryZep, kIdRectFlags, {0x10}, {}},
    {kEntryAnimation, kEntryFieldRect | kEntryFieldFlags, {}, {}},
    {kEntryLaunch, kIdRectFlags, {0x10}, {0x12}},
    {kEntrySoundFile, kEntryFieldFlags, {0x04, 0x10, 0x18}, {}},
    {kEntrySoundResource, kEntryFieldFlags, {0x04, 0x10, 0x18}, {}},
    {kEntryMovie, kIdRectFlags, {0x14}, {0x10}},
    {kEntryLaserdisc, kIdRectFlags, {0x12, 0x14, 0x18}, {}},
    {kEntryShape, kEntryFieldFlags, {}, {}},
};

// Falls back to 96 when the display gives no usable value, so the font size arithmetic never
// divides by zero.
int Dpi() {
    int dpi = GetDisplayDpi();
    return dpi > 0 ? dpi : 96;
}

// The result is used as a byte count in ConvertLaunchEntry. The flags must already be in host
// order.
uint16_t PadOf(const uint8_t *entry) { return (ReadHost16(entry + kEntryFlagsOffset) & kPadFlag) ? 1 : 0; }

void SetPadFlag(uint8_t *entry, bool padded) {
    uint16_t flags = ReadHost16(entry + kEntryFlagsOffset);
    WriteHost16(entry + kEntryFlagsOffset, padded ? flags | kPadFlag : flags & ~kPadFlag);
}

// Replaces the entry's data by bytes and sets its length; *growth gets the change of size.
int16_t ReplaceEntryData(BlockView *view, uint32_t entry, const uint8_t *bytes, uint32_t count,
                         int32_t *growth) {
    // The old length is read first because it gives both the number of bytes to replace and the
    // growth. For a length of 50 and a count of 24, with a head of 32 bytes, 18 bytes are
    // replaced, the length becomes 56 and the growth is 6.
    uint32_t length = ReadHost32(view->data + entry + kEntryLengthOffset);
    int16_t status = ReplaceBlockBytes(view, entry + kEntryHeadSize, length - kEntryHeadSize, bytes, count);
    if (status != 0) return status;
    // The address is worked out again from view->data, so nothing here relies on the block having
    // stayed in place during the replacement.
    WriteHost32(view->data + entry + kEntryLengthOffset, kEntryHeadSize + count);
    *growth = int32_t(count) - int32_t(length - kEntryHeadSize);
    return kRecordOk;
}

// Expects the kind, length and flags in host order. The path is converted into a local record
// first, since its size may differ from the stored one, and the entry's data is then replaced in
// one step.
int16_t ConvertPathEntry(BlockView *view, uint32_t entry, int32_t *growth) {
    uint32_t dataSize = ReadHost32(view->data + entry + kEntryLengthOffset) - kEntryHeadSize;
    uint8_t record[kMaxPathRecordSize + 1];
    uint32_t storedSize, recordSize;
    bool odd;
    if (!ConvertStoredPath(view->data + entry + kEntryHeadSize, dataSize, true, record, &storedSize,
                           &recordSize, &odd))
        return kRecordDamaged;
    int16_t status = ReplaceEntryData(view, entry, record, recordSize, growth);
    // The flag goes in only after the replacement has worked, and it describes the new data, not
    // the stored data.
    if (status == 0) SetPadFlag(view->data + entry, odd);
    return status;
}

// Converts one or two paths into one buffer and replaces the data once. The head pointer is used
// only before the replacement; after it the entry is addressed through view->data again.
int16_t ConvertLaunchEntry(BlockView *view, uint32_t entry, int32_t *growth) {
    const uint8_t *head = view->data + entry;
    uint32_t dataSize = ReadHost32(head + kEntryLengthOffset) - kEntryHeadSize;
    uint32_t firstSize = ReadHost32(head + kLaunchFirstPathSizeOffset);
    uint32_t pad = PadOf(head);
    // The first path is mandatory, and its size must lie inside the data, or the subtraction for
    // the second path would wrap.
    if (firstSize == 0 || firstSize > dataSize) return kRecordDamaged;
    uint8_t joined[2 * kMaxPathRecordSize + 1];
    uint32_t storedSize, firstRecord, secondRecord = 0;
    bool odd;
    if (!ConvertStoredPath(head + kEntryHeadSize, firstSize, false, joined, &storedSize, &firstRecord, &odd))
        return kRecordDamaged;
    // A second path exists only when bytes remain beyond the first path and the pad. With 41 bytes
    // of data, a first path of 40 and a pad, 41 > 41 fails and there is none; with 70 bytes and no
    // pad the second path gets 30.
    if (dataSize > firstSize + pad &&
        !ConvertStoredPath(head + kEntryHeadSize + firstSize, dataSize - firstSize - pad, false,
                           joined + firstRecord, &storedSize, &secondRecord, &odd))
        return kRecordDamaged;
    uint32_t total = firstRecord + secondRecord;
    // The padding is decided anew from the converted sizes, whatever the stored flag said. Records
    // of 21 and 14 bytes make 35, so a zero byte brings the data to 36 and the flag is set.
    bool padded = (total & 1) != 0;
    if (padded) joined[total++] = 0;
    int16_t status = ReplaceEntryData(view, entry, joined, total, growth);
    if (status != 0) return status;
    // The first path may have changed size, and WriteLaunchEntry splits the data by this field, so
    // it must hold the converted size.
    WriteHost32(view->data + entry + kLaunchFirstPathSizeOffset, firstRecord);
    SetPadFlag(view->data + entry, padded);
    return kRecordOk;
}

// Expects the kind and length in host order. Frame offsets count from the start of the entry, so
// the entry's length is also the end of the frames.
int16_t SwapAnimationEntry(uint8_t *entry) {
    uint32_t end = ReadHost32(entry + kEntryLengthOffset);
    // Data that begins with the sprite magic is left untouched, which is why the magic is read as
    // big-endian here and again in WriteAnimationEntry.
    if (end >= kEntryHeadSize + 4 && ReadBE32(entry + kEntryHeadSize) == kSpriteMagic) return kRecordOk;
    if (end < kFirstFrameOffset) return kRecordDamaged;
    SwapFrameListHeader(entry + kFrameListOffset);
    // The count can be read in host order only once the frame list header has been converted.
    uint32_t count = ReadHost16(entry + kFrameCountOffset);
    uint32_t frame = kFirstFrameOffset;
    for (uint32_t i = 0; i < count; i++) {
        // The subtraction cannot wrap: frame starts no further than end, and the size check below
        // keeps it there after each step.
        if (end - frame < kFrameHeadSize) return kRecordDamaged;
        Swap16(entry + frame);
        Swap32(entry + frame + 8);
        uint32_t frameSize = ReadHost32(entry + frame + 8);
        // The lower limit also makes every step move forward; a frame size of 0 would keep the
        // loop on the same frame.
        if (frameSize < kFrameHeadSize || frameSize > end - frame) return kRecordDamaged;
        frame += frameSize;
    }
    return kRecordOk;
}

// Converts the entry at entry (kind and length still stored) after checking it against the block's end.
int16_t SwapEntryIn(BlockView *view, uint32_t entry, uint32_t blockEnd, int32_t *growth) {
    *growth = 0;
    uint8_t *p = view->data + entry;
    uint32_t length = ReadBE32(p + kEntryLengthOffset);
    // The unsigned subtraction needs entry to be no greater than blockEnd, which the loop in
    // SwapButtonBodyIn maintains.
    if (length < kEntryHeadSize || length > blockEnd - entry) return kRecordDamaged;
    // A stored kind equal to the marker is refused so that ConvertOrKeepEntry wraps it like any
    // kept entry. Otherwise WriteButton would take it for one and strip two bytes that were never
    // added.
    if (ReadBE16(p + kEntryKindOffset) == kEntryKeptAsStored) return kRecordDamaged; // kept as it is
    Swap16(p + kEntryKindOffset);
    Swap32(p + kEntryLengthOffset);
    uint16_t kind = ReadHost16(p + kEntryKindOffset);
    // Must come before the switch, because the path and launch conversions read the flags and the
    // first path's size in host order.
    SwapEntryHeader(p, kind);
    switch (kind) {
    case kEntryAnimation: return SwapAnimationEntry(p);
    case kEntryLaunch: return ConvertLaunchEntry(view, entry, growth);
    case kEntryStackLink:
    case kEntrySoundFile:
    case kEntryMovie: return ConvertPathEntry(view, entry, growth);
    case kEntryShape:
        if (length < kShapeEntrySize) return kRecordDamaged;
        Swap16(p + 0x20);
        Swap16(p + 0x22);
        // These two words are cleared in memory; WriteShapeEntry fills them from the button's
        // rectangle when the entry is written.
        WriteHost16(p + 0x24, 0);
        WriteHost16(p + 0x26, 0);
        return kRecordOk;
    // The remaining kinds have only their head converted, and their data stays as stored.
    default: return kRecordOk;
    }
}

// Gives back the entry's stored bytes and turns it into a kept entry (see kEntryKeptAsStored).
int16_t KeepEntryAsStored(BlockView *view, uint32_t entry, const std::vector<uint8_t> &stored,
                          int32_t *growth) {
    // This puts back everything a failed conversion had already swapped. The converters' own
    // damage checks come before any resizing, so the stored bytes still fit the same place.
    std::memcpy(view->data + entry, stored.data(), stored.size());
    // Two bytes are inserted to hold the original kind, still in stored order, since the kind
    // field itself is about to take the marker. An entry stored with 50 bytes is then held with
    // 52, and WriteKeptEntry turns that back into 50.
    int16_t status = ReplaceBlockBytes(view, entry + kKeptKindOffset, 0, stored.data() + kEntryKindOffset, 2);
    if (status != 0) return status;
    WriteHost16(view->data + entry + kEntryKindOffset, kEntryKeptAsStored);
    WriteHost32(view->data + entry + kEntryLengthOffset, uint32_t(stored.size()) + 2);
    *growth = 2;
    return kRecordOk;
}

// Converts one entry of a block; an entry that lies inside its block but cannot be converted is kept as
// stored, so one bad entry never costs the card. Only an entry reaching out of its block is damage.
int16_t ConvertOrKeepEntry(BlockView *view, uint32_t entry, uint32_t blockEnd, int32_t *growth) {
    // The length is still big-endian at this point. Checking it before the copy keeps the copy
    // inside the block, and makes an entry that runs past the end fail the button instead of being
    // kept.
    uint32_t length = ReadBE32(view->data + entry + kEntryLengthOffset);
    if (length < kEntryHeadSize || length > blockEnd - entry) return kRecordDamaged;
    // The copy must be taken before SwapEntryIn, which changes the bytes in place and may fail
    // halfway.
    std::vector<uint8_t> stored(view->data + entry, view->data + entry + length);
    int16_t status = SwapEntryIn(view, entry, blockEnd, growth);
    // Only damage leads to keeping the entry; another failure is passed on to the caller.
    if (status == kRecordDamaged) status = KeepEntryAsStored(view, entry, stored, growth);
    return status;
}

// ---- writing

// Checks the entry inside the block and writes its head from a converted copy; *length gets its length.
int16_t WriteEntryHead(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                       RecordSink *out, uint32_t *length) {
    // The limits are tested by subtraction after the offset is known to be inside, because adding
    // offset and size could overflow and let a bad offset through.
    if (offset > size || size - offset < kActionHeadSize) return kRecordDamaged;
    uint32_t total = ReadHost32(block + offset + kActionTotalLengthOffset);
    if (total > size - offset) return kRecordDamaged;
    uint32_t end = offset + total;
    // The entry must begin after the action head and have room for its own head before its length
    // can be read.
    if (entryOffset < offset + kActionHeadSize || entryOffset > end || end - entryOffset < kEntryHeadSize)
        return kRecordDamaged;
    *length = ReadHost32(block + entryOffset + kEntryLengthOffset);
    if (*length < kEntryHeadSize || *length > end - entryOffset) return kRecordDamaged;
    uint8_t head[kEntryHeadSize];
    std::memcpy(head, block + entryOffset, kEntryHeadSize);
    // The kind is passed in host order, so the head fields are converted before the kind itself is
    // swapped in the copy. The block is left unchanged.
    SwapEntryHeader(head, ReadHost16(head + kEntryKindOffset));
    Swap16(head + kEntryKindOffset);
    Swap32(head + kEntryLengthOffset);
    return PutRecordBytes(out, head, kEntryHeadSize);
}

// A kept entry goes out as it was read: its stored kind, the head, the stored length and its data.
int16_t WriteKeptEntry(const uint8_t *entry, uint32_t length, RecordSink *out) {
    // A kept entry holds at least a head and the two bytes of the saved kind; less would make the
    // data size below wrap.
    if (length < kEntryHeadSize + 2) return kRecordDamaged;
    uint8_t head[kEntryHeadSize];
    std::memcpy(head, entry, kEntryHeadSize);
    // The saved kind is already in stored order, as is the rest of the head apart from the length,
    // so nothing is swapped here.
    std::memcpy(head + kEntryKindOffset, entry + kKeptKindOffset, 2);
    WriteBE32(head + kEntryLengthOffset, length - 2);
    int16_t status = PutRecordBytes(out, head, kEntryHeadSize);
    if (status != 0) return status;
    return PutRecordBytes(out, entry + kKeptKindOffset + 2, length - kEntryHeadSize - 2);
}

// For kinds whose numbers all lie in the head: the head is converted and the data copied byte for
// byte.
int16_t WriteRawEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out) {
    uint32_t length;
    int16_t status = WriteEntryHead(block, size, offset, entryOffset, out, &length);
    if (status != 0) return status;
    return PutRecordBytes(out, block + entryOffset + kEntryHeadSize, length - kEntryHeadSize);
}

int16_t WritePathEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                       RecordSink *out) {
    uint32_t length;
    int16_t status = WriteEntryHead(block, size, offset, entryOffset, out, &length);
    if (status != 0) return status;
    return WritePathData(block + entryOffset + kEntryHeadSize, length - kEntryHeadSize, out);
}
} // namespace

// The sign is ignored and the result rounded to the nearest point. At 96 dpi a stored -17 gives 17
// x 72 / 96 = 12.75, so 13 points.
int16_t FontSizeFromStored(int16_t stored, int dpi) {
    if (dpi <= 0) dpi = 96;
    float magnitude = std::fabs(float(stored));
    return int16_t(std::floor(magnitude * 72.0f / float(dpi) + 0.5f));
}

int16_t FontSizeToStored(int16_t points, int16_t oldStored, int dpi) {
    if (dpi <= 0) dpi = 96;
    // Keeps the old value when it already reads as the wanted size, so setting a size unchanged
    // does not shift it by rounding. At 144 dpi a stored -25 reads as 13 points, while computing
    // from 13 would give -26.
    if (FontSizeFromStored(oldStored, dpi) == points) return oldStored;
    float pixels = std::floor(std::fabs(float(points)) * float(dpi) / 72.0f + 0.5f);
    int16_t value = pixels > 32767.0f ? int16_t(32767) : int16_t(pixels);
    // The new value takes the sign of the old one, and an old value of 0 gives a positive result.
    // The cap above keeps both signs within 16 bits.
    return oldStored < 0 ? int16_t(-value) : value;
}

// The points depend on the display as well as the stored value: 16 reads as 12 points at 96 dpi
// but 6 at 192.
int16_t GetButtonFontSize(const uint8_t *head) {
    return FontSizeFromStored(ReadHost16Signed(head + kButtonFontSizeOffset), Dpi());
}

void SetButtonFontSize(uint8_t *head, int16_t points) {
    int16_t stored = FontSizeToStored(points, ReadHost16Signed(head + kButtonFontSizeOffset), Dpi());
    WriteHost16(head + kButtonFontSizeOffset, uint16_t(stored));
}

// Swapping twice restores the bytes, so reading and writing share this function. The total length
// is not among these fields; SwapButtonIn and WriteButton rely on SwapItemHeader for it.
void SwapButtonHeader(uint8_t *head) {
    static const uint8_t kWords[] = {0x10, 0x12, 0x14, 0x18, 0x1A, 0x3C, 0x3E, 0x40, 0x42, 0x44,
                                     0x46, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56, 0x58};
    for (uint8_t offset : kWords) Swap16(head + offset);
}

// Seven consecutive words are swapped, and the same call serves both directions.
void SwapFrameListHeader(uint8_t *header) {
    for (int i = 0; i < 7; i++) Swap16(header + 2 * i);
}

// The kind must be given in host order. The entry's own kind and length fields are left to the
// caller, which converts them at the moment that suits its direction.
void SwapEntryHeader(uint8_t *entry, uint16_t kind) {
    EntryFields fields = {kind, kIdRectFlags, {}, {}};
    for (const EntryFields &f : kEntryFields)
        if (f.kind == kind) fields = f;
    if (fields.common & kEntryFieldId) Swap16(entry + kEntryIdOffset);
    if (fields.common & kEntryFieldRect) SwapMacRect(entry + kEntryRectOffset);
    if (fields.common & kEntryFieldFlags) Swap16(entry + kEntryFlagsOffset);
    for (uint8_t offset : fields.words)
        if (offset) Swap16(entry + offset);
    for (uint8_t offset : fields.longWords)
        if (offset) Swap32(entry + offset);
}

// Needs the item header converted beforehand, as SwapButtonIn does, because the total length is
// read in host order.
int16_t SwapButtonBodyIn(BlockView *view, uint32_t headOffset) {
    if (headOffset > view->size || view->size - headOffset < kActionHeadSize) return kRecordDamaged;
    uint32_t total = ReadHost32(view->data + headOffset + kActionTotalLengthOffset);
    if (total < kActionHeadSize || total > view->size - headOffset) return kRecordDamaged;
    SwapButtonHeader(view->data + headOffset);
    ConvertNameIn(view->data + headOffset + kButtonNameOffset, kButtonNameSize);
    uint32_t entry = kActionHeadSize;
    // Entries follow while a whole entry head fits; fewer bytes at the end are carried as they are.
    while (total - entry >= kEntryHeadSize) {
        int32_t growth;
        int16_t status = ConvertOrKeepEntry(view, headOffset + entry, headOffset + total, &growth);
        if (status != 0) return status;
        // The length is read again after the conversion, since the entry may have changed size.
        uint32_t length = ReadHost32(view->data + headOffset + entry + kEntryLengthOffset);
        // Growth can be negative, hence the signed 64-bit sum: a total of 200 and a growth of -6
        // give 194. Total and entry length move by the same amount, so total - entry in the loop
        // condition does not wrap.
        total = uint32_t(int64_t(total) + growth);
        // Stored after each entry, so the head's total matches the entries even if a later one
        // fails.
        WriteHost32(view->data + headOffset + kActionTotalLengthOffset, total);
        entry += length;
    }
    return kRecordOk;
}

int16_t SwapButtonIn(MemRef block, uint32_t headOffset) {
    BlockView view;
    if (!OpenBlockView(&view, block)) return kRecordNoMemory;
    int16_t status = kRecordDamaged;
    if (headOffset <= view.size && view.size - headOffset >= kActionHeadSize) {
        // This must precede SwapButtonBodyIn, which reads the total length in host order.
        SwapItemHeader(view.data + headOffset);
        status = SwapButtonBodyIn(&view, headOffset);
    }
    int16_t closed = CloseBlockView(&view);
    // The view is closed on failure too, and an earlier error takes precedence over one from
    // closing.
    return status != 0 ? status : closed;
}

// The single-entry conversions, for blocks whose entry has its kind and length already converted.
int16_t SwapAnimationEntryIn(MemRef block, uint32_t entryOffset) {
    BlockView view;
    if (!OpenBlockView(&view, block)) return kRecordNoMemory;
    // Stays as the result when the bounds check fails. Only the upper limit of the length is
    // tested here; SwapAnimationEntry checks the lower one itself.
    int16_t status = kRecordDamaged;
    if (entryOffset <= view.size && view.size - entryOffset >= kEntryHeadSize &&
        ReadHost32(view.data + entryOffset + kEntryLengthOffset) <= view.size - entryOffset)
        status = SwapAnimationEntry(view.data + entryOffset);
    int16_t closed = CloseBlockView(&view);
    return status != 0 ? status : closed;
}

namespace {
// The growth is not passed on. The entry's own length follows its new size, but the total length
// in the action head is not touched, as the entry offset alone does not say where that head lies.
int16_t ConvertEntryIn(MemRef block, uint32_t entryOffset, bool launch) {
    BlockView view;
    if (!OpenBlockView(&view, block)) return kRecordNoMemory;
    int16_t status = kRecordDamaged;
    int32_t growth;
    if (entryOffset <= view.size && view.size - entryOffset >= kEntryHeadSize) {
        uint32_t length = ReadHost32(view.data + entryOffset + kEntryLengthOffset);
        if (length >= kEntryHeadSize && length <= view.size - entryOffset)
            status = launch ? ConvertLaunchEntry(&view, entryOffset, &growth)
                            : ConvertPathEntry(&view, entryOffset, &growth);
    }
    int16_t closed = CloseBlockView(&view);
    return status != 0 ? status : closed;
}
} // namespace

int16_t ConvertLaunchEntryIn(MemRef block, uint32_t entryOffset) {
    return ConvertEntryIn(block, entryOffset, true);
}
int16_t ConvertPathEntryIn(MemRef block, uint32_t entryOffset) {
    return ConvertEntryIn(block, entryOffset, false);
}

// Counts the bytes that were added in memory by KeepEntryAsStored, two for each kept entry. A
// malformed block gives 0; WriteButton makes the same checks in its own walk and reports the
// damage there.
uint32_t KeptEntryBytes(const uint8_t *block, uint32_t size, uint32_t offset) {
    if (offset > size || size - offset < kActionHeadSize) return 0;
    const uint8_t *head = block + offset;
    uint32_t total = ReadHost32(head + kActionTotalLengthOffset);
    if (total < kActionHeadSize || total > size - offset) return 0;
    uint32_t kept = 0;
    for (uint32_t entry = kActionHeadSize; total - entry >= kEntryHeadSize;) {
        uint32_t length = ReadHost32(head + entry + kEntryLengthOffset);
        if (length < kEntryHeadSize || length > total - entry) return 0;
        if (ReadHost16(head + entry + kEntryKindOffset) == kEntryKeptAsStored) kept += 2;
        entry += length;
    }
    return kept;
}

int16_t WriteButton(const uint8_t *block, uint32_t size, uint32_t offset, RecordSink *out) {
    if (offset > size || size - offset < kActionHeadSize) return kRecordDamaged;
    const uint8_t *head = block + offset;
    uint32_t total = ReadHost32(head + kActionTotalLengthOffset);
    if (total < kActionHeadSize || total > size - offset) return kRecordDamaged;
    // The head is converted in a copy, so the block remains in host order for the entries written
    // after it.
    uint8_t copy[kActionHeadSize];
    std::memcpy(copy, head, kActionHeadSize);
    // Kept entries go out two bytes shorter than they are held.
    WriteHost32(copy + kActionTotalLengthOffset, total - KeptEntryBytes(block, size, offset));
    ConvertNameOut(copy + kButtonNameOffset, kButtonNameSize);
    SwapButtonHeader(copy);
    // Comes after the corrected total has been put into the copy in host order, so that it is
    // converted along with the item header.
    SwapItemHeader(copy);
    int16_t status = PutRecordBytes(out, copy, kActionHeadSize);
    uint32_t entry = kActionHeadSize;
    // Uses the same end condition as the walk in SwapButtonBodyIn, so both see the same entries
    // and the same leftover bytes.
    while (status == 0 && total - entry >= kEntryHeadSize) {
        uint32_t length = ReadHost32(head + entry + kEntryLengthOffset);
        if (length < kEntryHeadSize || length > total - entry) return kRecordDamaged;
        uint32_t at = offset + entry;
        switch (ReadHost16(head + entry + kEntryKindOffset)) {
        case kEntryZep: status = WriteZepEntry(block, size, offset, at, out); break;
        case kEntryAnimation: status = WriteAnimationEntry(block, size, offset, at, out); break;
        case kEntryLaunch: status = WriteLaunchEntry(block, size, offset, at, out); break;
        case kEntryStackLink: status = WriteStackLinkEntry(block, size, offset, at, out); break;
        case kEntryUrl: status = WriteUrlEntry(block, size, offset, at, out); break;
        case kEntryLogo: status = WriteLogoEntry(block, size, offset, at, out); break;
        case kEntrySoundFile:
        case kEntrySoundResource: status = WriteSoundEntry(block, size, offset, at, out); break;
        case kEntryMovie: status = WriteMovieEntry(block, size, offset, at, out); break;
        case kEntryLaserdisc: status = WriteLaserdiscEntry(block, size, offset, at, out); break;
        case kEntryShape: status = WriteShapeEntry(block, size, offset, at, out); break;
        case kEntryKeptAsStored: status = WriteKeptEntry(block + at, length, out); break;
        // A kind without a case of its own is written with its head converted by the default
        // fields and its data unchanged, matching what SwapEntryIn does on reading.
        default: status = WriteEntry129(block, size, offset, at, out); break;
        }
        entry += length;
    }
    if (status != 0) return status;
    // Fewer bytes than an entry head may remain after the last entry; they are written unchanged.
    return PutRecordBytes(out, head + entry, total - entry);
}

int16_t WriteZepEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out) {
    return WriteRawEntry(block, size, offset, entryOffset, out);
}

int16_t WriteAnimationEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                            RecordSink *out) {
    uint32_t length;
    int16_t status = WriteEntryHead(block, size, offset, entryOffset, out, &length);
    if (status != 0) return status;
    const uint8_t *entry = block + entryOffset;
    // Mirrors SwapAnimationEntry: sprite data was not converted on reading, so it goes out
    // unchanged.
    if (length >= kEntryHeadSize + 4 && ReadBE32(entry + kEntryHeadSize) == kSpriteMagic)
        return PutRecordBytes(out, entry + kEntryHeadSize, length - kEntryHeadSize);
    if (length < kFirstFrameOffset) return kRecordDamaged;
    uint32_t count = ReadHost16(entry + kFrameCountOffset);
    uint8_t header[kFrameListHeaderSize];
    std::memcpy(header, entry + kFrameListOffset, kFrameListHeaderSize);
    SwapFrameListHeader(header);
    status = PutRecordBytes(out, header, kFrameListHeaderSize);
    uint32_t frame = kFirstFrameOffset;
    for (uint32_t i = 0; i < count && status == 0; i++) {
        if (length - frame < kFrameHeadSize) return kRecordDamaged;
        // The size is taken from the block, where it is in host order; only the copied frame head
        // is swapped for output.
        uint32_t frameSize = ReadHost32(entry + frame + 8);
        if (frameSize < kFrameHeadSize || frameSize > length - frame) return kRecordDamaged;
        uint8_t frameHead[kFrameHeadSize];
        std::memcpy(frameHead, entry + frame, kFrameHeadSize);
        Swap16(frameHead);
        Swap32(frameHead + 8);
        status = PutRecordBytes(out, frameHead, kFrameHeadSize);
        if (status == 0)
            status = PutRecordBytes(out, entry + frame + kFrameHeadSize, frameSize - kFrameHeadSize);
        frame += frameSize;
    }
    if (status != 0) return status;
    // Bytes after the last counted frame are preserved.
    return PutRecordBytes(out, entry + frame, length - frame);
}

int16_t WriteLaunchEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                         RecordSink *out) {
    uint32_t length;
    int16_t status = WriteEntryHead(block, size, offset, entryOffset, out, &length);
    if (status != 0) return status;
    const uint8_t *data = block + entryOffset + kEntryHeadSize;
    uint32_t dataSize = length - kEntryHeadSize;
    uint32_t firstSize = ReadHost32(block + entryOffset + kLaunchFirstPathSizeOffset);
    if (firstSize == 0 || firstSize > dataSize) return kRecordDamaged;
    // What follows the first path: nothing, the pad byte alone, or the second path with the pad.
    uint32_t rest = dataSize - firstSize;
    // A lone pad byte is written together with the first path. With 36 bytes of data and a first
    // path of 35, one call takes all 36; with a first path of 20, the second call takes the other
    // 16.
    status = WritePathData(data, firstSize + (rest == 1 ? 1 : 0), out);
    if (status != 0 || rest < 2) return status;
    return WritePathData(data + firstSize, rest, out);
}

int16_t WriteStackLinkEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                            RecordSink *out) {
    return WritePathEntry(block, size, offset, entryOffset, out);
}

int16_t WriteUrlEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out) {
    return WriteRawEntry(block, size, offset, entryOffset, out);
}

int16_t WriteLogoEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                       RecordSink *out) {
    return WriteRawEntry(block, size, offset, entryOffset, out);
}

int16_t WriteSoundEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                        RecordSink *out) {
    // The bounds are tested before the kind is read. An offset that fails falls through to
    // WritePathEntry, where WriteEntryHead reports the damage.
    if (entryOffset <= size && size - entryOffset >= kEntryHeadSize &&
        ReadHost16(block + entryOffset + kEntryKindOffset) == kEntrySoundResource)
        return WriteRawEntry(block, size, offset, entryOffset, out);
    return WritePathEntry(block, size, offset, entryOffset, out);
}

int16_t WriteMovieEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                        RecordSink *out) {
    return WritePathEntry(block, size, offset, entryOffset, out);
}

// Written with its own length, whatever that is.
int16_t WriteLaserdiscEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                            RecordSink *out) {
    return WriteRawEntry(block, size, offset, entryOffset, out);
}

int16_t WriteEntry129(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                      RecordSink *out) {
    return WriteRawEntry(block, size, offset, entryOffset, out);
}

// The entry's last two words come from the button, not from the entry, so a button that has moved
// is written with its current position.
int16_t WriteShapeEntry(const uint8_t *block, uint32_t size, uint32_t offset, uint32_t entryOffset,
                        RecordSink *out) {
    uint32_t length;
    int16_t status = WriteEntryHead(block, size, offset, entryOffset, out, &length);
    if (status != 0) return status;
    if (length < kShapeEntrySize) return kRecordDamaged;
    const uint8_t *entry = block + entryOffset;
    const uint8_t *button = block + offset;
    uint8_t data[8];
    // Only the first two words are taken from the entry; the next two are zero in memory after
    // reading.
    std::memcpy(data, entry + kEntryHeadSize, 4);
    Swap16(data);
    Swap16(data + 2);
    // The button's rectangle is in host order in the block, so a left of 40 and a top of 25 go out
    // as those numbers in big-endian form.
    WriteBE16(data + 4, ReadHost16(button + kItemRectOffset));     // left
    WriteBE16(data + 6, ReadHost16(button + kItemRectOffset + 2)); // top
    status = PutRecordBytes(out, data, 8);
    if (status != 0) return status;
    // Data beyond the fixed part of the shape entry is carried over unchanged.
    return PutRecordBytes(out, entry + kShapeEntrySize, length - kShapeEntrySize);
}
