// What the shell's tests share around a stack file: one built and saved as the program saves a stack, a
// one-card stack with a text object, the text object's window on the card, a run of the program on a stack
// with every dialog given one answer, and closing the frame without a save question.
#pragma once

#include "platform/window/window.h"
#include "tests/support/app_harness.h"
#include "tests/support/stack_builder.h"

#include <cstdint>
#include <functional>
#include <string>

using CardFiller = std::function<void(StackBuilder &, uint16_t card)>;

struct StackFileShape {
    int16_t width = 512, height = 384;
    uint16_t depth = 8;
    bool depthInHeader = false; // the header names the depth as well
};

// Empties the model, the three hook tables a run of the program fills for the libraries, and memory; builds
// a stack of that shape with `build`, saves it to `path`, and frees everything again.
void SaveBuiltStack(const std::string &path, const StackFileShape &shape,
                    const std::function<void(StackBuilder &)> &build);
// Three empty cards in a stack of the builder's usual size.
void MakeThreeCardStack(const std::string &path);

// A 240 x 160 stack whose one card, "first", holds the text object; `before` and `after` add the items that
// come before and after it on the card. Returns the path.
std::string MakeTextStack(const std::string &path, const BuilderText &text,
                          const CardFiller &before = nullptr, const CardFiller &after = nullptr,
                          uint16_t depth = 32);
// "Plain RED big": plain 16 px, bold red 16 px from 6, italic 30 px from 10. Each run holds a line height
// of 16 and an ascent of 13, but for the italic one when it is not measured (0 for both).
BuilderText ThreeRunText(bool lastRunMeasured = true);

// The last text object window on the card window, or null.
HWND FindTextWindow();
// That window clicked into (at 5, 5), so that it is the active text once the queue is idle; null when the
// card has none.
HWND ClickTextWindow();
// Leaves the program without asking to save.
void CloseFrame();

// A run of the program on the stack at `path`, after the command line's `options`, with the first stack's
// services and every dialog answered with `answer`; the test adds its steps.
PlayerRun RunOnStack(const std::string &path, int answer, const std::string &options = "");
