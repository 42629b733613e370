// Showing a card, as the user feels it: ShowCard without a transition on a 640 x 480 card with 40 buttons at
// display depths 8 and 32, the card's first show (its picture decoded) and a show again (its kept picture put
// back), each beside a memcpy of the screen bitmap at that depth in the same run and beside its 2 ms budget
// (at 8 bits also beside the 8->32 write of the card, the plain lookup loop a true-colour window needs);
// the way from the screen bitmap to the screen at display depths 8, 16, 24 and 32 on a window the toolkit
// shows, and two cards shown in turn;
// a stack opened on its first card in this process, as one never shown before (the kept pictures and button
// faces given up first), beside reading the stack file's bytes; and the real
// player started from the command line on the same stack until its first card is painted, beside reading
// the file from the command line (cat). Each figure is the best of several rounds, the shows and their
// baselines measured in turn over three passes. Prints rows of the bench
// table; --tiny runs each once on a small card. --player PATH names the player to start (no row without it);
// --make-large PATH writes the large stack and nothing else. For counting instructions (callgrind): --depth N
// shows the cards at that display depth only (8, 16, 24 or 32), --shows N makes each figure N shows of one
// round, and the rows after the card shows are left out; --in-turn with --depth N adds the two cards shown in
// turn at that depth.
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

#include <QCoreApplication>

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
int gButtons = 40, gRounds = 7, gRepeats = 20, gPasses = 3;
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

// A card picture of bands and panels, and the buttons in a grid of five columns, saved as a stack file; with
// gCards 2, a second card like it whose picture differs on every row.
int gCards = 1;
void BuildStack() {
    StackBuilder b(gCardWidth, gCardHeight, 8);
    for (int c = 0; c < gCards; c++) {
        uint16_t card = b.AddCard(c == 0 ? "bench" : "other");
        BuilderPicture picture;
        picture.width = gCardWidth;
        picture.height = gCardHeight;
        picture.colors = 256;
        picture.pixels.resize(size_t(gCardWidth) * size_t(gCardHeight));
        for (int y = 0; y < gCardHeight; y++)
            for (int x = 0; x < gCardWidth; x++)
                picture.pixels[size_t(y) * size_t(gCardWidth) + size_t(x)] =
                    uint8_t(x > 40 + 300 * c && x < 300 + 300 * c ? 0xF0 : y / 12 * 5 + 3 * c);
        b.SetBackground(card, picture);
        int columnStep = gCardWidth / 5, rowStep = gCardHeight * 58 / 480;
        for (int i = 0; i < gButtons; i++) {
            BuilderButton button;
            int16_t left = int16_t(10 + (i % 5) * columnStep), top = int16_t(10 + (i / 5) * rowStep);
            button.rect = {left, top, int16_t(left + columnStep * 110 / 125),
                           int16_t(top + rowStep * 40 / 58)};
            button.name = "Button " + std::to_string(i + 1);
            button.buttonFlags = 0x08; // the name is shown
            b.AddButton(card, button);
        }
    }
    const char *temp = std::getenv("TMPDIR");
    gStackPath =
        std::string(temp && *temp ? temp : "/tmp") + "/card_bench_" + std::to_string(getpid()) + ".stk";
    b.Save(gStackPath);
}

// A stack as a user has one: many cards of 640 x 480, each with a picture of its own (bands that compress
// well around a panel of noise that does not) and ten buttons, and sounds of about nine seconds each as
// resources. 2,000 cards and 100 sounds make about 90 MB. The size of the file in bytes comes back.
size_t BuildLargeStack(const std::string &path, int cards, int sounds) {
    constexpr int16_t kWidth = 640, kHeight = 480;
    constexpr int kPanelWidth = 200, kPanelHeight = 160, kSoundBytes = 200000;
    StackBuilder b(kWidth, kHeight, 8);
    uint32_t noise = 12345;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return uint8_t(noise >> 24);
    };
    BuilderPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.colors = 256;
    picture.pixels.resize(size_t(kWidth) * size_t(kHeight));
    for (int c = 0; c < cards; c++) {
        uint16_t card = b.AddCard("card " + std::to_string(c + 1));
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                bool panel = x >= 40 && x < 40 + kPanelWidth && y >= 40 && y < 40 + kPanelHeight;
                picture.pixels[size_t(y) * size_t(kWidth) + size_t(x)] =
                    panel ? next() : uint8_t((y / 12 + c) * 5);
            }
        b.SetBackground(card, picture);
        for (int i = 0; i < 10; i++) {
            BuilderButton button;
            int16_t left = int16_t(300 + (i % 2) * 160), top = int16_t(40 + (i / 2) * 60);
            button.rect = {left, top, int16_t(left + 140), int16_t(top + 40)};
            button.name = "Go " + std::to_string(i + 1);
            button.buttonFlags = 0x08;
            b.AddButton(card, button);
        }
    }
    // 'snd ' resources of format 1: one sampled sound of 8-bit samples at 22,050 a second.
    for (int i = 0; i < sounds; i++) {
        std::vector<uint8_t> snd = {0, 1, 0, 1, 0, 5, 0, 0, 0, 0xA0, 0, 1, 0x80, 0x51, 0, 0, 0, 0, 0, 20};
        std::vector<uint8_t> header(22, 0);
        header[4] = uint8_t(kSoundBytes >> 24), header[5] = uint8_t(kSoundBytes >> 16);
        header[6] = uint8_t(kSoundBytes >> 8), header[7] = uint8_t(kSoundBytes);
        header[8] = 0x56, header[9] = 0x22; // 22,050 in 16.16
        snd.insert(snd.end(), header.begin(), header.end());
        for (int n = 0; n < kSoundBytes; n++) snd.push_back(next());
        b.AddResource("Snd ", uint16_t(128 + i), "sound " + std::to_string(i + 1), snd);
    }
    if (b.Save(path) != 0) return 0;
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? size_t(info.st_size) : 0;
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

// The plain 8->32 write of the card: every pixel of a card-sized 8-bit bitmap through a 256-entry lookup
// into 32-bit pixels, the least an 8-bit show on a true-colour window has to do.
double EightToThirtyTwoWriteMs() {
    size_t pixels = size_t(gCardWidth) * size_t(gCardHeight);
    std::vector<uint8_t> from(pixels);
    for (size_t i = 0; i < pixels; i++) from[i] = uint8_t(i * 7 / 640);
    std::vector<uint32_t> lookup(256), to(pixels);
    for (uint32_t i = 0; i < 256; i++) lookup[i] = i * 0x010203u & 0xFFFFFF;
    volatile uint32_t sink = 0;
    return BestMs(
        [&] {
            for (size_t i = 0; i < pixels; i++) to[i] = lookup[from[i]];
            sink = sink + to[pixels / 2];
        },
        gRepeats * 5);
}

// The way from the screen bitmap to the screen, on a window the toolkit shows (its events handled until it
// is exposed, which the rows above never wait for): the card copied into the window's framebuffer (BitBlt:
// converted at 8 bits into a window that holds something else, and into one that holds the card already),
// the whole window handed to the toolkit (FlushWindow: its paint into the backing store and the backing
// store to the screen), a show again with both, and two cards whose pictures differ on every row shown in
// turn, each kept, so that no row the window holds is the one shown.
void MeasureWayToTheScreen(int depth) {
    gCards = 2;
    UseDepth(depth);
    for (int i = 0; i < 20; i++) { // a window shown reaches the toolkit when the queue is next looked at
        MSG message;
        PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
        QCoreApplication::processEvents();
        usleep(2000);
    }
    MemRef card = GetCurrentCard();
    ShowCard(card, kNoTransition, 0, 8, 0);
    DisposeItemList();
    double shown = BestMs(
        [&] {
            ShowCard(card, kNoTransition, 0, 8, 0);
            DisposeItemList();
        },
        gRepeats);
    HDC dc = GetDC(gWindow);
    HDC screen = GetScreenDC(dc);
    if (!dc || !screen) return;
    WindowFramebuffer framebuffer;
    double blit = BestMs(
        [&] {
            GetWindowFramebuffer(gWindow, &framebuffer); // taken to be written: it holds something else
            BitBlt(dc, 0, 0, gCardWidth, gCardHeight, screen, 0, 0, SRCCOPY);
        },
        gRepeats);
    double blitAgain =
        BestMs([&] { BitBlt(dc, 0, 0, gCardWidth, gCardHeight, screen, 0, 0, SRCCOPY); }, gRepeats);
    double flush = BestMs(
        [&] {
            GetWindowFramebuffer(gWindow, &framebuffer); // the whole window is to be presented
            FlushWindow(gWindow);
        },
        gRepeats);
    ReleaseScreenDC(screen);
    ReleaseDC(gWindow, dc);
    char name[96];
    std::snprintf(name, sizeof name, "the card into the window, %d-bit", depth);
    PrintTableRow(name, blit, "-", 0, 0);
    std::snprintf(name, sizeof name, "the card into a window holding it, %d-bit", depth);
    PrintTableRow(name, blitAgain, "-", 0, 0);
    std::snprintf(name, sizeof name, "the window to the toolkit, %d-bit", depth);
    PrintTableRow(name, flush, "-", 0, 0);
    std::snprintf(name, sizeof name, "ShowCard shown again, on screen, %d-bit", depth);
    PrintTableRow(name, shown, "-", 0, 0);
    MemRef other = GetCardHandle(2);
    ShowCard(other, kNoTransition, 0, 8, 0);
    DisposeItemList();
    double inTurn = BestMs(
                        [&] {
                            ShowCard(other, kNoTransition, 0, 8, 0);
                            DisposeItemList();
                            ShowCard(card, kNoTransition, 0, 8, 0);
                            DisposeItemList();
                        },
                        gRepeats) /
                    2;
    std::snprintf(name, sizeof name, "ShowCard, two cards in turn, shown, %d-bit", depth);
    if (depth == 8)
        PrintTableRow(name, inTurn, "8->32 write of the card", EightToThirtyTwoWriteMs(), 10);
    else
        PrintTableRow(name, inTurn, "memcpy of the screen bitmap", MemcpyOfScreenBitmapMs(), 10);
}

// Milliseconds from starting a program until it writes a line on its standard output (or, when untilLine is
// false, until it ends, its output going to /dev/null), the best of several runs; -1 when it could not be
// started or wrote nothing.
double BestProgramMs(const std::vector<std::string> &arguments, bool untilLine) {
    double best = -1;
    for (int round = 0; round < std::min(gRounds, 5); round++) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (untilLine)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        else // what the program writes goes nowhere: a pipe read here would be the slower side
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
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
        int status = 0;
        if (untilLine) {
            for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
                out.append(buffer, size_t(n));
                if (out.find('\n') != std::string::npos) break;
            }
        } else {
            waitpid(child, &status, 0);
        }
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        close(pipeEnds[0]);
        if (untilLine) waitpid(child, &status, 0);
        if (untilLine && out.find('\n') == std::string::npos) return -1;
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

// The player from the command line until its first card is painted, beside cat of the same file, on the
// bench stack and on a large stack. It runs offscreen, with settings and its single-instance lock in a
// folder of its own.
bool MeasurePlayer(const std::string &player, bool tiny) {
    char folder[] = "/tmp/card_bench_XXXXXX";
    if (!mkdtemp(folder)) return false;
    std::string config = std::string(folder) + "/config", runtime = std::string(folder) + "/runtime";
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    std::string largePath = std::string(folder) + "/large.stk";
    int largeCards = tiny ? 12 : 2000, largeSounds = tiny ? 2 : 100;
    size_t largeBytes = BuildLargeStack(largePath, largeCards, largeSounds);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QL_QUIT_AFTER_FIRST_PAINT", "1", 1);
    setenv("QL_DISPLAY_DEPTH", "32", 1);
    struct Row {
        std::string path, figure, baseline;
    } rows[] = {
        {gStackPath, "qlplayer stack.stk to its first painted card", "cat stack.stk"},
        {largePath, "qlplayer large.stk to first paint, " + std::to_string(largeBytes / 1000000) + " MB",
         "cat large.stk"},
    };
    bool ok = largeBytes > 0;
    // What the toolkit takes by itself to show a window with a line of text: no target, the floor of the
    // two rows below (a program of this toolkit cannot start within 3x of reading a small file).
    double bare = BestProgramMs({QL_BARE_WINDOW}, true);
    double smallRead = BestProgramMs({"/bin/cat", gStackPath}, false);
    if (bare > 0 && smallRead > 0)
        PrintTableRow("bare Qt window to its first paint (floor)", bare, "cat stack.stk", smallRead, 0);
    for (const Row &row : rows) {
        if (!ok) break;
        double shown = BestProgramMs({player, row.path}, true);
        double read = BestProgramMs({"/bin/cat", row.path}, false);
        if (shown < 0 || read < 0) {
            std::fprintf(stderr, "card_bench: %s did not paint a card of %s\n", player.c_str(),
                         row.path.c_str());
            ok = false;
            break;
        }
        PrintTableRow(row.figure.c_str(), shown, row.baseline.c_str(), read, 3);
    }
    unsetenv("QL_QUIT_AFTER_FIRST_PAINT");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    std::string player;
    int onlyDepth = 0, shows = 0;
    bool inTurn = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--player") == 0 && i + 1 < argc) player = argv[++i];
        if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc) onlyDepth = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--shows") == 0 && i + 1 < argc) shows = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--in-turn") == 0) inTurn = true;
        // --make-large PATH only writes the large stack, for measuring the player on it by hand.
        if (std::strcmp(argv[i], "--make-large") == 0 && i + 1 < argc)
            return Start(), BuildLargeStack(argv[i + 1], 2000, 100) > 0 ? 0 : 1;
    }
    if (IsTinyBenchRun(argc, argv))
        gCardWidth = 200, gCardHeight = 150, gButtons = 6, gRounds = 1, gRepeats = 1, gPasses = 1;
    if (shows > 0) gRounds = 1, gRepeats = shows, gPasses = 1;

    char name[96];
    for (int depth : {8, 16, 24, 32}) {
        if (onlyDepth ? depth != onlyDepth : depth == 16 || depth == 24) continue;
        UseDepth(depth);
        MemRef card = GetCurrentCard();
        // Each show and its baselines are measured in turn, pass after pass, each keeping its best: the
        // machine's speed swings over seconds, and so each sees the same swings.
        double copy = 1e30, eightTo32 = depth == 8 ? 1e30 : 0, first = 1e30, again = 1e30;
        for (int pass = 0; pass < gPasses; pass++) {
            copy = std::min(copy, MemcpyOfScreenBitmapMs());
            if (depth == 8) eightTo32 = std::min(eightTo32, EightToThirtyTwoWriteMs());
            // The first show of a card decodes its picture and draws its buttons; the kept pictures and
            // button faces are given up before each one.
            first = std::min(first, BestMs(
                                        [&] {
                                            ForgetCardPictures();
                                            ForgetKeptDrawings();
                                            ShowCard(card, kNoTransition, 0, 8, 0);
                                            DisposeItemList();
                                        },
                                        gRepeats));
            // Shown again (going back and forth): the picture kept at its first show is put back.
            ShowCard(card, kNoTransition, 0, 8, 0);
            DisposeItemList();
            again = std::min(again, BestMs(
                                        [&] {
                                            ShowCard(card, kNoTransition, 0, 8, 0);
                                            DisposeItemList();
                                        },
                                        gRepeats));
        }
        for (auto [what, ms] : {std::pair{"first show", first}, std::pair{"shown again", again}}) {
            std::snprintf(name, sizeof name, "ShowCard %s, %d buttons, %d-bit", what, gButtons, depth);
            PrintTableRow(name, ms, "memcpy of the screen bitmap", copy, 10);
            PrintTableRow(name, ms, "its budget", kShowBudgetMs, 1);
            if (depth == 8) PrintTableRow(name, ms, "8->32 write of the card", eightTo32, 10);
        }
    }

    if (onlyDepth || shows > 0) {
        if (onlyDepth && inTurn) gDepth = 0, MeasureWayToTheScreen(onlyDepth); // made again with two cards
        ResetStackModel();
        FreeScreenObjects();
        DestroyWindow(gWindow);
        std::remove(gStackPath.c_str());
        return 0;
    }
    UseDepth(32);
    std::string dos;
    DosPathFromHost(gStackPath, dos);
    double open = 1e30, read = 1e30;
    volatile size_t sink = 0;
    for (int pass = 0; pass < gPasses; pass++) {
        open = std::min(open, BestMs(
                                  [&] {
                                      ForgetCardPictures();
                                      ForgetKeptDrawings();
                                      SetSlotPath(kStackSlot, dos.c_str());
                                      ReadStack();
                                      SetCurrentCard(GetCardHandle(1));
                                      ShowCard(GetCurrentCard(), kNoTransition, 0, 8, 1);
                                      DisposeItemList();
                                  },
                                  gRepeats / 2 + 1));
        read = std::min(read, BestMs([&] { sink = sink + ReadFileBytes(gStackPath).size(); }, gRepeats));
    }
    PrintTableRow("stack opened on its first card, in process", open, "reading the stack file", read, 3);

    for (int depth : {8, 16, 24, 32}) MeasureWayToTheScreen(depth);

    bool ok = player.empty() || MeasurePlayer(player, IsTinyBenchRun(argc, argv));

    ResetStackModel();
    FreeScreenObjects();
    DestroyWindow(gWindow);
    FreePaletteObjects();
    DisposeFileSlots();
    DisposeAllMemRefs();
    std::remove(gStackPath.c_str());
    return ok ? 0 : 1;
}
