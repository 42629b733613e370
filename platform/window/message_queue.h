// The message queue: posting and sending, GetMessage and PeekMessage in the host's order, translation of
// key-downs into characters, dispatch, timers, the message hook chain, the key state as the program takes
// its messages, and the start and end of the whole layer. The order in which messages are handed out is
// stated at the top of message_queue.cpp.
#pragma once

#include "platform/window/window.h"

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam); // any thread
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessage(MSG *msg, HWND window, UINT filterMin, UINT filterMax); // 0 on WM_QUIT
BOOL PeekMessage(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG *msg); // WM_CHAR / WM_SYSCHAR from key-downs
LRESULT DispatchMessage(const MSG *msg);
BOOL WaitMessage();
DWORD GetMessageTime();
uintptr_t SetTimer(HWND window, uintptr_t id, UINT milliseconds, TIMERPROC proc);
BOOL KillTimer(HWND window, uintptr_t id);
HHOOK SetWindowsHookEx(int kind, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// The key state: the asynchronous state follows input as it arrives, the synchronous state the key and
// mouse messages as the program takes them.
int16_t GetAsyncKeyState(int virtualKey); // negative while held
int16_t GetKeyState(int virtualKey);
BOOL GetCursorPos(POINT *point);

// The whole layer. PlatformInit creates the Qt application when none exists yet, and gives every widget of
// the layer its style; menu bars stay inside their windows.
void PlatformInit(int &argc, char **argv);
void PlatformShutdown(); // destroys every window, timer, hook and menu left
// The program's title (Windows-1252): what the desktop shows for a window whose caption is empty, and after
// the caption otherwise.
void SetProgramTitle(const char *title);
// Called when GetMessage finds nothing to hand out and would wait; returns true when it did something (posted
// a message, advanced the virtual clock ...) so the queue is looked at again. Tests drive the program with
// it.
void SetIdleHandler(std::function<bool()> handler);
// Under the virtual clock and with no idle handler, a wait with timers pending moves the clock to the next
// one.
