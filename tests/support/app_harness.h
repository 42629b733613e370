// Runs the real program in-process under Qt's offscreen platform and the virtual clock. A test gives the
// steps to take; each runs when the message loop has nothing left to do, so every step sees the program idle.
// Input goes through the message queue as a person's would.
#pragma once

#include "platform/window/window.h"

#include <functional>
#include <string>
#include <vector>

constexpr int kHarnessRanOutOfSteps = 99;

struct PlayerRun {
    std::string commandLine;
    HINSTANCE instance = nullptr; // the program's bundle when null
    std::function<void()> setup;  // after the hook tables and step watcher are reset, before WinMain
    std::vector<std::function<void()>> steps; // after the last one the run ends with kHarnessRanOutOfSteps
};

// Resets every hook table and the shell's step watcher before and after (the platform after), and returns
// WinMain's exit code.
int RunPlayer(const PlayerRun &run);
// Empties every table of upward calls, as before the program's first start.
void ResetHookTables();

// Runs the queue until nothing is left to hand out (no posted message, no paint; timers are not waited for).
void RunUntilIdle();

HINSTANCE ProgramInstance();

// Chooses a menu command of a window's menu bar as a person would: the popup opens (WM_INITMENUPOPUP) and its
// item is triggered. False when the bar has no enabled item of that id.
bool ChooseMenuCommand(HWND window, UINT id);

// Input through the queue
void PressKey(HWND window, UINT virtualKey);             // down and up
void PressKeyWith(HWND window, UINT modifier, UINT key); // modifier held around the key
void Click(HWND window, int x, int y);

uint32_t PixelAt(HWND window, int x, int y); // 0x00RRGGBB from the window's framebuffer
// Saves the window's framebuffer as a PNG next to the test (for a failed pixel assertion); returns the path.
std::string SaveWindowPng(HWND window, const std::string &name);
