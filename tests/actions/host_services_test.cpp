// Tests of the host service table: codes that do nothing, item addressing, the checks on what requests are
// handed, and the requests that change the stack.
#include "tests/actions/zep_fixture.h"

#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

namespace {

ZepParamBlock &Block() { return *GetZepParamBlock(); }

// Fills the shared block and calls the host through it. All five parameters are written, with zero
// for those omitted, so nothing left by an earlier request leaks into this one. Answers come back
// in the same fields: read them before the next request overwrites them.
void Request(int16_t code, uintptr_t p1 = 0, uintptr_t p2 = 0, uintptr_t p3 = 0, uintptr_t p4 = 0,
             uintptr_t p5 = 0) {
    ZepParamBlock &b = Block();
    b.p1 = p1;
    b.p2 = p2;
    b.p3 = p3;
    b.p4 = p4;
    b.p5 = p5;
    b.message = code;
    b.hostCallback();
}

// Packs an item number or id into the low 16 bits and a card selector into the high 16:
// Selector(1, 0xFFFE) is 0xFFFE0001. Card 0 stands for the current card.
uintptr_t Selector(uint16_t number, uint16_t card) { return uintptr_t(card) << 16 | number; }

TEST_F(ZepTest, CodesWithoutAHandlerLeaveTheBlockAsItWas) {
    ResetZepParamBlock();
    for (int16_t code : {int16_t(191), int16_t(255), int16_t(-1), int16_t(0), int16_t(9), int16_t(-32768),
                         int16_t(104), int16_t(179)}) {
        ZepParamBlock &b = Block();
        // Five distinct nonzero values, so that a handler which clears, sets or swaps a field
        // shows up in the comparison of the whole block.
        b.p1 = 0x1111;
        b.p2 = 0x2222;
        b.p3 = 0x3333;
        b.p4 = 0x4444;
        b.p5 = 0x5555;
        b.message = code;
        ZepParamBlock before = b;
        EXPECT_EQ(CallHostService(), 0);
        EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0) << code;
    }
}

// A stack of two cards for the requests to work on: the first, current, holds buttonA_, buttonB_
// and text_ in that order, the second only buttonC_. Tests rely on this order and on the first
// card being current.
class HostStackTest : public ZepTest {
protected:
    void SetUp() override {
        ZepTest::SetUp();
        stack_ = std::make_unique<StackBuilder>();
        first_ = stack_->AddCard("Intro");
        second_ = stack_->AddCard("Second");
        BuilderButton a, b;
        a.name = "Play";
        b.name = "Stop";
        buttonA_ = stack_->AddButton(first_, a);
        buttonB_ = stack_->AddButton(first_, b);
        BuilderButton c;
        // The blanks around the name matter: a lookup of "FAR" has to ignore them as well as the
        // case.
        c.name = " Far ";
        buttonC_ = stack_->AddButton(second_, c);
        text_ = stack_->AddText(first_, {0, 0, 50, 20}, "Notes", "hello");
        SetCurrentCard(GetCardById(first_));
        // 301 and 402 are only markers. The item request has to hand them back unchanged, which
        // proves that it read the right field of the right record.
        stack_->SetHeaderField(kStackArriveActionOffset, 301);
        stack_->SetCardField(second_, kCardLeaveActionOffset, 402);
        ResetZepParamBlock();
    }
    void TearDown() override {
        stack_.reset();
        // Assigning an empty set of hooks drops whatever a test installed, so the next test
        // doesn't run with it.
        GetStackHooks() = StackHooks{};
        ZepTest::TearDown();
    }
    // Turns an offset and card handle, as request 24 answers them, into the item's id. The offset
    // counts from the start of the card's record, so the card must be a live handle.
    uint16_t IdAt(uintptr_t offset, uintptr_t card) {
        return ReadHost16(GetCardPtr(MemRef(card)) + offset + kItemIdOffset);
    }
    std::unique_ptr<StackBuilder> stack_;
    uint16_t first_, second_, buttonA_, buttonB_, buttonC_, text_;
};

TEST_F(HostStackTest, LocateItemFindsByNumberIdNameAndSlot) {
    // Names are passed with a length byte in front. The literal is split after \x03 because F and
    // A are hex digits too and would otherwise be read as part of the escape.
    uint8_t far[] = "\x03"
                    "FAR";
    uint8_t second[] = "\x06"
                       "second";
    // Registers both names as buffers for as long as the test runs; the host reads a name only
    // from memory it has been told of.
    HostBufferScope a(far, sizeof far), b(second, sizeof second);
    auto name = [](uint8_t *p) { return reinterpret_cast<uintptr_t>(p); };
    // Here p1 is the selector, p2 the kind (0 button, 1 text object), p3 the item's name and p4
    // the card's. In the selector's high half 0xFFFE means the card named in p4 and 0xFFFF any
    // card, in which case the low half is an item id, or 0 to go by name.
    struct Case {
        const char *what;
        uintptr_t p1, p2, p3, p4;
        uint16_t id; // of the item found; 0 for none
    } cases[] = {
        {"second button of the current card", Selector(2, 0), 0, 0, 0, buttonB_},
        {"first text object", Selector(1, 0), 1, 0, 0, text_},
        {"no third button", Selector(3, 0), 0, 0, 0, 0},
        {"by card id", Selector(1, second_), 0, 0, 0, buttonC_},
        {"by card name", Selector(1, 0xFFFE), 0, 0, name(second), buttonC_},
        {"by id anywhere", Selector(buttonC_, 0xFFFF), 0, 0, 0, buttonC_},
        {"by name, blanks and case ignored, anywhere", Selector(0, 0xFFFF), 0, name(far), 0, buttonC_},
        {"by name on the current card only", Selector(0, 0), 0, name(far), 0, 0},
        {"an unknown kind", Selector(1, 0), 4, 0, 0, 0},
        {"a card id that names nothing", Selector(1, 999), 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        Request(24, c.p1, c.p2, c.p3, c.p4);
        if (c.id == 0) {
            // A failed lookup has to clear all three fields. The selector itself went in through
            // p1, so a leftover there would look like an offset.
            EXPECT_EQ(Block().p1 | Block().p2 | Block().p3, 0u) << c.what;
            continue;
        }
        // Stops the test here if no card was found, since IdAt would otherwise read through a null
        // handle.
        ASSERT_NE(Block().p2, 0u) << c.what;
        EXPECT_EQ(IdAt(Block().p1, Block().p2), c.id) << c.what;
    }
    // Kinds 3, 5 and 9 name no item. Kind 3 answers the card itself with offset 0, 5 the stack's
    // arrive action and 9 the leave action of the selected card.
    Request(24, Selector(0, second_), 3);
    EXPECT_EQ(Block().p1, 0u);
    EXPECT_EQ(Block().p2, GetCardById(second_));
    Request(24, Selector(0, 0), 5);
    EXPECT_EQ(Block().p1, 301u);
    Request(24, Selector(0, second_), 9);
    EXPECT_EQ(Block().p1, 402u);
    Request(24, Selector(0, 0), 9); // the current card has no leave action
    EXPECT_EQ(Block().p1, 0u);
}

TEST_F(HostStackTest, GoToCardChecksTransitionAndSpeed) {
    // The transition sits in the low half of p2 and the speed in the high half. One bad half
    // replaces both: 5 with speed 7 gives 3 and 8, not 5 and 8. Transition 27 passes with speed 0,
    // while 28 and 0 fall back.
    struct Case {
        uintptr_t p2;
        uint16_t transition, speed;
    } cases[] = {
        {5 | 16 << 16, 5, 16}, {5 | 7 << 16, 3, 8}, {27, 27, 0}, {28, 3, 8}, {0 | 8 << 16, 3, 8},
    };
    for (auto &c : cases) {
        uint16_t t, s;
        CheckGoToTransition(c.p2, 0, &t, &s);
        EXPECT_EQ(t, c.transition) << c.p2;
        EXPECT_EQ(s, c.speed) << c.p2;
    }
    // The speed of 7 is refused as above, but the request still changes the card: a bad transition
    // costs only the effect.
    Request(5, second_, 5 | 7 << 16);
    EXPECT_EQ(GetCurrentCardId(), second_);
    Request(5, 999, 5); // an unknown card does nothing
    EXPECT_EQ(GetCurrentCardId(), second_);
    Request(4); // the next card of the last wraps to the first
    EXPECT_EQ(GetCurrentCardId(), first_);
}

TEST_F(HostStackTest, HandlesAreCheckedAndTheStacksOwnCannotBeFreed) {
    // Request 15 takes a size in p1 and answers the new handle there; 111 answers the size of a
    // handle, which confirms the 12 bytes asked for.
    Request(15, 12);
    MemRef mine = MemRef(Block().p1);
    ASSERT_NE(mine, 0);
    Request(111, mine);
    EXPECT_EQ(Block().p1, 12u);
    MemRef card = GetCardById(first_);
    // A card, the stack header and the card table belong to the open stack. Freeing one through
    // request 107 would leave the stack with a dangling handle, so the request must have no effect
    // on them.
    for (uintptr_t owned : {uintptr_t(card), uintptr_t(GetStackHeader()), uintptr_t(GetCardTable())}) {
        Request(107, owned);
        EXPECT_TRUE(IsMemRefInUse(MemRef(owned))) << owned;
    }
    Request(107, mine);
    EXPECT_FALSE(IsMemRefInUse(mine));
    Request(16, mine); // freed: nothing to lock
    EXPECT_EQ(Block().p1, 0u);
    // The low 16 bits equal a good handle, so a check made after narrowing the value to 16 bits
    // would wrongly accept it.
    Request(16, 0x10000 + card); // not a MemRef at all
    EXPECT_EQ(Block().p1, 0u);
    // This request reports failure as all bits set, not as 0 like the lock request above.
    Request(110, 0xFFFF, 10);
    EXPECT_EQ(Block().p1, uintptr_t(-1));
}

TEST_F(HostStackTest, AddressesMustNameABufferTheHostKnows) {
    uint16_t tool = 0;
    Request(103, reinterpret_cast<uintptr_t>(&tool));
    EXPECT_EQ(tool, 0); // not a buffer the host gave out or was told of
    {
        // The same call with the same address now succeeds. Only the registration differs, and it
        // ends with the enclosing braces.
        HostBufferScope scope(&tool, sizeof tool);
        Request(103, reinterpret_cast<uintptr_t>(&tool));
    }
    EXPECT_EQ(tool, 18);
    // An item offset must start an item record of its card.
    MemRef card = GetCardById(first_);
    // Two bytes past the first item is inside its record, so the request answers 0 instead of
    // taking the middle of a record for an item.
    Request(35, card, FirstItemOffset(card) + 2);
    EXPECT_EQ(Block().p1, 0u);
    Request(35, card, FirstItemOffset(card));
    EXPECT_EQ(Block().p1, buttonA_);
    EXPECT_EQ(Block().p2, 1u);
}

TEST_F(HostStackTest, ScriptsCannotChangeTheKeysThatGuardLoadingAndLaunching) {
    // The refused pairs mix upper and lower case on purpose: "User" and "user" are the same
    // section to the check, so changing the case is no way round it. The last row shows that other
    // keys of that section can still be written.
    struct Case {
        const char *section, *key;
        bool written;
    } cases[] = {
        {"ZEPIDs", "4280", false},
        {"user", "govern", false},
        {"User", "MULTIPLEINSTANCES", false},
        {"user", "sound", true},
    };
    for (auto &c : cases) {
        // Writable copies with their terminating NUL, registered at their full size. They are
        // declared before the scopes, so they outlive the registration.
        std::vector<char> section(c.section, c.section + std::strlen(c.section) + 1);
        std::vector<char> key(c.key, c.key + std::strlen(c.key) + 1);
        char value[] = "evil";
        HostBufferScope s(section.data(), uint32_t(section.size())), k(key.data(), uint32_t(key.size())),
            v(value, sizeof value);
        Request(125, reinterpret_cast<uintptr_t>(section.data()), reinterpret_cast<uintptr_t>(key.data()),
                reinterpret_cast<uintptr_t>(value));
        char read[kPrefValueSize];
        // Reads the preference directly instead of through the host, so the result doesn't depend
        // on another request.
        ReadPref(c.section, c.key, read, sizeof read);
        EXPECT_EQ(std::string(read) == "evil", c.written) << c.key;
        WritePref(c.section, c.key, nullptr);
    }
}

TEST_F(HostStackTest, SortingLeavesCardsWithoutTheTextObjectInPlace) {
    // Cards: Intro (text "hello"), Second (none), then three more with texts.
    uint16_t c = stack_->AddCard("C"), d = stack_->AddCard("D"), e = stack_->AddCard("E");
    stack_->AddText(c, {0, 0, 50, 20}, "Notes", "apple");
    stack_->AddText(d, {0, 0, 50, 20}, "Notes", "zebra");
    stack_->AddText(e, {0, 0, 50, 20}, "Notes", "Mango");
    // Lists the card ids in table order. Card numbers start at 1, and the table is read afresh at
    // each call, so the same lambda serves after both sorts.
    auto order = [] {
        std::vector<uint16_t> ids;
        for (uint16_t i = 1; i <= GetCardCount(); i++) ids.push_back(GetCardId(GetCardHandle(i)));
        return ids;
    };
    Request(63, 0, 0, 0, 0);
    // Bytewise: "Mango" < "apple" < "hello" < "zebra"; the second card keeps its place.
    EXPECT_EQ(order(), (std::vector<uint16_t>{e, second_, c, first_, d}));
    // A p2 of 1 sorts downwards. The four cards with text share places 1, 3, 4 and 5, now filled
    // with zebra, hello, apple and Mango, while the second card stays at place 2.
    Request(63, 0, 1, 0, 0);
    EXPECT_EQ(order(), (std::vector<uint16_t>{d, second_, first_, c, e}));
}

TEST_F(HostStackTest, StackPathAnswersZeroWithoutAStackFile) {
    SetStackFromFile(false);
    Block().p2 = 0x1234;
    // p2 goes in nonzero, so the zero expected below has to be written by the host.
    Request(13, 0, 0x1234);
    EXPECT_EQ(Block().p1, 0u);
    EXPECT_EQ(Block().p2, 0u);
}

// The items start as buttonA_, buttonB_, text_. The result isn't a plain exchange of neighbours:
// text_ comes first and buttonA_ last, and the last item in the record is the one on top.
TEST_F(HostStackTest, SwappingItemsPutsTheEarlierOneOnTop) {
    MemRef card = GetCardById(first_);
    std::vector<uint16_t> before;
    Request(22, card);
    // The offset is copied out at once, because the next request answers in the same field.
    uint32_t a = uint32_t(Block().p1);
    Request(23, a, card);
    uint32_t b = uint32_t(Block().p1);
    Request(185, card, a, b);
    std::vector<uint16_t> ids;
    // Walks the item records from the first offset, with request 23 giving the next one. The end
    // record has a kind but no item to collect, so the kind is tested before the id is read.
    for (uint32_t at = FirstItemOffset(card);;) {
        Block().p1 = at;
        uint16_t kind = ReadHost16(GetCardPtr(card) + at + kItemKindOffset);
        if (kind == kItemKindEnd) break;
        ids.push_back(ReadHost16(GetCardPtr(card) + at + kItemIdOffset));
        Request(23, at, card);
        at = uint32_t(Block().p1);
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{text_, buttonB_, buttonA_}));
    EXPECT_TRUE(IsStackChanged());
}

} // namespace

namespace {

// A w x h picture of 32-bit pixels, white but where inside(x, y) says red.
template <class F> HBITMAP WhitePicture(int w, int h, F inside) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pixels[size_t(y) * size_t(w) + size_t(x)] = inside(x, y) ? 0xFF0000 : 0xFFFFFF;
    return CreateBitmap(w, h, 1, 32, pixels.data());
}

// The coordinates must lie inside the mask: outside it GetPixel answers CLR_INVALID, which would
// count as white here.
bool MaskIsWhiteAt(HBITMAP mask, int x, int y) {
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, mask);
    bool white = (GetPixel(memory, x, y) & 0xFFFFFF) != 0;
    // The mask has to be deselected before the DC goes; GDI won't delete a bitmap that is still
    // selected into a DC.
    SelectObject(memory, old);
    DeleteDC(memory);
    return white;
}

TEST_F(ZepTest, PictureMaskRequestMasksWhatDiffersFromTheBackground) {
    // The red block covers x 5 to 8 and y 1 to 3. It touches the right edge and is off centre, so
    // a mask that is cropped, shifted or has its axes swapped fails the checks below.
    HBITMAP picture = WhitePicture(9, 6, [](int x, int y) { return x >= 5 && y >= 1 && y < 4; });
    Request(50, reinterpret_cast<uintptr_t>(picture), 0x99);
    auto mask = reinterpret_cast<HBITMAP>(Block().p2);
    ASSERT_EQ(GetObjectType(mask), DWORD(OBJ_BITMAP));
    BITMAP info{};
    ASSERT_NE(GetObject(mask, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 9); // the picture's size, the shape at its own place
    EXPECT_EQ(info.bmHeight, 6);
    EXPECT_EQ(info.bmBitsPixel, 1);
    // Two opposite corners of the block must be white, and the pixels just left of it and just
    // below it black, which pins down its edges.
    EXPECT_TRUE(MaskIsWhiteAt(mask, 5, 1));
    EXPECT_TRUE(MaskIsWhiteAt(mask, 8, 3));
    EXPECT_FALSE(MaskIsWhiteAt(mask, 4, 1));
    EXPECT_FALSE(MaskIsWhiteAt(mask, 5, 4));
    DeleteObject(mask);

    // Nothing but background, or a handle that names no bitmap: no mask.
    HBITMAP blank = WhitePicture(4, 4, [](int, int) { return false; });
    // A brush is a live GDI handle of the wrong type, so testing that the handle exists isn't
    // enough; the request has to check that it is a bitmap.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    for (uintptr_t given : {reinterpret_cast<uintptr_t>(blank), reinterpret_cast<uintptr_t>(brush),
                            uintptr_t(0), uintptr_t(0x7777)}) {
        Request(50, given, 0x99);
        EXPECT_EQ(Block().p2, 0u) << given;
    }
    DeleteObject(brush);
    DeleteObject(blank);
    DeleteObject(picture);
}

// Request 67 finds a plug-in by the name in P3 only when that name lies in a buffer the host knows.
TEST_F(ZepTest, RequestSixtySevenReadsANameOnlyWhereTheHostKnowsIt) {
    InstallEcho("echo.so");
    StackBuilder stack;
    stack.AddCard();
    AddStackRecord(7, "Echo.ZEP", "Echo ZEP");
    uint8_t name[] = "\x08"
                     "Echo ZEP";
    // The name is correct but its buffer isn't registered, so the plug-in must not be called. The
    // second try differs only in the scope around it.
    Request(67, 0, 0, reinterpret_cast<uintptr_t>(name), kZepMessageData);
    EXPECT_TRUE(g_zepCalls.empty());
    {
        HostBufferScope scope(name, sizeof name);
        Request(67, 0, 0, reinterpret_cast<uintptr_t>(name), kZepMessageData);
    }
    ASSERT_EQ(g_zepCalls.size(), 1u);
    EXPECT_EQ(g_zepCalls[0].id, 7);
}

} // namespace
