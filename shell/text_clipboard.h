// The Edit menu's clipboard commands for text objects: Cut, Copy and Clear in the active text object, Paste
// of RTF or plain text, what the clipboard offers to paste, and the program's private clipboard format.
#pragma once

#include "platform/types.h"

int RegisterPrivateClipboardFormat(); // 1, or 0 after "Failed to register our clipboard format"
unsigned GetPrivateClipboardFormat();
unsigned GetRichTextClipboardFormat();
void ClearPrivateClipboard();
// Commands 151 (Cut), 152 (Copy), 154 (Clear); 1 when an active text object took it.
int TextClipboardCommand(unsigned id);
int PasteIntoTextObject(HWND window); // 1 when pasted
int PasteBitmap(HWND window);         // command 153
// Whether the clipboard holds something to paste; name gets "text" when it is our own text.
bool CanPaste(char *name, int size);
bool ActiveTextSelectionName(char *name, int size);
