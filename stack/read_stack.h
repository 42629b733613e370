// Reading stacks: the stack file of slot 1 turned into the in-memory model, with the checks and alerts that
// refuse a file the program cannot use, and the fix-ups after loading; the Open command. The new file's
// header is read and checked before the open stack is disposed, so a refused file leaves it open.
#pragma once

#include <cstdint>

struct FileSlot;

// The alerts of reading a stack.
constexpr unsigned kAlertNotAStack = 2268;          // "...I can't load this file because it is not a stack."
constexpr unsigned kAlertBlackAndWhiteStack = 2256; // 1-bit stacks are refused
constexpr unsigned kAlertStackTooNew = 2221;        // a version above 5
constexpr unsigned kAlertStackTooOld = 2222;        // a version below 4
constexpr unsigned kAlertConvertToMinimumSize = 2334; // Yes converts the card size, No refuses the stack
constexpr unsigned kAlertNoCardsRead = 2305;
constexpr unsigned kAlertNoMemoryForStack = 2321;

bool ValidateStackHeader(const uint8_t *header); // the header in memory form
int16_t ReadStack();                             // 0, -1 file failure, -12 refused after an alert
void StackLoaded();
void FixStackHeader();
int16_t EnforceMinCardSize(); // 0, or 16
// Reads the stack file slot 1 names in place of the open stack. A refusal is told; when it came before the
// open stack was given up, that stack stays and slot 1 names openFile again (*kept true), else an empty
// stack takes its place. 0, or ReadStack's status.
int16_t ReadStackInPlace(const FileSlot &openFile, bool *kept);
int16_t OpenStackCommand(bool ask);
// The smallest card the program shows: max(the system's minimum window size, 40) each way.
int16_t MinimumCardWidth();
int16_t MinimumCardHeight();
