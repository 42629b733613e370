// Dialog controls read back through their messages while a responder holds the dialog: drop-down lists
// start with nothing chosen however their items arrive, and edit limits hold for one-line and many-line
// edits alike.
#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Runs a dialog of the given controls and hands the live dialog to check before ending it.
void WithDialog(std::vector<DialogControlTemplate> controls, const std::function<void(HWND)> &check) {
    DialogTemplate t{"CONTROLS", "Controls", 200, 120, std::move(controls)};
    SetDialogResponder([&](const DialogRequest &r) {
        if (r.dialog) check(r.dialog);
        return IDOK;
    });
    EXPECT_EQ(DialogBoxIndirectParam(t, nullptr, QuietProc, 0), IDOK);
    SetDialogResponder(nullptr);
}

TEST(DialogControls, ADropDownListStartsWithNothingChosen) {
    struct Case {
        const char *name;
        UINT options;
        UINT message;
    } cases[] = {
        {"added to a list", 0, CB_ADDSTRING},
        {"inserted in a list", 0, CB_INSERTSTRING},
        {"added to an editable box", kControlEditable, CB_ADDSTRING},
        {"inserted in an editable box", kControlEditable, CB_INSERTSTRING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WithDialog({{kControlComboBox, 20, 10, 10, 100, 60, c.options, 0, ""}}, [&](HWND dialog) {
            SendDlgItemMessage(dialog, 20, c.message, 0, LPARAM("Red"));
            SendDlgItemMessage(dialog, 20, c.message, 0, LPARAM("Blue"));
            EXPECT_EQ(SendDlgItemMessage(dialog, 20, CB_GETCOUNT, 0, 0), 2);
            EXPECT_EQ(SendDlgItemMessage(dialog, 20, CB_GETCURSEL, 0, 0), CB_ERR);
            EXPECT_EQ(SendDlgItemMessage(dialog, 20, CB_SETCURSEL, 1, 0), 1);
            EXPECT_EQ(SendDlgItemMessage(dialog, 20, CB_GETCURSEL, 0, 0), 1);
        });
    }
}

TEST(DialogControls, EditLimitsHoldForEveryEdit) {
    struct Case {
        const char *name;
        UINT options;
        int templateLimit;
        int setLimit; // through EM_LIMITTEXT, 0 for none
        int expected;
    } cases[] = {
        {"one line, template", 0, 4, 0, 4},
        {"one line, message", 0, 0, 3, 3},
        {"many lines, template", kControlMultiline, 4, 0, 4},
        {"many lines, message", kControlMultiline, 0, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WithDialog({{kControlEdit, 30, 10, 10, 100, 40, c.options, c.templateLimit, ""}}, [&](HWND dialog) {
            if (c.setLimit) SendDlgItemMessage(dialog, 30, EM_LIMITTEXT, WPARAM(c.setLimit), 0);
            EXPECT_EQ(SendDlgItemMessage(dialog, 30, EM_GETLIMITTEXT, 0, 0), c.expected);
            SetDlgItemText(dialog, 30, "abcdefgh");
            char text[16];
            EXPECT_EQ(GetDlgItemText(dialog, 30, text, sizeof text), UINT(c.expected));
        });
    }
}

} // namespace
