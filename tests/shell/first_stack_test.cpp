// The program's first stack: a stack appended to the program file opens in place of the command line and its
// files are gone after exit; the localisation switch is not part of the stack's path.
#include "core/alert.h"
#include "core/files.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "shell/app_state.h"
#include "shell/service_hooks.h"
#include "stack/appended_stack.h"
#include "stack/model.h"
#include "stack/stack_dialogs.h"
#include "tests/support/app_harness.h"
#include "tests/support/shell_stacks.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string g_program;
std::vector<std::string> g_read;
std::string g_extractedFolder;

TEST(FirstStack, AppendedStacksAreExtractedTheFirstOpensAndAllGoAtExit) {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/appended";
    fs::create_directories(folder);
    std::ofstream(folder + "/player") << "program";
    std::ofstream(folder + "/Tour.stk") << "first";
    std::ofstream(folder + "/More.stk") << "second";
    std::ofstream(folder + "/zep.so") << "plug-in";
    g_program = folder + "/packed";
    std::string command = std::string(QL_APPEND_TOOL) + " -o " + g_program + " " + folder + "/player " +
                          folder + "/Tour.stk " + folder + "/More.stk --plugin " + folder + "/zep.so";
    ASSERT_EQ(std::system(command.c_str()), 0);
    g_read.clear();
    g_extractedFolder.clear();

    PlayerRun run;
    run.commandLine = "";
    run.setup = [] {
        InstallFirstStackServices();
        // The running program is the test; the program file made above stands in for it.
        GetShellHooks().findEmbeddedStack = [](HINSTANCE, char *path) {
            return int(FindEmbeddedStackInFile(g_program.c_str(), path));
        };
        GetStackDialogHooks().readStack = [] {
            g_read.push_back(GetFileSlot(kStackSlot)->path);
            return int16_t(0);
        };
    };
    run.steps.push_back([] {
        g_extractedFolder = HostPathFromDos(GetEmbeddedFolder());
        EXPECT_TRUE(fs::exists(g_extractedFolder + "/More.stk"));
        EXPECT_TRUE(fs::exists(g_extractedFolder + "/ZEPS/zep.so"));
        ResetStackModel(); // the model's blocks go with the run
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    GetStackDialogHooks() = StackDialogHooks{};
    ASSERT_EQ(g_read.size(), 1u) << "only the first stack is opened";
    EXPECT_EQ(fs::path(HostPathFromDos(g_read[0].c_str())).filename(), "Tour.stk");
    ASSERT_FALSE(g_extractedFolder.empty());
    EXPECT_FALSE(fs::exists(g_extractedFolder));
}

struct OpenedStack {
    std::string name;
    int cards = -1, currentPosition = -1;
};
OpenedStack g_opened;

void NoteOpenStackAndQuit() {
    g_opened.name = GetStackDisplayName();
    g_opened.cards = GetStackHeader() ? CountCards() : -1;
    g_opened.currentPosition = GetCurrentCard() ? GetCardIndex(GetCurrentCard()) : -1;
    ResetStackModel();
    PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
}

// The player named with a stack on its command line, and a program file with a stack appended, both start
// on the first card of their stack.
TEST(FirstStack, TheNamedOrAppendedStackIsOpenAtStart) {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/real";
    fs::create_directories(folder);
    MakeThreeCardStack(folder + "/My Tour.stk");
    std::ofstream(folder + "/player") << "program";
    g_program = folder + "/packed";
    std::string command = std::string(QL_APPEND_TOOL) + " -o " + g_program + " " + folder + "/player '" +
                          folder + "/My Tour.stk'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (bool appended : {false, true}) {
        SCOPED_TRACE(appended ? "appended" : "command line");
        g_opened = OpenedStack{};
        PlayerRun run;
        run.commandLine = appended ? "" : "\"" + folder + "/My Tour.stk\"";
        run.setup = appended ? [] {
            InstallFirstStackServices();
            GetShellHooks().findEmbeddedStack = [](HINSTANCE, char *path) {
                return int(FindEmbeddedStackInFile(g_program.c_str(), path));
            };
        } : [] { InstallFirstStackServices(); };
        run.steps.push_back(NoteOpenStackAndQuit);

        EXPECT_EQ(RunPlayer(run), 0);
        EXPECT_EQ(g_opened.name, "My Tour.stk");
        EXPECT_EQ(g_opened.cards, 3);
        EXPECT_EQ(g_opened.currentPosition, 1);
    }
    GetStackDialogHooks() = StackDialogHooks{};
}

// Nothing named, no home stack, no tip stack: the Open dialog asks, and Cancel leaves a new untitled stack
// (after the welcome for a new user).
TEST(FirstStack, CancelledOpenDialogLeavesAnUntitledStack) {
    static std::vector<std::string> asked;
    asked.clear();
    g_opened = OpenedStack{};
    PlayerRun run;
    run.setup = [] {
        InstallFirstStackServices();
        SetDialogResponder([](const DialogRequest &r) {
            asked.push_back(r.templateName);
            return std::string(r.templateName) == "GetOpenFileName" ? IDCANCEL : kAlertButton1;
        });
    };
    run.steps.push_back(NoteOpenStackAndQuit);
    EXPECT_EQ(RunPlayer(run), 0);
    SetDialogResponder(nullptr);
    GetStackDialogHooks() = StackDialogHooks{};
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "GetOpenFileName");
    EXPECT_EQ(g_opened.name, "Untitled");
    EXPECT_EQ(g_opened.cards, 1);
}

// A stack named on the command line that is missing, is a folder or has a path too long for a slot: the
// alert names it first, then start-up goes on to the Open dialog.
TEST(FirstStack, AStackThatCannotBeOpenedIsNamedBeforeStartUpGoesOn) {
    std::string folder = std::string(std::getenv("TMPDIR")) + "/stacks.stk";
    fs::create_directories(folder);
    std::string tooLong = "/" + std::string(300, 'n') + ".stk";
    static std::vector<std::string> asked;
    for (const std::string &named : {std::string("/nowhere/gone.stk"), folder, tooLong}) {
        asked.clear();
        PlayerRun run;
        run.commandLine = "\"" + named + "\"";
        run.setup = [] {
            InstallFirstStackServices();
            SetDialogResponder([](const DialogRequest &r) {
                std::string name = r.templateName;
                if (name == "GetOpenFileName") {
                    asked.push_back(name);
                    return IDCANCEL;
                }
                char text[1000] = "";
                if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
                asked.push_back(text);
                return kAlertButton1;
            });
        };
        run.steps.push_back([] { PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); });
        EXPECT_EQ(RunPlayer(run), 0);
        SetDialogResponder(nullptr);
        GetStackDialogHooks() = StackDialogHooks{};
        ASSERT_GE(asked.size(), 2u) << named;
        std::string shown = named.size() > 120 ? named.substr(named.size() - 117) : named;
        EXPECT_NE(asked[0].find("can't find or open the stack file"), std::string::npos) << asked[0];
        EXPECT_NE(asked[0].find(shown), std::string::npos) << asked[0];
        EXPECT_EQ(asked[1], "GetOpenFileName") << named;
    }
}

TEST(FirstStack, TheLocalisationSwitchIsNotPartOfTheStacksPath) {
    struct Case {
        const char *commandLine, *stack;
    } cases[] = {
        {"-l missing.bundle /stacks/tour.stk", "/stacks/tour.stk"},
        {"/stacks/tour.stk -L missing.bundle", "/stacks/tour.stk"},
        {"-l missing.bundle \"/my stacks/tour.stk\"", "/my stacks/tour.stk"},
        {"-l missing.bundle", ""},
        {"-l", ""},
        {"/my stacks/pre-load/tour.stk", "/my stacks/pre-load/tour.stk"}, // no switch: the line as it stands
    };
    static std::string opened;
    for (const Case &c : cases) {
        opened = "<none>";
        PlayerRun run;
        run.commandLine = c.commandLine;
        run.setup = [] { GetShellHooks().openStartupStack = [](const char *path) { opened = path; }; };
        run.steps.push_back([] { PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); });
        EXPECT_EQ(RunPlayer(run), 0) << c.commandLine;
        EXPECT_EQ(opened, c.stack) << c.commandLine;
    }
}

} // namespace
