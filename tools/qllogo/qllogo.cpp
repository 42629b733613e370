// qllogo: runs a file of QuillLogo text without a window and prints what it prints. The interpreter starts
// as the player starts it; the file is read line by line as a script run reads it, bracketed lists may span
// lines, and an error box is printed instead of shown. Exit status 0, 1 when an error was shown, 2 when the
// file cannot be read or the interpreter cannot start. QLLOGO_BLOCKS=n in the environment caps the cell store
// at n blocks of cells (tools/qllogo/logo_diff.py runs programs in a small store that way).
#include "platform/resources.h"
#include "quilllogo/headless.h"
#include "quilllogo/nodes.h"
#include "resources/program_bundle.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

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
    HINSTANCE instance = RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    if (!StartLogoHeadless(
            instance, [](uint8_t c) { std::putchar(c); }, PrintBox))
        return 2;
    // a small store: collections come early and space runs out
    if (const char *blocks = std::getenv("QLLOGO_BLOCKS")) SetNodeBlockLimit(std::atoi(blocks));
    RunLogoText(reinterpret_cast<const uint8_t *>(script.data()), script.size(), true);
    std::fflush(stdout);
    StopLogoHeadless();
    return gErrorShown ? 1 : 0;
}
