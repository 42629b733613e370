// Private stacks on POSIX contexts: an anonymous mapping reserved without commitment, entered with
// makecontext/setcontext and left when the function returns (the context's link brings the caller back).
// The one rule that keeps it safe: a stack is entered once and left in the same order, never switched away
// from halfway, so its frames always sit above the caller's in time. Under AddressSanitizer each switch is
// announced (start before, finish after), so the sanitizer knows which stack it is on and its fake frames
// of the private stack are given up when the function returns.
#include "platform/private_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QL_ANNOUNCE_STACK_SWITCH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_ANNOUNCE_STACK_SWITCH 1
#endif
#endif
#ifdef QL_ANNOUNCE_STACK_SWITCH
#include <sanitizer/common_interface_defs.h>
#endif

struct PrivateStack {
    uint8_t *region = nullptr; // the mapping, guard page first
    size_t regionBytes = 0;
    size_t guardBytes = 0;
    bool running = false;
    volatile bool entered = false; // read again when the caller's context resumes
    void *callerFakeFrames = nullptr;
    ucontext_t caller{}, callee{};
    void (*fn)(void *) = nullptr;
    void *arg = nullptr;
    const void *callerBottom = nullptr; // the caller's stack, for the switch back
    size_t callerBytes = 0;
};

namespace {

PrivateStack *gEntering = nullptr; // the stack whose entry runs next

void AnnounceStart([[maybe_unused]] void **fakeSave, [[maybe_unused]] const void *bottom,
                   [[maybe_unused]] size_t bytes) {
#ifdef QL_ANNOUNCE_STACK_SWITCH
    __sanitizer_start_switch_fiber(fakeSave, bottom, bytes);
#endif
}

void AnnounceFinish([[maybe_unused]] void *fake, [[maybe_unused]] const void **oldBottom,
                    [[maybe_unused]] size_t *oldBytes) {
#ifdef QL_ANNOUNCE_STACK_SWITCH
    __sanitizer_finish_switch_fiber(fake, oldBottom, oldBytes);
#endif
}

void EnterPrivateStack() {
    PrivateStack *stack = gEntering;
    AnnounceFinish(nullptr, &stack->callerBottom, &stack->callerBytes);
    stack->fn(stack->arg);
    AnnounceStart(nullptr, stack->callerBottom, stack->callerBytes); // for good: nothing to save
}

} // namespace

PrivateStack *CreatePrivateStack(size_t bytes) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t usable = (bytes + page - 1) / page * page;
    auto *stack = new (std::nothrow) PrivateStack;
    if (stack == nullptr) return nullptr;
    stack->guardBytes = page;
    stack->regionBytes = usable + page;
    void *region = mmap(nullptr, stack->regionBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (region == MAP_FAILED) {
        delete stack;
        return nullptr;
    }
    stack->region = static_cast<uint8_t *>(region);
    // Large pages where the system has them: a deep run then faults its stack in a few steps, not one per
    // page.
    madvise(region, stack->regionBytes, MADV_HUGEPAGE);
    if (mprotect(stack->region, page, PROT_NONE) != 0) {
        munmap(region, stack->regionBytes);
        delete stack;
        return nullptr;
    }
    return stack;
}

void DestroyPrivateStack(PrivateStack *stack) {
    if (stack == nullptr || stack->running) return;
    munmap(stack->region, stack->regionBytes);
    delete stack;
}

bool RunOnPrivateStack(PrivateStack *stack, void (*fn)(void *), void *arg) {
    if (stack == nullptr) return false;
    if (stack->running) {
        fn(arg);
        return true;
    }
    if (getcontext(&stack->callee) != 0) return false;
    stack->callee.uc_stack.ss_sp = stack->region + stack->guardBytes;
    stack->callee.uc_stack.ss_size = stack->regionBytes - stack->guardBytes;
    stack->callee.uc_link = &stack->caller;
    makecontext(&stack->callee, EnterPrivateStack, 0);
    stack->fn = fn;
    stack->arg = arg;
    stack->entered = false;
    // The caller's context is taken here and comes back here, a second time, when fn has returned.
    if (getcontext(&stack->caller) != 0) return false;
    if (!stack->entered) {
        stack->entered = true;
        stack->running = true;
        gEntering = stack;
        AnnounceStart(&stack->callerFakeFrames, stack->region + stack->guardBytes,
                      stack->regionBytes - stack->guardBytes);
        setcontext(&stack->callee);
        AnnounceFinish(stack->callerFakeFrames, nullptr, nullptr); // no switch was made
        stack->running = false;
        return false;
    }
    AnnounceFinish(stack->callerFakeFrames, nullptr, nullptr);
    stack->running = false;
    return true;
}

bool IsOnPrivateStack(const PrivateStack *stack) {
    if (stack == nullptr || !stack->running) return false;
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here >= PrivateStackLowest(stack) && here < PrivateStackTop(stack);
}

uintptr_t PrivateStackLowest(const PrivateStack *stack) {
    return reinterpret_cast<uintptr_t>(stack->region) + stack->guardBytes;
}

uintptr_t PrivateStackTop(const PrivateStack *stack) {
    return reinterpret_cast<uintptr_t>(stack->region) + stack->regionBytes;
}

void ReleasePrivateStackPages(PrivateStack *stack, size_t keepBytes) {
    if (stack == nullptr || stack->running) return;
    size_t usable = stack->regionBytes - stack->guardBytes;
    if (keepBytes >= usable) return;
    size_t page = stack->guardBytes;
    size_t released = (usable - keepBytes) / page * page;
    madvise(stack->region + stack->guardBytes, released, MADV_DONTNEED);
}
