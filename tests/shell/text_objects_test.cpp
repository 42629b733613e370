// Text objects: text blocks and their checks, style runs through the window and back, the font list,
// points and pixels, the link matcher, the window styles, clip regions, and a stack's text objects shown
// over the card in the real program.
#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/host_services.h"
#include "actions/navigation.h"
#include "actions/zep_manager.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/byteorder.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/richtext/richtext.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/font_list.h"
#include "shell/service_hooks.h"
#include "shell/startup.h"
#include "shell/text_data.h"
#include "shell/text_links.h"
#include "shell/text_objects.h"
#include "stack/action_records.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/app_harness.h"
#include "tests/support/shell_stacks.h"
#include "tests/support/stack_builder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

std::vector<uint8_t> StoredRun(uint32_t position, uint16_t font, uint8_t face, uint16_t size, uint8_t r,
                               uint8_t g, uint8_t b) {
    std::vector<uint8_t> bytes(kStyleRunSize, 0);
    StyleRun run{position, 16, 13, font, face, size, r, g, b};
    WriteStyleRun(bytes.data(), run);
    return bytes;
}

std::vector<uint8_t> RunList(const std::vector<std::vector<uint8_t>> &runs) {
    std::vector<uint8_t> list(2, 0);
    WriteBE16(list.data(), uint16_t(runs.size()));
    for (auto &r : runs) list.insert(list.end(), r.begin(), r.end());
    return list;
}

// An item record in memory: the 128-byte head, then blocks of (card id, text, run list bytes).
struct BlockSpec {
    uint16_t cardId;
    std::string text;
    std::vector<uint8_t> runs;
};
std::vector<uint8_t> Record(const std::vector<BlockSpec> &blocks, uint16_t itemFlags = 0) {
    std::vector<uint8_t> r(kTextHeadSize, 0);
    WriteHost16(r.data() + kItemKindOffset, kItemKindText);
    WriteHost16(r.data() + kItemFlagsOffset, itemFlags);
    for (auto &b : blocks) {
        std::vector<uint8_t> block(kTextBlockHeadSize, 0);
        WriteHost16(block.data() + kTextBlockTagOffset, kTextBlockTag);
        WriteHost16(block.data() + kTextBlockCardIdOffset, b.cardId);
        WriteHost32(block.data() + kTextBlockTextLengthOffset, uint32_t(b.text.size()));
        block.insert(block.end(), b.text.begin(), b.text.end());
        block.insert(block.end(), b.runs.begin(), b.runs.end());
        if (block.size() & 1) {
            block.push_back(0);
            WriteHost16(block.data() + kTextBlockFlagsOffset, kPadFlag);
        }
        WriteHost32(block.data() + kTextBlockSizeOffset, uint32_t(block.size()));
        r.insert(r.end(), block.begin(), block.end());
    }
    WriteHost32(r.data() + kItemLengthOffset, uint32_t(r.size()));
    return r;
}

TEST(TextBlocks, FindTextBlockChoosesTheCardsBlockThenTheDefaultCardsThenTheFirst) {
    auto shared = Record({{5, "five", {}}, {7, "seven", {}}, {9, "nine", {}}}, kItemFlagShared);
    uint32_t first = kTextHeadSize, second = first + 16 + 4, third = second + 16 + 6;
    struct Case {
        uint16_t card, defaultCard;
        uint32_t want;
    } cases[] = {{7, 0, second}, {9, 0, third}, {3, 9, third}, {3, 0, first}, {3, 4, first}, {5, 9, first}};
    for (auto &c : cases) {
        SetDefaultTextCardId(c.defaultCard);
        EXPECT_EQ(c.want, FindTextBlock(shared.data(), uint32_t(shared.size()), c.card)) << c.card;
    }
    // An object that is not shared uses its first block whatever its card id.
    auto own = Record({{5, "five", {}}, {7, "seven", {}}});
    EXPECT_EQ(first, FindTextBlock(own.data(), uint32_t(own.size()), 7));
    SetDefaultTextCardId(0);
}

TEST(TextBlocks, DamagedBlocksAreRefusedOrCutToTheBytesThere) {
    auto good = Record({{1, "abc", RunList({StoredRun(0, 0, 1, 12, 0, 0, 0)})}});
    TextBlockView view;
    ASSERT_TRUE(ViewTextBlock(good.data(), uint32_t(good.size()), kTextHeadSize, &view));
    EXPECT_EQ(3u, view.textLength);
    EXPECT_EQ(1, view.runCount);
    auto damage = [&](uint32_t offset, uint32_t value, bool wide) {
        std::vector<uint8_t> r = good;
        if (wide)
            WriteHost32(r.data() + kTextHeadSize + offset, value);
        else
            WriteHost16(r.data() + kTextHeadSize + offset, uint16_t(value));
        return r;
    };
    // Block size 0, past the record; text length past the block: no block at all.
    for (auto r : {damage(kTextBlockSizeOffset, 0, true), damage(kTextBlockSizeOffset, 5000, true),
                   damage(kTextBlockTextLengthOffset, 400, true)}) {
        EXPECT_EQ(0u, FindTextBlock(r.data(), uint32_t(r.size()), 1));
        EXPECT_FALSE(ViewTextBlock(r.data(), uint32_t(r.size()), kTextHeadSize, &view));
    }
    // A run count past the bytes left reads only the runs there.
    std::vector<uint8_t> r = good;
    WriteBE16(r.data() + kTextHeadSize + 16 + 3, 900);
    ASSERT_TRUE(ViewTextBlock(r.data(), uint32_t(r.size()), kTextHeadSize, &view));
    EXPECT_EQ(1, view.runCount);
    // A record too short for its head.
    EXPECT_EQ(0u, FindTextBlock(good.data(), 100, 1));
}

TEST(TextObjectStyles, StyleWordAndItemFlagsGiveTheWindowStyles) {
    struct Case {
        uint16_t style, item;
        bool hebrew;
        DWORD want, notWanted, exWant;
    } cases[] = {
        {0x00, 0, false, ES_AUTOVSCROLL | ES_MULTILINE | ES_SAVESEL, WS_VSCROLL | ES_READONLY | WS_BORDER, 0},
        {0x01, 0, false, WS_VSCROLL | ES_DISABLENOSCROLL | ES_AUTOVSCROLL, 0, 0},
        {0x81, 0, false, WS_VSCROLL, ES_AUTOVSCROLL | ES_DISABLENOSCROLL, 0},
        {0x80, 0, false, 0, ES_AUTOVSCROLL | WS_VSCROLL, 0},
        {0x02, 0, false, ES_READONLY, 0, 0},
        {0x08, 0x80, false, WS_BORDER, 0, WS_EX_TRANSPARENT},
        {0x01, 0, true, WS_VSCROLL, 0, WS_EX_RIGHT | WS_EX_RTLREADING | WS_EX_LEFTSCROLLBAR},
    };
    for (auto &c : cases) {
        DWORD style, ex;
        TextObjectWindowStyles(c.style, c.item, c.hebrew, &style, &ex);
        SCOPED_TRACE(c.style);
        EXPECT_EQ(c.want, style & c.want);
        EXPECT_EQ(0u, style & c.notWanted);
        EXPECT_EQ(c.exWant | WS_EX_ACCEPTFILES, ex);
        EXPECT_TRUE(style & WS_CHILD);
    }
}

TEST(FontList, NumbersFacesAndSubstitutions) {
    InitMemRefs();
    InitFontList();
    SetFontNumberCounter(kFirstFontNumber);
    EXPECT_EQ(1000, FontNumberForName("Times New Roman", 0, 18, 16));
    EXPECT_EQ(1001, FontNumberForName("Courier New", 0, 49, 12));
    EXPECT_EQ(1000, FontNumberForName("times new roman", 0, 0, 0)); // found without case
    FontListRecord r;
    ASSERT_TRUE(FindFontByNumber(1001, &r));
    EXPECT_EQ(std::string("Courier New"), std::string(reinterpret_cast<char *>(r.face + 1), r.face[0]));
    EXPECT_EQ(400, r.weight);
    // The newest record is at the front, and the list keeps its end record.
    MemRef list = GetFontList();
    ASSERT_EQ(3 * kFontListRecordSize, GetMemRefSize(list));
    {
        MemRefLock lock(list);
        EXPECT_EQ(1001, ReadBE16(lock.bytes() + kFontNumberOffset));
        EXPECT_EQ(0, ReadBE16(lock.bytes() + 2 * kFontListRecordSize + kFontNumberOffset));
    }
    // The counter skips numbers in use and wraps above 65000.
    SetFontNumberCounter(1000);
    EXPECT_EQ(1002, NewFontNumber());
    SetFontNumberCounter(65000);
    EXPECT_EQ(65000, NewFontNumber());
    EXPECT_EQ(1002, NewFontNumber()); // 1000 and 1001 are in use
    // Mac faces are replaced only with the Mac flag.
    FontListRecord mac{};
    mac.face[0] = 6;
    std::memcpy(mac.face + 1, "Geneva", 6);
    EXPECT_EQ(0, SubstituteMacFontName(&mac));
    mac.macFace = 1;
    EXPECT_EQ(1, SubstituteMacFontName(&mac));
    EXPECT_EQ(std::string("arial"), std::string(reinterpret_cast<char *>(mac.face + 1), mac.face[0]));
    // Unknown numbers draw in Arial (or the face the system gives for it).
    LOGFONT font;
    LogFontForNumber(4321, &font, 14);
    EXPECT_EQ(-14, font.lfHeight);
    EXPECT_NE(0, font.lfFaceName[0]);
    FreeFontList();
    DisposeAllMemRefs();
}

TEST(FontList, AListWithoutItsEndRecordIsNotOverRead) {
    InitMemRefs();
    MemRef list = NewMemRef(kFontListRecordSize + 10); // one record and a broken tail, no end record
    {
        MemRefLock lock(list);
        lock.bytes()[0] = 5;
        std::memcpy(lock.bytes() + 1, "Arial", 5);
        WriteBE16(lock.bytes() + kFontNumberOffset, 1000);
    }
    SetFontList(list);
    SetFontNumberCounter(1000);
    EXPECT_TRUE(FindFontByNumber(1000, nullptr));
    EXPECT_FALSE(FindFontByNumber(1001, nullptr));
    EXPECT_EQ(1001, NewFontNumber());
    FreeFontList();
    DisposeAllMemRefs();
}

LRESULT PlainParent(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// Sets the display's resolution for a test and puts it back.
struct DisplayDpi {
    explicit DisplayDpi(int dpi) { setenv("QL_DISPLAY_DPI", std::to_string(dpi).c_str(), 1); }
    ~DisplayDpi() { unsetenv("QL_DISPLAY_DPI"); }
};

TEST(FontList, PixelsAndPointsAndTextSizesKeptInPixels) {
    struct Case {
        int dpi, points16, pixels12, points10, pixels8;
    } cases[] = {{96, 12, 16, 8, 11}, {120, 10, 20, 6, 13}};
    ASSERT_TRUE(RegisterRichEditClass(nullptr));
    WNDCLASS c{};
    c.wndProc = PlainParent;
    c.className = "TextSizeParent";
    RegisterClass(&c);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.dpi);
        DisplayDpi dpi(k.dpi);
        EXPECT_EQ(PixelsToPoints(-16), PixelsToPoints(16));
        EXPECT_EQ(k.points16, PixelsToPoints(16));
        EXPECT_EQ(k.pixels12, PointsToPixels(12));
        EXPECT_EQ(k.points10, PixelsToPoints(10)); // whole points lose the pixels...
        EXPECT_EQ(k.pixels8, PointsToPixels(8));
        // ...so a text's size is kept exactly: every pixel size reads back as itself.
        HWND parent = CreateWindowEx(0, "TextSizeParent", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                     nullptr, nullptr);
        HWND edit = CreateWindowEx(0, kRichEditClassName, "", WS_CHILD, 0, 0, 80, 40, parent, nullptr,
                                   nullptr, nullptr);
        for (int pixels = 6; pixels <= 96; ++pixels) {
            SetTextSizePixels(edit, pixels, SCF_DEFAULT);
            EXPECT_EQ(pixels, GetTextSizePixels(edit, SCF_DEFAULT));
        }
        DestroyWindow(parent);
    }
}

TEST(TextObjectPrinting, TheTextRectangleFollowsItsTwipsRules) {
    // Moved past a bar on the left: its width (and the border) in whole points.
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    auto past = [bar](int border, int dpi) { return int((bar + border) * 72.0 / dpi + 0.5) * 20 + 10; };
    TEXTMETRIC small{}, large{}, tall{};
    small.tmAscent = 8;
    large.tmAscent = 12, large.tmInternalLeading = 2;
    tall.tmAscent = 10, tall.tmInternalLeading = 3; // not above 10: no further 20 twips
    struct Case {
        int dpi;
        bool hebrewBar, border;
        const TEXTMETRIC *metrics;
        RECT want;
    } cases[] = {
        // 200 x 100 pixels: the right at 198 px, the bottom at 200 px, each in whole points
        {96, false, false, &small, {0, 0, 2980, 3000}},
        {96, false, false, &large, {10, 0, 2980, 3000}},
        {96, false, true, &large, {30, 50, 2980, 3000}},
        {96, false, true, &tall, {30, 30, 2980, 3000}},
        {96, false, true, &small, {20, 30, 2980, 3000}},
        {96, true, false, &large, {past(0, 96), 0, 2980 + past(0, 96), 3000}},
        {96, true, true, &large, {past(1, 96), 50, 2980 + past(1, 96), 3000}},
        {120, false, false, &large, {10, 0, 2380, 2400}},
        {120, false, true, &large, {30, 50, 2380, 2400}},
        {120, true, true, &large, {past(1, 120), 50, 2380 + past(1, 120), 2400}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + (c.hebrewBar ? " bar on the left" : "") +
                     (c.border ? " border" : "") + " ascent " + std::to_string(c.metrics->tmAscent));
        DisplayDpi dpi(c.dpi);
        RECT got = TextPrintRectTwips(200, 100, c.hebrewBar, c.border, *c.metrics);
        EXPECT_EQ(c.want.left, got.left);
        EXPECT_EQ(c.want.top, got.top);
        EXPECT_EQ(c.want.right, got.right);
        EXPECT_EQ(c.want.bottom, got.bottom);
    }
}

TEST(TextLinks, MatcherFindsWholePhrasesUnderTheClick) {
    auto link = [](uint16_t id, uint16_t item, const std::string &phrase, bool actions) {
        std::vector<uint8_t> r = StackBuilder::LinkRecord(id, item, phrase, std::vector<uint8_t>(30, 0));
        WriteHost16(r.data() + 8, actions ? 1 : 0); // the 30 bytes are an action block's room either way
        return r;
    };
    struct Case {
        std::string text, phrase;
        int32_t click;
        bool readOnly, actions;
        uint16_t want;
        bool whole;
    } cases[] = {
        {"see the catalog now", "cat", 9, true, true, 7, false},  // inside "catalog": not a whole word
        {"feed the _cat now", "cat", 11, true, true, 7, true},    // after "_": still a link
        {"feed the cat_ now", "cat", 10, true, true, 7, false},   // before "_": not
        {"Visit PARIS today", "Paris", 8, true, true, 7, true},   // case does not matter
        {"Visit Paris today", "Paris", 6, true, true, 7, true},   // on the first letter
        {"Visit Paris today", "Paris", 11, true, true, 0, false}, // just after it
        {"Visit Paris today", "Paris", 8, true, false, 0, false}, // a link without actions
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.click));
        auto r = link(7, 3, c.phrase, c.actions);
        int32_t start = -1, end = -1;
        uint16_t got = MatchLinkRecord(r.data(), uint32_t(r.size()), 3, c.readOnly, c.text, c.click, c.click,
                                       &start, &end);
        EXPECT_EQ(c.want, got);
        if (got) { EXPECT_EQ(c.whole, IsWholeWordMatch(c.text, start, end)); }
    }
    // Another item's record does not match; an empty phrase and a gap past the record are refused.
    auto other = link(7, 4, "cat", true);
    EXPECT_EQ(
        0, MatchLinkRecord(other.data(), uint32_t(other.size()), 3, true, "a cat", 3, 3, nullptr, nullptr));
    auto empty = link(7, 3, "", true);
    EXPECT_EQ(
        0, MatchLinkRecord(empty.data(), uint32_t(empty.size()), 3, true, "a cat", 3, 3, nullptr, nullptr));
    auto gap = link(7, 3, "cat", true);
    WriteHost16(gap.data() + 4, 5000);
    EXPECT_EQ(0, MatchLinkRecord(gap.data(), uint32_t(gap.size()), 3, true, "a cat", 3, 3, nullptr, nullptr));
    // Editable: the selection must lie inside the phrase.
    auto edit = link(7, 3, "cat", true);
    EXPECT_EQ(7,
              MatchLinkRecord(edit.data(), uint32_t(edit.size()), 3, false, "a cat", 3, 4, nullptr, nullptr));
}

// The link under every click of a text, against a plain walk of the store's table that does what a click
// is meant to: the first 'Hlnk' record in table order made for the object whose phrase lies under the click,
// else the first made for every text object. Phrases overlap, nest, sit side by side and at both ends of the
// text; one record has no actions and one is for another object. Then the links and the text are edited:
// links removed, a removed phrase added again at the end of the store, a new one for the object, and the
// text given a new beginning. Links for another object come first, many of them.
TEST(TextLinks, TheLinkUnderEveryClickIsTheOneAWalkOfTheLinksFinds) {
    ASSERT_EQ(InitMemRefs(), 1);
    ASSERT_NE(NewScratchResFile(), 0u);
    SetStackResFile(GetCurrentResFile());
    auto add = [](uint16_t id, uint16_t item, const std::string &phrase, bool actions) {
        std::vector<uint8_t> r = StackBuilder::LinkRecord(id, item, phrase, std::vector<uint8_t>(30, 0));
        WriteHost16(r.data() + 8, actions ? 1 : 0);
        MemRef data = NewMemRef(uint32_t(r.size()));
        std::memcpy(LockMemRef(data), r.data(), r.size());
        UnlockMemRef(data);
        uint16_t given = id;
        ASSERT_EQ(AddStackResource(data, 0, FourCC("Hlnk"), &given, nullptr), 0);
    };
    struct Click {
        uint16_t id;
        int32_t start, end;
        bool operator==(const Click &o) const {
            return id == o.id && (!id || (start == o.start && end == o.end));
        }
    };
    auto walk = [](bool readOnly, uint16_t itemId, const std::string &text, int32_t a, int32_t b) {
        auto *f = static_cast<ResourceFile *>(LockMemRef(FindResFileRecord(GetStackResFile())));
        auto *e = static_cast<ResourceEntry *>(LockMemRef(f->table));
        uint32_t count = GetMemRefSize(f->table) / sizeof(ResourceEntry);
        Click found{0, 0, 0};
        for (uint16_t pass : {itemId, uint16_t(0)}) {
            for (uint32_t i = 0; i < count && !found.id; i++) {
                if ((e[i].attributes & kResourceRemoved) || e[i].type != FourCC("Hlnk")) continue;
                auto *r = static_cast<const uint8_t *>(LockMemRef(e[i].data));
                found.id = MatchLinkRecord(r, GetMemRefSize(e[i].data), pass, readOnly, text, a, b,
                                           &found.start, &found.end);
                UnlockMemRef(e[i].data);
            }
            if (found.id || pass == 0) break;
        }
        UnlockMemRef(f->table);
        UnlockMemRef(FindResFileRecord(GetStackResFile()));
        return found;
    };
    auto compare = [&](const std::string &text, const char *state) {
        SCOPED_TRACE(state);
        for (bool readOnly : {true, false})
            for (uint16_t itemId : {uint16_t(3), uint16_t(4)})
                for (int32_t a = -1; a <= int32_t(text.size()) + 1; a++)
                    for (int32_t b : {a, a + 1, a + 3}) {
                        if (readOnly && b != a) continue;
                        Click got{0, -1, -1};
                        got.id = FindLinkInText(readOnly, itemId, text, a, b, &got.start, &got.end);
                        Click want = walk(readOnly, itemId, text, a, b);
                        ASSERT_TRUE(got == want)
                            << (readOnly ? "read-only" : "editable") << " item " << itemId << " at " << a
                            << ".." << b << ": " << got.id << " " << got.start << " against " << want.id
                            << " " << want.start;
                    }
    };
    for (uint16_t k = 0; k < 300; k++)
        add(uint16_t(1000 + k), 9, "New", true); // the walk takes them in parts
    add(10, 0, "New York", true);
    add(11, 0, "York City", true); // overlaps the one before
    add(12, 3, "York", true);      // inside both, for object 3 only
    add(13, 0, "cat", true);       // side by side with "dog"
    add(14, 0, "dog", true);
    add(15, 0, "the", false);    // no actions
    add(16, 4, "New", true);     // another object's
    add(17, 0, "end", true);     // the text's last word
    add(18, 0, "THE CAT", true); // case differs from the text's
    std::string text = "New York City: the catdog at the end";
    compare(text, "as made");
    RemoveStackResource(FourCC("Hlnk"), 11);
    RemoveStackResource(FourCC("Hlnk"), 13);
    add(19, 0, "York City", true); // the removed phrase again, now last in the store
    add(20, 3, "at the", true);
    compare(text, "links removed and added");
    text = "Old and " + text;
    compare(text, "text given a new beginning");
    ResetResourceStores();
}

// ---- in the program

constexpr uint32_t kRed = 0xE00000;

// The text stack of these tests, with a button in front of the text object and other items behind it.
std::string MakeTextStack(const BuilderText &text, const BuilderButton *button = nullptr,
                          const CardFiller &behind = nullptr) {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/texts";
    fs::create_directories(folder);
    CardFiller front;
    if (button) front = [button](StackBuilder &b, uint16_t card) { b.AddButton(card, *button); };
    return ::MakeTextStack(folder + "/text.stk", text, behind, front);
}

class TextAtResolution : public testing::TestWithParam<int> {};

// At 120 dots per inch a pixel size is no whole number of points: the sizes must still come back as stored.
TEST_P(TextAtResolution, AStacksTextShowsOverTheCardWithItsStylesAndStoresBackTheSame) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    DisplayDpi dpi(GetParam());
    std::string path = MakeTextStack(ThreeRunText());
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        EXPECT_TRUE(IsWindowVisible(text));
        EXPECT_EQ("Plain RED big", RichGetText(text));
        RichText rich = RichGetRichText(text);
        ASSERT_EQ(3u, rich.runs.size());
        EXPECT_EQ(6, rich.runs[1].start);
        EXPECT_EQ(RGB(0xE0, 0, 0), rich.runs[1].format.color);
        EXPECT_EQ(CFE_BOLD, rich.runs[1].format.effects);
        EXPECT_EQ(30, GetTextSizePixels(text, SCF_DEFAULT));
        // Red letters are drawn in the window.
        UpdateWindow(text);
        WindowFramebuffer fb{};
        ASSERT_TRUE(GetWindowFramebuffer(text, &fb));
        int red = 0;
        for (int i = 0; i < fb.height * fb.stride; ++i)
            if ((fb.pixels[i] & 0xFFFFFF) == kRed) ++red;
        EXPECT_GT(red, 10);
        // Stored back: the same text, run positions, faces, sizes and colours; twice gives the same bytes.
        HGLOBAL node = TextObjectNodeOf(text);
        ItemNode *n = LockItemNode(node);
        uint16_t id = n->id;
        UnlockItemNode(node);
        MemRef card = GetCurrentCard();
        auto stored = [&] {
            SetTextNodeChanged(node, true);
            SaveCardTextObjects(card);
            uint32_t offset = 0;
            EXPECT_TRUE(FindItemInCard(kItemKindText, id, card, &offset));
            const uint8_t *record = GetCardPtr(card) + offset;
            uint32_t length = ReadHost32(record + kItemLengthOffset);
            return std::vector<uint8_t>(record, record + length);
        };
        std::vector<uint8_t> once = stored();
        TextBlockView view;
        ASSERT_TRUE(ViewTextBlock(once.data(), uint32_t(once.size()), kTextHeadSize, &view));
        EXPECT_EQ(std::string("Plain RED big"),
                  std::string(reinterpret_cast<const char *>(view.text), view.textLength));
        ASSERT_EQ(3, view.runCount);
        StyleRun want[] = {
            {0, 0, 0, 0, 0, 16, 0, 0, 0}, {6, 0, 0, 0, 1, 16, 0xE0, 0, 0}, {10, 0, 0, 0, 2, 30, 0, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            StyleRun got = ReadStyleRun(view.runs + i * kStyleRunSize);
            EXPECT_EQ(want[i].position, got.position);
            EXPECT_EQ(want[i].face, got.face);
            EXPECT_EQ(want[i].size, got.size);
            EXPECT_EQ(want[i].red, got.red);
            EXPECT_GT(got.lineHeight, 0);
        }
        LoadTextIntoWindow(text, once.data(), uint32_t(once.size()), GetCurrentCardId());
        EXPECT_EQ(once, stored());
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

INSTANTIATE_TEST_SUITE_P(Dpi, TextAtResolution, testing::Values(96, 120));

TEST(TextObjectWindows, TypingIntoTheActiveTextMarksTheStackChanged) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeTextStack(ThreeRunText());
    PlayerRun run = RunOnStack(path, IDNO);
    run.steps.push_back([] {
        HWND text = ClickTextWindow();
        ASSERT_TRUE(text);
        EXPECT_EQ(TextObjectNodeOf(text), GetActiveTextObject());
        SetStackChanged(false);
        RichSetSelection(text, 0, 0);
        PressKey(text, 'X');
        RunUntilIdle();
        EXPECT_EQ('x', RichGetText(text)[0]) << RichGetText(text);
        EXPECT_TRUE(IsStackChanged());
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// Ctrl+O pressed over the card and Ctrl let go over the Open dialog: the release never reaches the card.
// The letters typed next into a text object are letters, not Ctrl+letters, and the next click is no
// Ctrl+click.
TEST(TextObjectWindows, KeysAndClicksAfterCtrlWasLetGoElsewhereAreNotCtrlKeys) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeTextStack(ThreeRunText());
    PlayerRun run = RunOnStack(path, IDNO);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        QWidget *card = win::GetClientWidget(GetCardWindow()), *widget = win::GetClientWidget(text);
        ASSERT_TRUE(card && widget);
        Click(text, 5, 5);
        RunUntilIdle();
        RichSetSelection(text, 0, 0);
        auto holdCtrl = [card] {
            QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            QApplication::sendEvent(card, &control);
            RunUntilIdle();
            ASSERT_LT(GetAsyncKeyState(VK_CONTROL), 0);
        };
        holdCtrl();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent q(type, Qt::Key_Q, Qt::NoModifier, "q");
            QApplication::sendEvent(widget, &q);
        }
        RunUntilIdle();
        EXPECT_EQ('q', RichGetText(text)[0]) << RichGetText(text);
        EXPECT_GE(GetKeyState(VK_CONTROL), 0);

        holdCtrl();
        QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
        RunUntilIdle();
        EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

TEST(TextObjectWindows, AButtonInFrontCutsAHoleThatClicksGoThrough) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    BuilderButton button;
    button.rect = {100, 40, 160, 70};
    button.name = "front";
    std::string path = MakeTextStack(ThreeRunText(), &button);
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        HRGN region = GetWindowRegion(text);
        ASSERT_TRUE(region);
        // The button's rectangle in the text window's co-ordinates is outside the region.
        EXPECT_FALSE(PtInRegion(region, 100 - 20 + 5, 40 - 20 + 5));
        EXPECT_TRUE(PtInRegion(region, 5, 5));
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

HGLOBAL NodeOf(HWND text) { return TextObjectNodeOf(text); }

// The box around the pixels of a colour in a context's 32-bit bitmap (within rows from..to when given).
RECT InkOf(const uint32_t *pixels, int width, int height, uint32_t color, int from = 0, int to = -1) {
    RECT r{width, height, -1, -1};
    for (int y = from; y < (to < 0 ? height : to); ++y)
        for (int x = 0; x < width; ++x)
            if ((pixels[y * width + x] & 0xFFFFFF) == color) {
                r.left = std::min<int32_t>(r.left, x), r.top = std::min<int32_t>(r.top, y);
                r.right = std::max<int32_t>(r.right, x + 1), r.bottom = std::max<int32_t>(r.bottom, y + 1);
            }
    return r;
}

// A hidden text object is drawn off screen into a context: its background over its rectangle and its text
// inside, or, transparent, the context's own pixels around the letters.
TEST(TextObjectWindows, DrawnOffScreenItFillsItsRectangleOrLetsThePictureShow) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        BuilderText t = ThreeRunText();
        t.itemFlags = transparent ? kTextItemTransparent : 0;
        t.color = 5;
        std::string path = MakeTextStack(t);
        PlayerRun run = RunOnStack(path, IDOK);
        static bool s_transparent;
        s_transparent = transparent;
        run.steps.push_back([] {
            HWND text = FindTextWindow();
            ASSERT_TRUE(text);
            ShowTextObjectWindows(0);
            ASSERT_FALSE(IsWindowVisible(text));
            HDC screen = GetDC(nullptr);
            BITMAPINFO info = TopDownDibInfo32(240, 160);
            void *bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HDC dc = CreateCompatibleDC(screen);
            HGDIOBJ old = SelectObject(dc, bitmap);
            HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
            RECT all{0, 0, 240, 160};
            FillRect(dc, &all, green);
            DeleteObject(green);
            ItemNode *n = LockItemNode(NodeOf(text));
            DrawTextObject(dc, n);
            RECT item{n->left, n->top, n->right, n->bottom};
            uint16_t colorIndex = n->text.colorIndex;
            UnlockItemNode(NodeOf(text));
            auto *px = static_cast<const uint32_t *>(bits);
            uint32_t back = PaletteEntryColor(colorIndex) & 0xFFFFFF;
            back = ((back & 0xFF) << 16) | (back & 0xFF00) | (back >> 16); // 0x00RRGGBB
            // The red word lies inside the item, and the context outside the item is untouched.
            RECT red = InkOf(px, 240, 160, kRed);
            EXPECT_GE(red.left, item.left);
            EXPECT_GE(red.top, item.top);
            EXPECT_LE(red.right, item.right);
            EXPECT_LE(red.bottom, item.bottom);
            EXPECT_EQ(0x00C800u, px[5 * 240 + 5] & 0xFFFFFF);
            uint32_t corner = px[(item.bottom - 2) * 240 + item.right - 2] & 0xFFFFFF;
            EXPECT_EQ(s_transparent ? 0x00C800u : back, corner);
            SelectObject(dc, old);
            DeleteDC(dc);
            DeleteObject(bitmap);
            ReleaseDC(nullptr, screen);
            PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunPlayer(run), 0);
    }
}

BuilderText ManyLines(uint16_t styleFlags) {
    BuilderText t;
    t.rect = {20, 20, 180, 80};
    t.name = "long";
    for (int i = 1; i <= 12; ++i) t.text += "Line " + std::to_string(i) + "\r";
    t.styleFlags = styleFlags;
    return t;
}

// Request 44 on a text object's window: one P1 answer.
uintptr_t ScrollRequest(HWND window, uint32_t request) {
    ZepParamBlock &b = *GetZepParamBlock();
    b.message = 44;
    b.p1 = b.p3 = b.p4 = 0;
    b.p2 = reinterpret_cast<uintptr_t>(window);
    b.p5 = request;
    CallHostService();
    return b.p1;
}

// The top row with dark pixels in a window's text area (-1 when none).
int FirstInkRow(HWND window) {
    WindowFramebuffer fb{};
    if (!GetWindowFramebuffer(window, &fb)) return -1;
    RECT area = RichGetTextArea(window);
    for (int y = 0; y < fb.height; ++y)
        for (int x = area.left; x < area.right && x < fb.width; ++x)
            if ((fb.pixels[y * fb.stride + x] & 0xFF) < 80) return y;
    return -1;
}

TEST(TextObjectWindows, ScriptsScrollTextSmoothlyDownAndUpAndByLines) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeTextStack(ManyLines(kTextStyleScrollBar));
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        UpdateWindow(text);
        int height = RichGetTextArea(text).bottom, end = RichTextHeight(text) - height;
        ASSERT_GT(end, 20);
        // Down in steps of 5 pixels: the end comes when the last line reaches the bottom, the window stays
        // scrolled there.
        EXPECT_EQ(0u, ScrollRequest(text, 0xA2000000));
        int steps = 0;
        while (ScrollRequest(text, 0xA0000000 | 5) == 0 && steps < 1000) ++steps;
        EXPECT_EQ((end + 4) / 5 - 1, steps);
        EXPECT_EQ(1u, ScrollRequest(text, 0xA1000000));
        RunUntilIdle();
        EXPECT_EQ(end, RichGetScrollPos(text));
        EXPECT_TRUE(RichIsLastLineVisible(text));
        // Back to the top, then up: each step moves the text down by its pixels until it has left the
        // window; then it is drawn where it was.
        ScrollRequest(text, 0x40000000);
        EXPECT_EQ(0, RichGetScrollPos(text));
        RunUntilIdle();
        int top = FirstInkRow(text);
        ASSERT_GE(top, 0);
        EXPECT_EQ(0u, ScrollRequest(text, 0x02000000));
        EXPECT_EQ(0u, ScrollRequest(text, 7));
        // Positions are drawn in whole points, so a pixel either way is the rounding.
        EXPECT_NEAR(top + 7, FirstInkRow(text), 1);
        steps = 1;
        while (ScrollRequest(text, 7) == 0 && steps < 1000) ++steps;
        EXPECT_EQ((height + 6) / 7, steps + 1); // the last step reaches the limit
        EXPECT_EQ(1u, ScrollRequest(text, 0x01000000));
        RunUntilIdle();
        EXPECT_EQ(top, FirstInkRow(text));
        EXPECT_EQ(0, RichGetScrollPos(text));
        // Half lines: the step is half the first character's line whatever the pixels asked.
        TEXTMETRIC tm;
        CharFormatMetrics(FirstCharFormat(text), &tm);
        ScrollRequest(text, 0x22000000);
        ScrollRequest(text, 0x20000000 | 1);
        EXPECT_NEAR(top + (tm.tmHeight + tm.tmExternalLeading) / 2, FirstInkRow(text), 1);
        ScrollRequest(text, 0x21000000);
        // By lines: 0 until the last line shows.
        int lines = 0;
        while (ScrollRequest(text, 0x80000000) == 0 && lines < 100) ++lines;
        EXPECT_GT(lines, 0);
        EXPECT_LT(lines, 12);
        EXPECT_TRUE(RichIsLastLineVisible(text));
        // A window that is no text object's is refused.
        EXPECT_EQ(0u, ScrollRequest(GetCardWindow(), 0x80000000));
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// The rows of a window's text area holding dark pixels, from row `from` on.
int InkRowsFrom(HWND window, int from) {
    WindowFramebuffer fb{};
    if (!GetWindowFramebuffer(window, &fb)) return 0;
    RECT area = RichGetTextArea(window);
    int rows = 0;
    for (int y = std::max(0, from); y < fb.height; ++y) {
        bool dark = false;
        for (int x = area.left; x < area.right && x < fb.width && !dark; ++x)
            dark = (fb.pixels[y * fb.stride + x] & 0xFF) < 80;
        rows += dark;
    }
    return rows;
}

// Without a scroll bar the smooth scroll counts from the view it started at, draws the line coming in at the
// bottom while it is only partly shown, and leaves the window scrolled where the steps ended.
TEST(TextObjectWindows, SmoothScrollingWithoutAScrollBarEndsWhereItWasDrawn) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeTextStack(ManyLines(0));
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        int line = RichPosFromChar(text, RichLineIndex(text, 1)).y - RichPosFromChar(text, 0).y;
        ASSERT_GT(line, 6);
        // A window ending two thirds into its fourth line.
        int height = 3 * line + 2 * line / 3, cutTop = 3 * line + 1;
        MoveWindow(text, 20, 20, 160, height, TRUE);
        RichScrollLines(text, 2);
        int from = RichGetScrollPos(text);
        ASSERT_GT(from, 0);
        UpdateWindow(text);
        ASSERT_GT(InkRowsFrom(text, cutTop), 0);
        EXPECT_EQ(0u, ScrollRequest(text, 0xA2000000));
        EXPECT_EQ(0u, ScrollRequest(text, 0xA0000000 | 1));
        EXPECT_GT(InkRowsFrom(text, cutTop), 0); // the cut line is drawn though it does not fit
        int steps = 1;
        while (ScrollRequest(text, 0xA0000000 | 6) == 0 && steps < 1000) ++steps;
        ScrollRequest(text, 0xA1000000);
        RunUntilIdle();
        EXPECT_GT(RichGetScrollPos(text), from);
        int last = RichPosFromChar(text, RichLineIndex(text, RichGetLineCount(text) - 1)).y;
        TEXTMETRIC tm;
        CharFormatMetrics(FirstCharFormat(text), &tm);
        EXPECT_GE(last, 0); // the last line stands whole at the bottom
        EXPECT_LE(last + tm.tmHeight, height + 1);
        EXPECT_GT(last + tm.tmHeight, height - line);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// Over a text object in the browse tool the pointer is the card's for locked text and the object's own
// cursor for editable text; over the scroll bar nothing is chosen, and in other tools the card's own class
// cursor stands.
TEST(TextObjectWindows, ThePointerOverText) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    static HCURSOR s_card = reinterpret_cast<HCURSOR>(uintptr_t(0xCA4D)),
                   s_own = reinterpret_cast<HCURSOR>(uintptr_t(0x0117));
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "locked" : "editable");
        BuilderText t = ManyLines(kTextStyleScrollBar | (readOnly ? kTextStyleReadOnly : 0));
        t.cursor = 300;
        std::string path = MakeTextStack(t);
        PlayerRun run = RunOnStack(path, IDOK);
        static int s_tool;
        run.steps.push_back([] {
            GetDisplayHooks().setCustomCursor = [](uint16_t id) {
                if (id != 300) return 0;
                SetCursor(s_own);
                return 1;
            };
            GetDisplayHooks().currentTool = [] { return s_tool; };
            HWND text = FindTextWindow();
            ASSERT_TRUE(text);
            bool locked = GetWindowLongPtr(text, GWL_STYLE) & ES_READONLY;
            HWND card = GetCardWindow();
            RECT area = RichGetTextArea(text);
            struct Case {
                int tool, x;
                HCURSOR want;
            } cases[] = {
                {kBrowseTool, 10, locked ? s_card : s_own},
                {3, 10, locked ? s_card : s_own},
                {kBrowseTool, int(area.right) + 2, nullptr}, // on the scroll bar
                {12, 10, s_card},                            // the card window's own answer
            };
            for (const Case &c : cases) {
                SCOPED_TRACE(std::to_string(c.tool) + " at " + std::to_string(c.x));
                s_tool = c.tool;
                SetClassLongPtr(card, GCL_HCURSOR, uintptr_t(s_card));
                SetCursor(nullptr);
                SimulateMouse(text, WM_MOUSEMOVE, c.x, 10);
                RunUntilIdle();
                EXPECT_EQ(c.want, GetCursor());
                if (c.want) { EXPECT_EQ(uintptr_t(c.want), GetClassLongPtr(card, GCL_HCURSOR)); }
            }
            s_tool = kBrowseTool;
            SetClassLongPtr(card, GCL_HCURSOR, 0);
            SetCursor(nullptr);
            GetDisplayHooks().setCustomCursor = nullptr;
            GetDisplayHooks().currentTool = nullptr;
            PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunPlayer(run), 0);
    }
}

// Under a right-to-left interface a text object's lines start at the right and its scroll bar stands at the
// left, on screen and when it is drawn off screen.
TEST(TextObjectWindows, ARightToLeftInterfacePutsTheScrollBarOnTheLeft) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    BuilderText t = ManyLines(kTextStyleScrollBar);
    t.text = "ab\r" + t.text;
    std::string path = MakeTextStack(t);
    PlayerRun run = RunOnStack(path, IDOK, std::string("-l ") + QL_HEBREW_LIBRARY + " ");
    run.steps.push_back([] {
        ASSERT_TRUE(IsHebrewUI());
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        int bar = GetSystemMetrics(SM_CXVSCROLL);
        EXPECT_TRUE(GetWindowLongPtr(text, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR);
        RECT area = RichGetTextArea(text);
        EXPECT_EQ(bar, area.left);
        EXPECT_TRUE(RichIsOnScrollBar(text, POINT{2, 20}));
        EXPECT_GT(RichPosFromChar(text, 0).x, (area.left + area.right) / 2); // "ab" ends at the right
        // Drawn off screen: the text keeps right of the bar's place.
        ShowTextObjectWindows(0);
        HDC screen = GetDC(nullptr);
        BITMAPINFO info = TopDownDibInfo32(240, 160);
        void *bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, 240, 160, WHITENESS);
        ItemNode *n = LockItemNode(NodeOf(text));
        DrawTextObject(dc, n);
        RECT item{n->left, n->top, n->right, n->bottom};
        UnlockItemNode(NodeOf(text));
        auto *px = static_cast<const uint32_t *>(bits);
        RECT ink =
            InkOf(px, 240, 160, 0x000000, item.top + bar + 1, item.bottom - bar - 1); // between the arrows
        EXPECT_GE(ink.left, item.left + bar);
        EXPECT_LE(ink.right, item.right);
        EXPECT_GT(ink.right, item.right - bar); // the lines end at the window's right edge, not a bar short
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
        ReleaseDC(nullptr, screen);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

// A click action or a link that goes to another card runs once the click's messages are over: the text
// window it came from is destroyed on the way, never under its own procedure (ASan watches).
TEST(TextObjectWindows, AClickActionOrALinkThatLeavesTheCardRunsAfterTheClick) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "click action");
        static uint16_t s_second;
        BuilderText t;
        t.rect = {20, 20, 220, 120};
        t.name = "jump";
        t.text = "go to Paris now";
        t.styleFlags = kTextStyleReadOnly;
        if (!link) t.action = 500;
        std::string path = MakeTextStack(t, nullptr, [link](StackBuilder &b, uint16_t) {
            s_second = b.AddCard("second");
            BuilderButton go;
            go.actionFlags = 0x20;
            go.targetCard = s_second;
            if (!link) {
                b.AddActionResource(500, go);
                return;
            }
            std::string phrase = "Paris";
            b.AddResource("Hlnk", 600, "",
                          StackBuilder::LinkRecord(600, 0, phrase, StackBuilder::ActionBlock(go, 600)));
        });
        static int s_position;
        s_position = 0;
        PlayerRun run = RunOnStack(path, IDOK);
        run.steps.push_back([] {
            HWND text = FindTextWindow();
            ASSERT_TRUE(text);
            POINT p = RichPosFromChar(text, 7); // inside "Paris"
            Click(text, p.x + 2, p.y + 4);
            RunUntilIdle();
            EXPECT_EQ(1, GetCardIndex(GetCurrentCard())); // nothing has run yet
            // The clicked object is the last text object named to scripts and plug-ins (request 71).
            ZepParamBlock &b = *GetZepParamBlock();
            b.message = 71;
            CallHostService();
            const auto *name = reinterpret_cast<const uint8_t *>(b.p2);
            ASSERT_TRUE(name);
            EXPECT_EQ(std::string("jump"), std::string(reinterpret_cast<const char *>(name) + 1, name[0]));
        });
        run.steps.push_back([] { AdvanceVirtualClock(2000); });
        run.steps.push_back([] { RunUntilIdle(); });
        run.steps.push_back([] {
            s_position = GetCardIndex(GetCurrentCard());
            PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunPlayer(run), 0);
        EXPECT_EQ(2, s_position);
    }
}

// An animation started by a click hides the card's text windows until the next card arrives; leaving a
// card ends the editing first, so the keys go to the card window again.
TEST(TextObjectWindows, AnAnimationHidesTheTextsUntilTheNextCardAndLeavingEndsTheEditing) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    BuilderText t;
    t.rect = {20, 20, 220, 100};
    t.name = "notes";
    t.text = "some notes";
    BuilderButton animate;
    animate.rect = {20, 120, 100, 150};
    animate.name = "animate";
    animate.actionFlags = kActionAnimation;
    BuilderEntry frames;
    frames.kind = kEntryAnimation;
    frames.data.assign(40, 0); // no frames: the start fails and is told
    animate.entries.push_back(frames);
    static uint16_t s_first, s_second;
    std::string path = MakeTextStack(t, &animate, [](StackBuilder &b, uint16_t card) {
        s_first = card;
        s_second = b.AddCard("second");
    });
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        EXPECT_TRUE(IsWindowVisible(text));
        Click(GetCardWindow(), 40, 130);
        RunUntilIdle();
        EXPECT_FALSE(IsWindowVisible(text));
        GoToCard(s_second, 0, 0, 8);
        RunUntilIdle();
        GoToCard(s_first, 0, 0, 8);
        RunUntilIdle();
        text = FindTextWindow();
        ASSERT_TRUE(text);
        EXPECT_TRUE(IsWindowVisible(text));

        ASSERT_EQ(ClickTextWindow(), text);
        ASSERT_EQ(GetFocus(), text);
        GoToCard(s_second, 0, 0, 8);
        RunUntilIdle();
        EXPECT_EQ(GetActiveTextObject(), nullptr);
        EXPECT_EQ(GetFocus(), GetCardWindow());
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

} // namespace
