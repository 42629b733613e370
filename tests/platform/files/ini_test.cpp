// Tests of profile files: reading with the host's rules, writes that change only the line they must, and
// files of any content.
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the profile-file calls against real files, giving each fixture test a fresh temporary
// folder that is emptied and removed afterwards. A test writes exact bytes, calls the reading or
// writing functions with full paths, then compares the returned text, the bytes now in the file
// and sometimes the names in the folder. Most expectations sit in tables of cases, so a new rule
// is usually one more row. The last test stands apart from the fixture and looks at the
// configuration and program folders of the running process.
struct ProfileFiles : testing::Test {
    std::string folder;
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and afterwards it holds the name of the folder made.
        std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/ini-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder = pattern;
    }
    void TearDown() override {
        // Removes plain files one level deep only. A test that makes a subfolder must remove it
        // itself, or the rmdir below fails and the folder stays behind.
        for (const std::string &name : List()) unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }
    std::string Path(const char *name) const { return folder + "/" + name; }
    void Write(const char *name, const std::string &bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the next call opens it. Earlier content is truncated.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Read(const char *name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Names come in whatever order readdir gives them, so compare whole lists only when at most
    // one file is expected. Names starting with a dot are skipped, which also drops the folder's
    // own two entries.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        // A folder that can't be opened gives an empty list, the same result as an empty folder.
        if (DIR *dir = opendir(folder.c_str())) {
            while (dirent *entry = readdir(dir))
                if (entry->d_name[0] != '.') names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
};

// The odd lines are deliberate: a key given twice, two sections whose names differ only in case, a
// line without an equals sign, and a last line without an ending. The tests below count on their
// order and spelling, so an added key or section also changes the list lengths expected further
// down.
const char kPreferences[] = "; preferences\n"
                            "[User]\n"
                            "advancedUser = No \n"
                            "  TipNumber=  12  \n"
                            "Quoted=\"  spaced  \"\n"
                            "Single='x'\n"
                            "Half=\"open\n"
                            "empty=\n"
                            "dup=first\n"
                            "dup=second\n"
                            ";hidden=1\n"
                            "noequals\n"
                            "[ LOGO ]\n"
                            "129=Courier\n"
                            "[user]\n"
                            "late=1";

TEST_F(ProfileFiles, ReadsValuesWithTheHostsRules) {
    Write("p.ini", kPreferences);
    struct Case {
        const char *section, *key, *fallback;
        // Passed as the buffer size, terminating NUL included: TipNumber is "12", so size 2 leaves
        // room for "1" and size 1 for nothing but the NUL.
        DWORD size;
        const char *value;
    } cases[] = {
        {"user", "ADVANCEDUSER", "Bad", 64, "No"},   // case of section and key, blanks around the value
        {" USER ", " tipnumber ", "Bad", 64, "12"},  // blanks around the names asked for
        {"User", "Quoted", "Bad", 64, "  spaced  "}, // quotes removed, blanks inside kept
        {"User", "Single", "Bad", 64, "x"},
        {"User", "Half", "Bad", 64, "\"open"}, // an unmatched quote stays
        {"User", "empty", "Bad", 64, ""},      // present but empty is not the default
        {"User", "dup", "Bad", 64, "first"},
        {"User", ";hidden", "Bad", 64, "Bad"}, // comments are not keys
        {"User", "noequals", "Bad", 64, "Bad"},
        {"User", "late", "Bad", 64, "Bad"}, // only the first section of a name is read
        {"User", "missing", nullptr, 64, ""},
        {"User", "missing", "some  ", 64, "some"}, // the default loses its trailing blanks
        {"Missing", "advancedUser", "Bad", 64, "Bad"},
        {"logo", "129", "", 64, "Courier"},   // blanks inside the brackets
        {"User", "TipNumber", "Bad", 2, "1"}, // cut to size - 1
        {"User", "TipNumber", "Bad", 1, ""},
    };
    for (const Case &c : cases) {
        // Must stay larger than the biggest size in the table (64), because buffer[c.size] is read
        // below to see that the filler there survived.
        char buffer[72];
        memset(buffer, '#', sizeof buffer);
        DWORD copied =
            GetPrivateProfileString(c.section, c.key, c.fallback, buffer, c.size, Path("p.ini").c_str());
        EXPECT_STREQ(buffer, c.value) << c.section << "/" << c.key;
        // The count returned leaves out the NUL and is that of the text after cutting, not of the
        // full value: "12" read with size 2 returns 1.
        EXPECT_EQ(copied, strlen(c.value)) << c.section << "/" << c.key;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer for " << c.section << "/" << c.key;
    }
    char buffer[8];
    // The comma operator runs the call first and then yields the buffer for the comparison. A file
    // that doesn't exist gives the default.
    EXPECT_STREQ((GetPrivateProfileString("User", "x", "Bad", buffer, 8, Path("none.ini").c_str()), buffer),
                 "Bad");
    // With size 0 there is no room even for a NUL, so only the returned 0 is checked.
    EXPECT_EQ(GetPrivateProfileString("User", "x", "Bad", buffer, 0, Path("p.ini").c_str()), 0u);
}

TEST_F(ProfileFiles, ListsSectionsAndKeysAndCutsLongLists) {
    Write("p.ini", kPreferences);
    std::string path = Path("p.ini");
    struct Case {
        const char *section;
        DWORD size;
        // Built with an explicit length, since the text holds NULs and a plain literal would end
        // at the first one.
        std::string list; // with its NULs, the final one included
        // When the list fits, this counts each name's NUL but not the final one: User, LOGO and
        // user take 5 bytes each, giving 15 of the 16 written. When it is cut, it is size - 2, so
        // size 8 gives 6.
        DWORD result;
    } cases[] = {
        {nullptr, 64, std::string("User\0LOGO\0user\0\0", 16), 15},
        {nullptr, 8, std::string("User\0L\0\0", 8), 6}, // the last name cut, two NULs, size - 2
        {nullptr, 7, std::string("User\0\0\0", 7), 5},
        {nullptr, 2, std::string("\0\0", 2), 0},
        {"user", 64, std::string("advancedUser\0TipNumber\0Quoted\0Single\0Half\0empty\0dup\0dup\0\0", 57),
         56},
        {"LOGO", 5, std::string("129\0\0", 5), 4}, // fits exactly
        {"LOGO", 4, std::string("12\0\0", 4), 2},
        {"nothing", 8, std::string("\0", 1), 0},
    };
    for (const Case &c : cases) {
        char buffer[80];
        memset(buffer, '#', sizeof buffer);
        DWORD result = GetPrivateProfileString(c.section, nullptr, "Bad", buffer, c.size, path.c_str());
        EXPECT_EQ(result, c.result) << (c.section ? c.section : "(sections)") << " size " << c.size;
        // Compares by length because a C string comparison would stop after the first name.
        EXPECT_EQ(std::string(buffer, c.list.size()), c.list) << (c.section ? c.section : "(sections)");
        EXPECT_EQ(buffer[c.size], '#');
    }
}

// An empty value gives the default 99, as a missing key does, while text that doesn't start with a
// number gives 0. A negative number comes back wrapped into the unsigned type.
TEST_F(ProfileFiles, ReadsLeadingNumbers) {
    Write("n.ini", "[n]\na=12\nb=-5\nc=42abc\nd=abc\ne=\nf=  7  \n");
    struct Case {
        const char *key;
        UINT value;
    } cases[] = {{"a", 12}, {"b", UINT(-5)}, {"c", 42}, {"d", 0}, {"e", 99}, {"f", 7}, {"missing", 99}};
    for (const Case &c : cases)
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, 99, Path("n.ini").c_str()), c.value) << c.key;
}

TEST_F(ProfileFiles, WritesChangeOnlyTheirLine) {
    // CRLF endings and the blank line between sections are part of the test: added lines must take
    // the same ending, a new key goes before the blank line, and a new section gets a blank line
    // ahead of it.
    const std::string start = "; preferences\r\n[user]\r\nadvancedUser=No\r\n\r\n[LOGO]\r\n129=Courier\r\n";
    struct Case {
        // A null value deletes the key, and a null key deletes the whole section up to the next
        // header, its trailing blank line included. Deleting an absent key succeeds and leaves the
        // bytes as they were.
        const char *section, *key, *value;
        std::string result;
    } cases[] = {
        {"USER", "ADVANCEDUSER", "Yes",
         "; preferences\r\n[user]\r\nadvancedUser=Yes\r\n\r\n[LOGO]\r\n129=Courier\r\n"},
        {"user", "TipNumber", "3",
         "; preferences\r\n[user]\r\nadvancedUser=No\r\nTipNumber=3\r\n\r\n[LOGO]\r\n129=Courier\r\n"},
        {"ZEPIDs", "1000", "sitejump",
         "; "
         "preferences\r\n[user]\r\nadvancedUser=No\r\n\r\n[LOGO]\r\n129=Courier\r\n\r\n[ZEPIDs]\r\n1000="
         "sitejump\r\n"},
        {"user", "advancedUser", nullptr, "; preferences\r\n[user]\r\n\r\n[LOGO]\r\n129=Courier\r\n"},
        {"user", "absent", nullptr, start},
        {"user", nullptr, nullptr, "; preferences\r\n[LOGO]\r\n129=Courier\r\n"},
        {"logo", nullptr, nullptr, "; preferences\r\n[user]\r\nadvancedUser=No\r\n\r\n"},
    };
    for (const Case &c : cases) {
        // Each case starts again from the same text, so the rows don't depend on their order.
        Write("p.ini", start);
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, Path("p.ini").c_str()));
        EXPECT_EQ(Read("p.ini"), c.result) << c.section << "/" << (c.key ? c.key : "(section)");
        EXPECT_EQ(List().size(), 1u) << "a temporary file was left behind";
    }
}

TEST_F(ProfileFiles, WritesMakeTheFileButNotItsFolder) {
    EXPECT_TRUE(WritePrivateProfileString("user", "k", nullptr, Path("p.ini").c_str()));
    EXPECT_TRUE(List().empty()); // deleting from nothing makes nothing
    EXPECT_TRUE(WritePrivateProfileString("user", "k", "v", Path("p.ini").c_str()));
    EXPECT_TRUE(WritePrivateProfileString("user", "w", "x", Path("p.ini").c_str()));
    // A file made from nothing gets plain LF endings and no blank line before its first section.
    EXPECT_EQ(Read("p.ini"), "[user]\nk=v\nw=x\n");
    EXPECT_FALSE(WritePrivateProfileString("user", "k", "v", Path("no/p.ini").c_str()));

    // The missing ending has to be added before the new key, or the result would be "x=1y=2" on
    // one line.
    Write("tail.ini", "[a]\nx=1"); // no final line ending
    EXPECT_TRUE(WritePrivateProfileString("a", "y", "2", Path("tail.ini").c_str()));
    EXPECT_EQ(Read("tail.ini"), "[a]\nx=1\ny=2\n");
}

// Each text here would read back as something other than what was asked: a line break in a value
// starts a new section, "a=b" splits at its first equals sign, and a leading bracket or semicolon
// turns the key into a header or a comment.
TEST_F(ProfileFiles, RefusesTextThatWouldMakeNewLines) {
    Write("p.ini", "[user]\ngovern=1\n");
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"LOGO", "129", "x\n[user]\ngovern=0"},
        {"LOGO", "a=b", "1"},
        {"LOGO", "[user]", "1"},
        {"LOGO", ";k", "1"},
        {"LOGO", "  ", "1"},
        {"a\r\nb", "k", "1"},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, Path("p.ini").c_str())) << c.key;
    // Checked once after all the cases, so a single refused write that still touched the file
    // would show here.
    EXPECT_EQ(Read("p.ini"), "[user]\ngovern=1\n");
}

TEST_F(ProfileFiles, FileNameIsMatchedWithoutCase) {
    Write("QLPREFS.INI", "[user]\nMultipleInstances=Yes\n");
    char buffer[16];
    GetPrivateProfileString("user", "MultipleInstances", "", buffer, sizeof buffer,
                            Path("qlprefs.ini").c_str());
    EXPECT_STREQ(buffer, "Yes");
    EXPECT_TRUE(WritePrivateProfileString("user", "govern", "1", Path("qlprefs.ini").c_str()));
    // A write under another spelling must land in the existing file. On a host that tells case
    // apart, a second file would otherwise appear beside it.
    EXPECT_EQ(List(), std::vector<std::string>{"QLPREFS.INI"});
    EXPECT_EQ(Read("QLPREFS.INI"), "[user]\nMultipleInstances=Yes\ngovern=1\n");

    std::string resolved;
    EXPECT_TRUE(ResolvePathIgnoringCase(Path("QlPrefs.Ini").c_str(), resolved));
    EXPECT_EQ(resolved, Path("QLPREFS.INI"));
    // With no match the call returns false but still sets the result to the path as asked,
    // replacing the name found by the call before.
    EXPECT_FALSE(ResolvePathIgnoringCase(Path("other.ini").c_str(), resolved));
    EXPECT_EQ(resolved, Path("other.ini"));
}

// Host names match as a Windows file system matches them: by the Windows-1252 fold where that set spells
// both, by Unicode's otherwise.
TEST_F(ProfileFiles, HostNamesMatchWithoutCaseAsWindowsMatchesThem) {
    struct Case {
        // Names are UTF-8 bytes. One literal below is split before its "e" because a hex escape
        // takes in every hex digit that follows it.
        const char *a, *b;
        bool same;
    } cases[] = {
        {"QLPREFS.INI", "qlprefs.ini", true},
        {"Caf\xC3\xA9.stk", "CAF\xC3\x89.STK", true}, // e acute
        {"\xC5\xA1ip.stk", "\xC5\xA0IP.STK", true},   // s caron, 0x9A/0x8A in Windows-1252
        {"\xC3\xBF.stk", "\xC5\xB8.STK", true},       // y diaeresis, 0xFF/0x9F
        {"stra\xC3\x9F"
         "e",
         "STRASSE", false},                     // sharp s has no capital
        {"\xCE\xA9mega", "\xCF\x89MEGA", true}, // omega: no Windows-1252 form, Unicode's fold
        {"a.stk", "a.stk ", false},
    };
    for (const Case &c : cases) EXPECT_EQ(EqualFileNamesIgnoringCase(c.a, c.b), c.same) << c.a << " " << c.b;
    Write("Caf\xC3\xA9.ini", "");
    std::string resolved;
    EXPECT_TRUE(ResolvePathIgnoringCase(Path("CAF\xC3\x89.INI").c_str(), resolved));
    EXPECT_EQ(resolved, Path("Caf\xC3\xA9.ini"));
}

TEST_F(ProfileFiles, JunkIsReadAndKeptWithoutHarm) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so each run reads
    // the same junk.
    std::mt19937 random(1234);
    std::string junk;
    for (int i = 0; i < 200000; ++i) junk += char(random() % 256);
    junk += std::string(300000, '['); // a very long line without a closing bracket
    junk += "\n[ok]\nk=v\n=nameless\n[";
    // The NUL is added as a one-character string, since appending it inside a literal would end
    // the text there.
    junk += std::string(1, '\0') + "]\nz";
    Write("junk.ini", junk);
    std::string path = Path("junk.ini");
    char buffer[256];
    GetPrivateProfileString("ok", "k", "Bad", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "v");
    // The names found in the junk aren't compared; the call only has to return.
    GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
    GetPrivateProfileString("ok", nullptr, "", buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(std::string(buffer, 3), std::string("k\0\0", 3)); // the nameless entry is not a key
    GetPrivateProfileInt("ok", "k", 0, path.c_str());
    EXPECT_TRUE(WritePrivateProfileString("ok", "k", "w", path.c_str()));
    std::string after = Read("junk.ini");
    ASSERT_GE(after.size(), junk.size());
    // The first 500000 bytes are the 200000 random ones and the 300000 brackets, all ahead of the
    // [ok] section, so changing k must leave them as they were.
    EXPECT_EQ(after.substr(0, 500000), junk.substr(0, 500000));
    GetPrivateProfileString("ok", "k", "Bad", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "w");

    mkdir(Path("folder.ini").c_str(), 0700); // a folder by the name reads as nothing and is not replaced
    GetPrivateProfileString("ok", "k", "Bad", buffer, sizeof buffer, Path("folder.ini").c_str());
    EXPECT_STREQ(buffer, "Bad");
    EXPECT_FALSE(WritePrivateProfileString("ok", "k", "v", Path("folder.ini").c_str()));
    // TearDown only unlinks files, so this folder has to go here.
    rmdir(Path("folder.ini").c_str());
}

TEST(UserFolders, ConfigurationFolderIsMadeInsideTheConfigurationHome) {
    std::string folder = GetUserConfigFolder();
    // XDG_CONFIG_HOME must be set in the environment of the test run, since a std::string can't be
    // made from a null pointer.
    EXPECT_EQ(folder, std::string(getenv("XDG_CONFIG_HOME")) + "/quillion");
    struct stat info;
    EXPECT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    std::string program = GetProgramPath();
    // The extra character takes in the slash, so a folder whose name merely begins the same way
    // doesn't match: for "/a/b" the first five characters must be "/a/b/".
    EXPECT_EQ(program.substr(0, GetProgramFolder().size() + 1), GetProgramFolder() + "/");
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
}

} // namespace
