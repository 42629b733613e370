// The alert box: coded strings taken apart and laid out (size class, icon, labels, default, button widths,
// the numbers of 2295 and 2334), status codes mapped to their strings, and the live box: its layout as
// shown, Enter pressing the default, the mascot painted through its mask, strings missing or without a
// button answering as no button would.
#include "core/alert.h"
#include "core/alert_mascot.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources.h"
#include "platform/window/window.h"
#include "resources/program_bundle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const AlertMetrics kMetrics{6, 75, 0, 1, 112, 20};

void OffsetRectBy(RECT &r, int dx, int dy) { r.left += dx, r.right += dx, r.top += dy, r.bottom += dy; }

TEST(AlertLayout, CodedStringsTakenApart) {
    struct Case {
        UINT id;
        const char *coded;
        int sizeClass, icon, width, height, buttons, defaultButton;
        const char *text;
    } cases[] = {
        {1, "33Careful!~^OK", 3, 3, 320, 130, 1, 52, "Careful!"},
        {1, "A3Odd size~^OK", 0, 3, 400, 130, 1, 52, "Odd size"},
        {1, "12Mascot~OK", 1, 4, 250, 100, 1, 52, "Mascot"},
        {1, "94Mascot too~OK", 9, 4, 490, 220, 1, 52, "Mascot too"},
        {1, "15No icon~OK", 1, 0, 250, 100, 1, 52, "No icon"},
        {2229, "23This stack was changed, do you want to save it?~Save~Cancel~Don't Save", 2, 3, 280, 120, 3,
         52, "This stack was changed, do you want to save it?"},
        {1, "30Pick~A~B~^C~D", 3, 0, 320, 130, 3, 54, "Pick"}, // a fourth label is never read
        {1, "~OK", 0, 0, 400, 130, 1, 52, ""},
        // Wide labels make the box wider than its class: 2 x 15 + 2 x 1 - 7 + (6 x 32 + 24) + 75.
        {1, "11Wide~A label that is rather long here~B", 1, 1, 316, 100, 2, 52, "Wide"},
        // The numbers of 2334 go only into "%d"; other ids and other '%' signs stay as written.
        {2334, "33At least %d wide and %d high (%s, 100%, %d)?~Yes~^No", 3, 3, 320, 130, 2, 53,
         "At least 112 wide and 40 high (%s, 100%, %d)?"},
        {2295, "33%d by %d~^OK", 3, 3, 320, 130, 1, 52, "112 by 40"},
        {2296, "33%d by %d~^OK", 3, 3, 320, 130, 1, 52, "%d by %d"},
    };
    for (const Case &c : cases) {
        AlertLayout layout;
        ASSERT_TRUE(LayOutAlert(c.id, c.coded, kMetrics, layout)) << c.coded;
        EXPECT_EQ(layout.sizeClass, c.sizeClass) << c.coded;
        EXPECT_EQ(layout.iconKind, c.icon) << c.coded;
        EXPECT_EQ(layout.width, c.width) << c.coded;
        EXPECT_EQ(layout.height, c.height) << c.coded;
        EXPECT_EQ(layout.buttonCount, c.buttons) << c.coded;
        EXPECT_EQ(layout.defaultButton, c.defaultButton) << c.coded;
        EXPECT_EQ(layout.text, c.text) << c.coded;
    }
    AlertLayout layout;
    ASSERT_TRUE(LayOutAlert(1, "11Wide~A label that is rather long here~B", kMetrics, layout));
    EXPECT_EQ(layout.labels[0], "A label that is rather long here");
    EXPECT_EQ(layout.buttonWidth[0], 6 * 32 + 24);
    EXPECT_EQ(layout.buttonWidth[1], 75); // never narrower than the template's button
    ASSERT_TRUE(LayOutAlert(1, "33x~^Yes~No", kMetrics, layout));
    EXPECT_EQ(layout.labels[0], "Yes"); // the "^" is not shown
    EXPECT_FALSE(LayOutAlert(1, "33No buttons", kMetrics, layout));
    EXPECT_FALSE(LayOutAlert(1, "", kMetrics, layout));
}

TEST(AlertLayout, StatusCodesMapToTheirStrings) {
    struct Case {
        int code;
        UINT id;
    } cases[] = {{0, 0},       {-12, 0},     {2680, 2680}, {2693, 2693}, {-2688, 62848},
                 {2694, 2694}, {2690, 2235}, {-1, 2235},   {16, 2235},   {2688, 2235}};
    for (const Case &c : cases) EXPECT_EQ(AlertStringForError(c.code), c.id) << c.code;
}

// The live box, over the program's own strings and a localisation library of test strings.
class AlertBox : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_NE(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
        ASSERT_EQ(InitFileSlots(), 1);
        InitLocalization(GetProgramModule(), QL_ALERT_TEST_BUNDLE);
        ASSERT_NE(GetLocalizationModule(), GetProgramModule());
        shown_.clear();
    }
    void TearDown() override {
        SetDialogResponder(nullptr);
        ShutdownLocalization();
        FreeAlertShownList();
        DisposeFileSlots();
        DisposeAllMemRefs();
    }
    // Answers every alert with its default button, noting its text.
    void AnswerWithDefault() {
        SetDialogResponder([this](const DialogRequest &r) {
            char text[1000];
            GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
            shown_.push_back(text);
            return int(LOWORD(uintptr_t(SendMessage(r.dialog, DM_GETDEFID, 0, 0))));
        });
    }
    std::vector<std::string> shown_;
};

TEST_F(AlertBox, ShownAsLaidOut) {
    struct Seen {
        RECT client, buttons[3];
        bool visible[3];
        int focus;
    } seen{};
    SetDialogResponder([&](const DialogRequest &r) {
        EXPECT_STREQ(r.templateName, "DOGIEHELP");
        GetClientRect(r.dialog, &seen.client);
        for (int i = 0; i < 3; i++) {
            HWND b = GetDlgItem(r.dialog, kAlertButton1 + i);
            seen.visible[i] = GetWindowLongPtr(b, GWL_STYLE) & WS_VISIBLE;
            GetWindowRect(b, &seen.buttons[i]);
            POINT origin{0, 0};
            ClientToScreen(r.dialog, &origin);
            OffsetRectBy(seen.buttons[i], -origin.x, -origin.y);
        }
        seen.focus = GetDlgCtrlID(GetFocus());
        return kAlertButton2;
    });
    EXPECT_EQ(Alert(2327), 2); // "Yes" right, "No" left of it and the default
    EXPECT_EQ(seen.client.right, 320);
    EXPECT_EQ(seen.client.bottom, 130);
    EXPECT_TRUE(seen.visible[0] && seen.visible[1]);
    EXPECT_FALSE(seen.visible[2]);
    EXPECT_EQ(seen.buttons[0].right, 320 - 4);
    EXPECT_EQ(seen.buttons[0].bottom, 130 - 4);
    EXPECT_EQ(seen.buttons[1].right, seen.buttons[0].left - 15);
    EXPECT_EQ(seen.focus, kAlertButton2);
}

TEST_F(AlertBox, ErrorsShowTheirStringsAndNothingForTheUserWasTold) {
    AnswerWithDefault();
    AlertForError(0);
    AlertForError(-12);
    AlertForError(2685);
    AlertForError(-2688);
    AlertForError(2694); // no text of its own: the I/O error
    AlertForError(16);   // the generic string, as localised
    EXPECT_EQ(shown_,
              (std::vector<std::string>{
                  "Sorry, this disk is full, try saving on another disk.", "Sorry, this file is locked.",
                  "Sorry, an I/O error has occurred, this could mean that there is a problem with your disk.",
                  "Localised: something went wrong."}));
    // A string with no button, or none at all, shows nothing and is not taken as the first button.
    shown_.clear();
    EXPECT_EQ(Alert(3), 0);
    EXPECT_EQ(Alert(9999), 0);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(Alert(2), 2); // the second label is the default
}

void PressInFocus(Qt::Key key) {
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
}

void PressEnterInFocus(HWND, UINT, uintptr_t id, DWORD) {
    KillTimer(nullptr, id);
    PressInFocus(Qt::Key_Return);
}

void PressEscapeInFocus(HWND, UINT, uintptr_t id, DWORD) {
    KillTimer(nullptr, id);
    PressInFocus(Qt::Key_Escape);
}

TEST_F(AlertBox, KeysEndTheShownBox) {
    SetTimer(nullptr, 0, 20, PressEnterInFocus);
    EXPECT_EQ(Alert(2327), 2); // No
    SetTimer(nullptr, 0, 20, PressEnterInFocus);
    EXPECT_EQ(Alert(2224), 1);
    // Escape answers as the button labelled Cancel, else as the leftmost (the last label).
    SetTimer(nullptr, 0, 20, PressEscapeInFocus);
    EXPECT_EQ(Alert(4), 2);
    SetTimer(nullptr, 0, 20, PressEscapeInFocus);
    EXPECT_EQ(Alert(2224), 1);
    SetTimer(nullptr, 0, 20, PressEnterInFocus);
    EXPECT_EQ(Alert(4), 1); // no label marked: Save, the rightmost
}

TEST_F(AlertBox, MascotIsPaintedThroughItsMask) {
    uint32_t nose = 0, corner = 0;
    RECT area{};
    SetDialogResponder([&](const DialogRequest &r) {
        HWND icon = GetDlgItem(r.dialog, kAlertIconArea);
        GetClientRect(icon, &area);
        SendMessage(icon, WM_PAINT, 0, 0); // the box is hidden while the responder answers
        WindowFramebuffer fb;
        EXPECT_TRUE(GetWindowFramebuffer(icon, &fb));
        nose = fb.pixels[19 * fb.stride + 16];
        corner = fb.pixels[0];
        return kAlertButton1;
    });
    EXPECT_EQ(Alert(1), 1);
    EXPECT_EQ(area.right, 32); // half of DOGGIE's width
    EXPECT_EQ(area.bottom, 32);
    EXPECT_EQ(nose, 0x00141414u);
    EXPECT_EQ(corner, 0x00F0F0F0u); // outside the mask the dialog shows
}

TEST(AlertMascot, BitmapFilesAreCheckedBeforeTheyAreRead) {
    // A 2 x 1 24-bit file, then every cut of it and a pixel offset past the end.
    std::vector<uint8_t> file = {'B', 'M', 62, 0, 0, 0, 0,    0,    0,    0,    54,   0,    0,  0, 40, 0,
                                 0,   0,   2,  0, 0, 0, 1,    0,    0,    0,    1,    0,    24, 0, 0,  0,
                                 0,   0,   8,  0, 0, 0, 0,    0,    0,    0,    0,    0,    0,  0, 0,  0,
                                 0,   0,   0,  0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0,  0};
    int w, h;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(DecodeBitmapFile(file.data(), file.size(), w, h, pixels));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x302010, 0x605040}));
    for (size_t cut = 0; cut < file.size(); cut++)
        EXPECT_FALSE(DecodeBitmapFile(file.data(), cut, w, h, pixels)) << cut;
    file[10] = 60;
    EXPECT_FALSE(DecodeBitmapFile(file.data(), file.size(), w, h, pixels));
}

} // namespace
