// The start and the end of the QuillLogo interpreter.
#include "quilllogo/logo_startup.h"

#include "quilllogo/arithmetic.h"
#include "quilllogo/console.h"
#include "quilllogo/control.h"
#include "quilllogo/errors.h"
#include "quilllogo/evaluator.h"
#include "quilllogo/language_strings.h"
#include "quilllogo/nodes.h"
#include "quilllogo/primitives.h"
#include "quilllogo/procedures.h"
#include "quilllogo/stored_text.h"
#include "quilllogo/variables.h"
#include "quilllogo/word_list_prims.h"

#include <ctime>

namespace {

bool gStarted = false;
HWND gLogoWindow = nullptr;

// Every group of primitives, with the hooks each gives the core; the word list hook goes in before the
// strings load, since the load ends by building the token word list.
void InstallLogoPrimitives() {
    InstallConsolePrimitives();
    InstallVariablePrimitives();
    InstallControlPrimitives();
    InstallArithmeticPrimitives();
    InstallWordListPrimitives();
    InstallProcedurePrimitives(); // property lists with them
}

} // namespace

int StartLogo(HINSTANCE instance, HWND window) {
    gLogoWindow = window;
    if (gStarted) return 1;
    InstallStoredTextHooks();
    if (LoadLogoStrings(instance) != 1) return 0;
    if (InitNodeStore() != 1) return 0;
    InstallLogoPrimitives();
    BuildPrimitiveHash(); // a misformed table has been reported; the hash stays as far as it was built
    ResetLogoStopFlags();
    SetLastCaughtError(0); // ERROR of a new interpreter: nothing caught yet, whatever the last one caught
    InitPrimitiveWords();
    InitEventNames();
    SeedLogoRandom(uint32_t(std::time(nullptr)));
    RefreshPrimitiveHash(); // the primitive rows of the hashed words, now that the name index exists
    gStarted = true;
    return 1;
}

bool IsLogoStarted() { return gStarted; }

void StopLogo() {
    gStarted = false;
    FreeNodeStore();
    FreeLogoStrings();
    FreePrimitiveHash();
}

void ShutdownLogo() {
    StopLogo();
    gLogoWindow = nullptr;
}
