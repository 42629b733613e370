// qllogo: runs a file of QuillLogo text without a window and prints what it prints. The interpreter starts
// as the player starts it; the file is read line by line as a script run reads it, bracketed lists may span
// lines, and an error box is printed instead of shown. Exit status 0, 1 when an error was shown, 2 when the
// file cannot be read or the interpreter cannot start.
#include "platform/dialogs/dialogs.h"
#include "platform/resources.h"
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
#include "resources/program_bundle.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int kNothingToDoWith = 38;
bool gErrorShown = false;

int PrintBox(const DialogRequest &request) {
    if (request.text != nullptr) std::fprintf(stderr, "%s\n", request.text);
    gErrorShown = true;
    return IDOK;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qllogo file.lg\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qllogo: cannot read %s\n", argv[1]);
        return 2;
    }
    std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetNodeBlockLimit(0);
    if (StartLogo(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr) != 1) return 2;
    GetLogoConsoleHooks().emitChar = [](uint8_t c) { std::putchar(c); };
    SetDialogResponder(PrintBox);
    ResetLogoStopFlags();
    ResetLogoOutputState();
    SetLogoTurtleTextMode(false);
    SetLogoScriptText(reinterpret_cast<const uint8_t *>(script.data()), script.size());
    LogoRoots &roots = GetLogoRoots();
    while (!IsLogoStopAll() && (GetLogoScriptTextLeft() > 0 || IsLogoLoadSourceOpen())) {
        LogoRef line = ReadLineAsWord(true);
        roots.inputLine = line;
        UnprotectNode(line);
        LogoRef list = ParseWordToList(line, true);
        roots.inputLine = list;
        UnprotectNode(list);
        if (list == kNoValue || IsEmptyList(list)) continue;
        size_t depth = GetProtectDepth();
        LogoRef v = RunLogoList(list);
        if (v != kNoValue && !IsLogoStopAll() && !IsLogoThrowing()) LogoError(kNothingToDoWith, kNoValue, v);
        ReleaseProtectionsTo(depth);
    }
    roots.inputLine = kNoValue;
    SetLogoScriptText(nullptr, 0);
    std::fflush(stdout);
    SetDialogResponder(nullptr);
    StopLogo();
    return gErrorShown ? 1 : 0;
}
