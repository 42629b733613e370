// The resource store: unique ids and when the seed reaches the file, the purge with one row per kind of
// reference, lookups that skip removed entries, replacing and identical data, the stored layout of an entry,
// and 'Hlnk' text that stays in the Windows character set in memory across a save.
#include "platform/byteorder.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "tests/stack/model_fixture.h"

#include <functional>

namespace {
MemRef StackStore() { return FindResFileRecord(GetStackResFile()); }

void SetSeed(uint16_t seed) {
    MemRef store = StackStore();
    static_cast<ResourceFile *>(LockMemRef(store))->seed = seed;
    UnlockMemRef(store);
}

// A 'Hlnk' record in memory: four u16, the flag at 8, 14 spare bytes, the text at 24, then an action block.
std::vector<uint8_t> LinkRecord(const std::string &text, const std::vector<uint8_t> &action) {
    std::vector<uint8_t> r(24, 0);
    WriteHost16(r.data() + 0, 1);
    WriteHost16(r.data() + 2, 2);
    WriteHost16(r.data() + 4, 0);
    WriteHost16(r.data() + 6, uint16_t(text.size()));
    WriteHost16(r.data() + 8, action.empty() ? 0 : 1);
    r.insert(r.end(), text.begin(), text.end());
    r.insert(r.end(), action.begin(), action.end());
    return r;
}

// Gives the entry of that type and id another id, as a damaged file may hold.
void SetEntryId(uint32_t type, uint16_t id, uint16_t newId) {
    MemRef table;
    uint32_t at;
    ASSERT_TRUE(FindResourceEntry(StackStore(), kFindById, type, id, nullptr, 0, &table, &at));
    reinterpret_cast<ResourceEntry *>(static_cast<uint8_t *>(LockMemRef(table)) + at)->id = newId;
    UnlockMemRef(table);
}
} // namespace

class ResourceStore : public StackModelTest {};

TEST_F(ResourceStore, UniqueIds) {
    struct Case {
        std::vector<uint16_t> ids, removed;
        uint16_t seed;
        std::vector<uint16_t> next;
    } cases[] = {
        {{1, 2, 5}, {}, 2, {3, 4, 6}},
        {{}, {}, 0, {1, 2}},
        {{1, 2}, {}, 65535, {3}}, // past 65535 the seed starts again at 1
        {{3}, {3}, 2, {4}},       // a removed id is still avoided until a save drops it
    };
    for (auto &c : cases) {
        StackBuilder b;
        b.AddCard();
        for (uint16_t id : c.ids) b.AddResource("Icon", id, "", {1});
        for (uint16_t id : c.removed) RemoveStackResource(FourCC("Icon"), id);
        if (c.ids.empty()) b.AddResource("Icon", 100, "", {1});
        SetSeed(c.seed);
        for (uint16_t expected : c.next) EXPECT_EQ(NextUniqueResourceId(StackStore()), expected) << c.seed;
        CloseStackResources(false);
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
             b.AddResource("Hlnk", 60, "", LinkRecord("go", StackBuilder::ActionBlock(sound, 0)));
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
    SetEntryId(FourCC("Snd "), 15, 12);
    b.AddResource("Snd ", 13, "other", {3});
    b.AddResource("Snd ", 14, "other", {4});
    b.AddResource("Snd ", 16, "tool", {5});
    SetEntryId(FourCC("Snd "), 16, 14);
}
void AddEntryWithoutId(StackBuilder &b) {
    b.AddResource("Icon", 20, "", {1});
    b.AddResource("Icon", 21, "", {1});
    SetEntryId(FourCC("Icon"), 21, 0);
    b.AddResource("Icon", 22, "", {1});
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
    b.AddResource("Hlnk", 2, "", LinkRecord("Caf\xE9", {}));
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
        {"Hlnk", plus(LinkRecord("go", {}), tail)},
        {"Hlnk", plus(LinkRecord("go", block), tail)},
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
