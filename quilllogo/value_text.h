// QuillLogo value text: the text forms of values used by errors, printing and storage. Texts of values are
// built on the heap without recursion, so a list nested a million deep prints as well as a flat one; the
// one-line ValueToText stops at its 254 characters.
#pragma once

#include "quilllogo/nodes.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kValueTextCapacity = 254;

// NumberToText and ValueToText write into static buffers that the next call overwrites.
const char *NumberToText(LogoRef number);
const char *ValueToText(LogoRef value); // at most 254 characters
// Heap texts (FreeLogoText); when memory fails, the empty text.
char *ValueToCString(LogoRef value);    // list elements joined by spaces, nested lists flattened
uint8_t *ValueToPString(LogoRef value); // the same as a length-prefixed string, cut at 255 characters
char *ValueToPlainText(LogoRef value, bool expand); // nested lists in brackets; none "[]"
char *ValueToErrorText(LogoRef value, bool expand); // a word quoted, a list in brackets, none "[]"
