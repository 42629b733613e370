// QuillLogo run-time errors. The error box is the host's message box, captioned "QuillLogo" and owned by the
// frame window; the texts are converted from Mac Roman to the Windows character set on their way to it.
#include "quilllogo/errors.h"

#include "core/strings.h"
#include "platform/dialogs/dialogs.h"
#include "quilllogo/collector.h"
#include "quilllogo/hooks.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/text_builder.h"
#include "quilllogo/text_routines.h"
#include "quilllogo/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOutOfSpace = 23;
constexpr UINT kLogoErrorString = 8164;    // "Logo Error: "
constexpr UINT kAtString = 8165;           // "At: "
constexpr UINT kErrorCaptionString = 8166; // "QuillLogo"
constexpr UINT kErrorBoxStyle = MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK;

bool gStopAll = false;
bool gThrowing = false;
int gLastCaughtError = 0;
uint32_t gCaughtErrorCount = 0; // errors CATCH "ERROR took, since the start

// Fills the markers of an error text: "@" takes what's text, "#" who's; a marker whose value is none stays.
void FillMarkers(TextBuilder &out, const char *text, LogoRef who, LogoRef what) {
    char *whatText = nullptr, *whoText = nullptr;
    if (what != kNoValue && std::strchr(text, '@')) whatText = ValueToErrorText(what, true);
    if (who != kNoValue && std::strchr(text, '#')) whoText = ValueToErrorText(who, true);
    for (const char *p = text; *p; p++) {
        if (*p == '@' && whatText != nullptr)
            out.Put(whatText);
        else if (*p == '#' && whoText != nullptr)
            out.Put(whoText);
        else
            out.Put(*p);
    }
    FreeLogoText(whatText);
    FreeLogoText(whoText);
}

// The error text of n; a text of a single space shows as an empty message.
const char *ErrorTextOf(int n) {
    const char *text = n >= 1 && n <= 99 ? GetLogoString(UINT(kErrorTextBase + n)) : "";
    if (*text == 0) text = GetLogoString(kErrorTextBase + kUnimplementedError);
    if (std::strcmp(text, " ") == 0) text = "";
    return text;
}

} // namespace

// ---- run state

bool IsLogoStopAll() { return gStopAll; }
void SetLogoStopAll(bool on) { gStopAll = on; }
bool IsLogoThrowing() { return gThrowing; }
void SetLogoThrowing(bool on) { gThrowing = on; }
int GetLastCaughtError() { return gLastCaughtError; }
uint32_t GetCaughtErrorCount() { return gCaughtErrorCount; }
void SetLastCaughtError(int n) { gLastCaughtError = n; }

// ---- errors

char *FormatLogoError(int n, LogoRef who, LogoRef what) {
    TextBuilder out;
    out.Put("");
    FillMarkers(out, ErrorTextOf(n), who, what);
    return out.Take();
}

void LogoError(int n, LogoRef who, LogoRef what) {
    if (gThrowing || gStopAll) return;
    if (GetLogoHooks().findErrorCatch && GetLogoHooks().findErrorCatch()) {
        gLastCaughtError = n;
        gCaughtErrorCount++;
        return;
    }
    if (GetLogoHooks().beforeErrorBox) GetLogoHooks().beforeErrorBox();

    TextBuilder message;
    message.Put("");
    FillMarkers(message, ErrorTextOf(n), who, what);
    if (message.failed) {
        message.Discard();
        message = TextBuilder();
        message.Put(ErrorTextOf(kOutOfSpace));
    }
    char *messageText = message.Take();
    char line[kValueTextCapacity + 1] = "";
    LogoRef errorLine = GetLogoRoots().errorLine;
    if (errorLine != kNoValue) std::snprintf(line, sizeof line, "%s", ValueToText(errorLine));
    MacToAnsiText(messageText, int32_t(std::strlen(messageText)));
    MacToAnsiText(line, int32_t(std::strlen(line)));
    gStopAll = true; // before the box: whatever runs while it waits reports nothing more
    ShowLogoErrorBox(messageText, line);
    FreeLogoText(messageText);
}

void LogoErrorWithText(int n, const char *whoText, LogoRef what) {
    LogoRef who = MakeWord(whoText);
    LogoError(n, who, what);
    UnprotectNode(who);
}

void ShowLogoErrorBox(const char *message, const char *lineText) {
    TextBuilder text;
    text.Put(GetLogoString(kLogoErrorString));
    text.Put(message ? message : "");
    if (lineText != nullptr && *lineText) {
        text.Put("\n\n");
        text.Put(GetLogoString(kAtString));
        text.Put(lineText);
    }
    char *boxText = text.Take();
    HWND owner = GetLogoHooks().ownerWindow ? GetLogoHooks().ownerWindow() : nullptr;
    MessageBox(owner, boxText, GetLogoString(kErrorCaptionString), kErrorBoxStyle);
    FreeLogoText(boxText);
}
