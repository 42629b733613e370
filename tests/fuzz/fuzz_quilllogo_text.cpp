// QuillLogo text comes with stacks from anyone: any bytes are read into lists and run, line by line, with and
// without lists that span lines. Each input gets a budget of loop rounds, after which the run is stopped as
// the Esc key stops it, so endless loops end; error boxes are answered at once.
#include "platform/dialogs/dialogs.h"
#include "platform/resources.h"
#include "quilllogo/arithmetic.h"
#include "quilllogo/collector.h"
#include "quilllogo/console.h"
#include "quilllogo/control.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/headless.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/logo_startup.h"
#include "quilllogo/primitives.h"
#include "quilllogo/reader.h"
#include "quilllogo/variables.h"
#include "quilllogo/word_list_prims.h"
#include "resources/program_bundle.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kRoundsPerInput = 5000;
int gRoundsLeft = 0;

void CountRound() {
    if (--gRoundsLeft <= 0) SetLogoStopAll(true);
}

// The headless text runner's loop but for two things: every line counts a round of the input's budget, and
// no LOAD file is read on after the input's own text.
void RunText(const uint8_t *data, size_t size, bool continueLines) {
    ResetLogoStopFlags();
    ResetLogoOutputState();
    SetLogoTurtleTextMode(false);
    gRoundsLeft = kRoundsPerInput;
    SetLogoScriptText(data, size);
    LogoRoots &roots = GetLogoRoots();
    while (!IsLogoStopAll() && GetLogoScriptTextLeft() > 0) {
        LogoRef list = ReadScriptLineAsList(continueLines);
        size_t depth = GetProtectDepth();
        RunLogoList(list);
        ReleaseProtectionsTo(depth);
        CountRound();
    }
    roots.inputLine = kNoValue;
    SetLogoScriptText(nullptr, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static HINSTANCE instance = [] {
        SetDialogResponder([](const DialogRequest &) { return IDOK; });
        return RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    }();
    SetNodeBlockLimit(200);
    if (StartLogo(instance, nullptr) != 1) return 0;
    GetLogoConsoleHooks().serviceMidiNotes = CountRound;
    GetLogoConsoleHooks().hostIdle = CountRound;
    RunText(data, size, false);
    RunText(data, size, true);
    StopLogo();
    return 0;
}
