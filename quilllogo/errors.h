// QuillLogo run-time errors, value text and name hashing. Every failure of the language is a numbered
// error: its text is string 5040 + n, "#" in it stands for who (as a rule the primitive's name word) and "@"
// for what (the offending value), and it is shown once in a box with the line that was running, unless a
// CATCH "ERROR takes it. After an error the stop-all flag stays set until the next run starts, and further
// errors are not reported. Also the text forms of values used by errors, printing and storage, and the
// hash functions that place names in the primitive index and the procedure and variable chains.
#pragma once

#include "quilllogo/nodes.h"

#include <cstddef>
#include <cstdint>

constexpr int kErrorTextBase = 5040;
constexpr int kUnimplementedError = 100;
constexpr int kHashBuckets = 361;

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

// Value text. NumberToText and ValueToText write into static buffers that the next call overwrites.
const char *NumberToText(LogoRef number);
const char *ValueToText(LogoRef value); // at most 254 characters
// Heap texts (FreeLogoText); when memory fails, the empty text.
char *ValueToCString(LogoRef value);    // list elements joined by spaces, nested lists flattened
uint8_t *ValueToPString(LogoRef value); // the same as a length-prefixed string, cut at 255 characters
char *ValueToPlainText(LogoRef value, bool expand); // nested lists in brackets; none "[]"
char *ValueToErrorText(LogoRef value, bool expand); // a word quoted, a list in brackets, none "[]"

// Hashing: the primitive and token buckets 0..360, and the seven procedure and variable chains.
int HashWordNodes(LogoRef word);
int HashChars(const uint8_t *chars, size_t length);
int HashProcName(LogoRef word);
