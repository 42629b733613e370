// The Edit menu's clipboard commands for text objects: Cut, Copy and Clear in the active text object, Paste
// of RTF or plain text, what the clipboard offers to paste, and the program's private clipboard format.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/types.h"

#include <string>

int RegisterPrivateClipboardFormat(); // 1, or 0 after "Failed to register our clipboard format"
unsigned GetPrivateClipboardFormat();
unsigned GetRichTextClipboardFormat();
void ClearPrivateClipboard();
// Commands 151 (Cut), 152 (Copy), 154 (Clear); 1 when an active text object took it.
int TextClipboardCommand(unsigned id);
int PasteIntoTextObject(HWND window); // 1 when pasted
// Command 153: a picture on the clipboard (unless it is the program's own text) floats centred on the card,
// its colours matched to the card's when the stack is kept at 8 bits or less; else text is pasted.
int PasteBitmap(HWND window);
HBITMAP DibToBitmap(const std::string &packedDib); // null unless every row of a sound DIB was set
HBITMAP MatchPastedBitmapColors(HBITMAP bitmap);   // the bitmap to use (the old one deleted when replaced)
// Whether the clipboard holds something to paste; name gets "text" when it is our own text.
bool CanPaste(char *name, int size);
bool ActiveTextSelectionName(char *name, int size);
