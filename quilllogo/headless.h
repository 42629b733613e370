// QuillLogo without a window: the interpreter started as the player starts it, with what it prints and the
// boxes it shows sent where the caller says, and text run line by line as a script run reads it. The text
// runner and the test driver both use it.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/types.h"
#include "quilllogo/nodes.h"

#include <cstddef>
#include <cstdint>

    // Starts the interpreter afresh from the strings of instance, with every hook table of the interpreter
    // empty and no cap on the node store: emitChar gets each printed character, responder answers each box.
    // False when it cannot start.
    bool
    StartLogoHeadless(HINSTANCE instance, void (*emitChar)(uint8_t c), DialogResponder responder);
// Takes it down again and empties its hook tables, its keys and its stop and output state.
void StopLogoHeadless();

// Reads the next line of the script text as a word and makes it a list, each held by the input-line root in
// turn (so a collection meanwhile keeps it) instead of a protection; the list, or none when no cell was had.
LogoRef ReadScriptLineAsList(bool continueLines);
// Runs text (lines end in carriage returns or line feeds) a line at a time with turtle-text mode off,
// reading on from a LOAD file a line opens; continueLines lets bracketed lists carry over lines. A line
// whose value nothing uses shows error 38. The run ends at the end of the text or at a stop of everything.
void RunLogoText(const uint8_t *text, size_t length, bool continueLines);
