// The alert box over a translated library: Escape on a question whose labels are translated answers as its
// Cancel button, and the mascot's built-in bitmap comes from the library before the program.
#include "core/alert.h"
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

namespace {

class TranslatedAlerts : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_NE(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
        ASSERT_EQ(InitFileSlots(), 1);
        InitLocalization(GetProgramModule(), QL_TRANSLATED_ALERT_LIBRARY);
        ASSERT_NE(GetLocalizationModule(), GetProgramModule());
    }
    void TearDown() override {
        SetDialogResponder(nullptr);
        ShutdownLocalization();
        FreeAlertShownList();
        DisposeFileSlots();
        DisposeAllMemRefs();
    }
};

Qt::Key g_key;

void PressKeyInFocus(HWND, UINT, uintptr_t id, DWORD) {
    KillTimer(nullptr, id);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent press(QEvent::KeyPress, g_key, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
}

TEST_F(TranslatedAlerts, EscapeAnswersAsTheCancelButtonWhateverItsLabel) {
    struct Case {
        UINT id;
        Qt::Key key;
        int button;
    } cases[] = {
        {2229, Qt::Key_Escape, 2}, // "Annuler": never "Ne pas enregistrer", which drops the changes
        {2229, Qt::Key_Return, 1},
        {2327, Qt::Key_Escape, 2}, // the program's own: No
    };
    for (const Case &c : cases) {
        g_key = c.key;
        SetTimer(nullptr, 0, 20, PressKeyInFocus);
        EXPECT_EQ(Alert(c.id), c.button) << c.id << " " << c.key;
    }
}

TEST_F(TranslatedAlerts, MascotBitmapComesFromTheLibraryFirst) {
    RECT area{};
    uint32_t pixel = 0;
    SetDialogResponder([&](const DialogRequest &r) {
        HWND icon = GetDlgItem(r.dialog, kAlertIconArea);
        GetClientRect(icon, &area);
        SendMessage(icon, WM_PAINT, 0, 0);
        WindowFramebuffer fb;
        EXPECT_TRUE(GetWindowFramebuffer(icon, &fb));
        pixel = fb.pixels[0];
        return kAlertButton1;
    });
    EXPECT_EQ(Alert(1), 1);
    EXPECT_EQ(area.right, 2); // half of the library's 4 x 2 DOGGIE
    EXPECT_EQ(area.bottom, 2);
    EXPECT_EQ(pixel, 0x00302010u);
}

} // namespace
