// Automatic timers on the virtual clock, driven by the card window's 55 ms idle tick: when each kind of timer
// fires, what the table holds, what stops the count-down, and a timer that goes to another card. The timer
// service's one-shot timers and their wake-up message.
#include "tests/actions/actions_fixture.h"

#include "actions/auto_timers.h"
#include "actions/timer_service.h"
#include "platform/time.h"
#include "platform/window/message_queue.h"
#include "stack/action_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <memory>

namespace {

constexpr DWORD kIdleTick = 55;

class AutoTimersTest : public ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        UseVirtualClock(true);
        builder_ = std::make_unique<StackBuilder>();
        first_ = builder_->AddCard("one");
        second_ = builder_->AddCard("two");
        SetCurrentCard(GetCardById(first_));
    }
    void TearDown() override {
        DisposeTimerTable();
        UseVirtualClock(false);
        ActionsTest::TearDown();
    }
    // A button on the card that opens a URL (the recorder notes "url") with the timer's delay and mode.
    uint16_t TimedButton(uint16_t card, uint16_t delay, uint16_t mode, uint16_t flags = 0x0040,
                         uint16_t target = 0) {
        BuilderButton button;
        button.name = "T";
        button.actionFlags = flags;
        button.targetCard = target;
        BuilderEntry url;
        url.kind = kEntryUrl;
        url.data = {'h', 't', 't', 'p', ':', '/', '/', 'x'};
        button.entries.push_back(url);
        uint16_t id = builder_->AddButton(card, button);
        MemRef holder = 0;
        uint32_t offset = 0;
        EXPECT_TRUE(FindItem(kItemKindButton, id, &holder, &offset));
        WriteHost16(GetCardPtr(holder) + offset + kBlockTimerDelayOffset, delay);
        WriteHost16(GetCardPtr(holder) + offset + kBlockTimerModeOffset, mode);
        return id;
    }
    // Runs the idle tick for ms of the virtual clock; the times (from the start) at which a URL opened.
    std::vector<DWORD> Run(DWORD ms, bool enabled = true) {
        std::vector<DWORD> fired;
        DWORD start = GetTickCount();
        for (DWORD t = 0; t < ms; t += kIdleTick) {
            AdvanceVirtualClock(kIdleTick);
            size_t before = Urls();
            IdleTimers(nullptr, enabled);
            if (Urls() > before) fired.push_back(GetTickCount() - start);
        }
        return fired;
    }
    size_t Urls() const {
        size_t n = 0;
        for (const std::string &call : Calls()) n += call == "url";
        return n;
    }
    std::unique_ptr<StackBuilder> builder_;
    uint16_t first_ = 0, second_ = 0;
};

TEST_F(AutoTimersTest, TenthsOnceAndSecondsRepeatingFireOnTime) {
    TimedButton(first_, 0x1005, kTimerModeOnce); // five tenths, once
    StartCardTimers();
    std::vector<DWORD> fired = Run(3000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0], 500u);
    EXPECT_LE(fired[0], 500u + kIdleTick + 6 * 17);

    ClearTimers();
    TimedButton(first_, 3, kTimerModeRepeating); // every three seconds
    StartCardTimers();
    EXPECT_EQ(GetAutoTimerCount(), 2u); // the once-only button is still timed: the table holds both
    fired = Run(9500);
    std::vector<DWORD> repeats;
    for (DWORD t : fired)
        if (t > 600) repeats.push_back(t); // the once-only button fires again at 0.5 s after the rebuild
    ASSERT_EQ(repeats.size(), 3u);
    // A tenth is six ticks of 17 ms: three seconds are 180 ticks. Each firing comes within one idle tick of
    // its moment, with no drift: what a count-down did not use is kept.
    for (size_t i = 0; i < repeats.size(); i++) {
        DWORD moment = DWORD(180 * 17 * (i + 1));
        EXPECT_GE(repeats[i] + 17, moment) << i;
        EXPECT_LE(repeats[i], moment + kIdleTick + 17) << i;
    }
}

TEST_F(AutoTimersTest, TheTableHoldsTwentyAndBlocksWithoutModeAreLeftOut) {
    for (int i = 0; i < 21; i++) TimedButton(first_, 1, kTimerModeOnce);
    TimedButton(first_, 1, 0);
    StartCardTimers();
    EXPECT_EQ(GetAutoTimerCount(), kAutoTimerCapacity);
    AutoTimerEntry entry;
    ASSERT_TRUE(GetAutoTimerEntry(0, &entry));
    EXPECT_EQ(entry.reload, 10u);
    EXPECT_EQ(entry.isAction, 0u);
}

TEST_F(AutoTimersTest, NothingCountsWithTimersOffOrOutsideTheBrowseTool) {
    TimedButton(first_, 0x1005, kTimerModeOnce);
    StartCardTimers();
    EXPECT_TRUE(Run(2000, false).empty());
    static int tool = 19;
    GetDisplayHooks().currentTool = [] { return tool; };
    EXPECT_TRUE(Run(2000).empty());
    tool = 18;
    // The time that passed meanwhile is not counted later: the full half second is still to come.
    std::vector<DWORD> fired = Run(2000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0] + kIdleTick, 500u); // counted from the last count-down, at most one idle tick back
}

// A timer whose action goes to another card ends its pass: the arrival rebuilds the table, and the new card's
// timers (a delay of 0 here) fire at the next count-down, never in the pass that made them.
TEST_F(AutoTimersTest, ATimerThatGoesToAnotherCardEndsItsPass) {
    TimedButton(first_, 0x1001, kTimerModeOnce);
    TimedButton(first_, 0x1001, kTimerModeOnce); // due in the same pass, on the card that was left
    TimedButton(second_, 0x1000, kTimerModeOnce);
    static uint16_t next = 0;
    static int opened = 0;
    next = second_;
    opened = 0;
    GetActionHooks().openUrl = [](const char *) {
        if (opened++ == 0) { // the first timer's action arrives at the other card, as navigation does
            SetCurrentCard(GetCardById(next));
            StartCardTimers();
        }
    };
    StartCardTimers();
    int passes = 0;
    while (opened == 0 && passes++ < 20) {
        AdvanceVirtualClock(kIdleTick);
        IdleTimers(nullptr, true);
    }
    EXPECT_EQ(opened, 1); // the pass ended with the first: neither the old card's other timer nor the new one
    AdvanceVirtualClock(kIdleTick * 3); // more than six ticks: a count-down
    IdleTimers(nullptr, true);
    EXPECT_EQ(opened, 2); // the new card's timer, at the next count-down
}

TEST_F(AutoTimersTest, TheTimerServicePostsOneWakeUpForExpiriesOfOneTick) {
    WNDCLASS wc;
    wc.wndProc = DefWindowProc;
    wc.className = "TimerWake";
    RegisterClass(&wc);
    static HWND card = nullptr;
    card =
        CreateWindowEx(0, "TimerWake", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(card, nullptr);
    GetActionHooks().cardWindow = [] { return card; };
    TimerRecord a, b, lone;
    EXPECT_EQ(StartTimer(&lone, 5), 0); // never registered
    RegisterTimer(&a);
    RegisterTimer(&b);
    EXPECT_EQ(StartTimer(&a, 10), 1);
    EXPECT_EQ(StartTimer(&b, 12), 1);
    EXPECT_TRUE(IsTimerRunning(&a));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    AdvanceVirtualClock(20);
    TickTimerProc(nullptr, 0, 0, GetTickCount());
    TickTimerProc(nullptr, 0, 0, GetTickCount()); // nothing new: no second post
    EXPECT_TRUE(a.fired && b.fired);
    EXPECT_FALSE(IsTimerRunning(&a));
    int wakes = 0;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) wakes += msg.message == kTimerWakeMessage;
    EXPECT_EQ(wakes, 1);

    // Outside the browse tool an expiry waits, and comes when the browse tool is back.
    static int tool = 19;
    GetDisplayHooks().currentTool = [] { return tool; };
    a.fired = 0;
    StartTimer(&a, 5);
    AdvanceVirtualClock(10);
    TickTimerProc(nullptr, 0, 0, GetTickCount());
    EXPECT_FALSE(a.fired);
    EXPECT_TRUE(IsTimerRunning(&a));
    tool = 18;
    TickTimerProc(nullptr, 0, 0, GetTickCount());
    EXPECT_TRUE(a.fired);
    KillTimerRecord(&a);
    KillTimerRecord(&b);
    EXPECT_FALSE(IsTimerRunning(&a));
    ShutdownTimers();
    DestroyWindow(card);
    UnregisterClass("TimerWake", nullptr);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}

} // namespace
