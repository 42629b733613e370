// Stacks appended to the program file: extraction into a private folder and its removal, the appender tool,
// and program files whose names or numbers are hostile.
#include "core/files.h"
#include "core/memref.h"
#include "platform/byteorder.h"
#include "platform/files/files.h"
#include "stack/appended_stack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string TempFolder() { return std::getenv("TMPDIR"); }

// Every entry under folder but the lock file a run keeps in its private folder.
std::set<std::string> EntriesOf(const std::string &folder) {
    std::set<std::string> names;
    for (auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() != ".owner") names.insert(entry.path().string());
    return names;
}

std::string ReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HostOf(const char *dosPath) { return HostPathFromDos(dosPath); }

// A program file made by hand: some program bytes, then records and a trailer as the test gives them.
struct ProgramFile {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(100, 0x7F);
    uint32_t count[3] = {}, offset[3] = {};

    uint32_t AddRaw(const uint8_t *name64, const std::string &data) {
        uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), name64, name64 + kEmbeddedNameSize);
        uint8_t length[4];
        WriteLE32(length, uint32_t(data.size()));
        bytes.insert(bytes.end(), length, length + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
    void Add(int group, const std::string &name, const std::string &data) {
        uint8_t field[kEmbeddedNameSize] = {};
        std::memcpy(field, name.data(), std::min(name.size(), size_t(kEmbeddedNameSize)));
        uint32_t at = AddRaw(field, data);
        if (count[group]++ == 0) offset[group] = at;
    }
    std::string Write(const char *marker = "_STACK_\0", size_t markerSize = 8) {
        std::vector<uint8_t> out = bytes;
        uint8_t trailer[kEmbeddedTrailerSize] = {};
        for (int g = 0; g < 3; g++) {
            WriteLE32(trailer + 12 + 8 * g, count[g]);
            WriteLE32(trailer + 16 + 8 * g, offset[g]);
        }
        std::memcpy(trailer + kEmbeddedMarkerOffset, marker, markerSize);
        out.insert(out.end(), trailer, trailer + sizeof trailer);
        std::string path = TempFolder() + "/program";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
        return path;
    }
};

class AppendedStack : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitMemRefs(), 1); }
    void TearDown() override {
        CleanupEmbeddedStack(nullptr);
        DisposeAllMemRefs();
    }
};

TEST_F(AppendedStack, TheAppenderToolsProgramOpensItsFirstStackAndLeavesNothingAtExit) {
    std::string folder = TempFolder() + "/tool";
    fs::create_directories(folder);
    std::string player = folder + "/player", first = folder + "/Tour.stk", second = folder + "/Extra.stk",
                support = folder + "/intro.wav", plugin = folder + "/sitejump.so", out = folder + "/packed";
    std::ofstream(player) << "#!/bin/sh\nexit 0\n";
    fs::permissions(player, fs::perms::owner_all);
    std::ofstream(first) << "first stack";
    std::ofstream(second) << "";                       // an empty file is a record of length 0
    std::ofstream(support) << std::string(70000, 's'); // more than one copy chunk
    std::ofstream(plugin) << "plug-in";
    std::string command = std::string(QL_APPEND_TOOL) + " -o " + out + " " + player + " " + first + " " +
                          second + " --support " + support + " --plugin " + plugin;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE((fs::status(out).permissions() & fs::perms::owner_exec) != fs::perms::none);
    std::set<std::string> before = EntriesOf(TempFolder());

    char path[kSlotPathSize];
    ASSERT_TRUE(FindEmbeddedStackInFile(out.c_str(), path));
    std::string privateFolder = HostOf(GetEmbeddedFolder());
    EXPECT_EQ(fs::path(HostOf(path)).parent_path(), fs::path(privateFolder));
    EXPECT_EQ(fs::path(HostOf(path)).filename(), "Tour.stk");
    EXPECT_EQ(ReadHostFile(HostOf(path)), "first stack");
    EXPECT_EQ(ReadHostFile(privateFolder + "/Extra.stk"), "");
    EXPECT_EQ(ReadHostFile(privateFolder + "/intro.wav"), std::string(70000, 's'));
    EXPECT_EQ(ReadHostFile(privateFolder + "/ZEPS/sitejump.so"), "plug-in");
    EXPECT_EQ(HostOf(GetEmbeddedPluginFolder()), privateFolder + "/ZEPS");
    EXPECT_EQ(GetMemRefSize(GetExtractedFileList(kEmbeddedStacks)), 2u * kSlotPathSize);
    struct stat info;
    ASSERT_EQ(stat(privateFolder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "nobody else may look into the folder";

    std::ofstream(privateFolder + "/written by the stack.txt") << "x";
    int refsBefore = CountLiveMemRefs();
    CleanupEmbeddedStack(path);
    EXPECT_FALSE(fs::exists(privateFolder));
    EXPECT_EQ(EntriesOf(TempFolder()), before);
    EXPECT_EQ(CountLiveMemRefs(), refsBefore - 4) << "the four lists are freed";
    EXPECT_STREQ(GetEmbeddedFolder(), "");
}

// Inputs the appender cannot pack as the player would unpack them end with an error and no output: files
// that cannot be read, and names that would land on one file (or on the plug-in folder) once extracted.
TEST_F(AppendedStack, TheAppenderRefusesInputsThatWouldNotUnpackAsGiven) {
    std::string folder = TempFolder() + "/refused";
    fs::remove_all(folder);
    fs::create_directories(folder + "/other");
    fs::create_directories(folder + "/a folder");
    for (const char *name : {"player", "Tour.stk", "other/Tour.stk", "other/TOUR.STK", "zeps", "x.so"})
        std::ofstream(folder + "/" + name) << name;
    struct Case {
        const char *name;
        std::string arguments; // after "-o out"; "@" stands for the folder
        int status;
    } cases[] = {
        {"packed", "@/player @/Tour.stk --support @/zeps", 0},
        {"a plug-in of a stack's name", "@/player @/Tour.stk --plugin @/other/Tour.stk", 0}, // a folder apart
        {"a folder as the player", "'@/a folder' @/Tour.stk", 1},
        {"a folder as a stack", "@/player @/Tour.stk '@/a folder'", 1},
        {"a folder as a support file", "@/player @/Tour.stk --support '@/a folder'", 1},
        {"a missing stack", "@/player @/missing.stk", 1},
        {"two stacks of one name", "@/player @/Tour.stk @/other/Tour.stk", 1},
        {"names apart only in case", "@/player @/Tour.stk --support @/other/TOUR.STK", 1},
        {"a file named as the plug-in folder", "@/player @/Tour.stk --support @/zeps --plugin @/x.so", 1},
    };
    std::string out = folder + "/out";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        std::string arguments = c.arguments;
        for (size_t at; (at = arguments.find('@')) != std::string::npos;) arguments.replace(at, 1, folder);
        int status = std::system(
            (std::string(QL_APPEND_TOOL) + " -o " + out + " " + arguments + " 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(fs::exists(out), c.status == 0);
        EXPECT_FALSE(fs::exists(out + ".part"));
    }
    fs::remove_all(folder);
}

TEST_F(AppendedStack, EachExtractionHasAFolderOfItsOwn) {
    ProgramFile program;
    program.Add(kEmbeddedStacks, "a.stk", "A");
    std::string file = program.Write();
    char path[kSlotPathSize];
    ASSERT_TRUE(FindEmbeddedStackInFile(file.c_str(), path));
    std::string firstFolder = HostOf(GetEmbeddedFolder());
    // Another copy's folder of the same name pattern stays untouched by this run's cleanup.
    std::string other = TempFolder() + "/QLSTK.other1";
    fs::create_directories(other);
    std::ofstream(other + "/a.stk") << "theirs";
    CleanupEmbeddedStack(path);
    ASSERT_TRUE(FindEmbeddedStackInFile(file.c_str(), path));
    EXPECT_NE(HostOf(GetEmbeddedFolder()), firstFolder);
    CleanupEmbeddedStack(path);
    EXPECT_EQ(ReadHostFile(other + "/a.stk"), "theirs");
    fs::remove_all(other);
}

// A name that is not a bare file name is refused: its record is skipped, and when it was the stack to open
// (or a group's last record) nothing is extracted at all. No file appears outside the private folder.
TEST_F(AppendedStack, HostileNamesAreRefused) {
    std::string outside = TempFolder() + "/outside";
    fs::create_directories(outside);
    std::string absolute = outside + "/evil";
    struct Case {
        std::string name;
        bool asFirstStack; // else as a support file between two good ones
    } cases[] = {
        {"../evil", true},
        {"..", false},
        {absolute, true},
        {"outside/evil", false},
        {"outside\\evil", true},
        {"C:evil", false},
        {"C:\\evil", false},
        {"", true},
        {"tab\tname", false},
        {std::string(64, 'n'), true}, // no zero byte within its 64 bytes
        {std::string(64, 'n'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size() > 20 ? "64 letters" : c.name);
        ProgramFile program;
        if (c.asFirstStack) {
            program.Add(kEmbeddedStacks, c.name, "evil");
            program.Add(kEmbeddedStacks, "good.stk", "good");
        } else {
            program.Add(kEmbeddedStacks, "good.stk", "good");
            program.Add(kEmbeddedSupportFiles, c.name, "evil");
            program.Add(kEmbeddedSupportFiles, "last.txt", "last");
        }
        std::string file = program.Write();
        std::set<std::string> before = EntriesOf(TempFolder());
        char path[kSlotPathSize];
        bool found = FindEmbeddedStackInFile(file.c_str(), path);
        EXPECT_EQ(found, !c.asFirstStack);
        if (found) {
            std::set<std::string> written = EntriesOf(HostOf(GetEmbeddedFolder()));
            EXPECT_EQ(written.size(), 2u) << "only good.stk and last.txt";
            EXPECT_EQ(fs::path(HostOf(path)).filename(), "good.stk");
        }
        CleanupEmbeddedStack(path);
        EXPECT_EQ(EntriesOf(TempFolder()), before);
        EXPECT_FALSE(fs::exists(absolute));
        EXPECT_FALSE(fs::exists(TempFolder() + "/evil"));
    }
}

// Dots inside a name are just dots: only "." and ".." name folders.
TEST_F(AppendedStack, NamesWithDotsInsideAreExtracted) {
    ProgramFile program;
    program.Add(kEmbeddedStacks, "Wait...stk", "first");
    program.Add(kEmbeddedSupportFiles, "a..b", "support");
    std::string file = program.Write();
    char path[kSlotPathSize];
    ASSERT_TRUE(FindEmbeddedStackInFile(file.c_str(), path));
    EXPECT_EQ(fs::path(HostOf(path)).filename(), "Wait...stk");
    EXPECT_EQ(ReadHostFile(HostOf(path)), "first");
    EXPECT_EQ(ReadHostFile(HostOf(GetEmbeddedFolder()) + "/a..b"), "support");
    CleanupEmbeddedStack(path);
}

// Numbers that point outside the file, into the trailer or past the program's end, and markers that are not
// quite the marker: nothing is extracted and nothing is left behind.
TEST_F(AppendedStack, DamagedTrailersAndRecordsAreRefused) {
    struct Case {
        const char *name;
        void (*damage)(ProgramFile &p);
        const char *marker;
    } cases[] = {
        {"marker without its zero byte", [](ProgramFile &) {}, "_STACK_X"},
        {"marker of another case", [](ProgramFile &) {}, "_stack_\0"},
        {"no stack", [](ProgramFile &p) { p.count[kEmbeddedStacks] = 0; }, nullptr},
        {"more records than the file holds", [](ProgramFile &p) { p.count[kEmbeddedStacks] = 0xFFFFFFFF; },
         nullptr},
        {"offset past the end", [](ProgramFile &p) { p.offset[kEmbeddedStacks] = 0xFFFFFFF0; }, nullptr},
        {"offset into the trailer",
         [](ProgramFile &p) { p.offset[kEmbeddedStacks] = uint32_t(p.bytes.size()); }, nullptr},
        {"length past the trailer",
         [](ProgramFile &p) { WriteLE32(p.bytes.data() + p.offset[0] + kEmbeddedNameSize, 0xFFFFFFFF); },
         nullptr},
        {"length reaching into the trailer",
         [](ProgramFile &p) {
             uint32_t data = p.offset[0] + kEmbeddedRecordHeaderSize;
             WriteLE32(p.bytes.data() + p.offset[0] + kEmbeddedNameSize, uint32_t(p.bytes.size()) - data + 1);
         },
         nullptr},
        {"support group out of range", [](ProgramFile &p) { p.offset[kEmbeddedSupportFiles] = 0x7FFFFFFF; },
         nullptr},
        {"plug-in record cut short", [](ProgramFile &p) { p.bytes.resize(p.bytes.size() - 1); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFile program;
        program.Add(kEmbeddedStacks, "a.stk", "good");
        program.Add(kEmbeddedSupportFiles, "b.txt", "text");
        program.Add(kEmbeddedPlugins, "c.so", "code");
        c.damage(program);
        std::set<std::string> before = EntriesOf(TempFolder());
        std::string file = c.marker ? program.Write(c.marker, 8) : program.Write();
        before.insert(file);
        char path[kSlotPathSize] = "x";
        EXPECT_FALSE(FindEmbeddedStackInFile(file.c_str(), path));
        EXPECT_STREQ(path, "");
        EXPECT_EQ(EntriesOf(TempFolder()), before);
    }
    for (uint32_t size : {0u, 1u, 43u}) { // shorter than a trailer
        std::string file = TempFolder() + "/short";
        std::ofstream(file, std::ios::binary) << std::string(size, '\0');
        char path[kSlotPathSize];
        EXPECT_FALSE(FindEmbeddedStackInFile(file.c_str(), path)) << size;
    }
}

TEST_F(AppendedStack, TheRunningProgramWithoutATrailerHasNoAppendedStack) {
    char path[kSlotPathSize] = "x";
    EXPECT_FALSE(FindEmbeddedStack(nullptr, path));
    EXPECT_STREQ(path, "");
}

// A run killed before its clean-up leaves its folder behind; the next start removes it, but never the folder
// of a copy still running, nor a folder another copy is just making, nor anything that is not such a folder.
TEST_F(AppendedStack, FoldersOfKilledRunsAreRemovedAtTheNextStart) {
    std::string temp = TempFolder();
    std::string killed = MakePrivateFolder(temp, "QLSTK.");
    ASSERT_FALSE(killed.empty());
    std::ofstream(killed + "/tour.stk") << "left behind";
    // The killed run's lock went with its process: a copy of its folder without a holder stands for it.
    std::string stale = temp + "/QLSTK.zzzzzz";
    fs::copy(killed, stale, fs::copy_options::recursive);
    std::string running = MakePrivateFolder(temp, "QLSTK."); // this process holds its lock
    std::string fresh = temp + "/QLSTK.yyyyyy", oldNoLock = temp + "/QLSTK.xxxxxx";
    std::string other = temp + "/QLSTK.sevench", unrelated = temp + "/OTHER.wwwwww";
    for (const std::string &folder : {fresh, oldNoLock, other, unrelated}) fs::create_directory(folder);
    fs::last_write_time(oldNoLock, fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(unrelated, fs::file_time_type::clock::now() - std::chrono::hours(2));

    char path[kSlotPathSize];
    EXPECT_FALSE(FindEmbeddedStack(nullptr, path)); // the program's start-up look for an appended stack
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(oldNoLock));
    EXPECT_TRUE(fs::exists(running + "/.owner"));
    EXPECT_TRUE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(fresh)) << "a folder without its lock yet may be another copy's, just made";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(unrelated));
    for (const std::string &folder : {killed, running, fresh, other, unrelated}) RemoveFolderTree(folder);
}

} // namespace
