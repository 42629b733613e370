// Stack file dialogs and the start-up stack, with the Open and Save dialogs answered by a responder and the
// stack model played by a fake that reads a card count from the chosen file.
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "core/prefs.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/stack_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the fake model saw: each stack read, each arrival, each open command and new stack, in order.
std::vector<std::string> g_log;
// One entry for each request the responder gets, written as "template: caption", with " (preview)"
// added when the preview check box is there. Alerts land here too, so the size counts all boxes
// shown and not just file dialogs.
std::vector<std::string> g_dialogTitles;
std::string g_choice; // the Open dialog's choice (a DOS path), "" to cancel
// Set by a successful FakeReadStack and handed to the code under test through the cardCount hook.
// SetUp does not reset it, so a failed read leaves the count of the stack read before.
uint16_t g_cards = 0;

// Returns a copy, so a test can keep the path from before a call and compare it with the slot
// afterwards.
std::string SlotPath(int slot) { return GetFileSlot(slot)->path; }
std::string NameOf(const std::string &dosPath) { return GetFileNamePart(dosPath.c_str()); }

// A stack file of the fake model holds its card count; "bad" does not read.
int16_t FakeReadStack() {
    // The slot holds a DOS path, which the host's file stream cannot open until it is converted.
    std::ifstream in(HostPathFromDos(GetFileSlot(kStackSlot)->path));
    std::string text;
    in >> text;
    // Logged before the content is judged, so a refused stack still leaves its "read" line, as the
    // bad.stk case expects.
    g_log.push_back("read " + NameOf(SlotPath(kStackSlot)));
    // A missing file leaves the text empty as well, so it fails in the same way as an empty one.
    if (text == "bad" || text.empty()) return -1;
    g_cards = uint16_t(std::atoi(text.c_str()));
    return 0;
}

// Gives the tests a fresh folder, empty logs and a stack model made of hooks. The hooks and the
// responder capture nothing and work on the globals above, which is why a test steers them through
// g_choice and reads the outcome from g_log and g_dialogTitles.
class StackDialogs : public testing::Test {
protected:
    std::string host, dos; // the stack folder

    // StartupOrder also calls this by hand for its cases, the first time on top of the framework's
    // own call, so it must stand being run twice without a TearDown between.
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_NE(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
        InitLocalization(GetProgramModule(), nullptr);
        ASSERT_EQ(InitFileSlots(), 1);
        host = std::string(std::getenv("TMPDIR")) + "/s"; // short: settings hold 63 characters
        // Stacks left by an earlier test or case would otherwise be found by the start-up search.
        fs::remove_all(host);
        fs::create_directories(host);
        ASSERT_TRUE(DosPathFromHost(host, dos));
        ASSERT_EQ(SetSlotPath(kStackSlot, (dos + "\\qlplayer").c_str()), 0); // the program's folder
        // A null value removes the setting, so a tip number stored by one test cannot choose the
        // card in the next.
        WritePref("User", "TipNumber", nullptr);
        WritePref("user", "SaveStackPath", nullptr);
        // The known home stack and the save counters outlive a test. Without these two resets the
        // expected names could not start at 01.
        ResetHomeStackState();
        ResetSaveCounters();
        g_log.clear();
        g_dialogTitles.clear();
        g_choice.clear();
        StackDialogHooks &hooks = GetStackDialogHooks();
        // Start from empty hooks, so one that a single test sets, such as displayName, does not
        // carry over.
        hooks = StackDialogHooks{};
        hooks.readStack = FakeReadStack;
        hooks.cardCount = [] { return g_cards; };
        hooks.arriveAtCard = [](uint16_t n, bool arrive) {
            g_log.push_back("card " + std::to_string(n) + (arrive ? " with arrive action" : ""));
        };
        // Only logs and reports success. A stack opened by this route therefore shows "open"
        // without a "read" line, which tells it apart from one that start-up reads directly.
        hooks.openStackCommand = [](bool ask) {
            g_log.push_back(std::string(ask ? "open asking " : "open ") + NameOf(SlotPath(kStackSlot)));
            return int16_t(0);
        };
        hooks.newStack = [] { g_log.push_back("new stack"); };
        SetDialogResponder([](const DialogRequest &r) {
            // A request may come without a dialog, and then there is no hook window to search for
            // the preview box.
            HWND part = r.dialog ? GetFileDialogHookWindow(r.dialog) : nullptr;
            bool preview = part && GetDlgItem(part, kPreviewCheckBox);
            // Recorded before the answer is chosen, so cancelled dialogs count too.
            g_dialogTitles.push_back(std::string(r.templateName) + ": " + (r.caption ? r.caption : "") +
                                     (preview ? " (preview)" : ""));
            if (g_choice.empty()) return IDCANCEL;
            SetFileDialogChoice(r.dialog, g_choice.c_str());
            return IDOK;
        });
    }
    // Slots go before the memory references, the reverse of the order in SetUp. StartupOrder calls
    // this by hand as well, so it runs twice in a row after the last case.
    void TearDown() override {
        SetDialogResponder(nullptr);
        GetStackDialogHooks() = StackDialogHooks{};
        DisposeFileSlots();
        DisposeAllMemRefs();
    }
    void MakeStack(const std::string &name, const std::string &content) {
        std::ofstream(host + "/" + name) << content;
    }
};

// The log tells the routes apart: a named stack is read and arrives with its action, the tip stack
// is read and shows a card without it, and the home stack or a chosen one goes through the open
// command. Cases run in one test, each with its own folder content and fresh state.
TEST_F(StackDialogs, StartupOrder) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files; // in the program's folder
        std::string commandLine;                                // the stack path; "@" the folder's DOS path
        std::string choice;                                     // file chosen in the Open dialog
        std::vector<std::string> log;
        // Alerts count as well: the missing.stk case expects 1 for its alert, although no file
        // dialog opens.
        int dialogs;
        std::string firstDialog = "GetOpenFileName: Please select a stack";
    } cases[] = {
        {"named stack",
         {{"tour.stk", "3"}, {"Home.stk", "2"}},
         "@\\tour.stk",
         "",
         {"read tour.stk", "card 1 with arrive action"},
         0},
        {"relative name from the current folder",
         {{"tour.stk", "3"}},
         "tour.stk",
         "",
         {"read tour.stk", "card 1 with arrive action"},
         0},
        {"named stack missing: the alert names it, then the home stack, found without case",
         {{"HOME STACK", "2"}},
         "@\\missing.stk",
         "",
         {"open HOME STACK"},
         1,
         "DOGIEHELP: "},
        {"named stack unreadable: the dialog, then a new stack",
         {{"bad.stk", "bad"}},
         "@\\bad.stk",
         "",
         {"read bad.stk", "new stack"},
         1},
        {"tip stack before the home stack",
         {{"Home.stk", "2"}, {"tipofday.stk", "5"}},
         "",
         "",
         {"read tipofday.stk", "card 1"},
         0},
        {"nothing found: Cancel gives a new stack", {}, "", "", {"new stack"}, 1},
        {"nothing found: the chosen stack opens",
         {{"chosen.stk", "4"}},
         "",
         "chosen.stk",
         {"open chosen.stk"},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string cwd = fs::current_path();
        // The relative name "tour.stk" can only be found from the current folder, so the test
        // moves there and goes back before the checks.
        fs::current_path(host);
        for (auto &[name, content] : c.files) MakeStack(name, content);
        std::string line = c.commandLine;
        // Only a line with "@" gets the folder put in; the relative name and the empty line pass
        // through unchanged.
        if (size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, dos);
        if (!c.choice.empty()) g_choice = dos + "\\" + c.choice;
        OpenStartupStack(line.c_str());
        fs::current_path(cwd);
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(int(g_dialogTitles.size()), c.dialogs);
        // The guard keeps the index valid when no box was shown.
        if (c.dialogs) { EXPECT_EQ(g_dialogTitles[0], c.firstDialog); }
        TearDown();
    }
}

TEST_F(StackDialogs, HomeStackIsRememberedInSlot13) {
    MakeStack("Pile Origine", "2");
    // With no stack named and no tip stack in the folder, the search comes to the home stack.
    OpenStartupStack("");
    EXPECT_TRUE(IsHomeStackKnown());
    EXPECT_EQ(SlotPath(kHomeStackSlot), dos + "\\Pile Origine");
    EXPECT_EQ(GetHomeReturnCardId(), 0);
    // The fake open command leaves the slots alone, so start-up itself must have put the path here
    // before calling it.
    EXPECT_EQ(SlotPath(kStackSlot), dos + "\\Pile Origine");

    struct Case {
        const char *name;
        bool home;
    } names[] = {{"HOME.STK", true}, {"home stack 2", true}, {"INÍCIO.STK", true},
                 {"Home", false},    {"*", false},           {"", false},
                 {"Tipofday", false}};
    for (auto &n : names) {
        std::string ansi = n.name;
        // The literal is split because a hex escape takes in all hex digits that follow, and the C
        // of "CIO" is one.
        std::string accented = "IN\xCD"
                               "CIO.STK"; // Windows-1252
        if (ansi == "INÍCIO.STK") ansi = accented;
        EXPECT_EQ(IsHomeStackName(ansi.c_str()), n.home) << n.name;
    }
    char name[64];
    int count = 0;
    while (GetHomeStackName(count, name, sizeof name)) count++;
    // Pins the length of the name list: indexes 0 to 23 give a name and 24 ends the loop. A name
    // added to the list needs this number changed.
    EXPECT_EQ(count, 24);
}

// The tip stack shows the card after the one shown last time and remembers it; from the last card it starts
// again. A number past the stack shows the last card; negative or no number at all counts as 0.
TEST_F(StackDialogs, TipOfTheDayWalksThroughItsCards) {
    MakeStack("Tip of the Day!", "5");
    struct Case {
        const char *stored; // null: absent
        const char *card;
        const char *storedAfter;
    } cases[] = {
        {"4", "card 5", "0"},  {"0", "card 1", "1"}, {nullptr, "card 1", "1"}, {"3", "card 4", "4"},
        {"-2", "card 1", "1"}, {"5", "card 5", "0"}, {"70000", "card 5", "0"}, {"four", "card 1", "1"},
    };
    // With 5 cards, a stored 3 shows card 4 and stores 4; a stored 4 shows card 5, the last, and
    // stores 0. A stored 5 would mean card 6, so card 5 is shown and 0 stored.
    for (const Case &c : cases) {
        g_log.clear();
        WritePref("User", "TipNumber", c.stored);
        ASSERT_EQ(OpenTipOfTheDay(), 1);
        EXPECT_EQ(g_log, (std::vector<std::string>{"read Tip of the Day!", c.card})) << c.stored;
        char value[64];
        // Read back with other capitals than it was written with, so the test also relies on
        // setting names ignoring case.
        ReadPref("user", "tipnumber", value, sizeof value);
        EXPECT_STREQ(value, c.storedAfter) << c.stored;
    }
    // Two starts in a row: card 5 and 0 stored, then card 1 and 1 stored.
    WritePref("User", "TipNumber", "4");
    g_log.clear();
    OpenStartupStack("");
    OpenStartupStack("");
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"read Tip of the Day!", "card 5", "read Tip of the Day!", "card 1"}));
}

// The steps share one run of counters, so their order matters. Sound and MIDI names draw on the
// same counter (01, 02, 03) while text keeps its own, and a movie gets a fixed name without a
// number.
TEST_F(StackDialogs, SaveNamesCountPerKindAndWrapAfter99) {
    struct Step {
        int kind;
        const char *name;
    } steps[] = {
        {kSaveScreenPicture, "Pict01.BMP"}, {kSaveScreenPicture, "Pict02.BMP"}, {kSaveTextFile, "Text01.TXT"},
        {kSaveSound, "Sound01.WAV"},        {kSaveMidiSound, "Sound02.MID"},    {kSaveSound, "Sound03.WAV"},
        {kSaveMovie, "Untitled"},           {kSaveTextFile, "Text02.TXT"},
    };
    char name[kSlotNameSize];
    for (const Step &s : steps) {
        MakeDefaultSaveName(s.kind, name);
        EXPECT_STREQ(name, s.name) << s.kind;
    }
    // The steps above used Text01 and Text02, so these 97 calls run from 03 to 99 and the next one
    // wraps.
    for (int i = 3; i <= 99; i++) MakeDefaultSaveName(kSaveTextFile, name);
    EXPECT_STREQ(name, "Text99.TXT");
    MakeDefaultSaveName(kSaveTextFile, name);
    EXPECT_STREQ(name, "Text01.TXT");

    // Two dots in the name show that only the last extension is cut off.
    GetStackDialogHooks().displayName = [] { return "My.Tour.stk"; };
    MakeDefaultSaveName(kSaveStack, name);
    EXPECT_STREQ(name, "My.Tour");
}

TEST_F(StackDialogs, FiltersUseTheSeparatorOfTheDialogs) {
    struct Case {
        const char *description, *pattern;
        // The room offered to the function, not the size of the array. "Stacks" and "*.stk" need 6
        // + 1 + 5 + 2 = 14 bytes with their NULs, so 14 fits and 13 does not.
        int size;
        bool fits;
        std::string filter;
        const char *extension;
    } cases[] = {
        {"Movie Files", "*.avi,*.mpg,*.mpeg", 64, true,
         std::string("Movie Files\0*.avi;*.mpg;*.mpeg\0\0", 32), "avi"},
        {"Stacks (*.STK)", "*.stk", 64, true, std::string("Stacks (*.STK)\0*.stk\0\0", 22), "stk"},
        {"Pictures", "*.bmp;*.pcx", 64, true, std::string("Pictures\0*.bmp;*.pcx\0\0", 22), "bmp"},
        {"All", "*.*", 64, true, std::string("All\0*.*\0\0", 9), ""},
        {"Sounds", "*.wa", 64, true, std::string("Sounds\0*.wa\0\0", 13), "wa"},
        {"Stacks", "*.stk", 13, false, "", "stk"}, // one byte short of both NULs at the end
        {"Stacks", "*.stk", 14, true, std::string("Stacks\0*.stk\0\0", 14), "stk"},
    };
    for (const Case &c : cases) {
        char buffer[64];
        // Filled with a visible character, so the closing NULs compare equal only if the function
        // wrote them.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(BuildDialogFilter(c.description, c.pattern, buffer, c.size), c.fits) << c.pattern;
        // Compared by length, since a filter holds NULs inside and a C string comparison would
        // stop at the first.
        if (c.fits) { EXPECT_EQ(std::string(buffer, c.filter.size()), c.filter) << c.pattern; }
        // Room for three characters and the NUL. The extension comes from the first pattern of the
        // list, and "*.*" gives an empty one.
        char extension[4];
        DefaultExtensionOfPattern(c.pattern, extension);
        EXPECT_STREQ(extension, c.extension) << c.pattern;
    }
}

TEST_F(StackDialogs, OpenDialogFillsTheSlotAndNamesTheFileItLooksFor) {
    MakeStack("Clip.MOV", "");
    // The old path leads nowhere; only its file name is expected in the dialog's title.
    ASSERT_EQ(SetSlotPath(kMovieSlot, "C:\\gone\\clip.mov"), 0);
    OpenFileRequest request{2417, 4171, "*.mov", kMovieSlot, 13};
    g_choice = dos + "\\clip.mov";
    ASSERT_TRUE(AskOpenFile(nullptr, &request));
    EXPECT_EQ(g_dialogTitles,
              (std::vector<std::string>{"GetOpenFileName: Please find the movie named: clip.mov (preview)"}));
    // The choice was typed as "clip.mov", but the slot takes the spelling found on disk.
    EXPECT_EQ(SlotPath(kMovieSlot), dos + "\\Clip.MOV");
    EXPECT_STREQ(GetFileSlot(kMovieSlot)->name, "Clip.MOV");
    EXPECT_EQ(request.kind, kKindMov);

    g_choice.clear(); // Cancel leaves the slot as it was
    OpenFileRequest stack{2405, 4118, "*.stk", kScratchSlot, kKindStk};
    std::string before = SlotPath(kScratchSlot);
    EXPECT_FALSE(AskOpenFile(nullptr, &stack));
    EXPECT_EQ(SlotPath(kScratchSlot), before);
    EXPECT_EQ(g_dialogTitles.back(), "GetOpenFileName: Please select a stack"); // no preview for stacks
}

TEST_F(StackDialogs, SaveDialogCopiesThePathOnlyWhenItFits) {
    g_choice = dos + "\\Sound01.WAV";
    char path[kSlotPathSize] = "";
    ASSERT_TRUE(AskSaveFile(nullptr, kSaveSound, path, sizeof path));
    EXPECT_EQ(std::string(path), dos + "\\Sound01.WAV");
    EXPECT_EQ(SlotPath(kSoundSlot), dos + "\\Sound01.WAV");
    EXPECT_EQ(g_dialogTitles, (std::vector<std::string>{"GetSaveFileName: Please name this Sound"}));

    g_choice = dos + "\\Second.wav";
    // Too small for any folder plus "\Second.wav", which alone is 11 characters.
    char small[8] = "";
    EXPECT_FALSE(AskSaveFile(nullptr, kSaveSound, small, sizeof small)); // an error, not a path cut short
    EXPECT_STREQ(small, "");
    // The dialog was answered with OK, yet the slot still names the earlier file: a path that does
    // not fit changes neither the buffer nor the slot.
    EXPECT_EQ(SlotPath(kSoundSlot), dos + "\\Sound01.WAV");
    // The responder still has a choice to give, so this refusal is not a Cancel.
    EXPECT_FALSE(AskSaveFile(nullptr, 6));
}

TEST_F(StackDialogs, SaveStackFolderPrefersTheSettingOnlyForANewName) {
    // A sibling of the test folder, not inside it, so SetUp does not clear it. Creating it again
    // when it already exists is no error.
    std::string other = host + "o";
    fs::create_directories(other);
    std::string otherDos;
    ASSERT_TRUE(DosPathFromHost(other, otherDos));
    MakeStack("Tour.stk", "1");
    std::string lower = dos;
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can have.
    for (char &ch : lower) ch = char(std::tolower(uint8_t(ch)));
    // The slot still names a file in the test folder from SetUp, so that folder is the answer
    // whenever the setting is absent, unusable or passed over. In the row with lower-case letters
    // the expected path keeps its own capitals, which shows that the slot's spelling wins.
    struct Case {
        int kind, slot;
        const char *preference; // null: absent
        std::string name;
        std::string folder;
    } cases[] = {
        {kSaveStack, kStackSlot, nullptr, "New", dos},
        {kSaveStack, kStackSlot, "Bad", "New", dos},
        {kSaveStack, kStackSlot, otherDos.c_str(), "New", otherDos},
        {kSaveStack, kStackSlot, otherDos.c_str(), "Tour", dos}, // already there: stays beside it
        {kSaveStack, kStackSlot, otherDos.c_str(), "Tour.stk", dos},
        {kSaveStack, kStackSlot, lower.c_str(), "New", dos},     // the same folder in other case
        {kSaveTextFile, kTextSlot, otherDos.c_str(), "New", ""}, // nothing offered for other kinds
    };
    for (const Case &c : cases) {
        WritePref("user", "SaveStackPath", c.preference);
        char folder[kSlotPathSize];
        // The buffer starts uninitialised, so the function must write it even when it offers
        // nothing, as the text file row checks.
        GetSaveStackFolder(c.kind, c.slot, c.name.c_str(), folder);
        EXPECT_EQ(std::string(folder), c.folder) << c.name << " " << (c.preference ? c.preference : "-");
    }
}

} // namespace
