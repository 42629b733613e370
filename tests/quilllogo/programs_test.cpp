// Whole programs that mix words grown by WORD and shared, THING and :name, lists and property lists, local
// names, RUN, CATCH and THROW, errors in the middle of a MAKE, RECYCLE, recursion, and procedures and names
// erased or defined again while a line runs. Each file in data/programs prints what its .out file holds
// (printed text, then the error boxes shown); the small_pool programs run in a store of three blocks, so
// collections come every few lines. tools/qllogo/logo_diff.py makes such programs and compares two builds.
#include "quilllogo/nodes.h"
#include "tests/support/logo_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LogoPrograms : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartHeadlessLogo()); }
    void TearDown() override {
        SetNodeBlockLimit(0);
        StopHeadlessLogo();
    }
};

TEST_F(LogoPrograms, MixedProgramsPrintWhatTheyAlwaysPrinted) {
    struct Case {
        const char *name;
        int blocks; // 0: the store grows as it needs
    } cases[] = {
        {"mixed_315", 0},      {"mixed_417", 0},      {"mixed_420", 0},      {"mixed_432", 0},
        {"mixed_438", 0},      {"mixed_456", 0},      {"mixed_459", 0},      {"mixed_501", 0},
        {"mixed_507", 0},      {"mixed_519", 0},      {"small_pool_319", 3}, {"small_pool_334", 3},
        {"small_pool_382", 3}, {"small_pool_445", 3},
    };
    for (const Case &c : cases) {
        std::string base = std::string(QL_LOGO_PROGRAMS) + "/" + c.name;
        std::string text = ReadFile(base + ".lg"), expected = ReadFile(base + ".out");
        ASSERT_FALSE(text.empty()) << base;
        StopHeadlessLogo(); // every program starts from a fresh interpreter
        ASSERT_TRUE(StartHeadlessLogo());
        SetNodeBlockLimit(c.blocks);
        LogoRunResult run = RunLogoHeadless(text.c_str(), true);
        SetNodeBlockLimit(0);
        std::string got = run.printed + "-- boxes --\n";
        for (const std::string &box : run.boxes) got += box + "\n";
        EXPECT_EQ(got, expected) << c.name;
    }
}

} // namespace
