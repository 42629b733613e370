// Program modules: where they are looked for, which names and tables are refused, and the movie toolbox, the
// wave output and MIDI on a machine where their modules cannot be loaded (every call refused, nothing
// crashes) and again once they can.
#include "platform/audio/audio.h"
#include "platform/media/media.h"
#include "platform/midi/midi.h"
#include "platform/modules/program_modules.h"
#include "tests/support/media_samples.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Fixture(const char *name) { return std::string(QL_MEDIA_FIXTURES) + "/" + name; }

// Swaps the loader's folder list for as long as the guard lives. Passing an empty list on the way
// out brings the usual folders back, even when an ASSERT leaves the test early, so later tests can
// still load modules.
struct ModuleFolders {
    explicit ModuleFolders(std::vector<std::string> folders) { SetProgramModuleFoldersForTests(folders); }
    ~ModuleFolders() { SetProgramModuleFoldersForTests({}); }
};

// readlink writes no NUL, so the string is built from the returned length. A failed call gives an
// empty string. For /a/b/test the cut at the last slash leaves /a/b.
std::string ThisProgramsFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string s(path, size_t(n));
    return s.substr(0, s.rfind('/'));
}

TEST(ProgramModules, AreLookedForBesideTheProgramThenInstalledThenInTheBuildTree) {
    std::vector<std::string> folders = ProgramModuleFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], ThisProgramsFolder());
    EXPECT_EQ(folders[1], ThisProgramsFolder() + "/../lib/quillion");
    EXPECT_EQ(folders[2], QL_BUILD_FOLDER) << "a test program runs inside the build tree";
    // Run with the usual folders, so at least one of the three must really hold a module.
    EXPECT_NE(LoadProgramModule("libql_ffmpeg.so"), nullptr);
}

// The two paths ending in the module's own folder and file are refused for their slash, though the
// file is there. libm.so.6 has a bare name that the system's own search would find, so it shows
// that the search stays inside the given folders.
TEST(ProgramModules, OnlyBareNamesInTheProgramsFoldersAreLoaded) {
    ModuleFolders folders({QL_TEST_MODULE_FOLDER});
    const char *refused[] = {"",
                             "../libql_test_table.so",
                             "modules/libql_test_table.so",
                             QL_TEST_MODULE_FOLDER "/libql_test_table.so",
                             "..",
                             "libm.so.6"};
    for (const char *name : refused) EXPECT_EQ(LoadProgramModule(name), nullptr) << name;
    EXPECT_EQ(LoadProgramModule(nullptr), nullptr);
    // Shows that the folder is right, so the refusals above are not just a file that was not
    // found.
    EXPECT_NE(LoadProgramModule("libql_test_table.so"), nullptr);
}

// GoodTable states version 3 and a size of 16 on a 64-bit build: two 4-byte numbers and a pointer.
// Asking for 24 bytes must fail, since a caller would read 8 bytes past the table's end.
TEST(ProgramModules, ATableIsTakenOnlyAtItsVersionAndSize) {
    ModuleFolders folders({QL_TEST_MODULE_FOLDER});
    struct Case {
        const char *file, *exported;
        uint32_t version;
        size_t size;
        bool taken;
    } cases[] = {
        {"libql_test_table.so", "GoodTable", 3, 16, true},
        {"libql_test_table.so", "GoodTable", 4, 16, false}, // a module of another version
        {"libql_test_table.so", "GoodTable", 3, 24, false}, // shorter than the caller's table
        {"libql_test_table.so", "OldVersionTable", 3, 16, false},
        {"libql_test_table.so", "ShortTable", 3, 16, false},
        {"libql_test_table.so", "NoTable", 3, 16, false},
        {"libql_test_table.so", "Missing", 3, 16, false},
        {"libql_absent.so", "GoodTable", 3, 16, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoadProgramModuleTable(c.file, c.exported, c.version, c.size) != nullptr, c.taken)
            << c.file << " " << c.exported << " " << c.version << " " << c.size;
}

TEST(ProgramModules, WithoutThemMediaIsRefusedAndWorksOnceTheyCanBeLoaded) {
    // Set before any audio call, so the result at the end does not depend on the machine having a
    // sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(StartMovieToolbox(), kMediaOk);
    std::vector<uint8_t> samples(2000, 0x80), midi = TinyMidiFile();
    // The rate is 16.16 fixed point, hence the shift: 22050 becomes 22050 * 65536.
    SoundSampleDescription raw{MediaFourCC("raw "), 1, 8, 22050u << 16},
        mace{MediaFourCC("MAC3"), 1, 8, 22050u << 16};
    {
        // Lives only to the end of this block. The calls after it also show that a failed load is
        // not remembered.
        ModuleFolders nowhere({"/nonexistent/quillion-modules"});
        Movie movie = nullptr;
        EXPECT_EQ(OpenMovieFile(Fixture("movie.mov").c_str(), &movie), kMediaNotAMovie);
        EXPECT_EQ(OpenMovieFile(Fixture("tone.wav").c_str(), &movie), kMediaNotAMovie);
        EXPECT_EQ(NewSoundMovie(raw, samples.data(), samples.size(), 2000, &movie), kMediaBadSound);
        EXPECT_EQ(NewSoundMovie(mace, samples.data(), samples.size(), 2000, &movie), kMediaBadSound);
        EXPECT_EQ(NewMovieFromMidiData(midi.data(), midi.size(), &movie), kMediaNotAMovie);
        // Every refused call above was given this same variable, so one check shows that none of
        // them stored a movie.
        EXPECT_EQ(movie, nullptr);
        std::vector<int16_t> frames;
        EXPECT_FALSE(RenderMidiNote(0, 60, 100, 100, &frames));
        EXPECT_FALSE(AudioOutputAvailable());
        EXPECT_FALSE(AudioStartup());
        EXPECT_EQ(CountLiveMovies(), 0u);
        // What needs no decoder still works.
        EXPECT_EQ(OpenMovieFile(Fixture("absent.mov").c_str(), &movie), kMediaFileNotFound);
        // No such file exists; the path works only because it is registered here.
        RegisterSyntheticMovie("/nowhere/named.mov", SyntheticMovie{{{kVideoMediaType, 0, 10}}, 32, 24});
        ASSERT_EQ(OpenMovieFile("/nowhere/named.mov", &movie), kMediaOk);
        DisposeMovie(movie);
        // Drops the registration so that later tests do not find this path.
        ForgetSyntheticMovies();
    }
    Movie movie = nullptr;
    ASSERT_EQ(OpenMovieFile(Fixture("movie.mov").c_str(), &movie), kMediaOk);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_TRUE(GetMovieFrame(movie, 0, &pixels, &width, &height));
    DisposeMovie(movie);
    ASSERT_EQ(NewSoundMovie(raw, samples.data(), samples.size(), 2000, &movie), kMediaOk);
    DisposeMovie(movie);
    EXPECT_TRUE(AudioOutputAvailable());
    StopMovieToolbox();
}

} // namespace
