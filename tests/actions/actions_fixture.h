// The fixture of the action runner and navigation tests: the stack model fixture, and every service the
// runner reaches through its hooks replaced by a recorder that notes each call in order ("sound", "show 3").
#pragma once

#include "actions/action_runner.h"
#include "actions/actions_hooks.h"
#include "actions/button_cycle.h"
#include "actions/navigation.h"
#include "display/display_hooks.h"
#include "tests/stack/model_fixture.h"

#include <functional>
#include <string>
#include <vector>

struct HookRecorder {
    std::vector<std::string> calls;
    bool movieStarts = true;
    int movieDoneAfter = 0; // isMovieDone answers false this many times
    std::function<void()> onPlugin, onScript, onLeaveMessage;
    std::string lastUrl;
};
HookRecorder &Recorder();
// Fills every action hook with the recorder's.
void InstallRecordingHooks();
// Gives every card an arrive action that notes "card <id>" when the card is arrived at.
void ArriveEverywhere(StackBuilder &builder);

class ActionsTest : public StackModelTest {
protected:
    void SetUp() override {
        StackModelTest::SetUp();
        Recorder() = HookRecorder{};
        GetActionHooks() = ActionHooks{};
        GetDisplayHooks() = DisplayHooks{};
        InstallRecordingHooks();
        InstallNavigation();
    }
    void TearDown() override {
        ResetButtonCycle();
        ResetNavigation();
        GetActionHooks() = ActionHooks{};
        GetDisplayHooks() = DisplayHooks{};
        StackModelTest::TearDown();
    }
    const std::vector<std::string> &Calls() const { return Recorder().calls; }
};
