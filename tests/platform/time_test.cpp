// Tests of the clock: the real clock moves with real time, the virtual clock only when read, advanced or
// slept.
#include "platform/time.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Puts the clock back to real time however the test ends.
struct VirtualClockFixture : testing::Test {
    void SetUp() override {
        UseVirtualClock(true);
        SetVirtualClockStep(1);
    }
    void TearDown() override {
        SetVirtualClockStep(1);
        UseVirtualClock(false);
    }
};

TEST(RealClock, SleepWaitsAndTicksAreSeventeenMilliseconds) {
    ASSERT_FALSE(IsVirtualClock());
    DWORD before = GetTickCount();
    Sleep(30);
    DWORD after = GetTickCount();
    EXPECT_GE(after - before, 30u);
    EXPECT_LT(after - before, 5000u);
    DWORD ticks = TickCount(), milliseconds = GetTickCount();
    EXPECT_LE(ticks, milliseconds / 17);
    EXPECT_GE(ticks + 1, milliseconds / 17);
}

TEST_F(VirtualClockFixture, FreezesAtTheRealValueAndMovesOnlyByStepsAdvancesAndSleeps) {
    DWORD first = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetTickCount(), first + 1); // real time does not count, the read does

    SetVirtualClockStep(5);
    DWORD now = GetTickCount();
    EXPECT_EQ(GetTickCount(), now + 5);

    SetVirtualClockStep(0);
    now = GetTickCount();
    AdvanceVirtualClock(1000);
    EXPECT_EQ(GetTickCount(), now + 1000);
    Sleep(250);
    EXPECT_EQ(GetTickCount(), now + 1250);
    EXPECT_EQ(TickCount(), (now + 1250) / 17);

    UseVirtualClock(true); // switching on again keeps the virtual time
    EXPECT_EQ(GetTickCount(), now + 1250);
}

TEST_F(VirtualClockFixture, BusyWaitOnTheClockEnds) {
    DWORD start = GetTickCount();
    int reads = 0;
    while (GetTickCount() - start < 500) ++reads;
    EXPECT_EQ(reads, 499);
}

TEST_F(VirtualClockFixture, ReadsFromTwoThreadsEachAdvanceTheClock) {
    DWORD start = GetTickCount();
    auto readMany = [] {
        for (int i = 0; i < 10000; ++i) GetTickCount();
    };
    std::thread other(readMany);
    readMany();
    other.join();
    EXPECT_EQ(GetTickCount() - start, 20001u);
}

} // namespace
