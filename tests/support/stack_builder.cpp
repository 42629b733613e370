// The stack builder: records assembled in their in-memory form in the open stack's model, then written by
// SaveStack, so every file it makes is exactly what the program itself would save.
#include "tests/support/stack_builder.h"

#include "core/files.h"
#include "display/card_background.h"
#include "display/dib.h"
#include "platform/files/files.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
// Assembles cards, items and resources as byte vectors and inserts them into the open stack's
// global model, from which Save writes the file. The constructor replaces whatever stack was open,
// so one builder is in use at a time, and memory and file slots must be started before it. AddCard
// returns the id that the item and background methods take. An item is built head first, then its
// data, then a pad to an even size, with the length written last; AppendItem then adds it to the
// card. Numbers are in host order, except in the background's colour table, which is big-endian.
void Put16(std::vector<uint8_t> &v, uint32_t at, uint16_t x) {
    if (v.size() < at + 2) v.resize(at + 2);
    WriteHost16(v.data() + at, x);
}
// Grows the vector with zeros when the field reaches past its end. A field inside the vector
// leaves the size alone, which lets callers fill in a length after the data is in place.
void Put32(std::vector<uint8_t> &v, uint32_t at, uint32_t x) {
    if (v.size() < at + 4) v.resize(at + 4);
    WriteHost32(v.data() + at, x);
}
// Appends instead of writing at an offset: 0x1234 adds the bytes 0x12, 0x34.
void PutBE16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
// Writes a count byte and at most field - 1 characters, so a name of 10 in a field of 8 keeps its
// first 7. The vector is not grown here: the whole field must exist already, and its unused end
// keeps the zeros it had.
void PutName(std::vector<uint8_t> &v, uint32_t at, const std::string &name, uint32_t field) {
    size_t n = name.size() < field - 1 ? name.size() : field - 1;
    v[at] = uint8_t(n);
    std::memcpy(v.data() + at + 1, name.data(), n);
}
// The order in memory is left, top, right, bottom, not the top, left, bottom, right of a stored
// Mac rectangle.
void PutRect(std::vector<uint8_t> &v, uint32_t at, BuilderRect r) {
    Put16(v, at, uint16_t(r.left));
    Put16(v, at + 2, uint16_t(r.top));
    Put16(v, at + 4, uint16_t(r.right));
    Put16(v, at + 6, uint16_t(r.bottom));
}
// Pads v to an even size; true when a pad byte was added.
bool PadEven(std::vector<uint8_t> &v) {
    if (v.size() & 1) {
        v.push_back(0);
        return true;
    }
    return false;
}
// The picture as a bottom-up packed DIB, compressed by the program's own writer.
std::vector<uint8_t> CompressedPicture(const BuilderPicture &picture) {
    MemRef dib = NewDib(RECT{0, 0, picture.width, picture.height}, picture.depth);
    if (!dib) return {};
    auto *p = static_cast<uint8_t *>(LockMemRef(dib));
    uint32_t row = DibRowBytes(picture.width, picture.depth);
    // The caller's pixels have no row padding, while DIB rows are filled up to 4 bytes. At 8 bits
    // and a width of 5, a source row is 5 bytes and a DIB row 8. Pixels must take whole bytes,
    // since the depth is divided by 8.
    size_t pixelRow = size_t(picture.width) * (picture.depth / 8);
    for (int32_t y = 0; y < picture.height; y++) {
        size_t from = size_t(y) * pixelRow;
        // Too few pixels are allowed. With rows of 4 bytes, a height of 3 and 10 bytes given, the
        // rows get 4, 4 and 2 bytes, and what is not covered stays as NewDib left it.
        if (from >= picture.pixels.size()) break;
        size_t n = std::min(pixelRow, picture.pixels.size() - from);
        // The source runs from the top down and the DIB from the bottom up, so source row 0 lands
        // in DIB row height - 1.
        std::memcpy(DibBits(p) + size_t(picture.height - 1 - y) * row, picture.pixels.data() + from, n);
    }
    UnlockMemRef(dib);
    MemRef data = CompressDib(dib, false);
    DisposeMemRef(dib);
    std::vector<uint8_t> bytes(GetMemRefSize(data));
    if (data) std::memcpy(bytes.data(), LockMemRef(data), bytes.size());
    if (data) UnlockMemRef(data);
    DisposeMemRef(data);
    return bytes;
}
} // namespace

// A file that cannot be opened gives an empty vector, the same as an empty file. Binary mode keeps
// line ends and other control bytes unchanged.
std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The old stack and its resources go before the new state is set. The header block has to be
// installed before the first SetHeaderField, which writes into whatever block GetStackHeader
// returns.
StackBuilder::StackBuilder(int16_t width, int16_t height, uint16_t depth) : depth_(depth) {
    DisposeStack();
    CloseStackResources(false);
    ResetStackFormatState();
    SetStackCardSize(width, height, depth);
    SetWorkingDepth(depth);
    MemRef header = NewStackHeader();
    SetStackHeader(header);
    SetHeaderField(kStackFlagsOffset, 0);
    SetHeaderField(0x32, 1); // backdrop colour: the first palette entry
    SetHeaderField(0x16, 0);
    SetStackFromFile(false);
    SetConvertedFlags(0);
    SetStackChanged(true);
}

// The offset is not checked against the header's size, so it must name a two-byte field inside it.
void StackBuilder::SetHeaderField(uint32_t offset, uint16_t value) {
    MemRef header = GetStackHeader();
    WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + offset, value);
    UnlockMemRef(header);
}

uint16_t StackBuilder::AddCard(const std::string &name, uint16_t masterId) {
    MemRef card = NewCardBlock(kCardHeaderSize + 2);
    uint8_t *p = GetCardPtr(card);
    // The header holds the next free card id. Taking it and storing id + 1 gives the cards of one
    // build consecutive ids.
    uint16_t id = GetStackHeaderField(kStackNextCardIdOffset);
    SetHeaderField(kStackNextCardIdOffset, uint16_t(id + 1));
    WriteHost16(p + kCardIdOffset, id);
    WriteHost32(p + kCardLengthOffset, kEmptyCardSize);
    // A master id of 0 means no master: the card then has no background until SetBackground or
    // SetBackgroundBlock gives it one of its own.
    WriteHost16(p + kCardBackgroundKindOffset, masterId ? kBackgroundGroup : kBackgroundNone);
    WriteHost16(p + kCardMasterIdOffset, masterId);
    WriteHost16(p + kCardMenuBarOffset, 1);
    WriteHost16(p + kCardDepthOffset, depth_);
    WriteHost16(p + kCardWidthOffset, uint16_t(GetStackCardWidth()));
    WriteHost16(p + kCardHeightOffset, uint16_t(GetStackCardHeight()));
    size_t n = name.size() < kNameFieldSize - 1 ? name.size() : kNameFieldSize - 1;
    p[kCardNameOffset] = uint8_t(n);
    std::memcpy(p + kCardNameOffset + 1, name.data(), n);
    // The index is the present number of cards, so the new one goes last and the cards stand in
    // the order of the calls. Only the first becomes the current card.
    InsertCard(card, CountCards());
    if (!GetCurrentCard()) SetCurrentCard(card);
    return id;
}

MemRef StackBuilder::CardOf(uint16_t cardId) { return GetCardById(cardId); }

void StackBuilder::SetCardField(uint16_t cardId, uint32_t offset, uint16_t value) {
    WriteHost16(GetCardPtr(CardOf(cardId)) + offset, value);
}

// Puts the header, the colour table and the compressed picture one behind the other. The table
// takes 8 bytes of head and 8 for each colour, so 256 colours make 2056 bytes.
std::vector<uint8_t> StackBuilder::BackgroundBlock(const BuilderPicture &picture) {
    std::vector<uint8_t> table;
    table.insert(table.end(), 6, 0); // seed, flags
    PutBE16(table, uint16_t(picture.colors - 1));
    for (uint16_t i = 0; i < picture.colors; i++) {
        // A grey ramp from black to white: with 256 colours entry 128 gets 65535 * 128 / 255 =
        // 32896. A single colour is black, which also avoids dividing by 0. The unsigned factor
        // keeps the product within 32 bits, where a signed int could overflow.
        uint16_t level = uint16_t(picture.colors > 1 ? 65535u * i / (picture.colors - 1) : 0);
        PutBE16(table, i);
        for (int c = 0; c < 3; c++) PutBE16(table, level);
    }
    std::vector<uint8_t> image = CompressedPicture(picture);
    std::vector<uint8_t> block(kBackgroundHeaderSize, 0);
    Put16(block, kBackgroundHeaderValueOffset, 8);
    Put16(block, kBackgroundPictureKindOffset, kPictureKindCompressed);
    Put32(block, kBackgroundColorTableSizeOffset, uint32_t(table.size()));
    block.insert(block.end(), table.begin(), table.end());
    block.insert(block.end(), image.begin(), image.end());
    // The flag records that the last byte is a pad and not picture data. The block size is written
    // afterwards and counts the pad.
    if (PadEven(block)) Put16(block, kBackgroundFlagsOffset, kPadFlag);
    Put32(block, kBackgroundBlockSizeOffset, uint32_t(block.size()));
    return block;
}

void StackBuilder::SetBackground(uint16_t cardId, const BuilderPicture &picture) {
    SetBackgroundBlock(cardId, BackgroundBlock(picture));
}

void StackBuilder::SetBackgroundBlock(uint16_t cardId, const std::vector<uint8_t> &block) {
    MemRef card = CardOf(cardId);
    // The block goes directly behind the card's header and pushes the rest back, so items may be
    // added before or after it. It is inserted, not exchanged, so a card takes this call once.
    InsertMemRefBytes(card, block.data(), kCardHeaderSize, uint32_t(block.size()));
    // The pointer is fetched after the insertion, which changes the size of the card's block and
    // may move it.
    uint8_t *p = GetCardPtr(card);
    WriteHost16(p + kCardBackgroundKindOffset, kBackgroundOwn);
    WriteHost32(p + kCardLengthOffset, GetMemRefSize(card));
}

void StackBuilder::AppendItem(uint16_t cardId, std::vector<uint8_t> item) {
    MemRef card = CardOf(cardId);
    // New items go in at the end of the list, so they keep the order of the calls. The card's
    // length is then set to the size of the whole block.
    uint32_t end = ItemListEndOffset(card);
    InsertMemRefBytes(card, item.data(), end, uint32_t(item.size()));
    WriteHost32(GetCardPtr(card) + kCardLengthOffset, GetMemRefSize(card));
}

// Record form, with terminators in place of counts. "C:\a.wav" and "a.wav" give 8 + 1 bytes, a
// pad, 6 zeros and 5 + 1, which is 22. The end is not padded here; ActionBlock does that for its
// entry.
std::vector<uint8_t> StackBuilder::PathRecord(const std::string &path, const std::string &name) {
    std::vector<uint8_t> r(path.begin(), path.end());
    r.push_back(0);
    PadEven(r);
    r.insert(r.end(), 6, 0);
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0);
    return r;
}

// The phrase starts at 24 and the actions follow it without a pad, so a phrase of 5 puts them at
// 29. The word at 8 is 1 for any action bytes at all, not their number.
std::vector<uint8_t> StackBuilder::LinkRecord(uint16_t id, uint16_t item, const std::string &phrase,
                                              const std::vector<uint8_t> &actions) {
    constexpr size_t kHead = 24;
    std::vector<uint8_t> r(kHead + phrase.size() + actions.size(), 0);
    Put16(r, 0, id);
    Put16(r, 2, item);
    Put16(r, 6, uint16_t(phrase.size()));
    Put16(r, 8, actions.empty() ? 0 : 1);
    std::copy(phrase.begin(), phrase.end(), r.begin() + kHead);
    std::copy(actions.begin(), actions.end(), r.begin() + ptrdiff_t(kHead + phrase.size()));
    return r;
}

// Entries follow the head in the order given, each with its own length, and the total at the end
// covers the head and all of them.
std::vector<uint8_t> StackBuilder::ActionBlock(const BuilderButton &button, uint16_t id) {
    std::vector<uint8_t> b(kActionHeadSize, 0);
    Put16(b, kItemKindOffset, kItemKindButton);
    Put16(b, kItemIdOffset, id);
    PutRect(b, kItemRectOffset, button.rect);
    Put16(b, kActionTargetCardOffset, button.targetCard);
    Put16(b, kActionTransitionOffset, button.transition);
    Put16(b, kActionFlagsOffset, button.actionFlags);
    Put16(b, kActionItemFlagsOffset, button.itemFlags);
    PutName(b, kButtonNameOffset, button.name, kButtonNameSize);
    Put16(b, kButtonStyleOffset, button.style);
    Put16(b, kButtonScoringOffset, button.scoring);
    Put16(b, kActionTimerDelayOffset, button.timerDelay);
    Put16(b, kActionTimerModeOffset, button.timerMode);
    Put16(b, kButtonFlagsOffset, button.buttonFlags);
    Put16(b, kButtonTextColorOffset, button.textColor);
    Put16(b, kButtonFillColorOffset, button.fillColor);
    Put16(b, kTransitionSpeedOffset, button.speed);
    Put16(b, kButtonIconOffset, button.icon);
    Put16(b, kButtonCursorOffset, button.cursor);
    Put16(b, kButtonFontSizeOffset, 16);
    for (const BuilderEntry &e : button.entries) {
        std::vector<uint8_t> entry(kEntryHeadSize, 0);
        Put16(entry, kEntryKindOffset, e.kind);
        Put16(entry, 0x04, uint16_t(e.rect.left));
        Put16(entry, 0x06, uint16_t(e.rect.top));
        Put16(entry, 0x08, uint16_t(e.rect.right));
        Put16(entry, 0x0A, uint16_t(e.rect.bottom));
        Put16(entry, 0x10, e.field10);
        Put16(entry, 0x14, e.field14);
        Put16(entry, 0x18, e.field18);
        std::vector<uint8_t> data = e.data;
        // These three kinds take their data from the path and name, and whatever the entry's data
        // held is dropped.
        if (e.kind == kEntryStackLink || e.kind == kEntrySoundFile || e.kind == kEntryMovie)
            data = PathRecord(e.path, e.name);
        if (PadEven(data)) Put16(entry, kEntryFlagsOffset, kPadFlag);
        // A laserdisc entry has a fixed size of 96 bytes with its head: shorter data is filled
        // with zeros and longer data is cut.
        if (e.kind == kEntryLaserdisc) data.resize(96 - kEntryHeadSize, 0);
        entry.insert(entry.end(), data.begin(), data.end());
        Put32(entry, kEntryLengthOffset, uint32_t(entry.size()));
        b.insert(b.end(), entry.begin(), entry.end());
    }
    Put32(b, kActionTotalLengthOffset, uint32_t(b.size()));
    return b;
}

uint16_t StackBuilder::AddButton(uint16_t cardId, const BuilderButton &button) {
    uint16_t id = NextItemId();
    AppendItem(cardId, ActionBlock(button, id));
    return id;
}

uint16_t StackBuilder::AddGraphic(uint16_t cardId, BuilderRect rect, const std::string &name,
                                  const std::vector<uint8_t> &picture, uint16_t flags, uint16_t action,
                                  uint16_t cursor) {
    uint16_t id = NextItemId();
    std::vector<uint8_t> g(kGraphicHeadSize, 0);
    Put16(g, kItemKindOffset, kItemKindGraphic);
    Put16(g, kItemIdOffset, id);
    PutRect(g, kItemRectOffset, rect);
    PutName(g, kGraphicNameOffset, name, kNameFieldSize);
    Put16(g, kGraphicActionOffset, action);
    Put16(g, kGraphicCursorOffset, cursor);
    g.insert(g.end(), picture.begin(), picture.end());
    // The pad changes the flags, so they are written only after the picture is in.
    if (PadEven(g)) flags |= kItemFlagPadded;
    Put16(g, kItemFlagsOffset, flags);
    Put32(g, kItemLengthOffset, uint32_t(g.size()));
    AppendItem(cardId, g);
    return id;
}

uint16_t StackBuilder::AddText(uint16_t cardId, BuilderRect rect, const std::string &name,
                               const std::string &text, uint16_t flags, uint16_t action, uint16_t cursor) {
    BuilderText fields;
    fields.rect = rect;
    fields.name = name;
    fields.text = text;
    fields.itemFlags = flags;
    fields.color = 0; // this form leaves the colour word 0
    fields.action = action;
    fields.cursor = cursor;
    return AddText(cardId, fields);
}

// Builds two nested records: a text block with its own size and pad flag, and around it the item,
// whose length covers both. The block must be finished first. Its pad is marked in the block's
// flags, not in the item's as for graphics.
uint16_t StackBuilder::AddText(uint16_t cardId, const BuilderText &fields) {
    uint16_t id = NextItemId();
    std::vector<uint8_t> t(kTextHeadSize, 0);
    Put16(t, kItemKindOffset, kItemKindText);
    Put16(t, kItemIdOffset, id);
    PutRect(t, kItemRectOffset, fields.rect);
    Put16(t, kItemFlagsOffset, fields.itemFlags);
    Put16(t, 0x1A, fields.styleFlags);
    Put16(t, 0x1E, fields.color);
    Put16(t, 0x42, fields.alignment);
    PutName(t, kTextNameOffset, fields.name, kNameFieldSize);
    Put16(t, kTextActionOffset, fields.action);
    Put16(t, kTextCursorOffset, fields.cursor);
    std::vector<uint8_t> block(kTextBlockHeadSize, 0);
    Put16(block, kTextBlockTagOffset, kTextBlockTag);
    Put16(block, kTextBlockCardIdOffset, cardId);
    // Counts the characters alone. The style runs start directly behind the last one, even at an
    // odd offset, and the pad comes after the runs.
    Put32(block, kTextBlockTextLengthOffset, uint32_t(fields.text.size()));
    block.insert(block.end(), fields.text.begin(), fields.text.end());
    block.insert(block.end(), fields.runs.begin(), fields.runs.end());
    if (PadEven(block)) Put16(block, kTextBlockFlagsOffset, kPadFlag);
    Put32(block, kTextBlockSizeOffset, uint32_t(block.size()));
    t.insert(t.end(), block.begin(), block.end());
    Put32(t, kItemLengthOffset, uint32_t(t.size()));
    AppendItem(cardId, t);
    return id;
}

// For kinds without a method of their own: the body goes in unchanged behind the common item head
// and is padded and measured like a graphic.
uint16_t StackBuilder::AddRawItem(uint16_t cardId, uint16_t kind, const std::vector<uint8_t> &body,
                                  uint16_t flags) {
    uint16_t id = NextItemId();
    std::vector<uint8_t> item(kItemHeadSize, 0);
    Put16(item, kItemKindOffset, kind);
    Put16(item, kItemIdOffset, id);
    item.insert(item.end(), body.begin(), body.end());
    if (PadEven(item)) flags |= kItemFlagPadded;
    Put16(item, kItemFlagsOffset, flags);
    Put32(item, kItemLengthOffset, uint32_t(item.size()));
    AppendItem(cardId, item);
    return id;
}

// The type's array size admits only four-character literals, since the fifth place is the
// terminator. The result is 0 when the write fails, so a caller can tell failure from success only
// with ids other than 0.
uint16_t StackBuilder::AddResource(const char (&type)[5], uint16_t id, const std::string &name,
                                   const std::vector<uint8_t> &data) {
    ResourceRequest request{};
    request.type = FourCC(type);
    request.id = id;
    request.data = NewMemRef(uint32_t(data.size()));
    if (!data.empty()) {
        std::memcpy(LockMemRef(request.data), data.data(), data.size());
        UnlockMemRef(request.data);
    }
    request.flags = kRequestCarryOut;
    size_t n = name.size() < kResourceNameSize - 1 ? name.size() : kResourceNameSize - 1;
    request.name[0] = uint8_t(n);
    std::memcpy(request.name + 1, name.data(), n);
    return WriteStackResource(&request) ? request.id : 0;
}

uint16_t StackBuilder::AddActionResource(uint16_t id, const BuilderButton &block) {
    // The block is a resource and not an item on a card, so it uses up no item id and carries 0.
    return AddResource("Actn", id, block.name, ActionBlock(block, 0));
}

int16_t StackBuilder::Save(const std::string &path) {
    std::string dos = path;
    // Only a path that starts with a slash is taken for a host path and turned into DOS form;
    // others go to the slot as they are.
    if (!path.empty() && path[0] == '/') DosPathFromHost(path, dos);
    if (SetSlotPath(kStackSlot, dos.c_str()) != 0) return -1;
    return SaveStack(kStackSlot);
}
