// Start-up, the message loop and shutdown of the real program, run in-process.
#include "actions/actions_hooks.h"
#include "core/alert.h"
#include "core/drawing_helpers.h"
#include "core/files.h"
#include "core/memref.h"
#include "display/display_hooks.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/instance.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "shell/app_state.h"
#include "shell/frame_window.h"
#include "shell/message_loop.h"
#include "shell/service_hooks.h"
#include "shell/startup.h"
#include "shell/steps.h"
#include "stack/model.h"
#include "stack/stack_hooks.h"
#include "tests/support/app_harness.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ClassOf(HWND window) {
    char name[32] = "";
    GetClassName(window, name, sizeof name);
    return name;
}

std::vector<std::string> MessageBoxTexts;

void AnswerMessageBoxes() {
    MessageBoxTexts.clear();
    SetDialogResponder([](const DialogRequest &r) {
        if (std::string(r.templateName) != "MessageBox") return IDOK; // the end screen, say
        MessageBoxTexts.push_back(std::string(r.caption ? r.caption : "") + "|" + r.text);
        return IDOK;
    });
}

TEST(Startup, OpensFrameAndCardThenQuitsFromTheFileMenu) {
    HWND frame = nullptr, card = nullptr;
    int liveDuringRun = -1;
    PlayerRun run;
    run.steps.push_back([&] {
        frame = GetFrameWindow();
        card = GetCardWindow();
        ASSERT_TRUE(IsWindowVisible(frame));
        EXPECT_EQ(ClassOf(frame), "QLFrame");
        EXPECT_EQ(ClassOf(card), "QLCard");
        EXPECT_EQ(ClassOf(GetParent(card)), "MDIClient");
        EXPECT_EQ(GetDlgCtrlID(GetParent(card)), 10000);
        EXPECT_EQ(GetDlgCtrlID(card), 10001);
        EXPECT_EQ(GetFocus(), card); // keys go to the card
        RECT client;
        GetClientRect(card, &client);
        EXPECT_EQ(client.right, 512); // the default card, inside a one-pixel border
        EXPECT_EQ(client.bottom, 384);
        RECT frameClient, cardRect;
        GetClientRect(frame, &frameClient);
        GetWindowRect(card, &cardRect);
        EXPECT_EQ(frameClient.right, cardRect.right - cardRect.left); // the frame fits the card exactly
        EXPECT_EQ(frameClient.bottom, cardRect.bottom - cardRect.top);
        EXPECT_EQ(PixelAt(card, 10, 10), 0xFFFFFFu) << SaveWindowPng(card, "startup_card");

        HMENU menu = GetMenu(frame);
        ASSERT_NE(menu, nullptr);
        HMENU file = GetSubMenu(menu, 0);
        char label[64];
        GetMenuString(menu, 0, label, sizeof label, MF_BYPOSITION);
        EXPECT_STREQ(label, "&File");
        std::vector<UINT> ids;
        for (int i = 0; i < GetMenuItemCount(file); i++) ids.push_back(GetMenuItemID(file, i));
        // The menu resource's items, and the presentation-mode switch before Exit
        EXPECT_EQ(ids,
                  (std::vector<UINT>{100, 101, 102, 103, 0, 105, 0, 108, 107, 109, 0, SC_MAXIMIZE, 0, 110}));
        EXPECT_TRUE(GetMenuState(file, 100, MF_BYCOMMAND) & MF_GRAYED);
        liveDuringRun = CountLiveMemRefs();
        EXPECT_GT(liveDuringRun, 0); // the card table at least
        ASSERT_TRUE(ChooseMenuCommand(frame, 110));
    });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_FALSE(IsWindow(card));
    EXPECT_EQ(CountLiveMemRefs(), 0);
}

TEST(Startup, CancelledSaveQuestionKeepsTheProgramRunning) {
    int asked = 0;
    PlayerRun run;
    run.steps.push_back([&] {
        SetStackChanged(true); // the save question is asked, and answered Cancel
        SetDialogResponder([](const DialogRequest &) { return kAlertButton2; });
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    run.steps.push_back([&] {
        EXPECT_TRUE(IsWindowVisible(GetFrameWindow()));
        asked++;
        PostMessage(GetFrameWindow(), WM_COMMAND, 110, 0);
        SetStackChanged(false);
        SetDialogResponder(nullptr);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(asked, 1);
}

// A hook table holds nothing but function pointers; empty, every one of them is null.
template <class Table> bool IsEmptyTable(const Table &table) {
    static const Table empty{};
    return std::memcmp(&table, &empty, sizeof table) == 0;
}

// The harness runs the program many times in one process: a run starts with the tables as empty as a fresh
// process has them, whatever the run before it (its start-up, or its test) put there.
TEST(Startup, ASecondRunSeesNoneOfTheFirstRunsHooks) {
    static int staleCalls = 0;
    PlayerRun first;
    first.setup = [] {
        GetStackHooks().eraseCard = [](MemRef) { staleCalls++; };
        GetActionHooks().openUrl = [](const char *) { staleCalls++; };
        GetDisplayHooks().cardWindow = [] {
            staleCalls++;
            return HWND(nullptr);
        };
    };
    first.steps.push_back([] {
        EXPECT_FALSE(IsEmptyTable(GetStackHooks())); // start-up filled them
        EXPECT_FALSE(IsEmptyTable(GetActionHooks()));
        EXPECT_FALSE(IsEmptyTable(GetDisplayHooks()));
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(first), 0);

    bool emptyAtStart[3] = {};
    PlayerRun second;
    second.setup = [&] {
        emptyAtStart[0] = IsEmptyTable(GetStackHooks());
        emptyAtStart[1] = IsEmptyTable(GetActionHooks());
        emptyAtStart[2] = IsEmptyTable(GetDisplayHooks());
    };
    second.steps.push_back([] {
        EXPECT_NE(GetDisplayHooks().cardWindow(), nullptr); // the shell's own, filled again
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    staleCalls = 0;
    EXPECT_EQ(RunPlayer(second), 0);
    EXPECT_TRUE(emptyAtStart[0]) << "stack hooks";
    EXPECT_TRUE(emptyAtStart[1]) << "action hooks";
    EXPECT_TRUE(emptyAtStart[2]) << "display hooks";
    EXPECT_EQ(staleCalls, 0);
}

// Every failure before the loop ends the program with 31 and frees every MemRef; only the display check says
// something.
TEST(Startup, FailuresEndWithExitCode31) {
    static const uint8_t kNoStrings[] = {0};
    struct Case {
        const char *name;
        const char *depth;
        bool programWithoutStrings;
        int messageBoxes;
    } cases[] = {
        {"display of 4 bits", "4", false, 1},
        {"display of 15 bits", "15", false, 1},
        {"no title string", nullptr, true, 0},
    };
    for (const Case &c : cases) {
        AnswerMessageBoxes();
        if (c.depth) setenv("QL_DISPLAY_DEPTH", c.depth, 1);
        PlayerRun run;
        if (c.programWithoutStrings) {
            // a bundle that is refused gives no module; an empty one has no title
            run.instance = LoadBundleMemory(kNoStrings, 0);
            if (!run.instance) run.instance = HINSTANCE(uintptr_t(0x7777)); // names no module at all
        }
        EXPECT_EQ(RunPlayer(run), kStartupFailedExitCode) << c.name;
        EXPECT_EQ(CountLiveMemRefs(), 0) << c.name;
        EXPECT_EQ(int(MessageBoxTexts.size()), c.messageBoxes) << c.name;
        if (c.messageBoxes) {
            EXPECT_EQ(MessageBoxTexts[0],
                      "Quillion|Quillion currently requires that your computer be set to 8, 16 or "
                      "24 bit color.")
                << c.name;
        }
        unsetenv("QL_DISPLAY_DEPTH");
        SetDialogResponder(nullptr);
    }
}

TEST(Startup, DisplayDepthsThatRun) {
    for (const char *depth : {"8", "16", "24", "32"}) {
        setenv("QL_DISPLAY_DEPTH", depth, 1);
        PlayerRun run;
        int defaultDepth = 0;
        run.steps.push_back([&] {
            defaultDepth = GetDefaultDepth();
            EXPECT_EQ(GetPaletteAnimationWindow(), GetCardWindow()); // palette animations realise into it
            PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunPlayer(run), 0) << depth;
        EXPECT_EQ(defaultDepth, std::string(depth) == "24" ? 32 : std::atoi(depth)) << depth;
    }
    unsetenv("QL_DISPLAY_DEPTH");
}

void WritePrefs(const char *text) {
    std::string folder = std::string(getenv("XDG_CONFIG_HOME")) + "/quillion";
    (void)!system(("mkdir -p '" + folder + "'").c_str());
    FILE *f = fopen((folder + "/QLPREFS.INI").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

// A second copy: this test holds the lock as the first copy would.
TEST(Startup, SecondCopyEndsUnlessMultipleInstancesSaysYes) {
    bool exists = true;
    ASSERT_TRUE(CreateInstanceLock("QLW95", &exists));
    ASSERT_FALSE(exists);
    struct Case {
        const char *prefs;
        int exitCode;
    } cases[] = {{"", kStartupFailedExitCode},
                 {"[user]\nMultipleInstances=No\n", kStartupFailedExitCode},
                 {"[user]\nMultipleInstances=yes\n", 0},
                 {"[USER]\nmultipleinstances=YES\n", 0}};
    for (const Case &c : cases) {
        AnswerMessageBoxes();
        WritePrefs(c.prefs);
        PlayerRun run;
        run.steps.push_back([] { PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); });
        EXPECT_EQ(RunPlayer(run), c.exitCode) << c.prefs;
        EXPECT_TRUE(MessageBoxTexts.empty()); // a refused copy shows nothing
        EXPECT_EQ(CountLiveMemRefs(), 0);
        SetDialogResponder(nullptr);
    }
    CloseInstanceLock();
}

TEST(Startup, ExperiencedUserUnlessAdvancedUserIsNo) {
    struct Case {
        const char *value;
        bool experienced;
    } cases[] = {{nullptr, true}, {"No", false}, {"no", false}, {"Yes", true}, {"", true}};
    for (const Case &c : cases) {
        WritePrefs(c.value ? (std::string("[User]\nadvanceduser=") + c.value + "\n").c_str() : "");
        bool experienced = !c.experienced;
        PlayerRun run;
        run.steps.push_back([&] {
            experienced = IsExperiencedUser();
            PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(RunPlayer(run), 0);
        EXPECT_EQ(experienced, c.experienced) << (c.value ? c.value : "(absent)");
    }
}

TEST(Startup, DefaultNamesComeFromStrings) {
    std::vector<std::string> names;
    PlayerRun run;
    run.steps.push_back([&] {
        for (DefaultName n : {kDefaultSoundName, kDefaultTextName, kDefaultPictName, kDefaultUntitledName})
            names.push_back(GetDefaultName(n));
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Sound", "Text", "Pict", "Untitled"}));
}

TEST(Startup, ShutdownRunsItsStepsAfterTheLoop) {
    std::vector<std::string> order;
    static std::vector<std::string> *log;
    log = &order;
    PlayerRun run;
    run.setup = [] {
        SetStepWatcher([](const char *step) {
            for (const char *watched : {"CloseStackResources", "FreeUndo", "ShutdownLogo"})
                if (std::strcmp(step, watched) == 0) log->push_back(step);
            return true;
        });
    };
    run.steps.push_back([&] { PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"CloseStackResources", "FreeUndo", "ShutdownLogo"}));
    EXPECT_EQ(GetFileSlot(1), nullptr); // the slots go last
}

// A SIGTERM (the desktop logging out) or a SIGINT (Ctrl+C) closes the frame as the user would, so the
// shutdown steps run and the exit code is the loop's.
TEST(Startup, TerminationSignalsCloseTheFrameAndShutDown) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        static std::vector<std::string> order;
        order.clear();
        PlayerRun run;
        run.setup = [] {
            SetStepWatcher([](const char *step) {
                if (std::strcmp(step, "ShutdownLogo") == 0) order.push_back(step);
                return true;
            });
        };
        static int raised;
        raised = signalNumber;
        run.steps.push_back([] { raise(raised); });
        // Then the loop takes the pipe's byte and the frame closes; were it not closed, the run would end
        // when the steps run out, with the harness's own code.
        for (int i = 0; i < 5; i++) run.steps.push_back([] { QCoreApplication::processEvents(); });
        EXPECT_EQ(RunPlayer(run), 0) << signalNumber;
        EXPECT_EQ(order, std::vector<std::string>{"ShutdownLogo"}) << signalNumber;
    }
}

// The display check's message box, answered by a person, ends start-up with its code: nothing else is
// waited for, although no window exists to post anything.
TEST(Startup, UnusableDisplayEndsWithItsCodeOnceTheMessageIsAnswered) {
    setenv("QL_DISPLAY_DEPTH", "4", 1);
    SetDialogResponder(nullptr);
    bool answered = false, hung = false;
    QTimer click, watchdog;
    QObject::connect(&click, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible() && !answered) {
                answered = true;
                box->buttons().first()->click();
            }
    });
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        PostQuitMessage(0);
    });
    click.start(20);
    watchdog.setSingleShot(true);
    watchdog.start(20000);
    GetShellHooks() = ShellHooks{};
    int code = WinMain(ProgramInstance(), nullptr, "", SW_SHOWNORMAL);
    PlatformShutdown();
    unsetenv("QL_DISPLAY_DEPTH");
    EXPECT_TRUE(answered);
    EXPECT_FALSE(hung);
    EXPECT_EQ(code, kStartupFailedExitCode);
}

TEST(Startup, FailingFrameServiceEndsStartUp) {
    PlayerRun run;
    run.setup = [] {
        SetStepWatcher([](const char *step) { return std::strcmp(step, "CheckQuickTimeInstalled") != 0; });
    };
    run.steps.push_back([] { ADD_FAILURE() << "the loop must not run"; });
    EXPECT_EQ(RunPlayer(run), kStartupFailedExitCode);
    EXPECT_EQ(CountLiveMemRefs(), 0);
    EXPECT_EQ(FindWindow("QLFrame", nullptr), nullptr);
}

} // namespace

namespace {

// A program of our own for the exit command: it writes its arguments, one a line, to the file it is told.
std::string WriteArgumentRecorder(const std::string &folder) {
    std::string script = folder + "/record args";
    FILE *f = fopen(script.c_str(), "w");
    if (!f) return "";
    fprintf(f, "#!/bin/sh\nout=\"$1\"\nshift\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > "
               "\"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    fclose(f);
    chmod(script.c_str(), 0755);
    return script;
}

std::string WaitForFile(const std::string &path) {
    for (int i = 0; i < 500; i++) {
        if (FILE *f = fopen(path.c_str(), "r")) {
            std::string text;
            char buffer[512];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            fclose(f);
            return text;
        }
        usleep(10000);
    }
    return "<nothing ran>";
}

TEST(Startup, AppendedStackOpensAndTheCommandLineRunsAtExit) {
    std::string folder = getenv("TMPDIR");
    std::string script = WriteArgumentRecorder(folder);
    ASSERT_FALSE(script.empty());
    std::string out = folder + "/args.txt";
    static std::string opened, cleaned;
    opened.clear();
    cleaned.clear();
    PlayerRun run;
    run.commandLine = "\"" + script + "\" \"" + out + "\" one \"two words\"";
    run.setup = [] {
        GetShellHooks().findEmbeddedStack = [](HINSTANCE, char *path) {
            std::strcpy(path, "/tmp/QLSTK/embedded.stk");
            return 1;
        };
        GetShellHooks().openStartupStack = [](const char *path) { opened = path; };
        GetShellHooks().cleanupEmbeddedStack = [](const char *path) { cleaned = path; };
    };
    run.steps.push_back([&] { PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(opened, "/tmp/QLSTK/embedded.stk");
    EXPECT_EQ(cleaned, "/tmp/QLSTK/embedded.stk");
    EXPECT_EQ(WaitForFile(out), "one\ntwo words\n" + GetProgramPath() + "\n");
}

TEST(Startup, WithoutAppendedStackTheCommandLineIsTheStackAndNothingRunsAtExit) {
    static std::string opened;
    opened.clear();
    PlayerRun run;
    run.commandLine = "/home/me/My Stacks/tour.stk";
    run.setup = [] { GetShellHooks().openStartupStack = [](const char *path) { opened = path; }; };
    run.steps.push_back([] { PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(opened, "/home/me/My Stacks/tour.stk");
}

TEST(Startup, ExitCommandIsAnArgumentVectorAndBounded) {
    std::string folder = getenv("TMPDIR");
    std::string script = WriteArgumentRecorder(folder);
    std::string out = folder + "/bounded.txt";
    // A semicolon or a dollar is only a character: nothing interprets the line.
    ASSERT_TRUE(
        RunExitCommand(("\"" + script + "\" \"" + out + "\" a;b $HOME").c_str(), "/opt/my player/qlplayer"));
    EXPECT_EQ(WaitForFile(out), "a;b\n$HOME\n/opt/my player/qlplayer\n");
    std::string longLine = "\"" + script + "\" \"" + out + "\" " + std::string(240, 'x');
    EXPECT_FALSE(RunExitCommand(longLine.c_str(), "/opt/my player/qlplayer")); // not run cut short
    EXPECT_FALSE(RunExitCommand("", "/opt/qlplayer"));
}

// Whether any open file holds the single-instance lock, as a second copy of the program would find it.
bool InstanceLockIsHeld() {
    std::string path = GetInstanceSocketPath("QLW95") + ".lock";
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return false;
    bool held = flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(file); // closing drops a lock this call took
    return held;
}

// The program holds the lock while it runs and gives it up once the save question is answered, before its end
// screen: a copy started during the end screen runs on its own instead of handing its stack to one ending.
TEST(Startup, TheInstanceLockIsGivenUpBeforeTheEndScreen) {
    static int heldWhileRunning = -1, heldAtEndScreen = -1;
    static HWND frame = nullptr;
    PlayerRun run;
    run.steps.push_back([] {
        frame = GetFrameWindow();
        heldWhileRunning = InstanceLockIsHeld();
        PostMessage(frame, WM_CLOSE, 0, 0);
    });
    run.steps.push_back([] {
        EXPECT_FALSE(IsWindowVisible(frame)); // the end screen shows
        heldAtEndScreen = InstanceLockIsHeld();
        AdvanceVirtualClock(3100);
    });
    EXPECT_EQ(RunPlayer(run), 0);
    EXPECT_EQ(heldWhileRunning, 1);
    EXPECT_EQ(heldAtEndScreen, 0);
    EXPECT_FALSE(InstanceLockIsHeld());
}

TEST(Startup, SecondCopyBringsTheFirstForward) {
    PlayerRun run;
    run.steps.push_back([] {
        ShowWindow(GetFrameWindow(), SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(GetFrameWindow()));
        ASSERT_TRUE(RequestActivation("QLW95", "Quillion Player")); // what a refused second copy sends
    });
    // the request arrives through the socket and the event loop in a few idle turns
    for (int i = 0; i < 10; i++) run.steps.push_back([] {});
    run.steps.push_back([] {
        EXPECT_FALSE(IsIconic(GetFrameWindow()));
        EXPECT_EQ(GetActiveWindow(), GetFrameWindow());
        PostMessage(GetFrameWindow(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunPlayer(run), 0);
}

} // namespace
