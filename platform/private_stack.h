// Private stacks: a stack of its own, much larger than the thread's, for code that nests deeply (the
// QuillLogo evaluator). It runs on the calling thread, so what it calls may draw into windows and run
// nested message loops as the caller could. The region is reserved address space that the system commits
// page by page as it is touched, with a guard page at its low end; ReleasePrivateStackPages gives the
// touched pages back after a deep run. Only the thread that made a stack uses it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PrivateStack;

// A stack of about `bytes` (rounded up to whole pages); null when the address space cannot be had.
PrivateStack *CreatePrivateStack(size_t bytes);
void DestroyPrivateStack(PrivateStack *stack); // never while running on it

// Runs fn(arg) on the stack and comes back; when already running on it, fn is called directly. False, with
// fn not called, when the switch could not be made.
bool RunOnPrivateStack(PrivateStack *stack, void (*fn)(void *), void *arg);
bool IsOnPrivateStack(const PrivateStack *stack);

// The usable range: frames live in [PrivateStackLowest, PrivateStackTop), growing down from the top.
uintptr_t PrivateStackLowest(const PrivateStack *stack);
uintptr_t PrivateStackTop(const PrivateStack *stack);

// Hands the pages below `keepBytes` from the top back to the system (they read as zero when touched again).
// Not while running on the stack.
void ReleasePrivateStackPages(PrivateStack *stack, size_t keepBytes);
