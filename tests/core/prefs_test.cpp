// The preferences file and the dialog utilities: keys read and written in QLPREFS.INI, save names checked
// by kind, the replace question, the JPEG image description and the small caption's figures.
#include "core/alert.h"
#include "core/dialog_utils.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "core/prefs.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the line ends as they are in the file, so the tests can check for "\r\n". A
// file that cannot be opened gives an empty string.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Prefs, KeysOfTheUserFile) {
    // This is the path the program itself uses, so the test overwrites the file there and removes
    // it at the end.
    std::string path = GetPrefsFilePath();
    {
        // The stream lives in its own block so that it is closed, and its text written out, before
        // ReadPref opens the file.
        std::ofstream out(path, std::ios::binary);
        out << "; kept as written\r\n[User]\r\nTipNumber=4\r\nSaveStackPath=" << std::string(70, 'p')
            << "\r\n";
    }
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"user", "TipNumber", "4"}, // "user" and "User" are one section
        {"USER", "tipnumber", "4"},
        {"user", "advancedUser", "Bad"}, // missing key
        {"ZEPIDs", "3145", "Bad"},       // missing section
        {"user", "SaveStackPath", "ppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"}, // 63
    };
    for (const Case &c : cases) {
        // Far larger than the values, so the cut from 70 to 63 characters comes from ReadPref's
        // own limit and not from this buffer.
        char value[200];
        ReadPref(c.section, c.key, value, sizeof value);
        EXPECT_STREQ(value, c.value) << c.section << "/" << c.key;
    }
    ASSERT_TRUE(WritePref("user", "TipNumber", "5"));
    ASSERT_TRUE(WritePref("user", "AdvancedUser", "Yes"));
    std::string text = ReadAll(path);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test. It shows that the comment and the section's spelling survive and that TipNumber is
    // changed in place, not added again.
    EXPECT_EQ(text.rfind("; kept as written\r\n[User]\r\nTipNumber=5\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("AdvancedUser=Yes\r\n"), std::string::npos) << text;
    std::remove(path.c_str());
    char value[kPrefValueSize];
    ReadPref("user", "TipNumber", value, sizeof value);
    // A missing file reads like a missing key: the caller gets "Bad" and no separate error.
    EXPECT_STREQ(value, "Bad"); // no file at all
}

// Runs real dialogs with a responder in the user's place. It notes the text of each alert in
// asked_ and presses the button in answer_, or the dialog's default button while answer_ is
// negative.
class DialogUtilities : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_NE(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
        InitLocalization(GetProgramModule(), nullptr);
        answer_ = -1;
        asked_.clear();
        SetDialogResponder([this](const DialogRequest &r) {
            char text[300];
            // Read from the dialog's own control, so the test sees the text as it was finally put
            // on show.
            GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
            asked_.push_back(text);
            // DM_GETDEFID returns the button's number in the low word and a flag in the high word,
            // hence the LOWORD.
            return answer_ >= 0 ? answer_ : int(LOWORD(uintptr_t(SendMessage(r.dialog, DM_GETDEFID, 0, 0))));
        });
    }
    void TearDown() override {
        // The responder holds a pointer to this fixture, so it must be removed before the fixture
        // is destroyed.
        SetDialogResponder(nullptr);
        FreeAlertShownList();
        DisposeAllMemRefs();
    }
    int answer_;
    std::vector<std::string> asked_;
};

TEST_F(DialogUtilities, SaveNamesCheckedByKind) {
    const std::string overStack =
        "Sorry, you can't save this file over an existing stack. Please give the file a "
        "new name or save it in a different folder.";
    const std::string notWav =
        "Sorry, you can only save sounds as .wav files. Please give the file a name with "
        ".wav extension.";
    // Kind 0 may take a .stk name; kinds 1, 2, 3 and 5 are tried here with other names or refused
    // one. Kind 3 accepts .wav or no extension, and "C:\\a.b\\voice" has none because its dot
    // comes before the last backslash. Extensions are compared without regard to case.
    struct Case {
        int kind;
        const char *path;
        bool accepted;
        std::string alert; // "" for none
    } cases[] = {
        {0, "C:\\a\\new.stk", true, ""},
        {1, "C:\\a\\picture.stk", false, overStack},
        {2, "C:\\a\\notes.STK", false, overStack},
        {1, "C:\\a\\picture.bmp", true, ""},
        {3, "C:\\a\\voice.mp3", false, notWav},
        {3, "C:\\a\\voice.WAV", true, ""},
        {3, "C:\\a\\voice", true, ""},
        {3, "C:\\a.b\\voice", true, ""}, // the dot is in the folder
        {5, "C:\\a\\tune.stk", false, overStack},
    };
    for (const Case &c : cases) {
        asked_.clear();
        EXPECT_EQ(CheckSaveName(nullptr, c.kind, c.path), c.accepted) << c.path;
        // An accepted name must give an empty list, so a warning that is shown and then ignored
        // would fail too.
        EXPECT_EQ(asked_, c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert})
            << c.path;
    }
}

TEST_F(DialogUtilities, ReplacingAskedOnlyForAnExistingFileAndNoIsTheDefault) {
    char path[kSlotPathSize];
    // The file exists once this returns, which the question asked by the next call relies on.
    ASSERT_TRUE(MakeTempFileName("QL", path));
    EXPECT_FALSE(ConfirmReplaceFile(nullptr, path)); // the default answer, No
    EXPECT_EQ(asked_, std::vector<std::string>{"The file already exists. Do you want to replace it?"});
    answer_ = kAlertButton1;
    EXPECT_TRUE(ConfirmReplaceFile(nullptr, path));
    DeleteFilePath(path);
    asked_.clear();
    // The answer is still the yes button, so the true result alone proves nothing; the empty list
    // below shows that no question was put.
    EXPECT_TRUE(ConfirmReplaceFile(nullptr, path));
    EXPECT_TRUE(asked_.empty());
}

std::vector<std::string> g_previews;

TEST_F(DialogUtilities, OpenPreviewFollowsTheSelectionWhileSwitchedOn) {
    char picture[kSlotPathSize], text[kSlotPathSize];
    ASSERT_TRUE(MakeTempFileName("QL", picture));
    // The picture gets a .BMP ending while the other file keeps its temporary name. The files'
    // contents do not matter here, as the show hook merely records its arguments.
    std::string picturePath = std::string(picture) + ".BMP";
    ASSERT_TRUE(ReplaceFileAtomic(picture, picturePath.c_str()));
    ASSERT_TRUE(MakeTempFileName("QL", text));
    g_previews.clear();
    GetFilePreviewHooks().show = [](HWND area, const char *path, int kind) {
        g_previews.push_back("show " + std::to_string(GetDlgCtrlID(area)) + " " + std::to_string(kind) + " " +
                             GetFileNamePart(path));
    };
    GetFilePreviewHooks().stop = [] { g_previews.push_back("stop"); };
    // Static because the responder below captures nothing and could not reach ordinary locals.
    static std::string chosen[2];
    chosen[0] = picturePath;
    chosen[1] = text;
    // Starts as true, so the false expected at the end must have been set by the responder.
    static bool enabledAfterText = true;
    SetDialogResponder([](const DialogRequest &r) {
        EXPECT_STREQ(r.templateName, "GetOpenFileName");
        HWND hook = GetFileDialogHookWindow(r.dialog);
        SetFileDialogChoice(r.dialog, chosen[0].c_str()); // switched off: no preview
        // Switching the preview on with the picture already selected must show it without a new
        // selection.
        SendDlgItemMessage(hook, kPreviewCheckBox, BM_CLICK, 0, 0);
        SetFileDialogChoice(r.dialog, chosen[1].c_str()); // not a picture, sound or movie
        // Asked here because the dialog and its controls exist just while the responder runs.
        enabledAfterText = IsWindowEnabled(GetDlgItem(hook, kPreviewCheckBox));
        return IDCANCEL;
    });
    char file[kSlotPathSize] = "";
    OPENFILENAME ofn;
    ofn.file = file;
    ofn.fileSize = sizeof file;
    ofn.flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    ofn.hook = OpenPreviewHook;
    ofn.templateName = "OPENPREVIEWDLG";
    EXPECT_FALSE(GetOpenFileName(&ofn));
    std::string pictureName = GetFileNamePart(picturePath.c_str());
    // One show, for the picture, with control 1001 as its area and kind 0. A stop comes before it
    // and two come after; the second file gets no show.
    EXPECT_EQ(g_previews, (std::vector<std::string>{"stop", "show 1001 0 " + pictureName, "stop", "stop"}));
    EXPECT_FALSE(enabledAfterText);
    // The hooks are shared by the whole program, so they are put back to their defaults for later
    // tests.
    GetFilePreviewHooks() = FilePreviewHooks{};
    DeleteFilePath(picturePath.c_str());
    DeleteFilePath(text);
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

TEST(DialogUtilitiesPure, CaptionStripAndTextFocus) {
    // "QLTextual" begins with "QLText" but must not count as a text window, so a test of the first
    // letters would not do.
    for (const char *name : {"QLText", "QLTextual", "Card"}) {
        WNDCLASS c{};
        c.wndProc = PlainProc;
        c.className = name;
        RegisterClass(&c);
    }
    HWND card =
        CreateWindowEx(0, "Card", "", WS_OVERLAPPED, 100, 50, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND text = CreateWindowEx(0, "QLText", "", WS_CHILD, 0, 0, 10, 10, card, nullptr, nullptr, nullptr);
    HWND other = CreateWindowEx(0, "QLTextual", "", WS_CHILD, 0, 0, 10, 10, card, nullptr, nullptr, nullptr);
    SetTextEditingWindows(card, nullptr, nullptr);
    // The card counts because it was handed to SetTextEditingWindows, the QLText child because of
    // its class. No focus at all counts as not editing.
    struct Case {
        HWND focus;
        bool editing;
    } cases[] = {{card, true}, {text, true}, {other, false}, {nullptr, false}};
    for (const Case &c : cases) {
        SetFocus(c.focus);
        EXPECT_EQ(IsTextEditingFocus(), c.editing);
    }
    SetTextEditingWindows(nullptr, nullptr, nullptr);

    int height = SmallCaptionHeight();
    // The window manager draws real captions (they measure 0 here); the strip is the one an 18-pixel caption
    // gives, 10 high with a close box 15 wide, never a 4-pixel sliver.
    ASSERT_EQ(GetSystemMetrics(SM_CYCAPTION), 0);
    EXPECT_EQ(height, 10);
    // PtInSmallCaption takes screen positions, so the test points, which are relative to the
    // card's client area, are shifted by its origin.
    POINT origin{0, 0};
    ClientToScreen(card, &origin);
    // 10 * 3 / 2 = 15, so x 14 is the last column of the close box and 15 belongs just to the rest
    // of the strip. Row 10 is already below it, and 199 is the last column of the 200-wide card.
    int closeWidth = height * 3 / 2;
    struct Point {
        int x, y;
        bool closeBoxOnly, inside;
    } points[] = {{0, 0, true, true},           {closeWidth - 1, height - 1, true, true},
                  {closeWidth, 0, true, false}, {closeWidth, 0, false, true},
                  {199, 0, false, true},        {0, height, false, false},
                  {-1, 0, false, false}};
    for (const Point &p : points)
        EXPECT_EQ(PtInSmallCaption(card, POINT{origin.x + p.x, origin.y + p.y}, p.closeBoxOnly), p.inside)
            << p.x << "," << p.y;

    // The close box's bar: white inside a black frame, its grey shadow one pixel below and to the right.
    DrawSmallCaption(card);
    WindowFramebuffer fb;
    ASSERT_TRUE(GetWindowFramebuffer(card, &fb));
    // The stride is counted in pixels here, and it may be larger than the visible width.
    auto at = [&](int x, int y) { return fb.pixels[y * fb.stride + x]; };
    // The black frame runs from (3,3) to (8,5) around white at 4 to 7. The shadow lies in row 6
    // and column 9, and the points at x 2 and 10 show the strip's own grey on both sides.
    struct Pixel {
        int x, y;
        uint32_t colour;
    } pixels[] = {{2, 4, 0xC0C0C0}, {3, 3, 0},        {8, 5, 0},        {4, 4, 0xFFFFFF}, {7, 4, 0xFFFFFF},
                  {4, 6, 0x808080}, {9, 6, 0x808080}, {9, 4, 0x808080}, {10, 4, 0xC0C0C0}};
    for (const Pixel &p : pixels) EXPECT_EQ(at(p.x, p.y), p.colour) << p.x << "," << p.y;
    // Destroying the card destroys its two child windows as well.
    DestroyWindow(card);
}

TEST(DialogUtilitiesPure, JpegImageDescription) {
    // Four bytes longer than the description and filled with a marker, so a write past the end
    // shows at d[86].
    uint8_t d[kJpegImageDescriptionSize + 4];
    memset(d, 0xAA, sizeof d);
    // Rows are rounded up to an even number of bytes: 101 pixels at 8 bits take 102, times 10 is
    // 1020, and 33 at 1 bit take 5, rounded to 6. Depth 16 is stored as 24, yet the size still
    // uses 16: 3 * 2 bytes * 2 rows = 12.
    struct Case {
        int width, height, depth, storedDepth;
        uint32_t dataSize;
    } cases[] = {{100, 10, 24, 24, 3000}, {101, 10, 8, 8, 1020}, {3, 2, 16, 24, 12}, {33, 1, 1, 1, 6}};
    for (const Case &c : cases) {
        uint8_t *name = MakeJpegImageDescription(d, c.width, c.height, c.depth);
        EXPECT_EQ(name, d + 50);
        // The size comes first, high byte first: 0x56 is 86. The later fields are read in the same
        // order, whatever the machine's own byte order.
        EXPECT_EQ(memcmp(d, "\0\0\0\x56jpeg", 8), 0);
        EXPECT_EQ(d[30] * 256 + d[31], 512);
        EXPECT_EQ(d[32] * 256 + d[33], c.width);
        EXPECT_EQ(uint32_t(d[44] << 24 | d[45] << 16 | d[46] << 8 | d[47]), c.dataSize) << c.width;
        // The name is stored with its length in front: 12 characters, so 13 bytes are compared.
        EXPECT_EQ(memcmp(d + 50, "\x0CPhoto - JPEG", 13), 0);
        EXPECT_EQ(d[82] * 256 + d[83], c.storedDepth);
        EXPECT_EQ(d[84], 0xFF);
        EXPECT_EQ(d[85], 0xFF);
        EXPECT_EQ(d[86], 0xAA); // nothing past the 86 bytes
    }
    EXPECT_EQ(JpegImageDescriptionSize(), 86u);
}

} // namespace
