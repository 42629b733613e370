// Resource bundles: the loader's lookups on a bundle the compiler made from tests/platform/data/resources,
// the program's own bundle, malformed bundles built byte by byte, module tokens, and the compiler's errors.
#include "platform/resources.h"
#include "resources/program_bundle.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Loaded on first use and shared by the tests, which must not free it. A failed load stays null
// for the whole run.
HINSTANCE TestBundle() {
    static HINSTANCE module = LoadBundleFile(QL_TEST_BUNDLE);
    return module;
}

// A file that cannot be opened gives an empty vector, so callers check the size before using the
// bytes.
std::vector<uint8_t> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are on their way to the file before a loader or the
// compiler opens it.
void WriteFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Takes the length from the caller because resource data may hold zero bytes, which would end a C
// string early.
std::string Data(const uint8_t *data, uint32_t size) {
    return std::string(reinterpret_cast<const char *>(data), size);
}

// ---- bundles built byte by byte, in the layout platform/resources.cpp describes

void PutBE16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    // Overwrites bytes that must already exist; the vector does not grow here. Only the low 16
    // bits of the value are kept.
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// High half first: 0x00010203 is stored as 00 01 02 03.
void PutBE32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    PutBE16(b, at, v >> 16);
    PutBE16(b, at + 2, v & 0xFFFF);
}
// Lets the spoiling cases read an offset out of a finished bundle and damage the text or data it
// points to.
uint32_t GetBE32(const std::vector<uint8_t> &b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// With numeric set, id names the entry and name is ignored; otherwise it is the other way round.
// BuildBundle does not sort, so the entries have to be listed in the order the loader demands.
struct RawEntry {
    std::string type;
    bool numeric;
    uint32_t id;
    std::string name;
    std::string data;
};

// Header, table in the order given, then each entry's type, name and data.
std::vector<uint8_t> BuildBundle(const std::vector<RawEntry> &entries, uint16_t language = 0) {
    // The header takes 16 bytes and each table row 20. Three entries give 76, so the first type
    // text starts at byte 76.
    size_t tableEnd = 16 + 20 * entries.size();
    std::vector<uint8_t> b(tableEnd);
    std::memcpy(b.data(), "QLRB", 4);
    PutBE16(b, 4, 1);
    // The header is the magic at 0, the version at 4, the language at 6, the entry count at 8 and
    // the total size at 12.
    PutBE16(b, 6, language);
    PutBE32(b, 8, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        const RawEntry &e = entries[i];
        size_t at = 16 + 20 * i;
        // The current size is the offset of whatever is appended next, so each offset has to be
        // taken before its insert. A row holds the type's offset at 0 and length at 4, the name's
        // length at 6, the id or name offset at 8, then the data's offset at 12 and length at 16.
        PutBE32(b, at, uint32_t(b.size()));
        PutBE16(b, at + 4, uint32_t(e.type.size()));
        b.insert(b.end(), e.type.begin(), e.type.end());
        // A name length of zero marks the entry as numeric, and the field at 8 then holds the id
        // itself instead of an offset.
        PutBE16(b, at + 6, e.numeric ? 0 : uint32_t(e.name.size()));
        PutBE32(b, at + 8, e.numeric ? e.id : uint32_t(b.size()));
        if (!e.numeric) b.insert(b.end(), e.name.begin(), e.name.end());
        PutBE32(b, at + 12, uint32_t(b.size()));
        PutBE32(b, at + 16, uint32_t(e.data.size()));
        b.insert(b.end(), e.data.begin(), e.data.end());
    }
    // Written last, because the total is known only once every text and all data have been
    // appended.
    PutBE32(b, 12, uint32_t(b.size()));
    return b;
}

// Menu data: items of {flags, id, text} and popups of {flags, id, text, children}.
std::string MenuItem(uint16_t flags, uint16_t id, const std::string &text) {
    // Six bytes of big-endian fields, then the label without a NUL. Id 101 with "Open" gives 00 00
    // 00 65 00 04 and the four letters, ten bytes in all. A popup is such an item followed
    // directly by its MenuList.
    std::string s{char(flags >> 8),       char(flags),      char(id >> 8), char(id),
                  char(text.size() >> 8), char(text.size())};
    return s + text;
}
// The count is written as given and not compared with the items, so a test can state a wrong one.
std::string MenuList(uint16_t count, const std::string &items) {
    return std::string{char(count >> 8), char(count)} + items;
}

// Frees the module at once, so the many cases leave nothing loaded. Freeing null after a refused
// load is ignored, and the last line only compares the token's value.
bool Loads(const std::vector<uint8_t> &bytes) {
    HINSTANCE module = LoadBundleMemory(bytes.data(), bytes.size());
    FreeBundle(module);
    return module != nullptr;
}

// ---- LoadString

TEST(Bundle, LoadStringFollowsTheBufferRules) {
    ASSERT_NE(TestBundle(), nullptr);
    struct Case {
        UINT id;
        int bufferSize;
        int returned;
        const char *text; // the buffer afterwards; nullptr when it must stay untouched
    } cases[] = {
        {1, 9, 8, "Untitled"}, // exact fit: eight bytes and the NUL
        {1, 100, 8, "Untitled"},
        {1, 8, 7, "Untitle"}, // one short: truncated, still terminated
        {1, 1, 0, ""},
        {1, 0, 0, nullptr}, // no room at all: nothing written
        {1, -5, 0, nullptr},
        {2, 10, 0, ""}, // a string that is present and empty
        {9, 10, 0, ""}, // missing: the buffer is emptied
        {65535, 10, 7, "last id"},
    };
    for (const Case &c : cases) {
        char buffer[128];
        // Filled with a marker so that untouched bytes can be told from written ones. The buffer
        // is larger than the biggest size in the table, which keeps the check at
        // buffer[bufferSize] inside the array.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(LoadString(TestBundle(), c.id, buffer, c.bufferSize), c.returned)
            << c.id << " " << c.bufferSize;
        if (c.text) {
            EXPECT_STREQ(buffer, c.text) << c.id << " " << c.bufferSize;
            // The first byte beyond the stated size. For size 9 the text and its NUL fill bytes 0
            // to 8, and byte 9 must still be the marker.
            EXPECT_EQ(buffer[c.bufferSize], 'X') << "wrote past the buffer";
        } else {
            EXPECT_EQ(buffer[0], 'X') << c.id << " " << c.bufferSize;
        }
    }
    // A null buffer gives 0 even though the size claims room and the string exists.
    EXPECT_EQ(LoadString(TestBundle(), 1, nullptr, 10), 0);
}

TEST(Bundle, StringsAreWindows1252) {
    char buffer[64];
    // The result counts bytes in the code page, one for each character: three letters, the
    // accented one, a space and the euro sign make 6.
    ASSERT_EQ(LoadString(TestBundle(), 3, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "Caf\xE9 \x80"); // é and the euro sign as the code page has them
    ASSERT_EQ(LoadString(TestBundle(), 4, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "A\x9F\t\"q\"\\"); // escapes: bytes as written, tab, quotes, backslash
}

// ---- menus

TEST(Bundle, MenuTreeComesBackAsWritten) {
    std::vector<MenuTemplateItem> items;
    // The bundle spells this menu "Main", so the lookup also shows that menu names ignore case.
    ASSERT_TRUE(LoadMenuTemplate(TestBundle(), "main", items));
    ASSERT_EQ(items.size(), 2u);
    const MenuTemplateItem &file = items[0];
    EXPECT_EQ(file.flags, MF_POPUP);
    EXPECT_EQ(file.text, "&File");
    // Fatal on a mismatch because the loop below indexes four children.
    ASSERT_EQ(file.children.size(), 4u);
    struct Expected {
        UINT flags, id;
        const char *text;
        size_t children;
    } expected[] = {
        {MF_GRAYED, 100, "&New Stack", 0},
        {0, 101, "&Open Stack...\tCtrl+O", 0},
        {MF_SEPARATOR, 0, "", 0},
        {MF_POPUP | MF_DISABLED, 0, "&Recent", 1},
    };
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(file.children[i].flags, expected[i].flags) << i;
        EXPECT_EQ(file.children[i].id, expected[i].id) << i;
        EXPECT_EQ(file.children[i].text, expected[i].text) << i;
        EXPECT_EQ(file.children[i].children.size(), expected[i].children) << i;
    }
    // The only item of the popup nested in File, which shows that flags, ids and labels survive at
    // the second popup level too.
    const MenuTemplateItem &recent = file.children[3].children[0];
    EXPECT_EQ(recent.flags, MF_CHECKED);
    EXPECT_EQ(recent.id, 120u);
    EXPECT_EQ(recent.text, "D\xE9j\xE0 vu");
    // The second top-level entry is a plain command with no popup under it.
    EXPECT_EQ(items[1].flags, 0u);
    EXPECT_EQ(items[1].id, 200u);
    EXPECT_TRUE(items[1].children.empty());

    ASSERT_TRUE(LoadMenuTemplate(TestBundle(), "#7", items)); // an empty menu by numeric name
    EXPECT_TRUE(items.empty());
    // Puts stale items back, since the menu just loaded was empty. A failed load has to clear
    // them, not merely leave the list alone.
    items.resize(3);
    EXPECT_FALSE(LoadMenuTemplate(TestBundle(), "Missing", items));
    EXPECT_TRUE(items.empty());
}

// ---- typed data

TEST(Bundle, TypedLookupsIgnoreCaseAndReadNumericNames) {
    // The length is given because the data has a zero byte at index 2, where a plain C string
    // would stop.
    const std::string tiny("BM\x00\x01\x02\xFF", 6);
    struct Case {
        const char *type, *name;
        bool found;
        std::string data;
    } cases[] = {
        {"QLShort", "ZEPID", true, std::string("\x00\x02", 2)},
        {"qlshort", "zepid", true, std::string("\x00\x02", 2)},
        {"QTDATA", "MOVIE", true, std::string("\x00\x01\xFF\xFE", 4)},
        {"text", "About_Str", true, "About \"this\""},
        {"BITMAP", "#128", true, tiny},
        {"bitmap", "playerend", true, tiny},
        {"BITMAP", "128", false, ""}, // a text name, not the id
        {"BITMAP", "#129", false, ""},
        {"BITMAPS", "#128", false, ""}, // types match whole
        {"ICON", "PLAYEREND", false, ""},
        {"STRING", "#1", true, "Untitled"},
        {"MENU", "#7", true, std::string("\x00\x00", 2)},
        {"TEXT", "#", false, ""},
    };
    // In the table, "#128" is a number while "128" without the mark is an ordinary text name, and
    // a lone "#" matches nothing. STRING and MENU entries can be fetched as raw data too: "#1"
    // gives the string's bytes, and the empty menu is just its two-byte count of zero.
    for (const Case &c : cases) {
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(FindResourceData(TestBundle(), c.type, c.name, &data, &size), c.found)
            << c.type << " " << c.name;
        // The data is compared only when the lookup succeeded, since a refused one has nothing to
        // compare.
        if (c.found) { EXPECT_EQ(Data(data, size), c.data) << c.type << " " << c.name; }
    }
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(FindResourceDataById(TestBundle(), "Bitmap", 128, &data, &size));
    EXPECT_EQ(Data(data, size), tiny);
    EXPECT_FALSE(FindResourceDataById(TestBundle(), "BITMAP", 129, &data, &size));
    // Both output pointers may be null, which turns the lookup into a plain test of whether the
    // resource exists.
    EXPECT_TRUE(FindResourceData(TestBundle(), "QLSHORT", "ZEPID", nullptr, nullptr));
    EXPECT_FALSE(FindResourceData(TestBundle(), nullptr, "ZEPID", &data, &size));
    EXPECT_FALSE(FindResourceData(TestBundle(), "QLSHORT", nullptr, &data, &size));
}

// Types sort without regard to case, so "BITMAP" and "Bitmap" stand together, and each entry keeps
// its own spelling. Within a type numeric names come before text ones and go by value: 4 is
// followed by 65535.
TEST(Bundle, ListingIsInTableOrder) {
    std::vector<std::string> listed;
    ResourceInfo info;
    for (size_t i = 0; i < CountResources(TestBundle()); i++) {
        ASSERT_TRUE(GetResourceInfo(TestBundle(), i, info));
        listed.push_back(info.type + " " + info.name);
    }
    std::vector<std::string> expected = {
        "BITMAP #128", "Bitmap PlayerEnd", "MENU #7",   "MENU Main", "QLShort ZEPID", "QTDATA Movie",
        "STRING #1",   "STRING #2",        "STRING #3", "STRING #4", "STRING #65535", "TEXT ABOUT_STR",
    };
    EXPECT_EQ(listed, expected);
    // The index just past the last entry is refused.
    EXPECT_FALSE(GetResourceInfo(TestBundle(), listed.size(), info));
}

TEST(Bundle, LanguageComesFromTheHeader) {
    EXPECT_EQ(GetBundleLanguage(TestBundle()), 1036);
    // A bundle with no entries is valid, so the header alone is enough here. 1033 is 0x0409,
    // stored as 04 09 at byte 6.
    std::vector<uint8_t> english = BuildBundle({}, 1033);
    HINSTANCE module = LoadBundleMemory(english.data(), english.size());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetBundleLanguage(module), 1033);
    FreeBundle(module);
    // The freed token gives 0, the same answer as a live bundle whose header states no language.
    EXPECT_EQ(GetBundleLanguage(module), 0);
    std::vector<uint8_t> none = BuildBundle({});
    module = LoadBundleMemory(none.data(), none.size());
    EXPECT_EQ(GetBundleLanguage(module), 0);
    FreeBundle(module);
}

// ---- malformed bundles

TEST(Bundle, MalformedBundlesAreRefusedWhole) {
    // Listed in table order, with rows at bytes 16, 36 and 56, which is where the cases' 16, 16 +
    // 20 and 16 + 40 come from. The menu's type is at 76, its name at 80 and its data at 82. The
    // string's type is at 94 and its data at 100. The last entry begins at 104 and the bundle ends
    // at 118.
    const std::vector<RawEntry> entries = {
        {"MENU", false, 0, "QL", MenuList(1, MenuItem(0, 101, "Open"))},
        {"STRING", true, 5, "", "five"},
        {"TEXT", false, 0, "ABOUT", "about"},
    };
    const std::vector<uint8_t> good = BuildBundle(entries);
    // Each case breaks one rule. The wrapping ones are picked so that 32-bit sums look harmless:
    // data at 100 with length 0xFFFFFFFF would end at 99, and a type at 0xFFFFFFFE with length 4
    // would end at 2. A loader that adds before widening would accept both.
    struct Case {
        const char *what;
        void (*spoil)(std::vector<uint8_t> &b);
    } cases[] = {
        {"empty", [](std::vector<uint8_t> &b) { b.clear(); }},
        {"header only in part", [](std::vector<uint8_t> &b) { b.resize(15); }},
        {"wrong magic", [](std::vector<uint8_t> &b) { b[0] = 'X'; }},
        {"unknown version", [](std::vector<uint8_t> &b) { PutBE16(b, 4, 2); }},
        {"truncated file", [](std::vector<uint8_t> &b) { b.pop_back(); }},
        {"extra bytes", [](std::vector<uint8_t> &b) { b.push_back(0); }},
        {"truncated table",
         [](std::vector<uint8_t> &b) {
             // Leaves 66 bytes where three rows need 76.
             b.resize(16 + 20 * 2 + 10);
             // The total is corrected to the new length, so the refusal has to come from the table
             // check and not from the file size.
             PutBE32(b, 12, uint32_t(b.size()));
         }},
        {"count past the bytes", [](std::vector<uint8_t> &b) { PutBE32(b, 8, 0xFFFFFFFF); }},
        {"count one too many", [](std::vector<uint8_t> &b) { PutBE32(b, 8, 4); }},
        {"data offset past end",
         [](std::vector<uint8_t> &b) { PutBE32(b, 16 + 20 + 12, uint32_t(b.size() + 1)); }},
        {"data length past end", [](std::vector<uint8_t> &b) { PutBE32(b, 16 + 20 + 16, 1000); }},
        {"data length wraps", [](std::vector<uint8_t> &b) { PutBE32(b, 16 + 20 + 16, 0xFFFFFFFF); }},
        {"data inside the table", [](std::vector<uint8_t> &b) { PutBE32(b, 16 + 20 + 12, 20); }},
        {"empty type", [](std::vector<uint8_t> &b) { PutBE16(b, 16 + 4, 0); }},
        {"type past end", [](std::vector<uint8_t> &b) { PutBE32(b, 16, uint32_t(b.size() - 2)); }},
        {"type offset wraps", [](std::vector<uint8_t> &b) { PutBE32(b, 16, 0xFFFFFFFE); }},
        {"type in the header", [](std::vector<uint8_t> &b) { PutBE32(b, 16, 0); }},
        {"name past end", [](std::vector<uint8_t> &b) { PutBE32(b, 16 + 40 + 8, uint32_t(b.size())); }},
        {"name too long", [](std::vector<uint8_t> &b) { PutBE16(b, 16 + 40 + 6, 256); }},
        {"numeric id above 65535", [](std::vector<uint8_t> &b) { PutBE32(b, 16 + 20 + 8, 0x10000); }},
        {"entries out of order",
         [](std::vector<uint8_t> &b) { std::swap_ranges(b.begin() + 16, b.begin() + 36, b.begin() + 36); }},
        {"two entries for one resource",
         [](std::vector<uint8_t> &b) { std::copy(b.begin() + 36, b.begin() + 56, b.begin() + 56); }},
        {"STRING with a text name",
         [](std::vector<uint8_t> &b) {
             // Gives the string entry a name of two letters at a valid place, the menu's "QL". The
             // offsets are all in range, so only the rule that strings have numeric names is
             // broken.
             PutBE16(b, 16 + 20 + 6, 2);
             PutBE32(b, 16 + 20 + 8, GetBE32(b, 16 + 8)); // the menu's name text
         }},
        {"NUL inside a STRING", [](std::vector<uint8_t> &b) { b[GetBE32(b, 16 + 20 + 12)] = 0; }},
        {"NUL inside a type", [](std::vector<uint8_t> &b) { b[GetBE32(b, 16 + 40)] = 0; }},
        {"menu count larger than its items",
         [](std::vector<uint8_t> &b) { PutBE16(b, GetBE32(b, 16 + 12), 2); }},
    };
    // Without this, a mistake in BuildBundle would make every case below pass for the wrong
    // reason.
    ASSERT_TRUE(Loads(good)) << "the unspoilt bundle must load";
    for (const Case &c : cases) {
        // A new copy each time, so that one case's damage does not carry over to the next.
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        EXPECT_FALSE(Loads(bad)) << c.what;
    }
}

TEST(Bundle, MalformedMenusAreRefused) {
    // Starts from an empty list and wraps it in one more popup each round. Eight rounds give the
    // deepest menu that loads, and the case that wraps it once more is the first that does not.
    std::string nested = MenuList(0, "");
    for (int depth = 0; depth < 8; depth++) nested = MenuList(1, MenuItem(MF_POPUP, 0, "p") + nested);
    // The cut items stop at chosen fields: substr(0, 4) keeps the flags and id but loses the
    // label's length, while substr(0, 8) keeps a length of 3 with only two letters after it.
    struct Case {
        const char *what;
        std::string data;
        bool loads;
    } cases[] = {
        {"empty list", MenuList(0, ""), true},
        {"popups 8 deep", nested, true},
        {"popups 9 deep", MenuList(1, MenuItem(MF_POPUP, 0, "p") + nested), false},
        {"no count", "", false},
        {"half an item", MenuList(1, MenuItem(0, 1, "x").substr(0, 4)), false},
        {"label past the data", MenuList(1, MenuItem(0, 1, "abc").substr(0, 8)), false},
        {"trailing bytes", MenuList(1, MenuItem(0, 1, "x")) + "z", false},
        {"unknown flag", MenuList(1, MenuItem(0x0004, 1, "x")), false},
        {"separator with a label", MenuList(1, MenuItem(MF_SEPARATOR, 0, "x")), false},
        {"NUL in a label", MenuList(1, MenuItem(0, 1, std::string("a\0b", 3))), false},
        {"popup without its list", MenuList(1, MenuItem(MF_POPUP, 0, "p")), false},
        {"popup list short", MenuList(1, MenuItem(MF_POPUP, 0, "p") + MenuList(2, MenuItem(0, 1, "x"))),
         false},
    };
    for (const Case &c : cases) {
        // The bundle around the menu is well formed, so a refusal can come only from the menu
        // data. The type is spelled "Menu", which shows that menu checks apply whatever the case.
        std::vector<uint8_t> bundle = BuildBundle({{"Menu", false, 0, "M", c.data}});
        EXPECT_EQ(Loads(bundle), c.loads) << c.what;
    }
}

// ---- module tokens

TEST(Bundle, StaleAndUnknownTokensAreRefused) {
    std::vector<uint8_t> bytes = BuildBundle({{"STRING", true, 1, "", "one"}});
    HINSTANCE module = LoadBundleMemory(bytes.data(), bytes.size());
    ASSERT_NE(module, nullptr);
    // If the module only pointed into the caller's vector, the string below would now be gone.
    std::fill(bytes.begin(), bytes.end(), 0); // the module holds its own copy
    char buffer[16];
    EXPECT_EQ(LoadString(module, 1, buffer, sizeof buffer), 3);
    EXPECT_TRUE(IsResourceModule(module));
    FreeBundle(module);

    int local = 0;
    // The freed token, null, two values that are no usable addresses, and the address of a real
    // local variable. A loader that read through a token to check it could crash on some of these,
    // so tokens have to be looked up by value.
    HINSTANCE unknown[] = {module, nullptr, reinterpret_cast<HINSTANCE>(uintptr_t(1)),
                           reinterpret_cast<HINSTANCE>(&local), reinterpret_cast<HINSTANCE>(~uintptr_t(0))};
    for (HINSTANCE token : unknown) {
        std::vector<MenuTemplateItem> items(1);
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        ResourceInfo info;
        // Old text goes in first, so the empty string below shows that LoadString clears the
        // buffer for an unknown token as well.
        std::strcpy(buffer, "old");
        EXPECT_FALSE(IsResourceModule(token));
        EXPECT_EQ(LoadString(token, 1, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
        EXPECT_FALSE(FindResourceData(token, "STRING", "#1", &data, &size));
        EXPECT_FALSE(FindResourceDataById(token, "STRING", 1, &data, &size));
        EXPECT_FALSE(LoadMenuTemplate(token, "QL", items));
        EXPECT_EQ(GetBundleLanguage(token), 0);
        EXPECT_EQ(CountResources(token), 0u);
        EXPECT_FALSE(GetResourceInfo(token, 0, info));
        // For the first token this is a second free, which must do nothing.
        FreeBundle(token); // ignored
    }
    HINSTANCE again = LoadBundleMemory(bytes.data(), bytes.size());
    EXPECT_EQ(again, nullptr); // the zeroed bytes are no bundle
    std::vector<uint8_t> fresh = BuildBundle({});
    again = LoadBundleMemory(fresh.data(), fresh.size());
    ASSERT_NE(again, nullptr);
    // Were tokens reused, a caller still holding the old one would silently read from the new
    // bundle.
    EXPECT_NE(again, module) << "a freed token is never given out again";
    FreeBundle(again);
}

TEST(Bundle, LoadBundleFileRefusesWhatIsNoBundle) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string base = folder.path().toStdString();
    std::vector<uint8_t> good = ReadFileBytes(QL_TEST_BUNDLE);
    // ReadFileBytes gives an empty vector on failure, and end() - 1 below needs at least one byte.
    ASSERT_GT(good.size(), 16u);
    // One byte short, so the length no longer agrees with the total in the header.
    WriteFileBytes(base + "/cut.bundle", std::string(good.begin(), good.end() - 1));
    // The same bytes uncut, loaded last, show that the refusal of the cut file is due to the
    // missing byte and not to how the copy was written.
    WriteFileBytes(base + "/whole.bundle", std::string(good.begin(), good.end()));
    EXPECT_EQ(LoadBundleFile((base + "/missing.bundle").c_str()), nullptr);
    EXPECT_EQ(LoadBundleFile(base.c_str()), nullptr); // a folder
    EXPECT_EQ(LoadBundleFile((base + "/cut.bundle").c_str()), nullptr);
    EXPECT_EQ(LoadBundleFile(""), nullptr);
    EXPECT_EQ(LoadBundleFile(nullptr), nullptr);
    HINSTANCE module = LoadBundleFile((base + "/whole.bundle").c_str());
    ASSERT_NE(module, nullptr);
    // Equal contents do not share a module: this load gets a token of its own, and freeing it
    // leaves the shared test bundle alone.
    EXPECT_NE(module, TestBundle());
    FreeBundle(module);
}

// ---- the program's own bundle

TEST(ProgramBundle, HoldsTheProgramStrings) {
    // The bytes are compiled into the program, so no file is read here.
    HINSTANCE program = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetProgramModule(), program);
    EXPECT_EQ(GetBundleLanguage(program), 1033);
    struct Case {
        UINT id;
        const char *text;
    } cases[] = {
        {10000, "Quillion Player"},
        {4067, "Couldn't resize MemRefs"},
        {4271, "Quillion currently requires that your computer be set to 8, 16 or 24 bit color."},
        {4134, "Quillion has run out of RAM memory"},
        {4132, "Quillion Error"},
        {2502, "Untitled"},
        {2518, "Sound"},
        {2519, "Text"},
        {2520, "Pict"},
    };
    for (const Case &c : cases) {
        char buffer[256];
        // The expected result is the full text length, so a text cut to fit the buffer would fail
        // here before the comparison.
        EXPECT_EQ(LoadString(program, c.id, buffer, sizeof buffer), int(std::strlen(c.text))) << c.id;
        EXPECT_STREQ(buffer, c.text) << c.id;
    }
    // Unlike a bundle that was loaded, the registered one stays valid after this call, and other
    // tests may go on using it.
    FreeBundle(program); // the program module is never freed
    EXPECT_TRUE(IsResourceModule(program));
}

TEST(ProgramBundle, FileMenuHoldsTheCommandsInOrder) {
    // Registered here as well, so the test does not depend on another one having run first.
    HINSTANCE program = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    std::vector<MenuTemplateItem> items;
    ASSERT_TRUE(LoadMenuTemplate(program, "QL", items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].flags, MF_POPUP);
    EXPECT_EQ(items[0].text, "&File");
    struct Expected {
        UINT id;
        const char *text; // nullptr: a separator
        UINT flags;
    } expected[] = {
        {100, "&New Stack", MF_GRAYED},  {101, "&Open Stack...\tCtrl+O", 0},
        {102, "&Save Stack\tCtrl+S", 0}, {103, "Save Stack &As...", 0},
        {0, nullptr, MF_SEPARATOR},      {105, "&Export Screen...\tCtrl+E", 0},
        {0, nullptr, MF_SEPARATOR},      {108, "&Print...\tCtrl+P", 0},
        {107, "Pa&ge Setup...", 0},      {109, "S&lide Show...", 0},
        {0, nullptr, MF_SEPARATOR},      {110, "E&xit", 0},
    };
    const auto &file = items[0].children;
    // Fatal on a mismatch, because the loop runs over the menu's size and uses the same index into
    // the expected table.
    ASSERT_EQ(file.size(), std::size(expected));
    for (size_t i = 0; i < file.size(); i++) {
        EXPECT_EQ(file[i].id, expected[i].id) << i;
        EXPECT_EQ(file[i].flags, expected[i].flags) << i;
        // Separators come back with an empty label, which the table writes as nullptr.
        EXPECT_EQ(file[i].text, expected[i].text ? expected[i].text : "") << i;
        EXPECT_TRUE(file[i].children.empty()) << i;
    }
}

TEST(ProgramBundle, MalformedProgramBundleIsNotRegistered) {
    // Drops the last byte, so the header's total is one more than the size passed in.
    std::vector<uint8_t> cut(kProgramBundle, kProgramBundle + kProgramBundleSize - 1);
    EXPECT_EQ(RegisterProgramBundle(cut.data(), cut.size()), nullptr);
}

// ---- the compiler

struct CompileResult {
    // The exit code, or -1 when the compiler did not exit normally, so a crash is not taken for
    // the status 1 that reports an error.
    int status;
    std::string errors;
    bool wroteBundle;
};

// Writes each source into the folder and hands the files to the compiler in the order given. That
// order matters for duplicates, where the later definition is the one reported.
CompileResult Compile(const QTemporaryDir &folder,
                      const std::vector<std::pair<std::string, std::string>> &sources) {
    QStringList arguments = {"-o", folder.filePath("out.bundle")};
    for (const auto &[name, text] : sources) {
        WriteFileBytes(folder.filePath(QString::fromStdString(name)).toStdString(), text);
        arguments << folder.filePath(QString::fromStdString(name));
    }
    // Callers use one folder for many runs. Without this, a bundle left by an earlier run would
    // count as written by this one.
    QFile::remove(folder.filePath("out.bundle"));
    QProcess process;
    process.start(QL_RESCOMP, arguments);
    process.waitForFinished(30000);
    // Errors are read from standard error, and the file check comes after the compiler has
    // finished.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString(), QFile::exists(folder.filePath("out.bundle"))};
}

TEST(ResourceCompiler, ErrorsNameFileAndLine) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string deep = "MENU M\n";
    for (int i = 0; i < 9; i++) deep += "POPUP \"p\"\n";
    for (int i = 0; i < 10; i++) deep += "END\n";
    struct Case {
        std::string source;
        const char *where; // file:line
        const char *message;
    } cases[] = {
        {"1 \"ok\"\n2 \"\xE4\xB8\xAD\"\n", "a.txt:2:", "U+4E2D is not in Windows-1252"},
        {"5 \"one\"\n\n5 \"two\"\n", "a.txt:3:", "duplicate STRING 5 (first defined at"},
        {"RESOURCE TEXT About HEX 00\nRESOURCE text ABOUT HEX 01\n", "a.txt:2:", "duplicate"},
        {"1 \"open\n", "a.txt:1:", "no closing quote"},
        {"1 \"a\\qb\"\n", "a.txt:1:", "unknown escape"},
        {"1 \"a\\x4\"\n", "a.txt:1:", "two hex digits"},
        {"1 \"a\\x00\"\n", "a.txt:1:", "NUL"},
        {"70000 \"big\"\n", "a.txt:1:", "0 to 65535"},
        {"1 unquoted\n", "a.txt:1:", "quoted"},
        {"1 \"a\" \"b\"\n", "a.txt:1:", "unexpected"},
        {"ITEM 1 \"x\"\n", "a.txt:1:", "unknown statement 'ITEM'"},
        {"// menus\nMENU M\nPOPUP \"p\"\nEND\n", "a.txt:2:", "no END"},
        {"MENU M\nITEM 1 \"x\" BOLD\nEND\n", "a.txt:2:", "unknown menu flag"},
        {"MENU M\nSTRING\nEND\n", "a.txt:2:", "expected ITEM"},
        {"RESOURCE BITMAP LOGO nowhere.bmp\n", "a.txt:1:", "cannot read"},
        {"RESOURCE BITMAP LOGO HEX 0G\n", "a.txt:1:", "not a hex byte"},
        {"RESOURCE BITMAP LOGO HEX 012\n", "a.txt:1:", "pairs"},
        {"RESOURCE STRING 1 \"x\"\n", "a.txt:1:", "id \"text\" lines"},
        {"RESOURCE TEXT #abc \"x\"\n", "a.txt:1:", "may not start with '#'"},
        {"DIALOG ABOUT 10 10 \"x\"\n", "a.txt:1:", "no END"},
        {"DIALOG ABOUT 10 10 \"x\"\nBUTTON 1 \"a\" 0 0 5 5\nBUTTON 1 \"b\" 0 0 5 5\nEND\n", "a.txt:3:", "twice"},
        {"DIALOG ABOUT 10 10 \"x\"\nBUTTON 1 \"a\" 0 0 5 5 PASSWORD\nEND\n", "a.txt:2:", "does not apply"},
        {"DIALOG ABOUT 10 10 \"x\"\nSLIDER 1 \"a\" 0 0 5 5\nEND\n", "a.txt:2:", "unknown control kind"},
        {"DIALOG ABOUT 10 10 \"x\"\nEDIT 1 \"\" 0 0 -5 5\nEND\n", "a.txt:2:", "width must be"},
        {"RESOURCE DIALOG X HEX 00\n", "a.txt:1:", "DIALOG ... END"},
        {deep, "a.txt:10:", "more than 8 deep"},
    };
    for (const Case &c : cases) {
        // The same file name each time, so every case overwrites the source before it.
        CompileResult result = Compile(folder, {{"a.txt", c.source}});
        EXPECT_EQ(result.status, 1) << c.source;
        EXPECT_NE(result.errors.find(c.where), std::string::npos) << c.source << "\n" << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.source << "\n" << result.errors;
        // An error must leave no output at all, or a build could pick up a partial bundle.
        EXPECT_FALSE(result.wroteBundle) << c.source;
    }
}

TEST(ResourceCompiler, DuplicatesAcrossSourcesAreErrors) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CompileResult result = Compile(folder, {{"a.txt", "MENU QL\nEND\n"}, {"b.txt", "\nmenu ql\nend\n"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("b.txt:2: error: duplicate MENU ql (first defined at"), std::string::npos)
        << result.errors;
    // The message also has to point back to the first definition, in the other file.
    EXPECT_NE(result.errors.find("a.txt:1)"), std::string::npos) << result.errors;
}

} // namespace
