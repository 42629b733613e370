// The program's command line: the stack path and the localisation library, parsed once.
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, StackPathAndLibrary) {
    struct Case {
        const char *line;
        const char *stackPath;
        bool namesLibrary;
        const char *library;
    } cases[] = {
        {"", "", false, ""},
        {"/stacks/tour.stk", "/stacks/tour.stk", false, ""},
        {"/home/me/My Stacks/tour.stk", "/home/me/My Stacks/tour.stk", false, ""}, // blanks, no quotes
        {"\"/my stacks/tour.stk\"", "/my stacks/tour.stk", false, ""},
        {"  \"/my stacks/tour.stk\"  ", "/my stacks/tour.stk", false, ""},
        {"/stacks/pre-load/a-l.stk", "/stacks/pre-load/a-l.stk", false, ""}, // "-l" inside a word
        {"-lfr.bundle", "", true, "fr.bundle"},                              // the name joined to its switch
        {"a.stk -Lhe.bundle", "a.stk", true, "he.bundle"},
        {"/stacks/x-lfr.stk", "/stacks/x-lfr.stk", false, ""}, // a word must start with the switch
        {"-l fr.bundle /stacks/tour.stk", "/stacks/tour.stk", true, "fr.bundle"},
        {"/stacks/tour.stk -L fr.bundle", "/stacks/tour.stk", true, "fr.bundle"},
        {"-l fr.bundle \"/my stacks/tour.stk\"", "/my stacks/tour.stk", true, "fr.bundle"},
        {"\"/my stacks/tour.stk\" -l fr.bundle", "/my stacks/tour.stk", true, "fr.bundle"},
        {"/my  stacks/tour.stk -l fr.bundle", "/my  stacks/tour.stk", true, "fr.bundle"}, // blanks as typed
        {"-l \"my fr.bundle\" tour.stk", "tour.stk", true, "my fr.bundle"},
        {"-L he.bundle -l   fr.bundle a.stk", "a.stk", true, "fr.bundle"}, // -l wins wherever -L stands
        {"a.stk -l", "a.stk", true, ""},                                   // a switch naming nothing
        {"-l missing.bundle", "", true, "missing.bundle"},
        {"-l", "", true, ""},
    };
    for (const Case &c : cases) {
        CommandLineArguments arguments = ParseCommandLine(c.line);
        EXPECT_EQ(arguments.stackPath, c.stackPath) << c.line;
        EXPECT_EQ(arguments.namesLibrary, c.namesLibrary) << c.line;
        EXPECT_EQ(arguments.libraryName, c.library) << c.line;
    }
    EXPECT_EQ(ParseCommandLine(nullptr).stackPath, "");
}

} // namespace
