// The alert box: every message to the user is a coded string resource, an AlertString: a size digit, an icon
// digit, the text, then up to three button labels each after "~" ("^" before a label makes it the default).
// One dialog, DOGIEHELP, shows any of them and returns the button chosen. File and memory failures are
// mapped from a status code to their string; a plain message box with the error caption serves the few
// failures where memory has run out.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>

// Control ids of the DOGIEHELP template.
constexpr int kAlertIconArea = 50, kAlertText = 51, kAlertButton1 = 52, kAlertButton2 = 53,
              kAlertButton3 = 54;

// An AlertString taken apart and laid out in pixels, before any window exists.
struct AlertLayout {
    int sizeClass;         // 0..9
    int iconKind;          // 1 stop, 3 exclamation, 4 mascot (2 becomes 4), 0 none
    std::string text;      // the message, "%d" filled for the strings that take numbers
    int buttonCount;       // 0..3
    std::string labels[3]; // without "^"
    int defaultButton;     // 52..54
    int buttonWidth[3];    // pixels
    int width, height;     // the dialog's client size
};

// Parses coded and lays it out; false when it has no "~" (no buttons), which makes no box. The figures the
// layout needs come in: the average character width of the dialog font, the template width of button 52,
// the frame and border widths, and the system's minimum window size (for strings 2295 and 2334).
struct AlertMetrics {
    int averageCharWidth;
    int templateButtonWidth;
    int dialogFrame, border;
    int minimumWidth, minimumHeight;
};
bool LayOutAlert(UINT id, const char *coded, const AlertMetrics &metrics, AlertLayout &layout);

// The preset sizes of the ten size classes.
int AlertPresetWidth(int sizeClass);
int AlertPresetHeight(int sizeClass);

// Shows alert string id over owner; returns the button that ended it (52, 53 or 54). A string that is
// missing or has no buttons shows nothing and answers 0, which callers take as Cancel.
int ShowAlertBox(HWND owner, UINT id, bool shownOnce, bool force, bool iconsOn);
int Alert(UINT id);                // over the card window; the button number 1..3
int AlertFor(HWND owner, UINT id); // the same over a given owner (null: the card window)
// Shows the string of a known status code, else the generic string 2235; nothing for 0 and -12 (the user was
// already told).
void AlertForError(int code);
// The string id AlertForError shows for a code; 0 for none.
UINT AlertStringForError(int code);
void FreeAlertShownList();
// Shows alert string id with its "%s" replaced by a file's name (a long one keeps its end, after "..."; the
// characters that would end the text, "~" and "^", show as "-"); the button number 1..3, 0 when nothing
// could be shown.
int AlertNamingFile(UINT id, const char *name);

// The card window alerts are shown over, set by the shell once it exists (null: none, before the frame).
void SetAlertOwnerWindow(HWND window);

// Shows text in the program's error box: caption string 4132 "Quillion Error" and the stop icon.
void ShowErrorBox(const char *text);
