// A button whose action is SiteJump's, run in the running player: the plug-in is found by its id in the
// program's string table, loaded from the ZEPS folder beside the program, its record added to the stack,
// and the page opens through the desktop.
#include "actions/action_runner.h"
#include "actions/zep_manager.h"
#include "core/files.h"
#include "core/memref.h"
#include "platform/files/files.h"
#include "platform/process.h"
#include "shell/app_state.h"
#include "shell/service_hooks.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/resource_store.h"
#include "tests/support/app_harness.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::vector<std::string>> g_starts;
bool g_recordAdded = false;
uint16_t g_buttonId = 0;

TEST(PluginButton, ASiteJumpButtonOpensItsWebPage) {
    ASSERT_TRUE(fs::exists(std::string(QL_PLAYER_FOLDER) + "/ZEPS/sitejump.so"));
    std::string folder = std::string(std::getenv("TMPDIR")) + "/sitejump-stack";
    fs::create_directories(folder);
    std::string stackPath = folder + "/Links.stk";
    ASSERT_EQ(InitMemRefs(), 1);
    ASSERT_EQ(InitFileSlots(), 1);
    {
        StackBuilder builder;
        uint16_t card = builder.AddCard();
        BuilderButton button;
        button.rect = {10, 10, 110, 40};
        button.name = "Web";
        button.actionFlags = 0x0008;
        std::string url = "https://example.org/tour";
        std::vector<uint8_t> data(url.begin(), url.end());
        data.push_back(0);
        button.entries.push_back({kEntryZep, 4280, 0, data, "", ""});
        g_buttonId = builder.AddButton(card, button);
        ASSERT_EQ(builder.Save(stackPath), 0);
    }
    ResetStackModel();
    ResetResourceStores();
    DisposeFileSlots();
    DisposeAllMemRefs();

    g_starts.clear();
    PlayerRun run;
    run.commandLine = "\"" + stackPath + "\"";
    run.setup = [] {
        InstallFirstStackServices();
        SetProgramStarter([](const std::vector<std::string> &argv, const std::string &) {
            g_starts.push_back(argv);
            return true;
        });
    };
    // The plug-ins beside this build's player (the program's folder is slot 6's); then the stack again, so
    // its buttons' plug-ins get their records as a stack read gives them.
    run.steps.push_back([stackPath] {
        std::string dos;
        ASSERT_TRUE(DosPathFromHost(std::string(QL_PLAYER_FOLDER) + "/qlplayer", dos));
        SetSlotPath(kProgramSlot, dos.c_str());
        ScanStackForZeps();
        g_recordAdded = StackResourceExists(FourCC("ZEPs"), 4280);
    });
    // What a released click on the button runs (the card window's mouse handling ends in it).
    run.steps.push_back([] { DoButtonActions(GetCardWindow(), g_buttonId, 0); });
    run.steps.push_back([] {
        ResetStackModel();
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    SetProgramStarter(nullptr);
    EXPECT_TRUE(g_recordAdded);
    ASSERT_EQ(g_starts.size(), 1u);
    EXPECT_EQ(g_starts[0], (std::vector<std::string>{"xdg-open", "https://example.org/tour"}));
    fs::remove_all(folder);
}

} // namespace
