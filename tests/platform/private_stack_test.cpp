// Private stacks: a recursion far deeper than the thread's own stack runs on one and comes back, on the
// same thread; a call made while on it runs there directly; the stack serves again after its pages went back.
#include "platform/private_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

constexpr size_t kStackBytes = size_t(256) << 20;

// Each level keeps 4 KiB of its own on the stack, so the depth is the stack used.
int Descend(int levels) {
    volatile char frame[4096];
    std::memset(const_cast<char *>(frame), levels & 0xFF, sizeof frame);
    int below = levels > 0 ? Descend(levels - 1) : 0;
    return below + (frame[levels % sizeof frame] == char(levels & 0xFF) ? 1 : 0);
}

struct DeepRun {
    PrivateStack *stack;
    int levels, reached;
    bool onStack;
    std::thread::id thread;
    int nestedCalls;
};

void NestedCall(void *p) {
    auto *run = static_cast<DeepRun *>(p);
    run->nestedCalls++;
}

void DescendOnStack(void *p) {
    auto *run = static_cast<DeepRun *>(p);
    run->onStack = IsOnPrivateStack(run->stack);
    run->thread = std::this_thread::get_id();
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    run->onStack =
        run->onStack && here >= PrivateStackLowest(run->stack) && here < PrivateStackTop(run->stack);
    EXPECT_TRUE(RunOnPrivateStack(run->stack, NestedCall, run)); // already on it: called directly
    run->reached = Descend(run->levels);
}

} // namespace

TEST(PrivateStack, ADeepRecursionRunsOnItOnTheCallingThreadAndComesBack) {
    PrivateStack *stack = CreatePrivateStack(kStackBytes);
    ASSERT_NE(stack, nullptr);
    EXPECT_FALSE(IsOnPrivateStack(stack));
    // 64 MiB of frames: eight times the thread stack this test runs on.
    for (int round = 0; round < 2; round++) {
        DeepRun run{stack, 16384, 0, false, {}, 0};
        ASSERT_TRUE(RunOnPrivateStack(stack, DescendOnStack, &run));
        EXPECT_EQ(run.reached, run.levels + 1);
        EXPECT_TRUE(run.onStack);
        EXPECT_EQ(run.thread, std::this_thread::get_id());
        EXPECT_EQ(run.nestedCalls, 1);
        EXPECT_FALSE(IsOnPrivateStack(stack));
        ReleasePrivateStackPages(stack, size_t(1) << 20); // the second round finds the pages again
    }
    DestroyPrivateStack(stack);
}
