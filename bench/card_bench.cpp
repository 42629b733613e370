// Showing a card, as the user feels it: ShowCard without a transition on a 640 x 480 card with 40 buttons at
// display depths 8 and 32, the card's first show (its picture decoded) and a show again (its kept picture put
// back), each beside a memcpy of the screen bitmap at that depth in the same run and beside its 2 ms budget;
// a stack opened on its first card in this process, beside reading the stack file's bytes; and the real
// player started from the command line on the same stack until its first card is painted, beside reading
// the file from the command line (cat). Each figure is the best of several rounds. Prints rows of the bench
// table; --tiny runs each once on a small card. --player PATH names the player to start (no row without it).
#include "bench/bench_table.h"
#include "core/files.h"
#include "core/memref.h"
#include "display/card_display.h"
#include "display/card_pictures.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/files/files.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/stack_hooks.h"
#include "tests/support/stack_builder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace {

int16_t gCardWidth = 640, gCardHeight = 480;
int gButtons = 40, gRounds = 7, gRepeats = 20;
constexpr double kShowBudgetMs = 2.0;
constexpr int16_t kNoTransition = 3; // the plain cut

HWND gWindow = nullptr;
int gDepth = 0;
std::string gStackPath;

// Milliseconds a call takes, the best of several rounds of several calls.
double BestMs(const std::function<void()> &call, int repeats) {
    double best = 1e30;
    for (int round = 0; round < gRounds; round++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; i++) call();
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            repeats;
        best = std::min(best, ms);
    }
    return best;
}

void Start() {
    if (gWindow) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 0;
    PlatformInit(argc, nullptr);
    RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    InitMemRefs();
    InitFileSlots();
    GraphicsInit();
    WNDCLASS wc;
    wc.wndProc = DefWindowProc;
    wc.className = "QlCardBench";
    RegisterClass(&wc);
    gWindow = CreateWindowEx(0, "QlCardBench", "Card", WS_POPUP | WS_VISIBLE, 0, 0, gCardWidth, gCardHeight,
                             nullptr, nullptr, nullptr, nullptr);
    InstallCardDisplayHooks();
}

// A card picture of bands and panels, and the buttons in a grid of five columns, saved as a stack file.
void BuildStack() {
    StackBuilder b(gCardWidth, gCardHeight, 8);
    uint16_t card = b.AddCard("bench");
    BuilderPicture picture;
    picture.width = gCardWidth;
    picture.height = gCardHeight;
    picture.colors = 256;
    picture.pixels.resize(size_t(gCardWidth) * size_t(gCardHeight));
    for (int y = 0; y < gCardHeight; y++)
        for (int x = 0; x < gCardWidth; x++)
            picture.pixels[size_t(y) * size_t(gCardWidth) + size_t(x)] =
                uint8_t(x > 40 && x < 300 ? 0xF0 : y / 12 * 5);
    b.SetBackground(card, picture);
    int columnStep = gCardWidth / 5, rowStep = gCardHeight * 58 / 480;
    for (int i = 0; i < gButtons; i++) {
        BuilderButton button;
        int16_t left = int16_t(10 + (i % 5) * columnStep), top = int16_t(10 + (i / 5) * rowStep);
        button.rect = {left, top, int16_t(left + columnStep * 110 / 125), int16_t(top + rowStep * 40 / 58)};
        button.name = "Button " + std::to_string(i + 1);
        button.buttonFlags = 0x08; // the name is shown
        b.AddButton(card, button);
    }
    const char *temp = std::getenv("TMPDIR");
    gStackPath =
        std::string(temp && *temp ? temp : "/tmp") + "/card_bench_" + std::to_string(getpid()) + ".stk";
    b.Save(gStackPath);
}

// The display depth in use and a screen bitmap made for it, with the palette of that display.
void UseDepth(int depth) {
    Start();
    if (gDepth == depth) return;
    setenv("QL_DISPLAY_DEPTH", std::to_string(depth).c_str(), 1);
    FreePaletteObjects();
    CreateAppPalette(gWindow);
    InitDataBase(gWindow, gCardWidth, gCardHeight, depth, 0);
    BuildStack();
    SetCurrentCard(GetCardHandle(1));
    gDepth = depth;
}

// A memcpy of as many bytes as the screen bitmap of the depth in use holds.
double MemcpyOfScreenBitmapMs() {
    BITMAP bm{};
    GetObject(GetScreenBitmap(), sizeof bm, &bm);
    std::vector<uint8_t> from(size_t(bm.bmWidthBytes) * size_t(bm.bmHeight), 0x5A), to(from.size());
    volatile uint8_t sink = 0;
    return BestMs(
        [&] {
            std::memcpy(to.data(), from.data(), from.size());
            sink = sink + to[to.size() / 2];
        },
        gRepeats * 10);
}

// Milliseconds from starting a program until it writes a line on its standard output (or ends, when
// untilLine is false), the best of several runs; -1 when it could not be started or wrote nothing.
double BestProgramMs(const std::vector<std::string> &arguments, bool untilLine) {
    double best = -1;
    for (int round = 0; round < std::min(gRounds, 5); round++) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<char *> argv;
        for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        auto start = std::chrono::steady_clock::now();
        int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) {
            close(pipeEnds[0]);
            return -1;
        }
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
            out.append(buffer, size_t(n));
            if (untilLine && out.find('\n') != std::string::npos) break;
        }
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (untilLine && out.find('\n') == std::string::npos) return -1;
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

// The player from the command line on the bench stack, until its first card is painted. It runs offscreen,
// with settings and its single-instance lock in a folder of its own.
bool MeasurePlayer(const std::string &player) {
    char folder[] = "/tmp/card_bench_XXXXXX";
    if (!mkdtemp(folder)) return false;
    std::string config = std::string(folder) + "/config", runtime = std::string(folder) + "/runtime";
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QL_QUIT_AFTER_FIRST_PAINT", "1", 1);
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    double shown = BestProgramMs({player, gStackPath}, true);
    double read = BestProgramMs({"/bin/cat", gStackPath}, false);
    unsetenv("QL_QUIT_AFTER_FIRST_PAINT");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (shown < 0 || read < 0) {
        std::fprintf(stderr, "card_bench: %s did not paint a card\n", player.c_str());
        return false;
    }
    PrintTableRow("qlplayer stack.stk to its first painted card", shown, "cat stack.stk", read, 3);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string player;
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--player") == 0 && i + 1 < argc) player = argv[++i];
    if (IsTinyBenchRun(argc, argv))
        gCardWidth = 200, gCardHeight = 150, gButtons = 6, gRounds = 1, gRepeats = 1;

    char name[96];
    for (int depth : {8, 32}) {
        UseDepth(depth);
        double copy = MemcpyOfScreenBitmapMs();
        MemRef card = GetCurrentCard();
        // The first show of a card decodes its picture; the kept pictures are given up before each one.
        double first = BestMs(
            [&] {
                ForgetCardPictures();
                ShowCard(card, kNoTransition, 0, 8, 0);
                DisposeItemList();
            },
            gRepeats);
        // Shown again (going back and forth): the picture kept at its first show is put back.
        ShowCard(card, kNoTransition, 0, 8, 0);
        DisposeItemList();
        double again = BestMs(
            [&] {
                ShowCard(card, kNoTransition, 0, 8, 0);
                DisposeItemList();
            },
            gRepeats);
        for (auto [what, ms] : {std::pair{"first show", first}, std::pair{"shown again", again}}) {
            std::snprintf(name, sizeof name, "ShowCard %s, %d buttons, %d-bit", what, gButtons, depth);
            PrintTableRow(name, ms, "memcpy of the screen bitmap", copy, 10);
            PrintTableRow(name, ms, "its budget", kShowBudgetMs, 1);
        }
    }

    UseDepth(32);
    std::string dos;
    DosPathFromHost(gStackPath, dos);
    double open = BestMs(
        [&] {
            SetSlotPath(kStackSlot, dos.c_str());
            ReadStack();
            SetCurrentCard(GetCardHandle(1));
            ShowCard(GetCurrentCard(), kNoTransition, 0, 8, 1);
            DisposeItemList();
        },
        gRepeats / 2 + 1);
    volatile size_t sink = 0;
    double read = BestMs([&] { sink = sink + ReadFileBytes(gStackPath).size(); }, gRepeats);
    PrintTableRow("stack opened on its first card, in process", open, "reading the stack file", read, 3);

    bool ok = player.empty() || MeasurePlayer(player);

    ResetStackModel();
    FreeScreenObjects();
    DestroyWindow(gWindow);
    FreePaletteObjects();
    DisposeFileSlots();
    DisposeAllMemRefs();
    std::remove(gStackPath.c_str());
    return ok ? 0 : 1;
}
