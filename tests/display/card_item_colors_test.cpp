// Item colour numbers moved to a new palette: the numbers of a group's master and of its member cards follow
// their colours, numbers outside the card's colours and the items of other cards stay; an 8-bit graphic's
// picture takes the new indices of its colours and keeps its mask bytes, and the items after it are found;
// graphics sharing an id (or of id 0) each move once.
#include "core/memref.h"
#include "display/dib.h"
#include "display/item_colors.h"
#include "display/packbits.h"
#include "display/palette_objects.h"
#include "platform/dialogs/dialogs.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/action_records.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class ItemColors : public testing::Test {
protected:
    void SetUp() override {
        setenv("QL_DISPLAY_DEPTH", "8", 1);
        RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
        InitMemRefs();
        GraphicsInit();
        GetStackHooks() = StackHooks{};
        SetDialogResponder([](const DialogRequest &) { return IDOK; });
    }
    void TearDown() override {
        ResetStackModel();
        GetStackHooks() = StackHooks{};
        SetDialogResponder(nullptr);
        DisposeAllMemRefs();
        unsetenv("QL_DISPLAY_DEPTH");
    }
};

uint16_t FieldOf(uint16_t cardId, uint16_t kind, uint16_t itemId, uint32_t field) {
    MemRef card = GetCardById(cardId);
    uint32_t offset = 0;
    if (!FindItemInCard(kind, itemId, card, &offset)) return 0xDEAD;
    return ReadHost16(GetCardPtr(card) + offset + field);
}

const std::vector<uint8_t> kMask{0xA1, 0xB2, 0xC3};

// A graphic holding a 4 x 2 picture of the indices 0-7 in PackBits, then three mask bytes, its border white.
uint16_t AddEightBitGraphic(StackBuilder &b, uint16_t cardId) {
    MemRef dib = NewDib(RECT{0, 0, 4, 2}, 8);
    uint8_t *rows = DibBits(static_cast<uint8_t *>(LockMemRef(dib)));
    for (int i = 0; i < 8; i++) rows[i] = uint8_t(i);
    UnlockMemRef(dib);
    MemRef packed = PackBitsImage(dib);
    DisposeMemRef(dib);
    if (!packed) return 0;
    const auto *packedBytes = static_cast<const uint8_t *>(LockMemRef(packed));
    std::vector<uint8_t> body(packedBytes, packedBytes + GetMemRefSize(packed));
    UnlockMemRef(packed);
    DisposeMemRef(packed);
    body.insert(body.end(), kMask.begin(), kMask.end());
    uint16_t graphicId = b.AddGraphic(cardId, {0, 0, 4, 2}, "g", body);
    uint32_t at = 0;
    if (!FindItemInCard(kItemKindGraphic, graphicId, GetCardById(cardId), &at)) return 0;
    uint8_t *g = GetCardPtr(GetCardById(cardId)) + at;
    WriteHost16(g + 0x18, 16);   // border: white
    WriteHost16(g + 0x1C, 0x02); // a mask follows the picture
    for (int i = 0; i < 4; i++) WriteHost16(g + 0x1E + 2 * i, uint16_t(i < 2 ? 0 : i == 2 ? 4 : 2));
    WriteHost16(g + 0x36, 8);
    WriteHost32(g + kGraphicTrailerSizeOffset, uint32_t(kMask.size()));
    return graphicId;
}

// The greys of a 16-grey card in the opposite order, then red.
HPALETTE ReversedGreys() {
    LOGPALETTE *log = static_cast<LOGPALETTE *>(std::malloc(4 + 4 * 256));
    log->palVersion = 0x300;
    log->palNumEntries = 256;
    for (int j = 0; j < 256; j++) {
        uint8_t grey = uint8_t(17 * (15 - j));
        log->palPalEntry[j] = j < 16 ? PALETTEENTRY{grey, grey, grey, 0} : PALETTEENTRY{255, 0, 0, 0};
    }
    HPALETTE reversed = CreatePalette(log);
    std::free(log);
    return reversed;
}

// The graphic record at g holds the picture of AddEightBitGraphic with its indices reversed, stored per-row
// LZRW1, and its mask bytes as they were.
void ExpectReversedPicture(const uint8_t *g, const char *what) {
    uint32_t length = ReadHost32(g + kItemLengthOffset);
    uint32_t pad = (ReadHost16(g + kItemFlagsOffset) & kPadFlag) ? 1 : 0;
    EXPECT_EQ(length % 2, 0u) << what;
    EXPECT_EQ(ReadHost16(g + 0x1C), 0x12) << what << ": rows stored per-row LZRW1, the mask kept";
    ASSERT_GE(length, kGraphicHeadSize + kMask.size() + pad) << what;
    uint32_t dataLength = length - kGraphicHeadSize - uint32_t(kMask.size()) - pad;
    const uint8_t *tail = g + kGraphicHeadSize + dataLength;
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + kMask.size()), kMask) << what;
    MemRef back = NewDib(RECT{0, 0, 4, 2}, 8);
    ASSERT_EQ(Lzrw1UnpackRows(back, g + kGraphicHeadSize, dataLength), 0) << what;
    const uint8_t *pixels = DibBits(static_cast<uint8_t *>(LockMemRef(back)));
    for (int i = 0; i < 8; i++) EXPECT_EQ(pixels[i], 15 - i) << what << ", pixel " << i;
    UnlockMemRef(back);
    DisposeMemRef(back);
}

} // namespace

TEST_F(ItemColors, NumbersFollowTheirColoursIntoTheNewPalette) {
    StackBuilder b(40, 10, 8);
    BuilderPicture greys{40, 10, std::vector<uint8_t>(400, 0), 16, 8}; // entry i is the grey 17 i
    uint16_t master = b.AddCard("master");
    b.SetBackground(master, greys);
    uint16_t member = b.AddCard("member", master);
    uint16_t other = b.AddCard("other");
    b.SetBackground(other, greys);
    BuilderButton button;
    button.textColor = 1;  // black
    button.fillColor = 16; // white
    BuilderButton outside;
    outside.textColor = 200; // beyond the card's 16 colours
    outside.fillColor = 6;
    uint16_t onMember = b.AddButton(member, button), onOther = b.AddButton(other, button);
    uint16_t outsideId = b.AddButton(master, outside);
    uint16_t graphicId = AddEightBitGraphic(b, master);
    ASSERT_NE(graphicId, 0);
    { // the master's button is shared: its members show it too, and its numbers move once
        uint32_t at = 0;
        ASSERT_TRUE(FindItemInCard(kItemKindButton, outsideId, GetCardById(master), &at));
        uint8_t *item = GetCardPtr(GetCardById(master)) + at;
        WriteHost16(item + kItemFlagsOffset, uint16_t(ReadHost16(item + kItemFlagsOffset) | kItemFlagShared));
    }
    BuilderText text;
    text.color = 6; // the grey 85
    uint16_t textId = b.AddText(master, text);

    HPALETTE reversed = ReversedGreys();
    RemapCardItemColors(GetCardById(master), reversed);
    DeleteObject(reversed);

    struct Case {
        uint16_t card, kind, id;
        uint32_t field;
        uint16_t expected;
        const char *what;
    } cases[] = {
        {member, kItemKindButton, onMember, kButtonTextColorOffset, 16, "a member's black"},
        {member, kItemKindButton, onMember, kButtonFillColorOffset, 1, "a member's white"},
        {master, kItemKindText, textId, 0x1E, 11, "the master's text colour"},
        {master, kItemKindButton, outsideId, kButtonTextColorOffset, 200,
         "a number beyond the card's colours"},
        {master, kItemKindButton, outsideId, kButtonFillColorOffset, 11, "the master's button"},
        {other, kItemKindButton, onOther, kButtonTextColorOffset, 1, "another card's item"},
    };
    for (const Case &c : cases) EXPECT_EQ(FieldOf(c.card, c.kind, c.id, c.field), c.expected) << c.what;
    EXPECT_EQ(FieldOf(master, kItemKindGraphic, graphicId, 0x18), 1) << "the graphic's border";

    MemRef card = GetCardById(master);
    uint32_t at = 0;
    ASSERT_TRUE(FindItemInCard(kItemKindGraphic, graphicId, card, &at));
    const uint8_t *g = GetCardPtr(card) + at;
    ExpectReversedPicture(g, "the master's graphic");
}

// Graphics that share an id, or have none, each take the new indices once: every picture is found at its own
// place, whatever the pictures before it grew or shrank by.
TEST_F(ItemColors, GraphicsSharingAnIdEachMoveOnce) {
    StackBuilder b(40, 10, 8);
    uint16_t cardId = b.AddCard("card");
    b.SetBackground(cardId, BuilderPicture{40, 10, std::vector<uint8_t>(400, 0), 16, 8});
    uint16_t first = AddEightBitGraphic(b, cardId);
    ASSERT_NE(first, 0);
    for (uint16_t id : {first, uint16_t(0)}) {
        uint16_t added = AddEightBitGraphic(b, cardId);
        uint32_t at = 0;
        ASSERT_TRUE(FindItemInCard(kItemKindGraphic, added, GetCardById(cardId), &at));
        WriteHost16(GetCardPtr(GetCardById(cardId)) + at + kItemIdOffset, id);
    }
    HPALETTE reversed = ReversedGreys();
    ASSERT_NE(reversed, nullptr);
    RemapCardItemColors(GetCardById(cardId), reversed);
    DeleteObject(reversed);

    MemRef card = GetCardById(cardId);
    std::vector<uint32_t> graphics;
    ItemWalk walk;
    BeginItemWalk(&walk, card, false);
    MemRef holder;
    uint32_t offset;
    while (NextWalkItem(&walk, &holder, &offset, false))
        if (ReadHost16(GetCardPtr(holder) + offset + kItemKindOffset) == kItemKindGraphic)
            graphics.push_back(offset);
    EndItemWalk(&walk);
    ASSERT_EQ(graphics.size(), 3u);
    const char *what[] = {"the first of the id", "the second of the id", "the graphic of id 0"};
    for (size_t i = 0; i < graphics.size(); i++) {
        const uint8_t *g = GetCardPtr(card) + graphics[i];
        EXPECT_EQ(ReadHost16(g + 0x18), 1) << what[i] << "'s border";
        ExpectReversedPicture(g, what[i]);
    }
}
