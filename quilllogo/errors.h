// QuillLogo run-time errors. Every failure of the language is a numbered error: its text is string 5040 + n,
// "#" in it stands for who (as a rule the primitive's name word) and "@" for what (the offending value), and
// it is shown once in a box with the line that was running, unless a CATCH "ERROR takes it. After an error
// the stop-all flag stays set until the next run starts, and further errors are not reported. The texts of
// values are in value_text.h, the hashing of names in name_hash.h.
#pragma once

#include "quilllogo/nodes.h"

#include <cstddef>
#include <cstdint>

constexpr int kErrorTextBase = 5040;
constexpr int kUnimplementedError = 100;

void LogoError(int n, LogoRef who, LogoRef what);
void LogoErrorWithText(int n, const char *whoText, LogoRef what);
void ShowLogoErrorBox(const char *message, const char *lineText); // Windows-1252 texts
// The message of error n with its markers filled in (Mac Roman); a heap text (FreeLogoText).
char *FormatLogoError(int n, LogoRef who, LogoRef what);

// Run state shared with the evaluator.
bool IsLogoStopAll();
void SetLogoStopAll(bool on);
bool IsLogoThrowing();
void SetLogoThrowing(bool on);
int GetLastCaughtError();
uint32_t GetCaughtErrorCount(); // grows by one with every error CATCH "ERROR takes
void SetLastCaughtError(int n);
