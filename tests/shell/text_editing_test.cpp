// Editing around text objects: the Text menu's check marks under a menu bar that has one, the font list
// written back when the stack is saved, a linked text object finding its file, storing a text on a card
// whose record holds another card's block, the last names plug-ins and scripts ask for, and pasting a
// picture, which floats over the card.
#include "actions/host_services.h"
#include "actions/zep_manager.h"
#include "core/files.h"
#include "core/memref.h"
#include "display/floating_picture.h"
#include "display/palette.h"
#include "platform/byteorder.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "platform/richtext/richtext.h"
#include "platform/window/menus.h"
#include "platform/window/window.h"
#include "shell/app_state.h"
#include "shell/card_window.h"
#include "shell/font_list.h"
#include "shell/service_hooks.h"
#include "shell/text_clipboard.h"
#include "shell/text_data.h"
#include "shell/text_links.h"
#include "shell/text_menu.h"
#include "shell/text_objects.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"
#include "tests/support/app_harness.h"
#include "tests/support/shell_stacks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The list is a big-endian 16-bit count followed by fixed-size records, so two runs take 2 + 2 *
// kStyleRunSize bytes. An empty vector gives just the two zero count bytes.
std::vector<uint8_t> Runs(const std::vector<StyleRun> &runs) {
    std::vector<uint8_t> list(2 + runs.size() * kStyleRunSize, 0);
    WriteBE16(list.data(), uint16_t(runs.size()));
    for (size_t i = 0; i < runs.size(); i++) WriteStyleRun(list.data() + 2 + i * kStyleRunSize, runs[i]);
    return list;
}

// TMPDIR must be set, because the result of getenv goes straight into a std::string. The folder is
// emptied first, so a second call with the same name deletes what the first caller put there.
std::string Folder(const std::string &name) {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A one-card stack with a text object, and whatever else a test adds to the card after it.
std::string MakeStack(const std::string &path, const BuilderText &text, const CardFiller &more = nullptr,
                      uint16_t depth = 32) {
    return MakeTextStack(path, text, nullptr, more, depth);
}

bool Checked(HMENU menu, UINT item, UINT by = MF_BYCOMMAND) {
    return (GetMenuState(menu, item, by) & MF_CHECKED) != 0;
}

// ---- the Text menu

HMENU OpenTextMenu() {
    // The check marks are worked out when the popup is about to open, so the test sends
    // WM_INITMENUPOPUP itself. Call this again after a change of selection, or the marks read are
    // those of the earlier one. The 8 is the menu's position in the bar and has to agree in both
    // places.
    HWND frame = GetFrameWindow();
    HMENU text = GetSubMenu(GetMenu(frame), 8);
    EXPECT_TRUE(text);
    SendMessage(frame, WM_INITMENUPOPUP, WPARAM(text), MAKELPARAM(8, 0));
    return text;
}

// With CFM_FACE as the mask, the size, weight and colour of the selected characters stay as they
// were. The menu test relies on this: it changes the face and still expects the bold or size item
// to be checked.
void SetSelectionFace(HWND text, const char *face) {
    RichCharFormat f;
    f.mask = CFM_FACE;
    std::snprintf(f.face, sizeof f.face, "%s", face);
    RichSetCharFormat(text, SCF_SELECTION, f);
}

TEST(TextMenu, ChecksFollowTheActiveTextsSelectionAndItsCommandsAreGreyed) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeStack(Folder("textmenu") + "/menu.stk", ThreeRunText(false));
    PlayerRun run = RunOnStack(path, IDOK, std::string("-l \"") + QL_TEXT_MENU_LIBRARY + "\" ");
    // An ASSERT that fails in a step returns from the lambda alone, so the CloseFrame at its end
    // is skipped while the test function goes on after RunPlayer.
    run.steps.push_back([] {
        // Without an active text object nothing is read or checked, but nothing can be chosen either.
        HMENU menu = OpenTextMenu();
        ASSERT_TRUE(menu);
        for (UINT id : {kTextPlainItem, kTextBoldItem, kTextLeftItem, 1100u, 1150u, 1300u}) {
            EXPECT_FALSE(Checked(menu, id)) << id;
            EXPECT_TRUE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) << id;
        }
        // Submenu 2 starts with three items. Once a text object is active the cases below expect
        // one, so this count has to be read before the click.
        EXPECT_EQ(3, GetMenuItemCount(GetSubMenu(menu, 2)));

        HWND text = ClickTextWindow();
        ASSERT_TRUE(text);
        ASSERT_TRUE(GetActiveTextObject());

        // Start and end are character positions of the selection. By the expected marks, alignment
        // 0 is left, 1 is centre and -1 is right. Items 1100 and 1101 go with Arial and Courier
        // New in one face menu, 1150 and 1151 with Times New Roman and Arial in the other, which
        // is why "arial" must check both 1100 and 1151.
        struct Case {
            int32_t start, end;
            const char *face;
            int alignment;
            std::vector<UINT> checked, unchecked;
        } cases[] = {
            // bold red 16 px (12 points): only the first size is left, and it says 12
            {6,
             9,
             "Courier New",
             0,
             {kTextBoldItem, kTextLeftItem, 1101, 1300},
             {kTextPlainItem, kTextItalicItem, kTextUnderlineItem, 1100, 1150, 1151, kTextCentreItem}},
            // faces match without case, in both face menus
            {0,
             5,
             "arial",
             1,
             {kTextPlainItem, kTextCentreItem, 1100, 1151, 1300},
             {kTextBoldItem, kTextLeftItem, kTextRightItem, 1101, 1150}},
            // italic 30 px is no 12-point text
            {10,
             13,
             "Times New Roman",
             -1,
             {kTextItalicItem, kTextRightItem, 1150},
             {kTextPlainItem, kTextBoldItem, kTextCentreItem, 1100, 1151, 1300}},
        };
        for (const Case &c : cases) {
            RichSetSelection(text, c.start, c.end);
            SetSelectionFace(text, c.face);
            SetTextAlignment(text, c.alignment);
            // The range is selected again so that the menu is worked out for this case's
            // characters, whatever the two calls above did to the selection.
            RichSetSelection(text, c.start, c.end);
            HMENU m = OpenTextMenu();
            EXPECT_EQ(1, GetMenuItemCount(GetSubMenu(m, 2))) << c.face;
            for (UINT id : c.checked) EXPECT_TRUE(Checked(m, id)) << c.face << " " << id;
            for (UINT id : c.unchecked) EXPECT_FALSE(Checked(m, id)) << c.face << " " << id;
            // The comparison is exact, so the state must keep the face as the text spells it:
            // "arial" stays in lower case even though it matches the Arial items.
            EXPECT_STREQ(c.face, GetTextMenuState().face);
        }
        // Choosing an item of it does nothing to the text.
        std::string before = RichGetText(text);
        // The item is tried in two ways: through the menu, which must refuse it because it is
        // greyed, and as a WM_COMMAND sent straight to the card window, which goes round the
        // greying.
        EXPECT_FALSE(ChooseMenuCommand(GetFrameWindow(), kTextBoldItem));
        SendMessage(GetCardWindow(), WM_COMMAND, kTextBoldItem, 0);
        RunUntilIdle();
        EXPECT_EQ(before, RichGetText(text));
        EXPECT_TRUE(GetActiveTextObject()) << "Text menu commands keep the text object active";
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    // The responder outlives the run, so it is removed here; otherwise it would go on answering
    // dialogs in later tests of the same process.
    SetDialogResponder(nullptr);
    EXPECT_STREQ("Quillion Sample Text", GetSampleText());
}

// ---- the font list on save

std::vector<uint8_t> FontRecord(const std::string &face, uint16_t number, uint16_t macFace) {
    // The face is a Pascal string: a length byte, then the characters. It must end before
    // kFontNumberOffset, since the copy is not bounded and the number written next would overwrite
    // a longer name. Bytes not set here stay zero.
    std::vector<uint8_t> r(kFontListRecordSize, 0);
    r[0] = uint8_t(face.size());
    std::memcpy(r.data() + 1, face.data(), face.size());
    WriteBE16(r.data() + kFontNumberOffset, number);
    WriteBE16(r.data() + kFontMacFaceOffset, macFace);
    WriteBE16(r.data() + kFontSizeOffset, 12);
    WriteBE16(r.data() + kFontWeightOffset, 400);
    return r;
}

// This returns a copy, so the bytes can still be compared after the program has closed and its
// memory blocks are gone. A list that can't be locked gives an empty vector.
std::vector<uint8_t> ListBytes(MemRef list) {
    MemRefLock lock(list);
    if (!lock) return {};
    return std::vector<uint8_t>(lock.bytes(), lock.bytes() + GetMemRefSize(list));
}

TEST(FontListOnSave, AFaceAddedWhileEditingIsSavedAndReadBackByteForByte) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    // These are static because the steps capture nothing, and because the results of both runs are
    // compared after the runs have ended.
    static std::vector<uint8_t> stored, saved, reopened;
    stored = FontRecord("Geneva", 1000, 1);
    // A record of zeros, and so with an empty face name, marks the end of the list.
    std::vector<uint8_t> end(kFontListRecordSize, 0);
    std::vector<uint8_t> list = stored;
    list.insert(list.end(), end.begin(), end.end());
    BuilderText text = ThreeRunText(false);
    // The fourth value is the font number. It is 1000, the number of the Geneva record, so the
    // text refers to a font that the stored list describes.
    text.runs = Runs({{0, 16, 13, 1000, 0, 16, 0, 0, 0}});
    static std::string path;
    path = MakeStack(Folder("fontsave") + "/fonts.stk", text,
                     [&](StackBuilder &b, uint16_t) { b.AddResource("FntL", 128, "", list); });
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = FindTextWindow();
        ASSERT_TRUE(text);
        RichSetSelection(text, 0, 5);
        SetSelectionFace(text, "Courier New");
        // The face was set directly on the edit window, so the test itself marks the text and the
        // stack as changed before it saves.
        SetTextNodeChanged(TextObjectNodeOf(text), true);
        SetStackChanged(true);
        ASSERT_EQ(kFileOk, SaveStackCommand());
        // The list must be read before CloseFrame, while the program still holds it.
        saved = ListBytes(GetFontList());
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);

    // The saved list: new faces at the front, the stored record unchanged, the end record last.
    ASSERT_GE(saved.size(), 3 * kFontListRecordSize);
    // The checks below count back from the end in whole records, so a length that is not a
    // multiple of the record size has to stop the test first.
    ASSERT_EQ(0u, saved.size() % kFontListRecordSize);
    EXPECT_EQ(std::vector<uint8_t>(end),
              std::vector<uint8_t>(saved.end() - kFontListRecordSize, saved.end()));
    EXPECT_EQ(stored,
              std::vector<uint8_t>(saved.end() - 2 * kFontListRecordSize, saved.end() - kFontListRecordSize));
    bool courier = false;
    // The strict comparison leaves out the end record: with three records the loop visits the
    // first two, because the third ends exactly at saved.size().
    for (size_t at = 0; at + kFontListRecordSize < saved.size(); at += kFontListRecordSize) {
        std::string face(reinterpret_cast<const char *>(saved.data() + at + 1), saved[at]);
        uint16_t number = ReadBE16(saved.data() + at + kFontNumberOffset);
        if (face == "Courier New") courier = true;
        // Geneva already owns number 1000, and text runs refer to fonts by number. A new face
        // given the same number could not be told apart from it.
        if (face != "Geneva") {
            EXPECT_GT(number, 1000) << face; // 1000 is taken
        }
    }
    EXPECT_TRUE(courier);

    // The same file opened again by a program that starts afresh.
    InitMemRefs();
    InitFileSlots();
    ResetStackModel();
    DisposeFileSlots();
    DisposeAllMemRefs();
    // The first step must go, or the second run would edit and save the file again. The rest of
    // the run is kept, so the same path is opened.
    run.steps.clear();
    run.steps.push_back([] {
        reopened = ListBytes(GetFontList());
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
    // Saved and reread lists are compared whole, so the order of the records and the end record
    // count as well as the faces.
    EXPECT_EQ(saved, reopened);
}

TEST(FontListOnSave, AListThatLostItsEndRecordIsStoredWithOne) {
    InitMemRefs();
    InitFileSlots();
    std::vector<uint8_t> records = FontRecord("Arial", 1000, 0);
    std::vector<uint8_t> second = FontRecord("Monaco", 1001, 1);
    records.insert(records.end(), second.begin(), second.end());
    // The 40 bytes of 0x55 stand for a record that was cut off. They make it visible if the tail
    // is stored, since the end record expected in that place is all zeros.
    records.resize(records.size() + 40, 0x55); // a cut third record
    MemRef list = NewMemRef(uint32_t(records.size()));
    std::memcpy(LockMemRef(list), records.data(), records.size());
    UnlockMemRef(list);
    SetFontList(list);
    StoreFontList();
    // Two whole records are kept, the partial one is dropped, and growing the vector to three
    // records fills the last with zeros, which is the end record.
    std::vector<uint8_t> want(records.begin(), records.begin() + 2 * kFontListRecordSize);
    want.resize(3 * kFontListRecordSize, 0);
    EXPECT_EQ(want, ListBytes(GetStackResource(FourCC("FntL"), 128)));

    // A stack that never named a face gets no font list.
    ResetResourceStores();
    ResetFontList();
    StoreFontList();
    EXPECT_FALSE(StackResourceExists(FourCC("FntL"), 128));
    FreeFontList();
    ResetResourceStores();
    DisposeFileSlots();
    DisposeAllMemRefs();
}

// ---- storing a text over another card's block

struct BlockWalk {
    // Entry i of both vectors describes the same block, in the order in which the blocks lie in
    // the record.
    std::vector<uint16_t> cardIds;
    std::vector<std::string> texts;
};
// The walk starts behind the text head and ends quietly at the first block with a wrong tag or an
// impossible size, so a broken record shows up as too few entries. The item length must be at
// least kTextHeadSize, because the subtraction in the loop is unsigned.
BlockWalk WalkBlocks(const uint8_t *record) {
    BlockWalk w;
    uint32_t length = ReadHost32(record + kItemLengthOffset);
    for (uint32_t at = kTextHeadSize; length - at >= kTextBlockHeadSize;) {
        const uint8_t *b = record + at;
        if (ReadHost16(b + kTextBlockTagOffset) != kTextBlockTag) break;
        uint32_t size = ReadHost32(b + kTextBlockSizeOffset);
        // The lower bound makes the walk move forward, as a size of 0 would loop for ever. The
        // upper bound keeps the next position within the record, so length - at can't wrap round.
        if (size < kTextBlockHeadSize || size > length - at) break;
        w.cardIds.push_back(ReadHost16(b + kTextBlockCardIdOffset));
        w.texts.emplace_back(reinterpret_cast<const char *>(b + kTextBlockHeadSize),
                             ReadHost32(b + kTextBlockTextLengthOffset));
        at += size;
    }
    return w;
}

// Each case builds a record with the listed blocks, stores "New" for this card and compares what
// is left. In a record that is not shared one block remains, whoever owned the others. In a shared
// one the other card's block survives: {77} becomes this card's id, then 77, with the texts "New"
// and "old".
TEST(TextStore, ACopiedCardsBlockIsReplacedAndDeadBlocksGo) {
    // The dead ids 77 to 79 must differ from the id that the builder gives the card, or a dead
    // block would count as the card's own.
    constexpr uint16_t kOther = 77;
    struct Case {
        const char *what;
        uint16_t itemFlags;
        std::vector<uint16_t> blocks; // card ids of the stored blocks, 0 for this card
        std::vector<uint16_t> wantIds;
        std::vector<std::string> wantTexts;
    } cases[] = {
        {"copied card", 0, {kOther}, {0}, {"New"}},
        {"a dead block behind the first", 0, {0, kOther}, {0}, {"New"}},
        {"two dead blocks", 0, {kOther, kOther + 1, kOther + 2}, {0}, {"New"}},
        {"shared: this card gets its own block in front",
         kItemFlagShared,
         {kOther},
         {0, kOther},
         {"New", "old"}},
        {"shared: its own block is replaced", kItemFlagShared, {kOther, 0}, {kOther, 0}, {"old", "New"}},
    };
    for (const Case &c : cases) {
        InitMemRefs();
        InitFileSlots();
        StackBuilder b(240, 160, 32);
        uint16_t cardId = b.AddCard("copy");
        BuilderText t = ThreeRunText(false);
        // The blocks are copies of this one, so they all read "old" at first, and "New" shows
        // which block was written.
        t.text = "old";
        t.itemFlags = c.itemFlags;
        uint16_t item = b.AddText(cardId, t);
        MemRef card = GetCardHandle(1);
        uint32_t offset = 0;
        ASSERT_TRUE(FindItemInCard(kItemKindText, item, card, &offset));
        // The record gets the blocks asked for, each a copy of the first with its card id.
        {
            uint8_t *record = GetCardPtr(card) + offset;
            uint32_t blockSize = ReadHost32(record + kTextHeadSize + kTextBlockSizeOffset);
            // The block is copied out first because the inserts below change the card's memory and
            // may move it. They all go in at the same place, which does no harm as the blocks are
            // identical until their ids are set.
            std::vector<uint8_t> block(record + kTextHeadSize, record + kTextHeadSize + blockSize);
            for (size_t i = 1; i < c.blocks.size(); i++)
                ASSERT_EQ(0, InsertMemRefBytes(card, block.data(), offset + kTextHeadSize, blockSize));
            // The pointer is fetched again, since an insert can move the card and leave the old
            // pointer dangling.
            record = GetCardPtr(card) + offset;
            for (size_t i = 0; i < c.blocks.size(); i++)
                WriteHost16(record + kTextHeadSize + i * blockSize + kTextBlockCardIdOffset,
                            c.blocks[i] ? c.blocks[i] : cardId);
            // One block was there already, so three blocks add 2 * blockSize and a single block
            // adds nothing. The item's length and the card's length both have to grow by this
            // amount to match the inserted bytes.
            uint32_t grown = uint32_t((c.blocks.size() - 1) * blockSize);
            WriteHost32(record + kItemLengthOffset, ReadHost32(record + kItemLengthOffset) + grown);
            WriteHost32(GetCardPtr(card) + kCardLengthOffset,
                        ReadHost32(GetCardPtr(card) + kCardLengthOffset) + grown);
        }
        // This is the number of bytes allocated beyond the card's stated length. It must be the
        // same after the store, which shows that the memory and the length field changed by the
        // same amount.
        uint32_t slack = GetMemRefSize(card) - ReadHost32(GetCardPtr(card) + kCardLengthOffset);
        MemRef text = NewMemRef(3);
        std::memcpy(LockMemRef(text), "New", 3);
        UnlockMemRef(text);
        std::vector<uint8_t> runs = Runs({{0, 16, 13, 0, 0, 16, 0, 0, 0}});
        MemRef list = NewMemRef(uint32_t(runs.size()));
        std::memcpy(LockMemRef(list), runs.data(), runs.size());
        UnlockMemRef(list);
        ASSERT_EQ(0, StoreTextAndStyles(item, card, text, list, cardId)) << c.what;
        DisposeMemRef(text);

        // Storing can resize the card, so the item is looked up again and the record pointer is
        // taken afresh.
        ASSERT_TRUE(FindItemInCard(kItemKindText, item, card, &offset)) << c.what;
        const uint8_t *record = GetCardPtr(card) + offset;
        BlockWalk w = WalkBlocks(record);
        std::vector<uint16_t> wantIds;
        for (uint16_t id : c.wantIds) wantIds.push_back(id ? id : cardId);
        EXPECT_EQ(wantIds, w.cardIds) << c.what;
        EXPECT_EQ(c.wantTexts, w.texts) << c.what;
        // The record's blocks fill it exactly, and the card's length still covers its items.
        uint32_t sum = kTextHeadSize;
        for (uint32_t at = kTextHeadSize, i = 0; i < w.cardIds.size(); i++) {
            uint32_t size = ReadHost32(record + at + kTextBlockSizeOffset);
            sum += size;
            at += size;
        }
        // The sizes of the blocks found plus the head must equal the item length. This also
        // catches leftover bytes behind the last block, where WalkBlocks would just have stopped.
        EXPECT_EQ(sum, ReadHost32(record + kItemLengthOffset)) << c.what;
        EXPECT_EQ(slack, GetMemRefSize(card) - ReadHost32(GetCardPtr(card) + kCardLengthOffset)) << c.what;
        ResetStackModel();
        DisposeFileSlots();
        DisposeAllMemRefs();
    }
}

// ---- a linked text object

BuilderText LinkedText(const std::string &dosPath, const std::string &name) {
    // For a linked object the text field holds a path record instead of the text itself, and the
    // style field holds a single style without the count that Runs writes.
    BuilderText t;
    t.rect = {20, 20, 220, 120};
    t.name = "linked";
    t.itemFlags = kTextItemLinked;
    std::vector<uint8_t> record = StackBuilder::PathRecord(dosPath, name);
    t.text.assign(record.begin(), record.end());
    // Bytes 8..19 of a run: font 0, bold, 20 px, blue.
    StyleRun style{0, 0, 0, 0, 1, 20, 0, 0, 0xC0};
    uint8_t run[kStyleRunSize];
    WriteStyleRun(run, style);
    // The first 8 bytes of the run are left out, so the stored style begins with the font number.
    t.runs.assign(run + 8, run + kStyleRunSize);
    return t;
}

std::string Dos(const std::string &host) {
    std::string dos;
    EXPECT_TRUE(DosPathFromHost(host, dos)) << host;
    return dos;
}

// Binary mode keeps "\r\n" and "\n" as given, which the line-ending check needs. The temporary
// stream is closed at the end of the statement, so the file is complete on return.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(LinkedText, TheStoredPathIsReadFirstAndTheUserIsAskedOnlyWhenItIsMissing) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    static std::string folder, chosen;
    static std::vector<std::string> asked;
    folder = Folder("linked");
    fs::create_directories(folder + "/texts");
    fs::create_directories(folder + "/elsewhere");
    // The file mixes both kinds of line ending, and each must come back as a single "\r".
    WriteText(folder + "/texts/Notes.TXT", "First line\r\nsecond line\n");
    WriteText(folder + "/elsewhere/found.txt", "Found it");
    struct Case {
        const char *what;
        std::string storedPath, storedName; // host path, file name
        std::string choice;                 // the dialog's answer, empty for Cancel
        std::string wantText;
        bool wantAsked;
    } cases[] = {
        {"present", folder + "/texts/Notes.TXT", "Notes.TXT", "", "First line\rsecond line\r", false},
        {"present under another case", folder + "/TEXTS/notes.txt", "notes.txt", "",
         "First line\rsecond line\r", false},
        {"missing: the user finds it", "/gone/away/lost.txt", "lost.txt", folder + "/elsewhere/found.txt",
         "Found it", true},
        {"missing: the user cancels", "/gone/away/lost.txt", "lost.txt", "", "", true},
    };
    for (const Case &c : cases) {
        // The missing file has no host path to convert, so its DOS path is written out by hand.
        // The rfind at position 0 tests whether the path begins with "/gone".
        std::string stored =
            c.storedPath.rfind("/gone", 0) == 0 ? "C:\\gone\\away\\lost.txt" : Dos(c.storedPath);
        std::string path = MakeStack(folder + "/linked.stk", LinkedText(stored, c.storedName));
        chosen = c.choice.empty() ? "" : Dos(c.choice);
        asked.clear();
        PlayerRun run;
        run.commandLine = "\"" + path + "\"";
        run.setup = [] {
            InstallFirstStackServices();
            SetDialogResponder([](const DialogRequest &r) {
                // Just the file dialog is recorded and answered from the case; other dialogs get
                // OK so that the run doesn't stop at them.
                if (std::string(r.templateName) != "GetOpenFileName") return IDOK;
                asked.push_back(r.caption ? r.caption : "");
                if (chosen.empty()) return IDCANCEL;
                SetFileDialogChoice(r.dialog, chosen.c_str());
                return IDOK;
            });
        };
        static std::string text;
        static DWORD effects;
        static COLORREF color;
        // The statics live on from case to case, so the text is cleared; otherwise a run whose
        // step failed early could pass with the text of the case before.
        text.clear();
        run.steps.push_back([] {
            HWND window = FindTextWindow();
            ASSERT_TRUE(window);
            text = RichGetText(window);
            // Style and colour are read from the selection, so one character is selected. A
            // cancelled search leaves no text, and the style is not checked in that case.
            RichSetSelection(window, 0, 1);
            effects = GetTextStyle(window, SCF_SELECTION);
            color = GetTextObjectColor(window, SCF_SELECTION);
            CloseFrame();
        });
        EXPECT_EQ(RunPlayer(run), 0) << c.what;
        SetDialogResponder(nullptr);
        EXPECT_EQ(c.wantText, text) << c.what;
        EXPECT_EQ(c.wantAsked, !asked.empty()) << c.what;
        if (!asked.empty()) { EXPECT_EQ("Please find the text file named: lost.txt", asked[0]) << c.what; }
        if (!c.wantText.empty()) {
            // Bold and blue come from the style stored in LinkedText, not from the plain text
            // file. The comparison is exact, so an additional effect such as italic would fail.
            EXPECT_EQ(DWORD(CFE_BOLD), effects) << c.what;
            EXPECT_EQ(RGB(0, 0, 0xC0), color) << c.what;
        }
    }
}

// ---- the last names of request 71

TEST(LastNames, TypingClickingAndFollowingALinkLeaveTheNamesRequest71Gives) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string phrase = "A phrase much longer than thirty-one letters";
    std::string path = MakeStack(
        Folder("lastnames") + "/names.stk", ThreeRunText(false), [&](StackBuilder &b, uint16_t card) {
            BuilderButton none;
            // The link has resource id 5, the same id that RunTextLink is given below, and its
            // phrase is the name expected in p4.
            b.AddResource("Hlnk", 5, "",
                          StackBuilder::LinkRecord(5, 0, phrase, StackBuilder::ActionBlock(none, 5)));
            uint16_t action = b.AddActionResource(0, none);
            b.AddGraphic(card, BuilderRect{150, 100, 200, 150}, "Logo", {}, 0, action);
        });
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = ClickTextWindow();
        ASSERT_TRUE(text);
        TypeIntoTextObject('x');
        EXPECT_EQ(1, RunTextLink(5, 0));
        RunUntilIdle();
        // The point (170, 120) lies inside the graphic's rectangle, 150, 100 to 200, 150, and away
        // from the edges.
        Click(GetCardWindow(), 170, 120); // the graphic object's click action
        RunUntilIdle();
        // This is a reference to the shared parameter block: the request number goes in through
        // message, and the answers are read from the same block after the call.
        ZepParamBlock &b = *GetZepParamBlock();
        b.message = 71;
        CallHostService();
        // The results are addresses of Pascal strings, read by their length byte. A null address
        // gives "(none)", so a missing name fails the comparison instead of crashing.
        auto name = [](uintptr_t p) {
            const uint8_t *s = reinterpret_cast<const uint8_t *>(p);
            return s ? std::string(reinterpret_cast<const char *>(s + 1), s[0]) : std::string("(none)");
        };
        EXPECT_EQ("story", name(b.p2));
        EXPECT_EQ("Logo", name(b.p3));
        // The name is cut to 31 characters, which together with the length byte fill 32 bytes.
        EXPECT_EQ("A phrase much longer than thirt", name(b.p4));
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
}

// ---- pasting a picture

// A width x height 24-bit packed DIB of one colour.
std::string SolidDib(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    // DIB rows are padded to a multiple of four bytes, so the stride can be larger than 3 * width:
    // five pixels are 15 bytes but take 16.
    uint32_t rowBytes = DibRowBytes(width, 24);
    std::string dib(sizeof h + rowBytes * uint32_t(height), '\0');
    std::memcpy(dib.data(), &h, sizeof h);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            char *p = dib.data() + sizeof h + rowBytes * uint32_t(y) + 3 * x;
            // A 24-bit DIB stores blue, green, red. Its rows run from the bottom up when the
            // height is positive, which makes no difference with a single colour.
            p[0] = char(b), p[1] = char(g), p[2] = char(r);
        }
    return dib;
}

void PutOnClipboard(const std::vector<std::pair<UINT, std::string>> &formats) {
    // A failed ASSERT here ends this helper but not the step that called it. The clipboard is
    // emptied first so that formats from an earlier call can't be pasted by mistake.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    for (auto &f : formats) EXPECT_TRUE(SetClipboardBytes(f.first, f.second.data(), f.second.size()));
    CloseClipboard();
}

std::string RectText(const RECT &r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The argument is 0xRRGGBB, but RGB() puts red in the lowest byte, so the channels are taken apart
// first: 0xFA0507 becomes RGB(0xFA, 0x05, 0x07). Without a palette the answer is false.
bool InAppPalette(uint32_t rgb) {
    const PaletteColor *entries = AppPaletteEntries();
    for (int i = 0; entries && i < 256; i++)
        if (RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue) ==
            RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF))
            return true;
    return false;
}

TEST(PastePicture, APictureFloatsCentredAndMovesWithTheArrowKeys) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    struct Case {
        uint16_t depth;
        bool matched; // the pasted colour becomes one of the card's
    } cases[] = {{32, false}, {8, true}};
    for (const Case &c : cases) {
        // The step captures nothing and reads its case from this static. The assignment is
        // separate because a static initialiser would run on the first pass alone.
        static Case current;
        current = c;
        BuilderText text = ThreeRunText(false);
        text.rect = {0, 0, 60, 30}; // away from the middle of the card
        std::string path = MakeStack(Folder("paste") + "/paste.stk", text, nullptr, c.depth);
        PlayerRun run = RunOnStack(path, IDOK);
        run.steps.push_back([] {
            PutOnClipboard({{CF_DIB, SolidDib(40, 20, 250, 5, 7)}});
            EXPECT_TRUE(CanPaste(nullptr, 0)) << "a picture can always be pasted";
            // The flag is cleared before the paste, so the later check that the stack changed
            // can't be met by something that happened earlier.
            SetStackChanged(false);
            SendMessage(GetCardWindow(), WM_COMMAND, 153, 0);
            RunUntilIdle();
            RECT at{};
            ASSERT_TRUE(GetFloatingPicture(&at));
            EXPECT_EQ(1, IsFloatingPictureActive());
            // The picture is 40 by 20 and centred on (120, 80), which gives 120 - 20 = 100 and 80
            // - 10 = 70 for its top left corner.
            EXPECT_EQ(RectText(RECT{100, 70, 140, 90}), RectText(at));
            // Shift+Right: ten pixels; the picture shows there, over the card.
            SimulateKey(GetCardWindow(), VK_SHIFT, true);
            PressKey(GetCardWindow(), VK_RIGHT);
            // Shift must be released before Down is pressed, so that this step is one pixel: the
            // left edge goes from 100 to 110 and the top from 70 to 71.
            SimulateKey(GetCardWindow(), VK_SHIFT, false);
            PressKey(GetCardWindow(), VK_DOWN);
            RunUntilIdle();
            GetFloatingPicture(&at);
            EXPECT_EQ(RectText(RECT{110, 71, 150, 91}), RectText(at));
            EXPECT_EQ(0, IsFloatingPictureActive()) << "moved";
            EXPECT_TRUE(IsStackChanged());
            uint32_t pixel = PixelAt(GetCardWindow(), 130, 80);
            // On the 8-bit card the pasted colour is replaced by a palette colour, so the test
            // asks for membership and not for an exact value. At 32 bits the colour must come
            // through unchanged.
            if (current.matched) {
                EXPECT_TRUE(InAppPalette(pixel)) << std::hex << pixel;
            } else {
                EXPECT_EQ(0xFA0507u, pixel) << std::hex << pixel;
            }
            // The point (105, 80) was covered before the move, when the picture began at 100, and
            // lies outside it now that it begins at 110. This shows that the card was redrawn
            // where the picture had been.
            EXPECT_NE(0xFA0507u, PixelAt(GetCardWindow(), 105, 80)) << "left of the moved picture";
            CloseFrame();
        });
        EXPECT_EQ(RunPlayer(run), 0) << c.depth;
        SetDialogResponder(nullptr);
    }
}

TEST(PastePicture, OurOwnTextGoesToTheTextObjectAndADamagedPictureGivesNothing) {
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    std::string path = MakeStack(Folder("pastetext") + "/paste.stk", ThreeRunText(false));
    PlayerRun run = RunOnStack(path, IDOK);
    run.steps.push_back([] {
        HWND text = ClickTextWindow();
        ASSERT_TRUE(text);
        // The insertion point is put at the very start, so the pasted "Hi " comes before "Plain
        // RED big".
        RichSetSelection(text, 0, 0);
        // Text copied by this program carries its private format, and may carry a picture the desktop
        // made of it: the text is what is pasted.
        char name[32];
        // The length 4 takes in the zero byte behind the three characters, as CF_TEXT data ends
        // with a zero.
        PutOnClipboard({{GetPrivateClipboardFormat(), "x"}, {CF_TEXT, std::string("Hi ", 4)}});
        EXPECT_TRUE(CanPaste(name, sizeof name));
        EXPECT_STREQ("text", name);
        PutOnClipboard({{GetPrivateClipboardFormat(), "x"},
                        {CF_TEXT, std::string("Hi ", 4)},
                        {CF_DIB, SolidDib(4, 4, 0, 0, 0)}});
        EXPECT_TRUE(CanPaste(name, sizeof name));
        // The result is 1 although no picture is placed, so the test has to look at the floating
        // picture and the text to see which of the two was pasted.
        EXPECT_EQ(1, PasteBitmap(GetCardWindow()));
        EXPECT_FALSE(GetFloatingPicture(nullptr));
        EXPECT_EQ("Hi Plain RED big", RichGetText(text));

        std::string dib = SolidDib(8, 8, 1, 2, 3);
        // The undamaged picture must convert first, or the failures below would prove nothing. The
        // bitmap belongs to the caller and is deleted here.
        HBITMAP whole = DibToBitmap(dib);
        EXPECT_TRUE(whole);
        if (whole) DeleteObject(whole);
        // The whole DIB is 40 + 8 * 24 = 232 bytes. The cuts leave 231, which lacks one byte of
        // the last row, then 40, which is a header without pixels, and then nothing.
        for (size_t cut : {dib.size() - 1, size_t(40), size_t(0)})
            EXPECT_FALSE(DibToBitmap(dib.substr(0, cut))) << cut;
        CloseFrame();
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
}

} // namespace
