// The clipboard: formats by number (the standard ones and names registered at run time, from 0xC000 on),
// opened by one window at a time, written while open and handed to the desktop's clipboard when closed.
// Text is Windows-1252 here and UTF-8 on the desktop; "Rich Text Format" is the desktop's RTF; other
// registered formats travel as private data of this program.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string>

constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8;

UINT RegisterClipboardFormat(const char *name); // 0 for an empty name; the same name gives the same id
int GetClipboardFormatName(UINT format, char *buffer, int size);
BOOL OpenClipboard(HWND owner); // FALSE while another window has it open
BOOL CloseClipboard();
BOOL EmptyClipboard(); // only while open; the opener becomes the owner
HWND GetClipboardOwner();
// Puts bytes under a format while the clipboard is open; CF_TEXT takes Windows-1252 text (a NUL ends it),
// CF_DIB a packed DIB (BITMAPINFOHEADER, colour table, rows; refused unless it holds a whole uncompressed
// picture). The desktop has one kind of picture: CF_BITMAP and CF_DIB name the same one, read as a packed
// DIB.
bool SetClipboardBytes(UINT format, const void *data, size_t size);
// The bytes of a format (text with its NUL); false when the clipboard holds none.
bool GetClipboardBytes(UINT format, std::string *out);
BOOL IsClipboardFormatAvailable(UINT format);
