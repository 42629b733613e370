// Dialog utilities shared by the shell: centring windows and file dialogs, the hooks that give the Open
// dialog its preview and the Save dialog its name checks, the small caption strip of floating palettes, the
// cached display depth, the focus test of the idle work and the QuickTime image description of JPEG data.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

#include <cstdint>

void CenterWindowOnScreen(HWND window);
void CenterOnParent(HWND window); // on its parent's (or owner's) rectangle

// File dialog hooks (Explorer style: the hook window's parent is the file dialog).
INT_PTR CenterFileDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
// With the template "OPENPREVIEWDLG": check box 1000 turns the preview on, area 1001 shows it.
INT_PTR OpenPreviewHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateOpenPreview(HWND hook);
// The save kind (0 stack, 1 screen picture, 2 text, 3 sound, 4 movie, 5 MIDI) comes in the OPENFILENAME's
// custData.
INT_PTR SaveDialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
bool CheckSaveDialogName(HWND hook, const OPENFILENAME *ofn); // true: the dialog may close
bool CheckSaveName(HWND owner, int saveKind, const char *path);
bool ConfirmReplaceFile(HWND owner, const char *path);
constexpr int kPreviewCheckBox = 1000, kPreviewArea = 1001;

// The preview of the media services (file previews), filled in when they start; empty hooks show nothing.
struct FilePreviewHooks {
    void (*show)(HWND area, const char *path, int fileKind) = nullptr;
    void (*stop)() = nullptr;
};
FilePreviewHooks &GetFilePreviewHooks();

// The message numbers registered for "commdlg_FileNameOK" and "commdlg_LBSelChangedNotify".
UINT RegisterFileNameOKMessage();
UINT RegisterSelChangedMessage();

// The caption strip of a floating palette, drawn in its client area.
int SmallCaptionHeight(); // SM_CYCAPTION / 3 + 4 (an 18-pixel caption when the system measures none)
void DrawSmallCaption(HWND palette);
bool PtInSmallCaption(HWND window, POINT screenPoint, bool closeBoxOnly);

int DisplayBitsPerPixel(); // asked once and kept

// The windows whose focus means text is being typed into the card: the card window and the two floating
// palettes (set by those windows when they are made); windows of class "QLText" count too.
void SetTextEditingWindows(HWND cardWindow, HWND colorsPalette, HWND toolsPalette);
bool IsTextEditingFocus();

// The 86-byte QuickTime image description of JPEG data; returns the name field.
constexpr uint32_t kJpegImageDescriptionSize = 86;
uint8_t *MakeJpegImageDescription(uint8_t *description, int width, int height, int depth);
uint32_t JpegImageDescriptionSize();
