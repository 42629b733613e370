// Tests of command lines and program starts: the host's quoting rules both ways, and programs started without
// a shell.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, SplitsWithTheHostsArgumentRules) {
    struct Case {
        const char *line;
        Words words;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"\"My Stacks\\tour.stk\" -l fr", {"My Stacks\\tour.stk", "-l", "fr"}},
        {"pre\"mid dle\"post", {"premid dlepost"}}, // quotes inside a word
        {"\"\"", {""}},                             // an empty quoted word
        {"a \"\" b", {"a", "", "b"}},
        {"C:\\path\\file.exe", {"C:\\path\\file.exe"}}, // backslashes not before a quote are literal
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"a\\\\\"b c\"", {"a\\b c"}}, // 2n backslashes before a quote: n and a quote mark
        {"a\\\\\\\"b", {"a\\\"b"}},   // 2n + 1: n and a literal quote
        {"\"a\"\"b\"", {"a\"b"}},     // "" inside quotes
        {"\"unclosed quote", {"unclosed quote"}},
        {"$HOME *.stk `x` ; rm", {"$HOME", "*.stk", "`x`", ";", "rm"}}, // nothing is expanded
    };
    for (const Case &c : cases) {
        Words words = {"stale"};
        EXPECT_TRUE(SplitCommandLine(c.line, words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    Words words;
    EXPECT_FALSE(SplitCommandLine(nullptr, words));
}

TEST(CommandLine, JoinedArgumentsSplitBackTheSame) {
    Words words = {"/home/me/My Stacks/tour.stk",
                   "",
                   "plain",
                   "quote\"d",
                   "tab\there",
                   "trail\\",
                   "dir\\ x\\",
                   "back\\\\\"slash"};
    std::vector<char *> argv = {const_cast<char *>("qlplayer")};
    for (std::string &word : words) argv.push_back(word.data());
    std::string line = JoinCommandLine(int(argv.size()), argv.data());
    EXPECT_EQ(line.substr(0, 30), "\"/home/me/My Stacks/tour.stk\" ");
    Words back;
    ASSERT_TRUE(SplitCommandLine(line.c_str(), back));
    EXPECT_EQ(back, words) << line;
    EXPECT_EQ(JoinCommandLine(1, argv.data()), "");
}

TEST(StartProgram, StartsAProgramWithoutWaiting) {
    std::string file = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/started file $x";
    unlink(file.c_str());
    ASSERT_TRUE(StartProgram({"touch", file}));
    struct stat info;
    bool made = false;
    for (int i = 0; i < 500 && !made; ++i) {
        made = stat(file.c_str(), &info) == 0;
        if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    unlink(file.c_str());
}

// Children of this process, running or ended but not waited for.
int CountChildren() {
    int children = 0;
    DIR *processes = opendir("/proc");
    if (!processes) return 0;
    while (dirent *entry = readdir(processes)) {
        std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;
        size_t nameEnd = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (nameEnd != std::string::npos &&
            sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            ++children;
    }
    closedir(processes);
    return children;
}

TEST(StartProgram, EndedProgramsLeaveNoZombies) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(StartProgram({"true"}));
    int children = 1;
    for (int i = 0; i < 300 && children > 0; ++i) { // an unreaped child would stay a zombie for ever
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = CountChildren();
    }
    EXPECT_EQ(children, 0);
}

TEST(StartProgram, RefusesWhatCannotStart) {
    EXPECT_FALSE(StartProgram({}));
    EXPECT_FALSE(StartProgram({""}));
    EXPECT_FALSE(StartProgram({"no-such-program-anywhere", "x"}));
    EXPECT_FALSE(StartProgram({"/nonexistent/folder/program"}));
}

} // namespace
