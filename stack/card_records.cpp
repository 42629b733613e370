// Card records after reading and for writing: the card header, the background block, and the items by kind
// (graphic objects with their trailing block and linked path, buttons through the action records, text
// objects with their text blocks, other kinds carried with only their head converted). Reading converts in
// place and may resize the card where paths change size; writing converts copies piece by piece.
#include "stack/card_records.h"

#include "stack/action_records.h"
#include "stack/block_view.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stored_path.h"

#include "core/strings.h"
#include "platform/byteorder.h"

#include <cstring>

namespace {
// The flags must already be in memory order. The pad byte is the last byte of the item and is
// counted in its length.
uint32_t PadByteOf(const uint8_t *item) { return (ReadHost16(item + kItemFlagsOffset) & kPadFlag) ? 1 : 0; }

bool HasBackgroundBlock(uint16_t kind) { return kind == kBackgroundOwn || kind == kBackgroundOwnAlternate; }

} // namespace

// Checks a background block in memory: colour table and image inside the block, a kind-2 picture with its
// prefix. *imageOffset gets the image's offset in the block.
bool CheckBackgroundBlock(const uint8_t *block, uint32_t blockSize, uint32_t *imageOffset) {
    // The block must be at least kBackgroundHeaderSize long, and its header in memory order. The
    // pad is tested before it is subtracted, so no difference here wraps. For 3082 bytes with a
    // pad and a table of 2056, the table may take up to 3057, the image starts at 2080, and 1001
    // bytes remain for the prefix and the runs.
    uint32_t pad = (ReadHost16(block + kBackgroundFlagsOffset) & kPadFlag) ? 1 : 0;
    uint32_t tableSize = ReadHost32(block + kBackgroundColorTableSizeOffset);
    if (blockSize - kBackgroundHeaderSize < pad || tableSize > blockSize - kBackgroundHeaderSize - pad)
        return false;
    *imageOffset = kBackgroundHeaderSize + tableSize;
    if (ReadHost16(block + kBackgroundPictureKindOffset) == kPictureKindCompressed &&
        blockSize - pad - *imageOffset < kImagePrefixSize)
        return false;
    return true;
}

int16_t SwapBackgroundIn(uint8_t *block, uint32_t blockSize, bool ownPicture) {
    // The header is converted before the check, which reads it in memory order. A damaged block is
    // therefore left with its header already converted, and the card must not be converted a
    // second time.
    SwapBackgroundHeader(block);
    uint32_t image;
    if (!CheckBackgroundBlock(block, blockSize, &image)) return kRecordDamaged;
    if (ReadHost16(block + kBackgroundPictureKindOffset) == kPictureKindCompressed) {
        // Just the two counts of the prefix change order. The colour table and the rest of the
        // picture stay in stored order in memory too, which is why WriteCard can put them out
        // unchanged.
        Swap32(block + image + kImagePrefixStartCountOffset);
        Swap32(block + image + kImagePrefixEndCountOffset);
    }
    // The white-first test looks at the pictures of kind-1 cards only.
    if (ownPicture) NoteBackgroundColorTable(block + kBackgroundHeaderSize, image - kBackgroundHeaderSize);
    return kRecordOk;
}

namespace {

// Replaces the stored path at item + at (inside span bytes) by its path record and grows the item's length;
// *growth gets the change.
int16_t ConvertItemPath(BlockView *view, uint32_t itemOffset, uint32_t at, uint32_t span, int32_t *growth) {
    uint8_t record[kMaxPathRecordSize + 1];
    uint32_t storedSize, recordSize;
    bool odd;
    if (!ConvertStoredPath(view->data + itemOffset + at, span, false, record, &storedSize, &recordSize, &odd))
        return kRecordDamaged;
    // The edit can move the whole block, so any pointer into view->data taken before this call is
    // stale afterwards; the item's address is worked out anew below, and callers have to do the
    // same.
    int16_t status = ReplaceBlockBytes(view, itemOffset + at, storedSize, record, recordSize);
    if (status != 0) return status;
    *growth = int32_t(recordSize) - int32_t(storedSize);
    uint8_t *item = view->data + itemOffset;
    // The growth is signed, since the record can be shorter than the stored path. A stored path of
    // 40 bytes and a record of 52 turn an item of 200 bytes into 212. Only the item's length is
    // corrected here; sizes nested inside the item are left to the caller.
    WriteHost32(item + kItemLengthOffset, uint32_t(int64_t(ReadHost32(item + kItemLengthOffset)) + *growth));
    return kRecordOk;
}

int16_t SwapGraphicBodyIn(BlockView *view, uint32_t itemOffset) {
    uint8_t *item = view->data + itemOffset;
    // The common item head must already be in memory order, because the length is read before
    // anything here is swapped.
    uint32_t length = ReadHost32(item + kItemLengthOffset);
    SwapGraphicHeader(item);
    ConvertNameIn(item + kGraphicNameOffset, kNameFieldSize);
    uint32_t pad = PadByteOf(item);
    uint32_t trailer = ReadHost32(item + kGraphicTrailerSizeOffset);
    // Both sizes are tested by subtraction in this order, so neither test can wrap, and the
    // trailing block found below lies between the head and the pad.
    if (pad > length - kGraphicHeadSize || trailer > length - kGraphicHeadSize - pad) return kRecordDamaged;
    if (trailer != 0) {
        if (trailer < kGraphicTrailerHeadSize) return kRecordDamaged;
        // The trailing block is found from the end of the item: with a length of 300, a pad of 1
        // and a trailer of 20 it starts at 279. It is converted before the path, since a path of
        // another size would move it and make length out of date.
        uint8_t *t = item + length - pad - trailer;
        Swap16(t);
        Swap16(t + 2);
        WriteHost16(t + 4, 0);
        WriteHost16(t + 6, 0);
        // A size of 0 in the file stands for the item's own rectangle.
        const uint8_t *rect = item + kItemRectOffset;
        // Each size is the difference of two rectangle fields: for the values 10, 20, 110, 220 the
        // first becomes 100 and the second 200.
        if (ReadHost16(t) == 0) WriteHost16(t, uint16_t(ReadHost16(rect + 4) - ReadHost16(rect)));
        if (ReadHost16(t + 2) == 0) WriteHost16(t + 2, uint16_t(ReadHost16(rect + 6) - ReadHost16(rect + 2)));
    }
    if (!(ReadHost16(item + kItemFlagsOffset) & kItemFlagLinked)) return kRecordOk;
    int32_t growth;
    // The path may use only the bytes between the head and the trailing block, so a damaged path
    // cannot be read into what follows it.
    return ConvertItemPath(view, itemOffset, kGraphicHeadSize, length - kGraphicHeadSize - trailer - pad,
                           &growth);
}

// Checks the text block at item + at (head in memory) inside end: *blockSize and *textLength get its counts.
bool CheckTextBlock(const uint8_t *item, uint32_t at, uint32_t end, uint32_t *blockSize,
                    uint32_t *textLength) {
    const uint8_t *block = item + at;
    *blockSize = ReadHost32(block + kTextBlockSizeOffset);
    *textLength = ReadHost32(block + kTextBlockTextLengthOffset);
    // The block's size covers its head, text, any further data and the pad. The first test makes
    // sure the last subtraction does not wrap, and a size of at least the head keeps the callers'
    // loops moving. The caller must have checked that a whole head fits before end. Both outputs
    // are set even when the result is false.
    uint32_t pad = (ReadHost16(block + kTextBlockFlagsOffset) & kPadFlag) ? 1 : 0;
    return *blockSize >= kTextBlockHeadSize + pad && *blockSize <= end - at &&
           *textLength <= *blockSize - kTextBlockHeadSize - pad;
}

int16_t SwapTextBodyIn(BlockView *view, uint32_t itemOffset) {
    uint8_t *item = view->data + itemOffset;
    SwapTextHeader(item);
    ConvertNameIn(item + kTextNameOffset, kNameFieldSize);
    uint32_t length = ReadHost32(item + kItemLengthOffset);
    uint32_t pad = PadByteOf(item);
    if (pad > length - kTextHeadSize) return kRecordDamaged;
    bool linked = (ReadHost16(item + kItemFlagsOffset) & kItemFlagLinked) != 0;
    // The pad is kept out of the walk, so its byte is not taken for part of a block.
    uint32_t end = length - pad;
    // Blocks follow each other while the tag is 99; bytes after them are carried as they are.
    for (uint32_t at = kTextHeadSize; end - at >= kTextBlockHeadSize;) {
        // The item's address is taken anew on each pass, because a path converted in the pass
        // before may have moved the block.
        item = view->data + itemOffset;
        // This head has not been converted yet, so its tag is read in stored order; the writer
        // makes the same test in memory order.
        if (ReadBE16(item + at + kTextBlockTagOffset) != kTextBlockTag) break;
        SwapTextBlockHeader(item + at);
        uint32_t blockSize, textLength;
        if (!CheckTextBlock(item, at, end, &blockSize, &textLength)) return kRecordDamaged;
        // In a linked object the first block holds the path in place of text; later blocks are
        // converted as usual.
        if (linked && at == kTextHeadSize) {
            int32_t growth;
            int16_t status = ConvertItemPath(view, itemOffset, at + kTextBlockHeadSize, textLength, &growth);
            if (status != 0) return status;
            uint8_t *block = view->data + itemOffset + at;
            // A path that changes size shifts three more values besides the item's length: with a
            // growth of 12 a text length of 40 becomes 52, a block of 100 becomes 112, and end
            // moves from 400 to 412. Without the last two, the next block would be looked for in
            // the wrong place.
            WriteHost32(block + kTextBlockTextLengthOffset, uint32_t(int64_t(textLength) + growth));
            blockSize = uint32_t(int64_t(blockSize) + growth);
            WriteHost32(block + kTextBlockSizeOffset, blockSize);
            end = uint32_t(int64_t(end) + growth);
        }
        at += blockSize;
    }
    return kRecordOk;
}

// ---- writing

int16_t WriteUnknownItem(const uint8_t *item, uint32_t length, RecordSink *out) {
    uint8_t head[kItemHeadSize];
    // Only the common head has a known layout, so it is swapped in a copy and the body goes out
    // byte for byte.
    std::memcpy(head, item, kItemHeadSize);
    SwapItemHeader(head);
    int16_t status = PutRecordBytes(out, head, kItemHeadSize);
    if (status != 0) return status;
    return PutRecordBytes(out, item + kItemHeadSize, length - kItemHeadSize);
}

// The item at itemOffset of a card in memory, checked against the card and its kind's head.
const uint8_t *CheckedItem(const uint8_t *card, uint32_t size, uint32_t itemOffset, uint16_t kind,
                           uint32_t *length) {
    ItemSpot spot;
    // The item's head must be in memory order. The length is set only when a pointer is returned,
    // so callers test that first.
    if (CheckItemAt(card, size, itemOffset, FieldOrder::Memory, &spot) != 1 || spot.kind != kind)
        return nullptr;
    *length = spot.length;
    return card + itemOffset;
}
} // namespace

int16_t SwapCardIn(MemRef card) {
    BlockView view;
    if (!OpenBlockView(&view, card)) return kRecordNoMemory;
    uint32_t offset;
    int16_t status = kRecordOk;
    // The first item is located while the header is still in stored order, so this has to come
    // before SwapCardHeader. The offset stays good afterwards, since converting the background
    // does not change its size.
    if (!LocateFirstItem(view.data, view.size, FieldOrder::Stored, &offset)) status = kRecordDamaged;
    if (status == 0) {
        SwapCardHeader(view.data);
        // The test-answer reference is a run-time field: whatever the file holds there names nothing.
        WriteHost32(view.data + kCardAnswerRefOffset, 0);
        uint16_t kind = ReadHost16(view.data + kCardBackgroundKindOffset);
        if (HasBackgroundBlock(kind))
            status = SwapBackgroundIn(view.data + kCardHeaderSize, offset - kCardHeaderSize,
                                      kind == kBackgroundOwn);
    }
    while (status == 0) {
        ItemSpot item;
        // Items from here on are still in stored order, those before are converted. Each head is
        // swapped only after it has been checked, so a length is not used before it has been
        // tested against the card.
        int found = CheckItemAt(view.data, view.size, offset, FieldOrder::Stored, &item);
        if (found <= 0) {
            status = found < 0 ? kRecordDamaged : kRecordOk;
            break;
        }
        SwapItemHeader(view.data + offset);
        switch (item.kind) {
        case kItemKindGraphic: status = SwapGraphicBodyIn(&view, offset); break;
        case kItemKindButton: status = SwapButtonBodyIn(&view, offset); break;
        case kItemKindText: status = SwapTextBodyIn(&view, offset); break;
        // An item of another kind needs nothing more: its head is converted and its length lets
        // the walk go on.
        default: break;
        }
        // The length is read again and not taken from the check, because a converted path may have
        // changed it.
        offset += ReadHost32(view.data + offset + kItemLengthOffset);
    }
    if (status == 0) WriteHost32(view.data + kCardLengthOffset, view.size);
    // The view is closed after a failure as well, or the block would stay locked. The first error
    // is the one reported, and a damaged card may be left partly converted.
    int16_t closed = CloseBlockView(&view);
    return status != 0 ? status : closed;
}

int16_t SwapGraphicIn(MemRef card, uint32_t itemOffset) {
    BlockView view;
    if (!OpenBlockView(&view, card)) return kRecordNoMemory;
    uint32_t length;
    // The item's common head has to be in memory order already, while its graphic part is still as
    // stored; calling this twice for one item would swap that part back.
    int16_t status = CheckedItem(view.data, view.size, itemOffset, kItemKindGraphic, &length)
                         ? SwapGraphicBodyIn(&view, itemOffset)
                         : kRecordDamaged;
    int16_t closed = CloseBlockView(&view);
    return status != 0 ? status : closed;
}

int16_t SwapTextObjectIn(MemRef card, uint32_t itemOffset) {
    BlockView view;
    if (!OpenBlockView(&view, card)) return kRecordNoMemory;
    uint32_t length;
    // As with a graphic object, the common head must be converted beforehand, and the text head
    // and its blocks must not be.
    int16_t status = CheckedItem(view.data, view.size, itemOffset, kItemKindText, &length)
                         ? SwapTextBodyIn(&view, itemOffset)
                         : kRecordDamaged;
    int16_t closed = CloseBlockView(&view);
    return status != 0 ? status : closed;
}

int16_t WriteStackHeader(uint8_t *header, uint16_t cardCount, uint32_t resourceAreaOffset,
                         uint32_t resourceCount, uint32_t resourceSeed, RecordSink *out) {
    // The flag is set in the header held in memory, so it stays after the write. It is only added
    // here and is not taken away when the palette is not white-first.
    if (IsPaletteWhiteFirst())
        WriteHost16(header + kStackFlagsOffset,
                    ReadHost16(header + kStackFlagsOffset) | kStackFlagMacConventions);
    uint8_t copy[kStackHeaderSize];
    std::memcpy(copy, header, kStackHeaderSize);
    // The counts and offsets go into the copy alone, so the header in memory keeps its own values
    // even if the write fails.
    WriteHost16(copy + kStackCardCountOffset, cardCount);
    WriteHost32(copy + kStackResourceOffsetOffset, resourceAreaOffset);
    WriteHost32(copy + kStackResourceCountOffset, resourceCount);
    WriteHost32(copy + kStackResourceSeedOffset, resourceSeed);
    SwapStackHeader(copy);
    return PutRecordBytes(out, copy, kStackHeaderSize);
}

// The bytes by which the card is held longer than it is stored: the kept entries of its buttons.
uint32_t KeptBytesInCard(const uint8_t *card, uint32_t size, uint32_t end) {
    uint32_t offset, kept = 0;
    if (!LocateFirstItem(card, size, FieldOrder::Memory, &offset)) return 0;
    while (offset < end) {
        ItemSpot item;
        // An item that fails the check makes the whole result 0 and not a partial sum; WriteCard
        // then meets the same item and reports the damage.
        if (CheckItemAt(card, size, offset, FieldOrder::Memory, &item) != 1) return 0;
        if (item.kind == kItemKindButton) kept += KeptEntryBytes(card, size, offset);
        offset += item.length;
    }
    return kept;
}

uint32_t StoredCardLength(const uint8_t *card, uint32_t size) {
    uint32_t end;
    // The end mark belongs to the stored length: with the mark at 5000, 4 bytes of mark and 30
    // kept bytes the card takes 4974. A result of 0 means that no end was found.
    return FindCardEnd(card, size, &end) ? end + kCardEndMarkSize - KeptBytesInCard(card, size, end) : 0;
}

int16_t WriteCard(const uint8_t *card, uint32_t size, RecordSink *out) {
    uint32_t end, offset;
    // Both walks are done before the first byte goes out, so a card without an end or a first item
    // writes nothing. A failure found later can leave part of the card in the sink.
    if (!FindCardEnd(card, size, &end) || !LocateFirstItem(card, size, FieldOrder::Memory, &offset))
        return kRecordDamaged;
    uint8_t header[kCardHeaderSize];
    std::memcpy(header, card, kCardHeaderSize);
    // The length goes out ahead of the items, so it has to be worked out in advance and must equal
    // the bytes that follow plus the header.
    WriteHost32(header + kCardLengthOffset, end + kCardEndMarkSize - KeptBytesInCard(card, size, end));
    WriteHost32(header + kCardAnswerRefOffset, 0); // a run-time reference means nothing in a file
    SwapCardHeader(header);
    int16_t status = PutRecordBytes(out, header, kCardHeaderSize);
    if (status != 0) return status;

    if (HasBackgroundBlock(ReadHost16(card + kCardBackgroundKindOffset))) {
        const uint8_t *block = card + kCardHeaderSize;
        uint32_t blockSize = offset - kCardHeaderSize, image;
        if (!CheckBackgroundBlock(block, blockSize, &image)) return kRecordDamaged;
        uint8_t head[kBackgroundHeaderSize];
        std::memcpy(head, block, kBackgroundHeaderSize);
        SwapBackgroundHeader(head);
        status = PutRecordBytes(out, head, kBackgroundHeaderSize);
        // This counts the bytes of the block already written. A block of 3082 bytes with its image
        // at 2080 goes out as 24 of header, 2056 of table, 16 of prefix and 986 of the rest, pad
        // included. For other picture kinds everything behind the header goes out in one piece.
        uint32_t done = kBackgroundHeaderSize;
        if (status == 0 && ReadHost16(block + kBackgroundPictureKindOffset) == kPictureKindCompressed) {
            status = PutRecordBytes(out, block + done, image - done);
            uint8_t prefix[kImagePrefixSize];
            std::memcpy(prefix, block + image, kImagePrefixSize);
            Swap32(prefix + kImagePrefixStartCountOffset);
            Swap32(prefix + kImagePrefixEndCountOffset);
            if (status == 0) status = PutRecordBytes(out, prefix, kImagePrefixSize);
            done = image + kImagePrefixSize;
        }
        if (status == 0) status = PutRecordBytes(out, block + done, blockSize - done);
        if (status != 0) return status;
    }

    while (offset < end) {
        ItemSpot item;
        if (CheckItemAt(card, size, offset, FieldOrder::Memory, &item) != 1) return kRecordDamaged;
        switch (item.kind) {
        case kItemKindGraphic: status = WriteGraphicObject(card, size, offset, out); break;
        case kItemKindButton: status = WriteButton(card, size, offset, out); break;
        case kItemKindText: status = WriteTextObject(card, size, offset, out); break;
        // The walker has checked that the item lies inside the card, so its length can be used for
        // the copy as it is.
        default: status = WriteUnknownItem(card + offset, item.length, out); break;
        }
        if (status != 0) return status;
        offset += item.length;
    }
    // The mark is held in file order already, so it needs no swap. It is written from here, and
    // bytes the card holds behind its own mark are not stored.
    static const uint8_t kEndMark[kCardEndMarkSize] = {0x00, 0x00, 0xFA, 0xCE};
    return PutRecordBytes(out, kEndMark, kCardEndMarkSize);
}

int16_t WriteGraphicObject(const uint8_t *card, uint32_t size, uint32_t itemOffset, RecordSink *out) {
    uint32_t length;
    const uint8_t *item = CheckedItem(card, size, itemOffset, kItemKindGraphic, &length);
    if (item == nullptr) return kRecordDamaged;
    uint32_t pad = PadByteOf(item);
    uint32_t trailer = ReadHost32(item + kGraphicTrailerSizeOffset);
    // These are the limits SwapGraphicBodyIn checks on reading, tested again because the object
    // may have been edited since; they keep middle below from wrapping.
    if (pad > length - kGraphicHeadSize || trailer > length - kGraphicHeadSize - pad ||
        (trailer != 0 && trailer < kGraphicTrailerHeadSize))
        return kRecordDamaged;
    uint8_t head[kGraphicHeadSize];
    // The swaps work on a copy, so the card in memory stays usable. Sizes and flags are read from
    // item throughout, because the copy's fields are no longer in memory order.
    std::memcpy(head, item, kGraphicHeadSize);
    ConvertNameOut(head + kGraphicNameOffset, kNameFieldSize);
    SwapGraphicHeader(head);
    SwapItemHeader(head);
    int16_t status = PutRecordBytes(out, head, kGraphicHeadSize);
    uint32_t middle = length - kGraphicHeadSize - trailer - pad;
    if (status == 0)
        status = (ReadHost16(item + kItemFlagsOffset) & kItemFlagLinked)
                     ? WritePathData(item + kGraphicHeadSize, middle, out)
                     : PutRecordBytes(out, item + kGraphicHeadSize, middle);
    if (status == 0 && trailer != 0) {
        const uint8_t *t = item + length - pad - trailer;
        // Only the two sizes are carried over; the rest of this head goes out as zeros whatever
        // memory holds there, as reading also clears it.
        uint8_t trailerHead[kGraphicTrailerHeadSize] = {};
        WriteBE16(trailerHead, ReadHost16(t));
        WriteBE16(trailerHead + 2, ReadHost16(t + 2));
        status = PutRecordBytes(out, trailerHead, kGraphicTrailerHeadSize);
        if (status == 0)
            status = PutRecordBytes(out, t + kGraphicTrailerHeadSize, trailer - kGraphicTrailerHeadSize);
    }
    if (status != 0) return status;
    return PutRecordBytes(out, item + length - pad, pad);
}

int16_t WriteTextObject(const uint8_t *card, uint32_t size, uint32_t itemOffset, RecordSink *out) {
    uint32_t length;
    const uint8_t *item = CheckedItem(card, size, itemOffset, kItemKindText, &length);
    if (item == nullptr) return kRecordDamaged;
    uint32_t pad = PadByteOf(item);
    if (pad > length - kTextHeadSize) return kRecordDamaged;
    bool linked = (ReadHost16(item + kItemFlagsOffset) & kItemFlagLinked) != 0;
    uint8_t head[kTextHeadSize];
    std::memcpy(head, item, kTextHeadSize);
    ConvertNameOut(head + kTextNameOffset, kNameFieldSize);
    SwapTextHeader(head);
    SwapItemHeader(head);
    int16_t status = PutRecordBytes(out, head, kTextHeadSize);
    uint32_t end = length - pad, at = kTextHeadSize;
    // Here at never passes end, because a block is accepted only if it fits, so the difference
    // does not wrap. The loop ends at the first tag that is not a text block's.
    while (status == 0 && end - at >= kTextBlockHeadSize &&
           ReadHost16(item + at + kTextBlockTagOffset) == kTextBlockTag) {
        uint32_t blockSize, textLength;
        if (!CheckTextBlock(item, at, end, &blockSize, &textLength)) return kRecordDamaged;
        uint8_t blockHead[kTextBlockHeadSize];
        std::memcpy(blockHead, item + at, kTextBlockHeadSize);
        SwapTextBlockHeader(blockHead);
        status = PutRecordBytes(out, blockHead, kTextBlockHeadSize);
        uint32_t data = at + kTextBlockHeadSize, dataSize = blockSize - kTextBlockHeadSize;
        // The path replaces the text of the first block only. CheckTextBlock has made sure the
        // text fits in the block, so dataSize cannot fall below 0, and what follows the path goes
        // out unchanged.
        if (status == 0 && linked && at == kTextHeadSize) {
            status = WritePathData(item + data, textLength, out);
            data += textLength;
            dataSize -= textLength;
        }
        if (status == 0) status = PutRecordBytes(out, item + data, dataSize);
        at += blockSize;
    }
    if (status != 0) return status;
    // What is left may be bytes that form no text block, the pad byte, both or nothing; at still
    // counts from the start of the item, so the one call covers them all.
    return PutRecordBytes(out, item + at, length - at);
}
