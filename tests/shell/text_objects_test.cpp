// Text objects: text blocks and their checks, style runs through the window and back, the font list,
// points and pixels, the link matcher, the window styles, clip regions, and a stack's text objects shown
// over the card in the real program.
#include "core/files.h"
#include "core/memref.h"
#include "display/screen_bitmap.h"
#include "platform/byteorder.h"
#include "platform/dialogs/dialogs.h"
#include "platform/richtext/richtext.h"
#include "platform/window/window.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/font_list.h"
#include "shell/service_hooks.h"
#include "shell/startup.h"
#include "shell/text_data.h"
#include "shell/text_links.h"
#include "shell/text_objects.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "tests/support/app_harness.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

TEST(FontList, PixelsAndPointsAndTextSizesKeptInPixels) {
    EXPECT_EQ(PixelsToPoints(-16), PixelsToPoints(16));
    EXPECT_EQ(12, PixelsToPoints(16));
    EXPECT_EQ(16, PointsToPixels(12));
    EXPECT_EQ(8, PixelsToPoints(10)); // whole points lose the pixels...
    EXPECT_EQ(11, PointsToPixels(8));
    // ...so a text's size is kept exactly: every pixel size reads back as itself.
    ASSERT_TRUE(RegisterRichEditClass(nullptr));
    WNDCLASS c{};
    c.wndProc = PlainParent;
    c.className = "TextSizeParent";
    RegisterClass(&c);
    HWND parent = CreateWindowEx(0, "TextSizeParent", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    HWND edit =
        CreateWindowEx(0, kRichEditClassName, "", WS_CHILD, 0, 0, 80, 40, parent, nullptr, nullptr, nullptr);
    for (int pixels = 6; pixels <= 96; ++pixels) {
        SetTextSizePixels(edit, pixels, SCF_DEFAULT);
        EXPECT_EQ(pixels, GetTextSizePixels(edit, SCF_DEFAULT));
    }
    DestroyWindow(parent);
}

TEST(TextLinks, MatcherFindsWholePhrasesUnderTheClick) {
    auto link = [](uint16_t id, uint16_t item, const std::string &phrase, bool actions) {
        std::vector<uint8_t> r(kLinkHeadSize, 0);
        WriteHost16(r.data(), id);
        WriteHost16(r.data() + 2, item);
        WriteHost16(r.data() + 6, uint16_t(phrase.size()));
        WriteHost16(r.data() + 8, actions ? 1 : 0);
        r.insert(r.end(), phrase.begin(), phrase.end());
        r.resize(r.size() + 30, 0); // an action block's room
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

// ---- in the program

constexpr uint32_t kRed = 0xE00000;

std::string MakeTextStack(const BuilderText &text, const BuilderButton *button = nullptr) {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/texts";
    fs::create_directories(folder);
    std::string path = folder + "/text.stk";
    InitMemRefs();
    InitFileSlots();
    {
        StackBuilder b(240, 160, 32);
        b.SetHeaderField(kStackDepthOffset, 32);
        uint16_t card = b.AddCard("first");
        b.AddText(card, text);
        if (button) b.AddButton(card, *button);
        EXPECT_EQ(b.Save(path), 0);
    }
    ResetStackModel();
    DisposeFileSlots();
    DisposeAllMemRefs();
    return path;
}

HWND FindTextWindow() {
    HWND found = nullptr;
    EnumChildWindows(
        GetCardWindow(),
        [](HWND w, LPARAM p) {
            char name[16];
            GetClassName(w, name, sizeof name);
            if (std::strcmp(name, "QLText") == 0) *reinterpret_cast<HWND *>(p) = w;
            return TRUE;
        },
        LPARAM(&found));
    return found;
}

BuilderText ThreeRuns() {
    BuilderText t;
    t.rect = {20, 20, 220, 120};
    t.name = "story";
    t.text = "Plain RED big";
    t.runs = RunList({StoredRun(0, 0, 0, 16, 0, 0, 0), StoredRun(6, 0, 1, 16, 0xE0, 0, 0),
                      StoredRun(10, 0, 2, 30, 0, 0, 0)});
    return t;
}

TEST(TextObjectWindows, AStacksTextShowsOverTheCardWithItsStylesAndStoresBackTheSame) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeTextStack(ThreeRuns());
    PlayerRun run;
    run.commandLine = "\"" + path + "\"";
    run.setup = [] {
        InstallFirstStackServices();
        SetDialogResponder([](const DialogRequest &) { return IDOK; });
    };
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

TEST(TextObjectWindows, TypingIntoTheActiveTextMarksTheStackChanged) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeTextStack(ThreeRuns());
    PlayerRun run;
    run.commandLine = "\"" + path + "\"";
    run.setup = [] {
        InstallFirstStackServices();
        SetDialogResponder([](const DialogRequest &) { return IDNO; });
    };
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        Click(text, 5, 5);
        RunUntilIdle();
        EXPECT_EQ(TextObjectNodeOf(text), GetActiveTextObject());
        SetStackChanged(false);
        RichSetSelection(text, 0, 0);
        PressKey(text, 'X');
        RunUntilIdle();
        EXPECT_EQ('x', RichGetText(text)[0]) << RichGetText(text);
        EXPECT_TRUE(IsStackChanged());
        SetStackChanged(false);
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

TEST(TextObjectWindows, AButtonInFrontCutsAHoleThatClicksGoThrough) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    BuilderButton button;
    button.rect = {100, 40, 160, 70};
    button.name = "front";
    std::string path = MakeTextStack(ThreeRuns(), &button);
    PlayerRun run;
    run.commandLine = "\"" + path + "\"";
    run.setup = [] {
        InstallFirstStackServices();
        SetDialogResponder([](const DialogRequest &) { return IDOK; });
    };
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

} // namespace
