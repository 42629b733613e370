// QuillLogo reader: turns text into QuillLogo lists. A line of script text, held as a word, is read into a
// list of items (words, numbers, nested lists) that the evaluator runs. Brackets may carry a list over
// several lines when the continuation flag is set; comments begin with ";". The reader reads one character
// ahead (the current character) from a word, four-character cell by cell, and fetches the next line from the
// console's line source when a bracketed list runs past the end of a line.
#pragma once

#include "quilllogo/nodes.h"

// Lists nested deeper than this are refused with error 69, so no text can exhaust the native stack.
constexpr int kMaxReaderNesting = 1000;

bool IsItemEnd(int c);
void StartWordReader(LogoRef word);
int NextWordChar(bool continueLines); // the next character, 0 at the end
int GetReaderChar();                  // the current character
void SkipBlanksAndComments(bool continueLines);
LogoRef ReadListItems(bool continueLines, bool inner); // a protected list, or EmptyListCell
LogoRef ReadNumberItem(bool continueLines);            // a protected number cell
LogoRef ParseWordToList(LogoRef word, bool continueLines);
LogoRef PrimParse(LogoRef *inputs);
// A line from the console input hook with a leading ">" or "?" removed (heap text, FreeLogoText), or null.
char *ReadLogoLine();
