// The resource store: unique ids and when the seed reaches the file, the purge with one row per kind of
// reference, lookups that skip removed entries, replacing and identical data, the stored layout of an entry,
// and 'Hlnk' text that stays in the Windows character set in memory across a save.
#include "core/strings.h"
#include "platform/byteorder.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "tests/stack/model_fixture.h"
#include "tests/stack/stored_bytes.h"

#include <functional>
#include <random>

namespace {
MemRef StackStore() { return FindResFileRecord(GetStackResFile()); }

void SetSeed(uint16_t seed) {
    MemRef store = StackStore();
    static_cast<ResourceFile *>(LockMemRef(store))->seed = seed;
    UnlockMemRef(store);
}

// Opens a store from the bytes of a file that holds a stack header and a resource area after it; the file
// goes when the store is closed. Its reference number, 0 on failure.
uint32_t OpenStoreFrom(const std::vector<uint8_t> &file) {
    FileSlot slot{};
    if (!MakeTempFileName("QLT", slot.path)) return 0;
    HFILE out = _lcreat(slot.path, 0);
    int32_t n = int32_t(file.size());
    bool written = out != HFILE_ERROR && FileWrite(out, &n, file.data()) == 0;
    if (out != HFILE_ERROR) FileClose(out);
    uint32_t refNum = written ? OpenResFile(&slot, kStackHeaderSize) : 0;
    if (!refNum) return 0;
    static_cast<ResourceFile *>(LockMemRef(FindResFileRecord(refNum)))->flags |= kScratchStore;
    UnlockMemRef(FindResFileRecord(refNum));
    return refNum;
}

// Writes the stack's store into a file of its own and opens it from there as the stack's store, giving the
// first entry of each type and id named another id on the way, as a damaged file may hold them (two entries
// of one type and id, an entry without an id). The file goes when the store is closed.
struct IdChange {
    uint32_t type;
    uint16_t id, newId;
};
void ReopenStoreWithIds(const std::vector<IdChange> &changes) {
    uint32_t refNum = GetStackResFile();
    CollectingSink area;
    uint32_t end;
    ASSERT_EQ(WriteResFile(&area.sink, kStackHeaderSize, refNum, &end), 0);
    std::vector<uint8_t> file(kStackHeaderSize, 0);
    WriteBE32(file.data() + kStackResourceCountOffset, GetResFileCount(refNum));
    WriteBE32(file.data() + kStackResourceSeedOffset, GetResFileSeed(refNum));
    file.insert(file.end(), area.bytes.begin(), area.bytes.end());
    for (const IdChange &c : changes) {
        for (uint32_t at = kStackHeaderSize; at < file.size();
             at += kResourceHeaderSize + ReadBE32(file.data() + at + kResourceStoredLengthOffset)) {
            if (ReadBE32(file.data() + at) == c.type &&
                ReadBE16(file.data() + at + kResourceIdOffset) == c.id) {
                WriteBE16(file.data() + at + kResourceIdOffset, c.newId);
                break;
            }
        }
    }
    CloseResFile(refNum);
    uint32_t reopened = OpenStoreFrom(file);
    ASSERT_NE(reopened, 0u);
    SetStackResFile(reopened);
}
} // namespace

class ResourceStore : public StackModelTest {};

TEST_F(ResourceStore, UniqueIds) {
    struct Case {
        std::vector<uint16_t> ids, removed, later;
        uint16_t seed;
        std::vector<uint16_t> next;
    } cases[] = {
        {{1, 2, 5}, {}, {}, 2, {3, 4, 6}},
        {{}, {}, {}, 0, {1, 2}},
        {{1, 2}, {}, {}, 65535, {3}}, // past 65535 the seed starts again at 1
        {{3}, {3}, {}, 2, {4}},       // a removed id is still avoided until a save drops it
        // ... also after a hundred more resources
        {{1, 2, 3}, {2}, std::vector<uint16_t>(100, 0), 1, {104}},
    };
    for (auto &c : cases) {
        StackBuilder b;
        b.AddCard();
        for (uint16_t id : c.ids) b.AddResource("Icon", id, "", {1});
        for (uint16_t id : c.removed) RemoveStackResource(FourCC("Icon"), id);
        for (uint16_t id : c.later) b.AddResource("Snd ", id, "", {1});
        if (c.ids.empty()) b.AddResource("Icon", 100, "", {1});
        SetSeed(c.seed);
        for (uint16_t expected : c.next) EXPECT_EQ(NextUniqueResourceId(StackStore()), expected) << c.seed;
        CloseStackResources(false);
    }
}

// A store holding every id but one gives that one, wherever it lies from the seed (the seed itself last);
// holding them all it gives 0, keeps its seed and takes no resource without an id.
TEST_F(ResourceStore, UniqueIdsInAStoreHoldingNearlyEveryId) {
    struct Case {
        uint16_t seed, free; // free 0: every id is taken
    } cases[] = {{500, 500}, {500, 499}, {500, 501}, {500, 65535}, {500, 1}, {65535, 1}, {0, 65535}, {7, 0}};
    for (auto &c : cases) {
        StoredBytes file;
        file.zeros(kStackHeaderSize);
        file.put32(kStackResourceCountOffset, c.free ? 65534 : 65535);
        file.put32(kStackResourceSeedOffset, c.seed);
        for (uint32_t id = 1; id <= 65535; id++) {
            if (id == c.free) continue;
            // removed entries: no data, but their ids are held
            file.u32(FourCC("Icon")).u16(uint16_t(id)).zeros(2 + kResourceNameSize).u32(kResourceRemoved);
            file.zeros(kResourceHeaderSize - 44);
        }
        uint32_t refNum = OpenStoreFrom(file.v);
        ASSERT_NE(refNum, 0u) << c.seed << " " << c.free;
        EXPECT_EQ(NextUniqueResourceId(FindResFileRecord(refNum)), c.free) << c.seed;
        EXPECT_EQ(GetResFileSeed(refNum), c.free ? c.free : c.seed) << c.seed;
        uint16_t id = 0;
        EXPECT_EQ(AddStackResource(0, 0, FourCC("Icon"), &id, nullptr), c.free ? 0 : 16) << c.seed;
        CloseResFile(refNum);
    }
}

TEST_F(ResourceStore, SeedReachesTheFileOnlyWithASave) {
    StackBuilder b;
    b.AddCard();
    b.AddResource("Icon", 7, "", {1});
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    std::vector<uint8_t> saved = ReadFileBytes(Path("a.stk"));
    uint16_t id = NextUniqueResourceId(StackStore());
    EXPECT_EQ(ReadFileBytes(Path("a.stk")), saved);
    SetStackChanged(true);
    ASSERT_EQ(SaveStack(kStackSlot), 0);
    EXPECT_EQ(ReadBE32(ReadFileBytes(Path("a.stk")).data() + kStackResourceSeedOffset), id);
}

TEST_F(ResourceStore, PurgeKeepsWhatIsReferenced) {
    using Refer = std::function<void(StackBuilder &, uint16_t card, uint16_t id)>;
    auto button = [](BuilderButton btn) {
        return [btn](StackBuilder &b, uint16_t card, uint16_t) { b.AddButton(card, btn); };
    };
    auto header = [](uint32_t offset) {
        return [offset](StackBuilder &b, uint16_t, uint16_t id) { b.SetHeaderField(offset, id); };
    };
    auto cardField = [](uint32_t offset) {
        return [offset](StackBuilder &b, uint16_t card, uint16_t id) { b.SetCardField(card, offset, id); };
    };
    BuilderButton sound;
    sound.actionFlags = 0x04;
    sound.entries.push_back({83, 10, 0, {}, "", ""});
    BuilderButton track = sound;
    track.entries[0].field18 = 0x8000;
    BuilderButton zep;
    zep.actionFlags = 0x08;
    zep.entries.push_back({51, 10, 0, {5, 6}, "", ""});
    BuilderButton icon;
    icon.buttonFlags = 0x10;
    icon.icon = 10;
    BuilderButton cursor;
    cursor.cursor = 10;
    BuilderButton effect;
    effect.actionFlags = 0x20;
    effect.transition = 27;
    struct Row {
        const char *what;
        const char *type;
        Refer refer;
        bool otherKept;
    } rows[] = {
        {"stack arrive", "Actn", header(kStackArriveActionOffset), false},
        {"stack leave", "Actn", header(kStackLeaveActionOffset), false},
        {"stack click", "Actn", header(kStackClickActionOffset), false},
        {"card arrive", "Actn", cardField(kCardArriveActionOffset), false},
        {"card leave", "Actn", cardField(kCardLeaveActionOffset), false},
        {"card click", "Actn", cardField(kCardClickActionOffset), false},
        {"graphic action", "Actn",
         [](StackBuilder &b, uint16_t card, uint16_t id) {
             b.AddGraphic(card, {0, 0, 1, 1}, "", {}, 0, id);
         },
         false},
        {"text action", "Actn",
         [](StackBuilder &b, uint16_t card, uint16_t id) {
             b.AddText(card, {0, 0, 1, 1}, "", "", 0, id);
         },
         false},
        {"stack cursor", "Crsr", header(kStackCursorOffset), false},
        {"card cursor", "Crsr", cardField(kCardCursorOffset), false},
        {"graphic cursor", "Crsr",
         [](StackBuilder &b, uint16_t card, uint16_t id) {
             b.AddGraphic(card, {0, 0, 1, 1}, "", {}, 0, 0, id);
         },
         false},
        {"text cursor", "Crsr",
         [](StackBuilder &b, uint16_t card, uint16_t id) {
             b.AddText(card, {0, 0, 1, 1}, "", "", 0, 0, id);
         },
         false},
        {"button cursor", "Crsr", button(cursor), false},
        {"button sound", "Snd ", button(sound), false},
        {"button track", "Strk", button(track), false},
        {"button plug-in", "ZEPs", button(zep), false},
        {"button icon", "Icon", button(icon), false},
        {"any go-to with an effect", "QTFX", button(effect), true},
        {"sound of an 'Actn' block", "Snd ",
         [sound](StackBuilder &b, uint16_t, uint16_t) {
             b.AddActionResource(50, sound);
             b.SetHeaderField(kStackArriveActionOffset, 50);
         },
         false},
        {"sound of a text link", "Snd ",
         [sound](StackBuilder &b, uint16_t, uint16_t) {
             b.AddResource("Hlnk", 60, "",
                           StackBuilder::LinkRecord(1, 2, "go", StackBuilder::ActionBlock(sound, 0)));
         },
         false},
        {"nothing", "Snd ", [](StackBuilder &, uint16_t, uint16_t) {}, false},
    };
    for (auto &row : rows) {
        StackBuilder b;
        uint16_t card = b.AddCard();
        char type[5];
        std::memcpy(type, row.type, 5);
        uint32_t fourCC = FourCC(reinterpret_cast<const char(&)[5]>(type));
        b.AddResource(reinterpret_cast<const char(&)[5]>(type), 10, "", {1, 2, 3, 4});
        b.AddResource(reinterpret_cast<const char(&)[5]>(type), 11, "", {5, 6, 7, 8});
        row.refer(b, card, 10);
        PurgeUnusedResources();
        bool referenced = std::string(row.what) != "nothing";
        EXPECT_EQ(StackResourceExists(fourCC, 10), referenced) << row.what;
        EXPECT_EQ(StackResourceExists(fourCC, 11), row.otherKept) << row.what;
        CloseStackResources(false);
    }
}

TEST_F(ResourceStore, PurgeKeepsPluginResourcesAndHonoursTheStackFlag) {
    StackBuilder b;
    b.AddCard();
    b.AddResource("ZEPs", 5, "Tool", {0, 0, 0, 0, 9, 9, 9, 9}); // unused itself: removed
    b.AddResource("Snd ", 6, "Tool@click", {1});
    b.AddResource("Snd ", 7, "TOOL", {1});
    b.AddResource("Snd ", 8, "Toolbox", {1});
    b.AddResource("Icon", 9, "", {1});
    b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
    PurgeUnusedResources();
    EXPECT_EQ(CountStackResources(FourCC("Snd ")), 3);
    EXPECT_TRUE(StackResourceExists(FourCC("Icon"), 9));
    b.SetHeaderField(kStackFlagsOffset, 0);
    PurgeUnusedResources();
    EXPECT_TRUE(StackResourceExists(FourCC("Snd "), 6));
    EXPECT_TRUE(StackResourceExists(FourCC("Snd "), 7));
    EXPECT_FALSE(StackResourceExists(FourCC("Snd "), 8));
    EXPECT_FALSE(StackResourceExists(FourCC("ZEPs"), 5));
    EXPECT_FALSE(StackResourceExists(FourCC("Icon"), 9));
}

// The purge decides each type against what the entries it kept name: an unused 'Actn' entry names nothing,
// so neither does its sound; an unused plug-in is gone by the time cursors and effects are decided; an entry
// sharing the id of one kept is kept, one sharing the id of one removed goes by its own name; a walk ends at
// an entry without an id.
namespace {
void AddSoundAction(StackBuilder &b) {
    BuilderButton sound;
    sound.actionFlags = 0x04;
    sound.entries.push_back({83, 10, 0, {}, "", ""});
    b.AddActionResource(50, sound);
    b.AddResource("Snd ", 10, "", {1});
}
void AddUsedSoundAction(StackBuilder &b) {
    AddSoundAction(b);
    b.SetCardField(1, kCardClickActionOffset, 50);
}
void AddPluginNames(StackBuilder &b) {
    b.AddResource("ZEPs", 5, "tool", {0, 0, 0, 0, 1, 2, 3, 4}); // unused itself
    b.AddResource("Icon", 6, "TOOL@face", {1});
    b.AddResource("Crsr", 7, "Tool@hand", {1});
    b.AddResource("QTFX", 8, "Tool", {1});
}
void AddSharedIds(StackBuilder &b) {
    b.AddResource("ZEPs", 5, "tool", {0, 0, 0, 0, 1, 2, 3, 4});
    b.AddResource("Snd ", 12, "tool@a", {1});
    b.AddResource("Snd ", 15, "other", {2});
    b.AddResource("Snd ", 13, "other", {3});
    b.AddResource("Snd ", 14, "other", {4});
    b.AddResource("Snd ", 16, "tool", {5});
    ReopenStoreWithIds({{FourCC("Snd "), 15, 12}, {FourCC("Snd "), 16, 14}});
}
void AddEntryWithoutId(StackBuilder &b) {
    b.AddResource("Icon", 20, "", {1});
    b.AddResource("Icon", 21, "", {1});
    b.AddResource("Icon", 22, "", {1});
    ReopenStoreWithIds({{FourCC("Icon"), 21, 0}});
}
uint32_t TypeOf(const char *type) { return ReadBE32(reinterpret_cast<const uint8_t *>(type)); }
} // namespace

TEST_F(ResourceStore, PurgeFollowsWhatTheKeptEntriesName) {
    struct Row {
        const char *what;
        void (*build)(StackBuilder &);
        std::vector<std::pair<const char *, uint16_t>> kept, removed;
        int soundsLeft; // how many 'Snd ' entries stay; -1 when it does not matter
    } rows[] = {
        {"sound of an unused 'Actn' entry", AddSoundAction, {}, {{"Actn", 50}, {"Snd ", 10}}, -1},
        {"sound of a used 'Actn' entry", AddUsedSoundAction, {{"Actn", 50}, {"Snd ", 10}}, {}, -1},
        {"plug-in names", AddPluginNames, {{"Icon", 6}}, {{"ZEPs", 5}, {"Crsr", 7}, {"QTFX", 8}}, -1},
        {"shared ids", AddSharedIds, {{"Snd ", 12}, {"Snd ", 14}}, {{"Snd ", 13}}, 3},
        {"an entry without an id", AddEntryWithoutId, {{"Icon", 0}, {"Icon", 22}}, {{"Icon", 20}}, -1},
    };
    for (auto &row : rows) {
        StackBuilder b;
        b.AddCard();
        row.build(b);
        PurgeUnusedResources();
        for (auto &[type, id] : row.kept)
            EXPECT_TRUE(StackResourceExists(TypeOf(type), id)) << row.what << ": " << type << id;
        for (auto &[type, id] : row.removed)
            EXPECT_FALSE(StackResourceExists(TypeOf(type), id)) << row.what << ": " << type << id;
        if (row.soundsLeft >= 0) {
            EXPECT_EQ(CountStackResources(FourCC("Snd ")), row.soundsLeft) << row.what;
        }
        CloseStackResources(false);
    }
}

TEST_F(ResourceStore, LookupsAddingAndReplacing) {
    StackBuilder b;
    b.AddCard();
    uint8_t name[] = "\x04"
                     "Ding";
    b.AddResource("Snd ", 3, "ding", {1, 2, 3});
    b.AddResource("Snd ", 4, "", {4});
    b.AddResource("Snd ", 5, "", {5});
    RemoveStackResource(FourCC("Snd "), 4);
    EXPECT_EQ(CountStackResources(FourCC("Snd ")), 2);
    EXPECT_EQ(GetIndStackResourceId(FourCC("Snd "), 2), 5);
    EXPECT_EQ(GetResourceIndex(StackStore(), FourCC("Snd "), 5), 2);
    EXPECT_EQ(GetStackResource(FourCC("Snd "), 4), 0);
    EXPECT_EQ(GetNamedStackResourceId(FourCC("Snd "), name), 3);
    MemRef data = GetNamedStackResource(FourCC("Snd "), name);
    ASSERT_NE(data, 0);
    EXPECT_EQ(GetStackResource(FourCC("Snd "), 3), data);
    uint32_t type;
    uint16_t id;
    EXPECT_EQ(GetStackResourceInfo(data, &type, &id, nullptr, nullptr), 0);
    EXPECT_EQ(id, 3);
    // Detached data belongs to the caller; the store keeps a copy of its own.
    DetachStackResource(data);
    EXPECT_NE(GetStackResource(FourCC("Snd "), 3), data);
    EXPECT_EQ(GetResourceSize(StackStore(), FourCC("Snd "), 3), 3u);
    DisposeMemRef(data);

    // The same type and id with the same bytes changes nothing; other bytes take a new id; with the
    // replace flag they take the old one.
    auto request = [](uint16_t id, std::vector<uint8_t> bytes, uint32_t flags) {
        ResourceRequest r{};
        r.type = FourCC("Snd ");
        r.id = id;
        r.data = NewMemRef(uint32_t(bytes.size()));
        std::memcpy(LockMemRef(r.data), bytes.data(), bytes.size());
        UnlockMemRef(r.data);
        r.flags = flags;
        return r;
    };
    ResourceRequest same = request(3, {1, 2, 3}, kRequestCarryOut);
    EXPECT_EQ(WriteStackResource(&same), 1);
    EXPECT_EQ(CountStackResources(FourCC("Snd ")), 2);
    ResourceRequest other = request(3, {9}, kRequestCarryOut);
    EXPECT_EQ(WriteStackResource(&other), 1);
    EXPECT_NE(other.id, 3);
    EXPECT_EQ(CountStackResources(FourCC("Snd ")), 3);
    ResourceRequest replace = request(3, {7, 7}, kRequestCarryOut | kRequestReplace);
    EXPECT_EQ(WriteStackResource(&replace), 1);
    EXPECT_EQ(GetResourceSize(StackStore(), FourCC("Snd "), 3), 2u);
    EXPECT_EQ(CountStackResources(FourCC("Snd ")), 3);
    ResourceRequest nothing = request(3, {1}, 0);
    EXPECT_EQ(WriteStackResource(&nothing), 0);
    DisposeMemRef(nothing.data);
}

TEST_F(ResourceStore, StoredLayoutAndLinkText) {
    StackBuilder b;
    b.AddCard();
    b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
    b.AddResource("Snd ", 1, "five", {1, 2, 3, 4, 5});
    b.AddResource("Hlnk", 2, "", StackBuilder::LinkRecord(1, 2, "Caf\xE9", {}));
    b.AddResource("ZEPs", 3, "", {0, 0, 0, 0, 1, 2, 3, 4}); // the run-time field at 4 is cleared on reading
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    std::vector<uint8_t> file = ReadFileBytes(Path("a.stk"));
    uint32_t area = ReadBE32(file.data() + kStackResourceOffsetOffset);
    EXPECT_EQ(ReadBE32(file.data() + area + kResourceSizeOffset), 5u);
    EXPECT_EQ(ReadBE32(file.data() + area + kResourceStoredLengthOffset), 8u);
    for (int i = 5; i < 8; i++) EXPECT_EQ(file[area + kResourceHeaderSize + i], 0) << i;
    uint32_t link = area + kResourceHeaderSize + 8;
    EXPECT_EQ(ReadBE32(file.data() + link), FourCC("Hlnk"));
    EXPECT_EQ(file[link + kResourceHeaderSize + 23 + 3], 0x8E); // Mac Roman in the file
    MemRef text = GetStackResource(FourCC("Hlnk"), 2);
    EXPECT_EQ(static_cast<uint8_t *>(LockMemRef(text))[24 + 3], 0xE9); // still Windows in memory
    UnlockMemRef(text);

    NameStackFile("a.stk");
    ASSERT_EQ(ReadStack(), 0);
    text = GetStackResource(FourCC("Hlnk"), 2);
    ASSERT_NE(text, 0);
    EXPECT_EQ(static_cast<uint8_t *>(LockMemRef(text))[24 + 3], 0xE9);
    UnlockMemRef(text);
    MemRef zep = GetStackResource(FourCC("ZEPs"), 3);
    EXPECT_EQ(ReadHost32(static_cast<uint8_t *>(LockMemRef(zep)) + 4), 0u);
    UnlockMemRef(zep);
}

TEST_F(ResourceStore, AfterASaveDataReloadsFromTheNewFile) {
    StackBuilder b;
    b.AddCard();
    b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
    b.AddResource("Snd ", 20, "", {10, 11, 12, 13, 14, 15});
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    NameStackFile("a.stk");
    ASSERT_EQ(ReadStack(), 0);
    // More card bytes move the resource area; the old file goes away after Save As.
    NewCard(false, false);
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("b.stk"), dos));
    ASSERT_EQ(SetSlotPath(kSaveAsSlot, dos.c_str()), 0);
    ASSERT_EQ(SaveStack(kSaveAsSlot), 0);
    std::filesystem::remove(Path("a.stk"));
    MemRef data = GetStackResource(FourCC("Snd "), 20);
    ASSERT_EQ(SetMemRefSize(data, 0), 0); // an emptied block is read again from the file
    data = GetStackResource(FourCC("Snd "), 20);
    ASSERT_EQ(GetMemRefSize(data), 6u);
    EXPECT_EQ(static_cast<uint8_t *>(LockMemRef(data))[5], 15);
    UnlockMemRef(data);
}

TEST_F(ResourceStore, ScratchStoreGivesWayToTheSavedFile) {
    StackBuilder b;
    b.AddCard();
    b.AddResource("FntL", 128, "", {1, 2, 3, 4});
    MemRef store = StackStore();
    std::string scratch = static_cast<ResourceFile *>(LockMemRef(store))->path.path;
    UnlockMemRef(store);
    EXPECT_TRUE(FileExists(scratch.c_str()));
    ASSERT_EQ(b.Save(Path("a.stk")), 0);
    EXPECT_FALSE(FileExists(scratch.c_str()));
    auto *f = static_cast<ResourceFile *>(LockMemRef(StackStore()));
    EXPECT_EQ(f->flags & kScratchStore, 0u);
    EXPECT_STREQ(GetFileNamePart(f->path.path), "a.stk");
    UnlockMemRef(StackStore());
    // Closing the store now leaves the saved file alone.
    CloseStackResources(false);
    EXPECT_TRUE(std::filesystem::exists(Path("a.stk")));
}

TEST_F(ResourceStore, BytesPastTheConvertedPartsSurviveASave) {
    std::vector<uint8_t> block = StackBuilder::ActionBlock(BuilderButton{}, 1);
    std::vector<uint8_t> tail = {0xDE, 0xAD, 0xBE};
    auto plus = [](std::vector<uint8_t> v, const std::vector<uint8_t> &more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct Case {
        char type[5];
        std::vector<uint8_t> data;
    } cases[] = {
        {"Actn", plus(block, tail)},
        {"Hlnk", plus(StackBuilder::LinkRecord(1, 2, "go", {}), tail)},
        {"Hlnk", plus(StackBuilder::LinkRecord(1, 2, "go", block), tail)},
    };
    for (auto &c : cases) {
        StackBuilder b;
        b.AddCard();
        b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
        b.AddResource("Snd ", 1, "", {1, 2, 3, 4});
        b.AddResource(c.type, 2, "", c.data);
        b.AddResource("Snd ", 3, "", {5, 6, 7, 8});
        ASSERT_EQ(b.Save(Path("a.stk")), 0) << c.type;
        NameStackFile("a.stk");
        ASSERT_EQ(ReadStack(), 0) << c.type;
        MemRef data = GetStackResource(FourCC(c.type), 2);
        ASSERT_EQ(GetMemRefSize(data), c.data.size()) << c.type;
        auto *p = static_cast<uint8_t *>(LockMemRef(data));
        EXPECT_EQ(std::vector<uint8_t>(p, p + c.data.size()), c.data) << c.type;
        UnlockMemRef(data);
        data = GetStackResource(FourCC("Snd "), 3);
        ASSERT_NE(data, 0) << c.type;
        EXPECT_EQ(static_cast<uint8_t *>(LockMemRef(data))[3], 8) << c.type;
        UnlockMemRef(data);
    }
}

TEST_F(ResourceStore, EmptyResourcesOfConvertedTypesReadBack) {
    for (const char *type : {"Actn", "Hlnk", "Crsr", "ZEPs"}) {
        StackBuilder b;
        b.AddCard();
        b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
        char name[5] = {};
        std::memcpy(name, type, 4);
        b.AddResource(name, 5, "", {});
        ASSERT_EQ(b.Save(Path("a.stk")), 0) << type;
        NameStackFile("a.stk");
        ASSERT_EQ(ReadStack(), 0) << type;
        EXPECT_TRUE(IsStackFromFile()) << type; // not a new stack made after a failed read
        EXPECT_TRUE(StackResourceExists(FourCC(name), 5)) << type;
    }
}

// Every lookup and every id handed out, against a walk of the table itself (the first live entry of the
// type and id, of the type and name, with the data; the n-th live entry of a type, an id's place among its
// type, the live count; the first id after the seed that no entry holds, removed or not), over a long random
// run of every change the table sees: adds with and without an id (some doubling one in use), writes that
// take a new id, replace, rename or find the same bytes, removals, renames (names doubled and differing in
// case only), data loaded again or detached, a moved seed, purges, saves that drop removed entries, and the
// store read back from its file with doubled ids and ids of 0. Ids near the ends of 32-bit words and of the
// id range make the search for a free id cross words and wrap.
namespace {
struct TableWalk {
    std::vector<ResourceEntry> entries;
    uint16_t seed;

    explicit TableWalk(MemRef store) {
        auto *f = static_cast<ResourceFile *>(LockMemRef(store));
        seed = f->seed;
        auto *e = static_cast<ResourceEntry *>(LockMemRef(f->table));
        entries.assign(e, e + GetMemRefSize(f->table) / sizeof(ResourceEntry));
        UnlockMemRef(f->table);
        UnlockMemRef(store);
    }
    int64_t FindFirst(const std::function<bool(const ResourceEntry &)> &matches) const {
        for (size_t i = 0; i < entries.size(); i++)
            if (!(entries[i].attributes & kResourceRemoved) && matches(entries[i]))
                return int64_t(i * sizeof(ResourceEntry));
        return -1;
    }
    int64_t Find(uint32_t type, uint16_t id) const {
        return FindFirst([&](const ResourceEntry &e) { return e.type == type && e.id == id; });
    }
    // The n-th live entry of the type (from 1), -1 when there are fewer.
    int64_t FindNth(uint32_t type, uint32_t n) const {
        return FindFirst([&](const ResourceEntry &e) { return e.type == type && n != 0 && --n == 0; });
    }
    uint32_t Count(uint32_t type) const {
        uint32_t n = 0;
        FindFirst([&](const ResourceEntry &e) { return (n += e.type == type), false; });
        return n;
    }
    // The place among the live entries of its type of the first live entry of the type and id, 0 none.
    uint16_t IndexOf(uint32_t type, uint16_t id) const {
        uint16_t n = 0;
        return FindFirst([&](const ResourceEntry &e) { return e.type == type && (++n, e.id == id); }) < 0 ? 0
                                                                                                          : n;
    }
    uint16_t NextId() const {
        uint16_t s = seed;
        for (uint32_t tries = 0; tries < 0x10000; tries++) {
            s = uint16_t(s + 1);
            if (s == 0) s = 1;
            bool taken = false;
            for (const ResourceEntry &e : entries) taken = taken || e.id == s;
            if (!taken) return s;
        }
        return 0;
    }
    const ResourceEntry *AnyLive(std::mt19937 &random) const {
        std::vector<const ResourceEntry *> live;
        for (const ResourceEntry &e : entries)
            if (!(e.attributes & kResourceRemoved)) live.push_back(&e);
        return live.empty() ? nullptr : live[random() % live.size()];
    }
};

MemRef OneByte(uint8_t value) {
    MemRef data = NewMemRef(1);
    *static_cast<uint8_t *>(LockMemRef(data)) = value;
    UnlockMemRef(data);
    return data;
}

uint8_t FirstByte(MemRef data) {
    uint8_t value = GetMemRefSize(data) ? *static_cast<uint8_t *>(LockMemRef(data)) : 0;
    if (GetMemRefSize(data)) UnlockMemRef(data);
    return value;
}
} // namespace

TEST_F(ResourceStore, LookupsAndNewIdsAgreeWithAWalkOfTheTable) {
    std::mt19937 random(17);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    const uint32_t types[] = {FourCC("Icon"), FourCC("Snd "), FourCC("Midi"), FourCC("FntL")};
    auto anyType = [&] { return types[pick(4)]; };
    auto anyId = [&]() -> uint16_t {
        static const uint16_t edges[] = {1, 2, 31, 32, 33, 63, 64, 65, 127, 128, 129, 65503, 65534, 65535};
        return pick(3) ? uint16_t(1 + pick(40)) : edges[pick(sizeof edges / sizeof edges[0])];
    };
    StackBuilder b;
    b.AddCard();
    b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
    b.AddResource("Icon", 1, "", {1});
    std::string step;
    auto probe = [&](const TableWalk &walk, uint32_t type, uint16_t id) {
        MemRef table;
        uint32_t at = 0;
        bool found = FindResourceEntry(StackStore(), kFindById, type, id, nullptr, 0, &table, &at);
        ASSERT_EQ(found ? int64_t(at) : -1, walk.Find(type, id)) << step << ", looking up " << id;
        ASSERT_EQ(GetResourceIndex(StackStore(), type, id), walk.IndexOf(type, id)) << step << ", id " << id;
    };
    // Names: doubled, differing in case only, empty, and one longer than a stored name holds.
    const char *const names[] = {"",
                                 "\x01x",
                                 "\x01X",
                                 "\x02xy",
                                 "\x05snd@a",
                                 "\x05SND@A",
                                 "\x26"
                                 "a name longer than a stored name holds"};
    auto anyName = [&] { return reinterpret_cast<const uint8_t *>(names[pick(7)]); };
    auto probeOthers = [&](const TableWalk &walk, uint32_t type) {
        MemRef table;
        uint32_t at = 0;
        uint32_t count = walk.Count(type);
        ASSERT_EQ(CountStackResources(type), count) << step;
        // The first lookup, at the end, steps on from where the round before left off (one before its end).
        for (uint32_t n : {count, uint32_t(0), uint32_t(1), pick(count + 2), count + 1, count - 1}) {
            bool found =
                FindResourceEntry(StackStore(), kFindByIndex, type, uint16_t(n), nullptr, 0, &table, &at);
            ASSERT_EQ(found ? int64_t(at) : -1, walk.FindNth(type, n)) << step << ", the " << n << "th";
        }
        const uint8_t *name = anyName();
        bool found = FindResourceEntry(StackStore(), kFindByName, type, 0, name, 0, &table, &at);
        int64_t want = walk.FindFirst(
            [&](const ResourceEntry &e) { return e.type == type && EqualPString(e.name, name); });
        ASSERT_EQ(found ? int64_t(at) : -1, want) << step << ", the name " << int(name[0]);
        const ResourceEntry *any =
            walk.entries.empty() ? nullptr : &walk.entries[pick(uint32_t(walk.entries.size()))];
        for (MemRef data : {any ? any->data : MemRef(0), MemRef(pick(400))}) {
            found = FindResourceEntry(StackStore(), kFindByData, 0, 0, nullptr, data, &table, &at);
            want = walk.FindFirst([&](const ResourceEntry &e) { return data && e.data == data; });
            ASSERT_EQ(found ? int64_t(at) : -1, want) << step << ", the data " << data;
        }
        // Last, as it may load data again: a walk of the type in one call hands out what lookups by index one
        // at a time do; data loaded again (empty, for entries a save has not written) is a new empty block
        // each time.
        MemRef batch[8];
        uint32_t first = 1 + pick(count + 1), sizes[8];
        uint16_t got = GetIndStackResources(type, uint16_t(first), 8, batch);
        ASSERT_EQ(got, first <= count ? std::min<uint32_t>(8, count - first + 1) : 0) << step;
        for (uint16_t k = 0; k < got; k++) sizes[k] = GetMemRefSize(batch[k]);
        for (uint16_t k = 0; k < got; k++) {
            MemRef one = GetIndStackResource(type, uint16_t(first + k));
            if (sizes[k] == 0)
                ASSERT_TRUE((one == 0) == (batch[k] == 0) && GetMemRefSize(one) == 0) << step << ", " << k;
            else
                ASSERT_EQ(one, batch[k]) << step << ", " << k;
        }
    };
    for (int round = 0; round < 3000; round++) {
        TableWalk walk(StackStore());
        uint32_t type = anyType();
        uint16_t id = anyId();
        if (const ResourceEntry *e = pick(2) ? walk.AnyLive(random) : nullptr) type = e->type, id = e->id;
        uint32_t kind = pick(100);
        step = "round " + std::to_string(round) + " step " + std::to_string(kind);
        if (kind < 20) { // an add with an id, which may double one in use
            uint16_t given = id;
            ASSERT_EQ(AddStackResource(pick(6) ? OneByte(1) : NewMemRef(0), 0, type, &given, anyName()), 0)
                << step;
        } else if (kind < 32) { // an add taking a new id
            uint16_t given = 0;
            ASSERT_EQ(AddStackResource(OneByte(1), 0, type, &given, anyName()), 0) << step;
            ASSERT_EQ(given, walk.NextId()) << step;
        } else if (kind < 60) { // a write: new id, replace, rename only, or the same bytes
            uint32_t flags = kRequestCarryOut | (pick(4) == 0 ? kRequestCopyData : 0);
            uint32_t how = pick(4);
            if (how == 1) flags |= kRequestReplace;
            if (how == 2) flags |= kRequestRenameOnly;
            ResourceRequest request{};
            request.type = type;
            request.id = pick(8) ? id : 0;
            request.data = OneByte(uint8_t(pick(2)));
            request.flags = flags;
            int64_t existing = request.id ? walk.Find(type, request.id) : -1;
            MemRef held = existing >= 0 ? walk.entries[existing / sizeof(ResourceEntry)].data : 0;
            bool same = held && GetMemRefSize(held) == 1 && FirstByte(held) == FirstByte(request.data);
            uint16_t expected = request.id;
            if (existing < 0 && request.id == 0) expected = walk.NextId();
            if (existing >= 0 && how != 1 && how != 2 && !same) expected = walk.NextId();
            MemRef given = request.data;
            ASSERT_EQ(WriteStackResource(&request), 1) << step;
            ASSERT_EQ(request.id, expected) << step;
            if ((flags & kRequestCopyData) || (existing >= 0 && how == 2)) DisposeMemRef(given);
        } else if (kind < 75) {
            RemoveStackResource(type, id);
        } else if (kind < 78) {
            RenameStackResource(type, id, anyName());
        } else if (kind < 80) { // data handed out, loaded again when empty (or made when loading is off)
            SetStackResLoad(pick(2));
            MemRef data =
                pick(2) ? GetStackResource(type, id) : GetIndStackResource(type, uint16_t(1 + pick(4)));
            SetStackResLoad(1);
            if (data && pick(2)) {
                DetachStackResource(data);
                DisposeMemRef(data);
            }
        } else if (kind < 84) {
            SetSeed(pick(4) ? anyId() : 0);
        } else if (kind < 88) {
            ASSERT_EQ(NextUniqueResourceId(StackStore()), walk.NextId()) << step;
        } else if (kind < 90) {
            b.SetHeaderField(kStackFlagsOffset, 0);
            PurgeUnusedResources();
            b.SetHeaderField(kStackFlagsOffset, kStackFlagSkipPurge);
        } else if (kind < 95) {
            ASSERT_EQ(b.Save(Path("replay.stk")), 0) << step;
        } else {
            std::vector<IdChange> changes;
            for (uint32_t k = pick(3); k > 0; k--) {
                const ResourceEntry *e = walk.AnyLive(random);
                const ResourceEntry *other = walk.AnyLive(random);
                if (e && other) changes.push_back({e->type, e->id, pick(3) ? other->id : uint16_t(0)});
            }
            ReopenStoreWithIds(changes);
        }
        TableWalk after(StackStore());
        probe(after, type, id);
        probe(after, anyType(), anyId());
        probe(after, anyType(), 0);
        probeOthers(TableWalk(StackStore()), type);
        probeOthers(TableWalk(StackStore()), anyType());
        if (round % 100 == 0)
            for (const ResourceEntry &e : after.entries) probe(after, e.type, e.id);
        if (testing::Test::HasFatalFailure()) return;
    }
}
