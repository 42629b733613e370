// Tests of the plug-in manager against the test plug-in: records read from the library, where libraries are
// found, the module cache, the persistent value, events, the message filter and request 67.
#include "tests/actions/zep_fixture.h"

#include "core/dialog_utils.h"
#include "platform/messages.h"
#include "platform/modules/modules.h"
#include "platform/time.h"
#include "platform/window/window.h"
#include "stack/action_records.h"
#include "tests/support/stack_builder.h"

#include <fstream>

// Drives the plug-in manager with copies of one test library and checks both what the plug-ins
// were told and what the manager did with their answers. A call made through the manager reaches
// the library, which reports to the recorder below. The recorder appends to g_zepCalls and then
// lets g_zepAnswer write into the same parameter block, from which the manager takes its results.
// Both globals are shared by the tests and reset by the fixture, so a test sets its answer after
// SetUp and clears the list itself when it counts calls in stages.
std::vector<ZepCall> g_zepCalls;
std::function<void(ZepParamBlock *)> g_zepAnswer;

// C linkage and default visibility keep the name unmangled and exported, so a library loaded at
// run time can find it in the test program.
extern "C" __attribute__((visibility("default"))) void ZepTestRecorder(ZepParamBlock *block) {
    // The block is noted before the answer runs, because the answer may overwrite it or start
    // further calls. A nested call therefore lands after the one that caused it.
    g_zepCalls.push_back({block->pluginId, block->message, block->persistentValue, block->p1, block->p2,
                          block->p3, block->p4});
    if (g_zepAnswer) g_zepAnswer(block);
}

namespace {

TEST_F(ZepTest, ReadsTheRecordOfALibraryWithItsAboutTextCutAtTheSlash) {
    InstallEcho("echo.so");
    char path[kSlotPathSize];
    // The lookup goes by name and ignores case and extension: "ECHO.ZEP" finds echo.so.
    // ReadZepInfo takes no argument, so the path has to be in kPluginSlot before it is called.
    ASSERT_TRUE(FindZepLibrary("ECHO.ZEP", path, sizeof path));
    ASSERT_EQ(SetSlotPath(kPluginSlot, path), 0);
    MemRef record = ReadZepInfo();
    ASSERT_NE(record, 0);
    EXPECT_EQ(GetMemRefSize(record), kZepRecordMinimumSize); // the about text before its '/' is empty
    auto *r = static_cast<uint8_t *>(LockMemRef(record));
    EXPECT_EQ(ReadHost16(r + kZepRecordIdOffset), 7);
    EXPECT_EQ(ReadHost16(r + kZepRecordAboutFlagsOffset), 2);
    EXPECT_STREQ(reinterpret_cast<char *>(r + kZepRecordDisplayNameOffset), "Echo ZEP");
    EXPECT_STREQ(reinterpret_cast<char *>(r + kZepRecordFileNameOffset), "Echo.ZEP");
    EXPECT_EQ(r[kZepRecordAboutTextOffset], 0);
    UnlockMemRef(record);
    DisposeMemRef(record);
    EXPECT_EQ(CountLoadedLibraries(), 0); // read and let go
}

TEST_F(ZepTest, AFileThatIsNoLibraryIsToldAndAMissingOneIsNot) {
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the lookup below.
    std::ofstream(folder_ + "/ZEPS/broken.so") << "not a library";
    char path[kSlotPathSize];
    // Finding succeeds even for this text file. Only ReadZepInfo, which needs a real library,
    // fails and raises the alert.
    ASSERT_TRUE(FindZepLibrary("Broken.ZEP", path, sizeof path));
    ASSERT_EQ(SetSlotPath(kPluginSlot, path), 0);
    EXPECT_EQ(ReadZepInfo(), 0);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_NE(alerts_[0].find("no ZEPs in this file"), std::string::npos);

    // Plug-in 4280 with no string 54280 and no ZEPIDs key: nothing happens and nothing is shown.
    EXPECT_FALSE(CallZep(4280, kZepMessageRun, true));
    EXPECT_EQ(alerts_.size(), 1u);
}

TEST_F(ZepTest, StoredNamesNameOnlyLibrariesInsideTheZepsFolder) {
    InstallEcho("echo.so");
    std::filesystem::create_directory(folder_ + "/outside");
    std::filesystem::copy_file(QL_ECHO_PLUGIN, folder_ + "/outside/away.so");
    // The link lies in ZEPS under a harmless name, so a check of the name alone would accept it;
    // the location has to be judged after the link is resolved.
    std::filesystem::create_symlink(folder_ + "/outside/away.so", folder_ + "/ZEPS/link.so");
    struct Case {
        const char *stored;
        bool found;
    } cases[] = {
        {"Echo.ZEP", true},
        {"echo", true},
        {"C:\\Windows\\ECHO.zep", true}, // a stored path comes down to its bare name
        {"..\\outside\\away.ZEP", false},
        {"../outside/away.so", false},
        {"link.ZEP", false}, // resolves outside the folder
        {"..", false},
        {"a..b.ZEP", false},
        {"", false},
        {"missing.ZEP", false},
    };
    for (auto &c : cases) {
        char path[kSlotPathSize] = "";
        EXPECT_EQ(FindZepLibrary(c.stored, path, sizeof path), c.found) << c.stored;
        if (c.found) { EXPECT_EQ(HostPathFromDos(path), folder_ + "/ZEPS/echo.so") << c.stored; }
    }
}

TEST_F(ZepTest, AStackStoresTheRecordUnderTheLibrarysOwnId) {
    InstallEcho("echo.so");
    // Three ids are kept apart here: the button's entry asks for 4000, this key leads from 4000 to
    // the library file, and the library calls itself 7. The key has to exist before the scan, and
    // the record must end up under 7.
    ASSERT_TRUE(WritePref("ZEPIDs", "4000", "Echo.ZEP"));
    StackBuilder stack;
    uint16_t card = stack.AddCard();
    BuilderButton button;
    button.actionFlags = 0x0008;
    button.entries.push_back({kEntryZep, 4000, 0, std::vector<uint8_t>(8, 0), "", ""});
    stack.AddButton(card, button);
    ScanStackForZeps();
    WritePref("ZEPIDs", "4000", nullptr);
    EXPECT_TRUE(StackResourceExists(FourCC("ZEPs"), 7));
    EXPECT_FALSE(StackResourceExists(FourCC("ZEPs"), 4000));
    uint8_t name[32];
    GetStackResourceName(FourCC("ZEPs"), 7, name);
    // The resource name is length-prefixed: name[0] holds 8 and the characters "Echo ZEP" start at
    // name + 1.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "Echo ZEP");
}

TEST_F(ZepTest, ThePersistentValueTravelsExceptForConfiguring) {
    InstallEcho("echo.so");
    StackBuilder stack;
    stack.AddCard();
    AddStackRecord(7, "Echo.ZEP", "Echo ZEP");
    EXPECT_TRUE(CallZep(7, kZepMessageRun, true));
    EXPECT_TRUE(CallZep(7, kZepMessageIdle, true));
    // The plug-in adds one in each call: the first leaves 1 in the record, the second gets that 1
    // and leaves 2. A manager that failed to store the value back would end at 1.
    EXPECT_EQ(PersistentValueOf(7), 2u);
    ASSERT_EQ(g_zepCalls.size(), 2u);
    EXPECT_EQ(g_zepCalls[1].persistent, 2u); // 1 handed in, counted up by the plug-in

    // The block is shared between calls, so it is cleared before the request is filled in.
    // HostCallZep reads the plug-in's id from p1 and the message from p4.
    ResetZepParamBlock();
    GetZepParamBlock()->p1 = 7;
    GetZepParamBlock()->p4 = kZepMessageConfigure;
    HostCallZep();
    ASSERT_EQ(g_zepCalls.size(), 3u);
    EXPECT_EQ(g_zepCalls[2].persistent, 1u); // not handed in: the block was cleared
    EXPECT_EQ(PersistentValueOf(7), 2u);     // and not taken back
}

TEST_F(ZepTest, TheTwentyFirstPluginStillRunsUncached) {
    StackBuilder stack;
    stack.AddCard();
    for (uint16_t id = 1; id <= kZepModuleCacheSize + 1; id++) {
        // Each plug-in gets a file of its own, so every copy counts as a separate library in
        // CountLoadedLibraries.
        InstallEcho("zep" + std::to_string(id) + ".so");
        AddStackRecord(id, "Zep" + std::to_string(id) + ".ZEP", "Zep " + std::to_string(id));
    }
    BroadcastZepEvent(kZepMessageIdle);
    // The second broadcast shows whether libraries are reused: loading again would raise the count
    // checked below.
    BroadcastZepEvent(kZepMessageIdle);
    for (uint16_t id = 1; id <= kZepModuleCacheSize + 1; id++)
        EXPECT_EQ(MessagesOf(id), (std::vector<int16_t>{5, 5})) << id;
    EXPECT_EQ(CountLoadedLibraries(), kZepModuleCacheSize + 1); // each loaded once, kept for the next call
    CloseStackZeps(false);
    EXPECT_EQ(CountLoadedLibraries(), 0);
}

TEST_F(ZepTest, ALibraryIsUnloadedBeforeItsFileIsRemoved) {
    InstallEcho("echo.so");
    StackBuilder stack;
    stack.AddCard();
    AddStackRecord(7, "Echo.ZEP", "Echo ZEP");
    EXPECT_TRUE(CallZep(7, kZepMessageIdle, true));
    EXPECT_EQ(CountLoadedLibraries(), 1);
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(folder_ + "/ZEPS/echo.so", dos));
    UnloadZepLibraryAt(dos.c_str()); // what the appended stack's clean-up calls
    EXPECT_EQ(CountLoadedLibraries(), 0);
    // The file is still in place, so this call can succeed by loading it again; a stale module
    // left in the cache would make it call into unloaded code.
    EXPECT_TRUE(CallZep(7, kZepMessageIdle, true)); // the cache forgot it: loaded afresh
    EXPECT_EQ(CountLoadedLibraries(), 1);
}

// Adds what the message filter needs: a focused window known as the card, and two plug-ins, 1 and
// 2, whose order of being asked matters to the tests.
class ZepFilterTest : public ZepTest {
protected:
    void SetUp() override {
        // The base goes first, since the installs below need its folder and the records need its
        // memory references.
        ZepTest::SetUp();
        WNDCLASS c{};
        c.wndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); };
        c.className = "ZepTestCard";
        RegisterClass(&c);
        card_ = CreateWindowEx(0, "ZepTestCard", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                               nullptr);
        // The filter offers messages only for the browse tool's windows and with the focus there,
        // so both this call and SetFocus are required.
        SetTextEditingWindows(card_, nullptr, nullptr);
        SetFocus(card_);
        InstallEcho("first.so");
        InstallEcho("second.so");
        stack_ = std::make_unique<StackBuilder>();
        stack_->AddCard();
        AddStackRecord(1, "First.ZEP", "First");
        AddStackRecord(2, "Second.ZEP", "Second");
    }
    void TearDown() override {
        SetTextEditingWindows(nullptr, nullptr, nullptr);
        DestroyWindow(card_);
        // The stack goes before the base TearDown, which resets the stack model and frees all
        // memory references; left to the destructor, it would go after them.
        stack_.reset();
        UseVirtualClock(false);
        ZepTest::TearDown();
    }
    HWND card_ = nullptr;
    std::unique_ptr<StackBuilder> stack_;
};

TEST_F(ZepFilterTest, TheFirstPluginSwallowingAKeyHidesItFromTheSecond) {
    // A 1 in p5 marks the message as swallowed, which becomes the filter's return value and ends
    // the round before plug-in 2.
    g_zepAnswer = [](ZepParamBlock *b) {
        if (b->pluginId == 1 && b->message == kZepMessageFilter) b->p5 = 1;
    };
    EXPECT_EQ(FilterMessageThroughZeps(card_, WM_KEYDOWN, 'A', 0), 1);
    EXPECT_EQ(MessagesOf(1), std::vector<int16_t>{kZepMessageFilter});
    EXPECT_TRUE(MessagesOf(2).empty());
    ASSERT_EQ(g_zepCalls.size(), 1u);
    EXPECT_EQ(g_zepCalls[0].p2, uintptr_t(WM_KEYDOWN));
    EXPECT_EQ(g_zepCalls[0].p3, uintptr_t('A'));

    g_zepAnswer = nullptr;
    g_zepCalls.clear();
    EXPECT_EQ(FilterMessageThroughZeps(card_, WM_KEYDOWN, 'A', 0), 0);
    EXPECT_EQ(g_zepCalls.size(), 2u);
    // Only some messages are offered, and none outside the browse tool's windows.
    g_zepCalls.clear();
    EXPECT_EQ(FilterMessageThroughZeps(card_, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(FilterMessageThroughZeps(card_, WM_COMMAND, 100, 1), 0); // from a control, not a menu
    SetFocus(nullptr);
    EXPECT_EQ(FilterMessageThroughZeps(card_, WM_KEYDOWN, 'A', 0), 0);
    EXPECT_TRUE(g_zepCalls.empty());
}

TEST_F(ZepFilterTest, TimerMessagesReachThePluginsAtMostEveryFiftyMilliseconds) {
    UseVirtualClock(true);
    int passed = 0;
    // The clock moves only by the 10 ms steps below, so messages are sent at 0, 10, up to 90 ms.
    // One offer reaches both plug-ins but counts once, as only an empty list is told from a filled
    // one.
    for (int i = 0; i < 10; i++) {
        g_zepCalls.clear();
        FilterMessageThroughZeps(card_, WM_TIMER, 1, 0);
        passed += g_zepCalls.empty() ? 0 : 1;
        AdvanceVirtualClock(10);
    }
    EXPECT_EQ(passed, 2); // at 0 and 50 ms of the 100
}

TEST_F(ZepFilterTest, APluginInsideACallIsNotReenteredNorBroadcastTo) {
    g_zepAnswer = [this](ZepParamBlock *b) {
        // The test for the run message keeps the nested calls, which also arrive here, from
        // starting the same sequence again.
        if (b->pluginId == 1 && b->message == kZepMessageRun) {
            BroadcastZepEvent(kZepMessageIdle);                  // dropped: a plug-in is busy
            EXPECT_EQ(PollZepsWhileWaiting(), 0);                // so is the poll
            FilterMessageThroughZeps(card_, WM_KEYDOWN, 'B', 0); // reaches only the idle plug-in
        }
    };
    EXPECT_TRUE(CallZep(1, kZepMessageRun, true));
    EXPECT_EQ(MessagesOf(1), std::vector<int16_t>{kZepMessageRun});
    EXPECT_EQ(MessagesOf(2), std::vector<int16_t>{kZepMessageFilter});
}

TEST_F(ZepFilterTest, ClosingDuringACallTellsOnlyTheIdlePlugins) {
    g_zepAnswer = [](ZepParamBlock *b) {
        if (b->pluginId == 1 && b->message == kZepMessageRun) {
            CloseStackZeps(false);
            // Written after the stack was closed, so the manager still has to take a value back
            // for a record the stack has already let go.
            b->persistentValue = 41;
        }
    };
    EXPECT_TRUE(CallZep(1, kZepMessageRun, true));
    EXPECT_EQ(MessagesOf(1), std::vector<int16_t>{kZepMessageRun});
    EXPECT_EQ(MessagesOf(2), std::vector<int16_t>{kZepMessageClose});
    // The running plug-in's record was let go by the stack and freed after its call, not under it.
    EXPECT_EQ(GetStackResource(FourCC("ZEPs"), 1) != 0, true);
}

TEST_F(ZepFilterTest, APluginKeepsAnActionListWaiting) {
    g_zepAnswer = [](ZepParamBlock *b) {
        // Only the second plug-in asks to wait, so one that does not answer must not end the poll
        // early.
        if (b->pluginId == 2 && b->message == kZepMessageWaitPoll) b->p1 = kZepKeepWaiting;
    };
    EXPECT_EQ(PollZepsWhileWaiting(), 1);
    g_zepAnswer = nullptr;
    EXPECT_EQ(PollZepsWhileWaiting(), 0);
}

TEST_F(ZepTest, RequestSixtySevenKeepsAConfigureAnswerAndTheCallersData) {
    InstallEcho("echo.so");
    StackBuilder stack;
    stack.AddCard();
    AddStackRecord(7, "Echo.ZEP", "Echo ZEP");
    MemRef data = NewMemRef(4);
    MemRef answer = 0;
    g_zepAnswer = [&answer](ZepParamBlock *b) {
        answer = NewMemRef(10);
        b->p1 = kZepConfigured;
        b->p2 = answer;
    };
    // A reference to the manager's own block: the checks after HostCallZep read the results
    // through it.
    ZepParamBlock &b = *GetZepParamBlock();
    ResetZepParamBlock();
    b.p1 = 0; // found by name
    // The literal is split because a hex escape takes every hex digit that follows: joined,
    // "\x08Ec" would be read as one escape. The array holds 10 bytes: the length 8, eight
    // characters and the closing zero.
    uint8_t name[] = "\x08"
                     "Echo ZEP";
    HostBufferScope scope(name, sizeof name);
    b.p3 = reinterpret_cast<uintptr_t>(name);
    b.p2 = data;
    b.p4 = kZepMessageConfigure;
    HostCallZep();
    ASSERT_EQ(g_zepCalls.size(), 1u);
    // The request's p2 arrives at the plug-in as p1, with the size of the data, 4 bytes, added as
    // p2.
    EXPECT_EQ(g_zepCalls[0].p1, uintptr_t(data));
    EXPECT_EQ(g_zepCalls[0].p2, 4u);
    EXPECT_EQ(b.p1, kZepConfigured);
    // A configured answer takes the place of the data in p2, but the data stays alive and remains
    // the caller's; the next request uses it again.
    EXPECT_EQ(b.p2, uintptr_t(answer));
    EXPECT_TRUE(IsMemRefInUse(data));
    EXPECT_EQ(GetMemRefSize(data), 4u);

    g_zepAnswer = [](ZepParamBlock *b) { b->p1 = kZepConfigureCancelled; };
    ResetZepParamBlock();
    b.p1 = 7;
    b.p2 = data;
    b.p4 = kZepMessageConfigure;
    HostCallZep();
    EXPECT_EQ(b.p1, kZepConfigureCancelled);
    EXPECT_EQ(b.p2, uintptr_t(data));

    // Another message: a MemRef left at offset 116 replaces the data, which is freed.
    MemRef result = 0;
    g_zepAnswer = [&result](ZepParamBlock *b) { b->resultData = result = NewMemRef(3); };
    ResetZepParamBlock();
    b.p1 = 7;
    b.p2 = data;
    b.p4 = kZepMessageData;
    HostCallZep();
    EXPECT_EQ(b.p2, uintptr_t(result));
    // The freed reference may have been handed out again as the result, so data being in use
    // counts as a failure only when the two differ.
    EXPECT_FALSE(IsMemRefInUse(data) && data != result);
    DisposeMemRef(answer);
    DisposeMemRef(result);
}

} // namespace
