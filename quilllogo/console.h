// QuillLogo console: everything QuillLogo prints goes through LogoPutChar, LogoPutString and LogoPutWordNode,
// which choose one sink in a fixed order (nothing, the capture buffer, the SAVE file, the writer file, the
// turtle text, the run's output hook). Everything it reads as a console line comes from one line source (the
// file being loaded, the running script text, a pending console line, the Ask dialog). Also the character
// input of READCHAR and the Esc test of the break check, which take keys from a queue that the message layer
// feeds, so that paint, timers and other input keep flowing while QuillLogo waits; and PRINT, TYPE, SHOW.
#pragma once

#include "platform/types.h"
#include "quilllogo/nodes.h"

#include <cstddef>
#include <cstdint>

// Services of the run, the turtle, the files and the host that the console reaches upward. An empty hook
// means the service is not there: output to it is dropped, input from it is empty.
struct LogoConsoleHooks {
    // The run's output hook: one Mac Roman character; a line feed ends a line.
    void (*emitChar)(uint8_t c) = nullptr;
    // The run's input hook: a console line as a heap text (freed with FreeLogoText), or null.
    char *(*readInputLine)() = nullptr;
    // Turtle text: draw these Mac Roman characters at the turtle (a line feed starts a new line).
    void (*drawTurtleText)(const char *text, size_t length) = nullptr;
    // In place of the Ask dialog: the typed text as a heap Windows-1252 text (FreeLogoText), or null.
    char *(*askDialog)(const RECT &rect, const char *prompt) = nullptr;
    // The run's window, which owns the Ask dialog.
    HWND (*runWindow)() = nullptr;
    // Host idle request: one pass of the message pump while a primitive waits.
    void (*hostIdle)() = nullptr;
    // TOOT: play the MIDI notes that are due.
    void (*serviceMidiNotes)() = nullptr;
};
LogoConsoleHooks &GetLogoConsoleHooks();

// ---- output

void LogoPutChar(uint8_t c);
void LogoPutString(const char *text);
void LogoPutWordNode(LogoRef cell, bool escape, bool wordStart);
// Step 6 of the sink choice: a carriage return goes out as a line feed, a 0 not at all.
void EmitLogoChar(uint8_t c);
void EmitLogoPString(const uint8_t *pstring);

bool NeedsLogoEscape(uint8_t c, bool wordStart);
bool IsControlChar(uint8_t c);

void PrintLogoValue(LogoRef value, bool expand, bool escape);
void PrintLogoValueQuoted(LogoRef value, bool expand, bool escape);

// Output state, reset by each outer run.
void ResetLogoOutputState(); // output on, turtle-text mode on, no capture, no SAVE file, no writer
void SetLogoOutputEnabled(bool on);
bool IsLogoOutputEnabled();
void SetLogoTurtleTextMode(bool on);
bool IsLogoTurtleTextMode();
void SetLogoPrinting(bool on);
bool IsLogoPrinting();
// The SAVE file and the writer file take Windows-1252 text; null closes them.
using LogoFileSink = void (*)(const char *text, size_t length);
void SetLogoSaveSink(LogoFileSink sink);
void SetLogoWriterSink(LogoFileSink sink); // chosen as the writer; only PRINT, SHOW, TYPE write to it

// The capture of the workspace text: a heap text ending in 0, line feeds stored as carriage returns, or null
// when memory failed (FreeLogoText).
void BeginOutputCapture();
char *EndOutputCapture();
bool IsOutputCaptureActive();

// ---- input

// The script text of the run: lines are taken from it until it is used up.
void SetLogoScriptText(const uint8_t *text, size_t length);
size_t GetLogoScriptTextLeft();
bool IsLogoScriptTextRunning(); // a script text is being run, whether or not any of it is left
// The file being loaded: nextByte gives -1 at its end, when close is called and the file forgotten.
struct LogoLoadSource {
    int (*nextByte)() = nullptr;
    void (*close)() = nullptr;
    bool raw = false; // bytes as they are; otherwise converted from Windows-1252
};
void SetLogoLoadSource(const LogoLoadSource &source);
bool IsLogoLoadSourceOpen();
// The prompt character sent before a console line is read (0 for none).
void SetLogoPromptChar(uint8_t c);
uint8_t GetLogoPromptChar();

LogoRef ReadLineAsWord(bool fromScriptText); // a protected word; none only when no cell can be had
LogoRef LogoReadLine();
void SetPendingInputLine(char *text); // takes the heap text; null or "" clears the pending line

// Ask dialog settings: the next Ask only; afterwards both return to their defaults.
void SetAskPrompt(const char *text); // copied; null clears it
void SetAskRect(const RECT &rect);   // screen coordinates
RECT GetAskRect();
// Dialog 106: the prompt (Mac Roman) over an edit field and OK; the rectangle is in screen coordinates.
char *AskDialog(const RECT &rect, const char *prompt); // heap Mac Roman text, or null when left empty
constexpr int kAskOkButton = 1, kAskAnswerEdit = 1004, kAskPromptText = 1005;
constexpr const char *kAskDialogTemplate = "#106";

// ---- characters

// The message layer hands QuillLogo the characters the person types.
void QueueLogoKey(uint8_t c); // Windows-1252
void ClearLogoKeys();
uint8_t ReadChar();    // one character from the reader (the keyboard)
uint8_t WaitForChar(); // Mac Roman; 0 when the program is quitting
bool KeyPending();
bool EscPressed();

// ---- PRINT, TYPE, SHOW

LogoRef PrimPrint(LogoRef *cursor);
LogoRef PrimType(LogoRef *cursor);
LogoRef PrimShow(LogoRef *inputs);

// Fills the console's table rows and the core hook that prints.
void InstallConsolePrimitives();
