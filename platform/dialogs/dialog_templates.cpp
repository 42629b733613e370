// Dialog templates: reading the "DIALOG" record of a resource bundle (laid out in platform/resources.cpp's
// opening comment) with every length checked, and the dialog units its coordinates are given in.
#include "platform/dialogs/dialogs.h"

#include "platform/resources.h"

namespace {

constexpr size_t kControlHeadSize = 18; // kind, zero, id, x, y, width, height, options, limit, text length

// Numbers in the record are big-endian: bytes 01 2C read as 300.
uint16_t Read16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }

} // namespace

// False for a record that is short, has a bad kind or carries spare bytes at the end; out may then
// be partly filled.
bool ParseDialogTemplate(const uint8_t *data, size_t size, DialogTemplate &out) {
    out = DialogTemplate{};
    if (!data || size < 6) return false;
    out.width = Read16(data);
    out.height = Read16(data + 2);
    size_t captionLength = Read16(data + 4);
    size_t at = 6;
    // The second test subtracts after the first has shown there is enough, so the unsigned
    // difference cannot wrap; it keeps two bytes for the control count.
    if (captionLength > size - at || size - at - captionLength < 2) return false;
    out.caption.assign(reinterpret_cast<const char *>(data + at), captionLength);
    at += captionLength;
    size_t count = Read16(data + at);
    at += 2;
    for (size_t i = 0; i < count; i++) {
        if (size - at < kControlHeadSize) return false;
        const uint8_t *p = data + at;
        DialogControlTemplate c;
        c.kind = p[0];
        if (c.kind < kControlStatic || c.kind > kControlCustom || p[1] != 0) return false;
        uint16_t id = Read16(p + 2);
        // 0xFFFF marks a control without an id; MakeControl turns -1 back into it.
        c.id = id == 0xFFFF ? -1 : id;
        // Positions are signed and may lie left of or above the dialog; sizes are not.
        c.x = int16_t(Read16(p + 4));
        c.y = int16_t(Read16(p + 6));
        c.width = Read16(p + 8);
        c.height = Read16(p + 10);
        c.options = Read16(p + 12);
        c.limit = Read16(p + 14);
        size_t textLength = Read16(p + 16);
        at += kControlHeadSize;
        if (textLength > size - at) return false;
        c.text.assign(reinterpret_cast<const char *>(data + at), textLength);
        at += textLength;
        out.controls.push_back(std::move(c));
    }
    return at == size;
}

bool LoadDialogTemplate(HINSTANCE module, const char *name, DialogTemplate &out) {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!name || !FindResourceData(module, "DIALOG", name, &data, &size)) return false;
    if (!ParseDialogTemplate(data, size, out)) return false;
    // Set after parsing, which resets the whole template.
    out.name = name;
    return true;
}

// Four horizontal or eight vertical units make one base unit, and the division drops fractions.
int DialogUnitsToPixelsX(int units) { return units * kDialogBaseUnitX / 4; }
int DialogUnitsToPixelsY(int units) { return units * kDialogBaseUnitY / 8; }

// The dialog argument is not looked at: the same base units serve each dialog.
BOOL MapDialogRect(HWND, RECT *rect) {
    if (!rect) return FALSE;
    rect->left = DialogUnitsToPixelsX(rect->left);
    rect->right = DialogUnitsToPixelsX(rect->right);
    rect->top = DialogUnitsToPixelsY(rect->top);
    rect->bottom = DialogUnitsToPixelsY(rect->bottom);
    return TRUE;
}
