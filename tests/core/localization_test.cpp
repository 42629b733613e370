// Localisation: which library a command line (as the shell parses it) or the preferences name, the language
// read from the library itself, and every lookup trying the library first and the program second.
#include "core/localization.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {
const std::string kBundles = QL_CORE_TEST_BUNDLES;
const std::string kFrench = kBundles + "/french.bundle";
const std::string kHebrew = kBundles + "/hebrew.bundle";
const std::string kPlain = kBundles + "/plain.bundle";

// The preferences file written under the lower-case name: the program reads it as QLPREFS.INI.
void SetPrefsLibrary(const std::string &name) {
    std::string path = GetUserConfigFolder() + "/qlprefs.ini";
    std::remove((GetUserConfigFolder() + "/QLPREFS.INI").c_str());
    std::remove(path.c_str());
    if (name.empty()) return;
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[Localization]\r\nfilename=%s\r\n", name.c_str());
    std::fclose(f);
}

std::string Title() {
    char text[64];
    LoadResString(10000, text, sizeof text);
    return text;
}

// The caption of the last dialog made: it tells which module the template came from.
std::string g_caption;
INT_PTR RecordCaption(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    char caption[64] = "";
    GetWindowText(dialog, caption, sizeof caption);
    g_caption = caption;
    return TRUE;
}

class Localization : public testing::Test {
protected:
    HINSTANCE program = nullptr;
    void SetUp() override { program = RegisterProgramBundle(kProgramBundle, kProgramBundleSize); }
    void TearDown() override {
        SetDialogResponder(nullptr);
        ShutdownLocalization();
        SetPrefsLibrary("");
    }
};
} // namespace

TEST_F(Localization, TheCommandLineOrThePreferencesNameTheLibrary) {
    struct Case {
        std::string commandLine, prefs;
        std::string title;
        WORD language;
    } cases[] = {
        {"-l " + kFrench, "", "Lecteur Quillion", 1036},
        {"-L " + kHebrew + " -l   " + kFrench, "", "Lecteur Quillion", 1036}, // -l wins wherever -L stands
        {"stack.stk -L " + kHebrew, "", "Quillion (he)", 1037},
        {"/stacks/pre-load/a-l.stk", kFrench, "Lecteur Quillion", 1036}, // no switch: the preferences decide
        {"-l" + kHebrew, "", "Quillion (he)", 1037},                     // the name joined to its switch
        {"", "", "Quillion Player", 0},
        {"a.stk -l", kFrench, "Quillion Player", 0}, // a switch naming nothing: no library at all
        {"-l /nowhere/missing.bundle", "", "Quillion Player", 1033}, // a library that does not load
        {"-l " + kPlain, "", "Quillion (plain)", 1033},              // one that names no language
        {"-l \"" + kFrench + "\"", kHebrew, "Lecteur Quillion", 1036},
    };
    for (auto &c : cases) {
        SetPrefsLibrary(c.prefs);
        CommandLineArguments arguments = ParseCommandLine(c.commandLine.c_str());
        InitLocalization(program, arguments.namesLibrary ? arguments.libraryName.c_str() : nullptr);
        EXPECT_EQ(Title(), c.title) << c.commandLine;
        EXPECT_EQ(GetUILanguage(), c.language) << c.commandLine;
        EXPECT_EQ(IsHebrewUI(), c.language == 1037) << c.commandLine;
        EXPECT_EQ(GetResourceModule() == program, c.title == "Quillion Player") << c.commandLine;
    }
}

// A bare library name is looked for beside the program before the current folder.
TEST_F(Localization, ABareNameIsFoundBesideTheProgramFirst) {
    namespace fs = std::filesystem;
    std::string name = "ql-bare-" + std::to_string(getpid()) + ".bundle";
    fs::path beside = fs::path(GetProgramFolder()) / name;
    fs::path here = fs::temp_directory_path() / ("ql-cwd-" + std::to_string(getpid()));
    fs::create_directories(here);
    fs::copy_file(kFrench, here / name);
    fs::path previous = fs::current_path();
    fs::current_path(here);
    InitLocalization(program, name.c_str());
    EXPECT_EQ(GetUILanguage(), 1036); // only the current folder has it
    fs::copy_file(kHebrew, beside);
    InitLocalization(program, name.c_str());
    EXPECT_EQ(GetUILanguage(), 1037); // beside the program comes first
    ShutdownLocalization();
    fs::current_path(previous);
    fs::remove(beside);
    fs::remove_all(here);
}

TEST_F(Localization, LookupsFallBackToTheProgram) {
    InitLocalization(program, kFrench.c_str());
    char text[64] = "junk";
    EXPECT_EQ(LoadResString(4132, text, sizeof text), 14); // missing from the library
    EXPECT_STREQ(text, "Quillion Error");
    EXPECT_EQ(LoadResString(9999, text, sizeof text), 0); // missing from both
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LoadResStringShort(-2688, text, sizeof text), 12);
    EXPECT_STREQ(text, "Cha\xEEne haute");
    EXPECT_EQ(LoadResString(10000, text, 8), 7); // cut to the buffer
    EXPECT_STREQ(text, "Lecteur");

    uint32_t size = 99;
    const uint8_t *about = LoadRawResource("ABOUT_STR", "text", &size);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(about), size), "\xC0 propos");
    EXPECT_EQ(LoadRawResource("NOTHING", "TEXT", &size), nullptr);
    EXPECT_EQ(size, 0u);

    HMENU menu = LoadMenuResource("QL");
    ASSERT_NE(menu, nullptr);
    char label[64];
    GetMenuString(menu, 0, label, sizeof label, MF_BYPOSITION);
    EXPECT_STREQ(label, "&Fichier");
    DestroyMenu(menu);
    EXPECT_EQ(LoadMenuResource("NOSUCHMENU"), nullptr);

    // Another library has no menu: the program's own is loaded.
    InitLocalization(program, kHebrew.c_str());
    menu = LoadMenuResource("QL");
    ASSERT_NE(menu, nullptr);
    GetMenuString(menu, 0, label, sizeof label, MF_BYPOSITION);
    EXPECT_STREQ(label, "&File");
    DestroyMenu(menu);
}

TEST_F(Localization, DialogsComeFromTheLibraryElseFromTheProgram) {
    InitLocalization(program, kFrench.c_str());
    SetDialogResponder([](const DialogRequest &) { return 7; });
    struct Case {
        const char *templateName;
        INT_PTR result;
        const char *caption;
    } cases[] = {
        {"ABOUT", 7, "\xC0 propos"},   // the library's own
        {"DOGIEHELP", 7, ""},          // only the program has it
        {"NOSUCHDIALOG", -1, nullptr}, // neither
    };
    for (auto &c : cases) {
        g_caption = "none";
        EXPECT_EQ(DoDialogParam(nullptr, RecordCaption, c.templateName, 0), c.result) << c.templateName;
        EXPECT_EQ(g_caption, c.caption ? c.caption : "none") << c.templateName;

        g_caption = "none";
        HWND modeless = CreateModelessDialog(nullptr, RecordCaption, c.templateName);
        EXPECT_EQ(modeless != nullptr, c.caption != nullptr) << c.templateName;
        EXPECT_EQ(g_caption, c.caption ? c.caption : "none") << c.templateName;
        if (modeless) DestroyWindow(modeless);
    }
    EXPECT_EQ(FindDialogModule("ABOUT"), GetResourceModule());
    EXPECT_EQ(FindDialogModule("DOGIEHELP"), program);
}
