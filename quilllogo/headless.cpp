// QuillLogo without a window. The run loop keeps each line and its list in the input-line root while it is
// read and parsed, so a collection in between keeps them, and gives back every protection a line took.
#include "quilllogo/headless.h"

#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/control.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/hooks.h"
#include "quilllogo/logo_startup.h"
#include "quilllogo/nodes.h"
#include "quilllogo/reader.h"
#include "quilllogo/text_routines.h"

#include <utility>

namespace {

// Raised by RunLogoText when a line leaves a value that no command took.
constexpr int kNothingToDoWith = 38;

} // namespace

// Returns false unless StartLogo gives 1, and then neither emitChar nor the responder is
// installed. Both hook tables are reset first, so nothing from an earlier run is in place during
// startup.
bool StartLogoHeadless(HINSTANCE instance, void (*emitChar)(uint8_t c), DialogResponder responder) {
    GetLogoHooks() = LogoHooks();
    GetLogoConsoleHooks() = LogoConsoleHooks();
    SetNodeBlockLimit(0);
    if (StartLogo(instance, nullptr) != 1) return false;
    GetLogoConsoleHooks().emitChar = emitChar;
    SetDialogResponder(std::move(responder));
    ClearLogoKeys();
    ResetLogoStopFlags();
    return true;
}

void StopLogoHeadless() {
    SetDialogResponder(nullptr);
    ClearLogoKeys();
    SetLogoScriptText(nullptr, 0);
    StopLogo();
    // Hooks are reset only after StopLogo, which still runs with the current ones.
    GetLogoHooks() = LogoHooks();
    GetLogoConsoleHooks() = LogoConsoleHooks();
    ResetLogoOutputState();
    SetLogoStopAll(false);
    SetLogoThrowing(false);
}

// The returned list is unprotected: the input-line root alone holds it here, until the next read
// replaces it.
LogoRef ReadScriptLineAsList(bool continueLines) {
    LogoRoots &roots = GetLogoRoots();
    LogoRef line = ReadLineAsWord(true);
    roots.inputLine = line;
    // The root must hold the word before its protection goes, or a collection during parsing could
    // take it.
    UnprotectNode(line);
    LogoRef list = ParseWordToList(line, continueLines);
    roots.inputLine = list;
    UnprotectNode(list);
    return list;
}

void RunLogoText(const uint8_t *text, size_t length, bool continueLines) {
    ResetLogoStopFlags();
    ResetLogoOutputState();
    SetLogoTurtleTextMode(false);
    SetLogoScriptText(text, length);
    LogoRoots &roots = GetLogoRoots();
    // An open load source keeps the loop going after the script text runs out.
    while (!IsLogoStopAll() && (GetLogoScriptTextLeft() > 0 || IsLogoLoadSourceOpen())) {
        LogoRef list = ReadScriptLineAsList(continueLines);
        if (list == kNoValue || IsEmptyList(list)) continue;
        size_t depth = GetProtectDepth();
        LogoRef v = RunLogoList(list);
        // A line such as SUM 2 3 leaves 5, which is reported here; a stop or throw suppresses
        // that. The value must stay protected until LogoError has used it.
        if (v != kNoValue && !IsLogoStopAll() && !IsLogoThrowing()) LogoError(kNothingToDoWith, kNoValue, v);
        ReleaseProtectionsTo(depth);
    }
    roots.inputLine = kNoValue;
    SetLogoScriptText(nullptr, 0);
}
