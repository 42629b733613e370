// Item records for the item-list and button tests, in their in-memory form: buttons made by the stack
// builder's action blocks with the display's fields set, text objects and graphic objects.
#pragma once

#include "stack/action_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"
#include "tests/support/stack_builder.h"

#include <cstdint>
#include <vector>

struct ButtonFields {
    BuilderRect rect{10, 10, 110, 40};
    uint16_t style = 2;
    std::string name;
    uint16_t buttonFlags = 0, itemFlags = 0;
    uint16_t textColor = 1, fillColor = 1; // 1-based
    uint16_t fontId = 0, fontStyle = 0;
    uint16_t icon = 0, cursor = 0;
    std::vector<uint8_t> shape; // a PackedMask for the shape entry (styles 5-7)
};

inline void Put16At(std::vector<uint8_t> &r, uint32_t at, uint16_t v) { WriteHost16(r.data() + at, v); }
inline void Put32At(std::vector<uint8_t> &r, uint32_t at, uint32_t v) { WriteHost32(r.data() + at, v); }

inline std::vector<uint8_t> ButtonRecord(const ButtonFields &s, uint16_t id) {
    BuilderButton b;
    b.rect = s.rect;
    b.name = s.name;
    b.buttonFlags = s.buttonFlags;
    b.itemFlags = s.itemFlags;
    b.icon = s.icon;
    b.cursor = s.cursor;
    if (!s.shape.empty()) b.entries.push_back(BuilderEntry{kEntryShape, 0, 0, s.shape, "", ""});
    std::vector<uint8_t> r = StackBuilder::ActionBlock(b, id);
    Put16At(r, kButtonStyleOffset, s.style);
    Put16At(r, kButtonTextColorOffset, s.textColor);
    Put16At(r, kButtonFillColorOffset, s.fillColor);
    Put16At(r, kButtonFontIdOffset, s.fontId);
    Put16At(r, kButtonTextStyleOffset, s.fontStyle);
    return r;
}

inline std::vector<uint8_t> TextRecord(BuilderRect rect, uint16_t id) {
    std::vector<uint8_t> r(kTextHeadSize, 0);
    Put16At(r, kItemKindOffset, kItemKindText);
    Put16At(r, kItemIdOffset, id);
    WriteHost16(r.data() + kItemRectOffset, uint16_t(rect.left));
    WriteHost16(r.data() + kItemRectOffset + 2, uint16_t(rect.top));
    WriteHost16(r.data() + kItemRectOffset + 4, uint16_t(rect.right));
    WriteHost16(r.data() + kItemRectOffset + 6, uint16_t(rect.bottom));
    Put32At(r, kItemLengthOffset, uint32_t(r.size()));
    return r;
}

// A graphic object without a picture of its own; a mask, when given, as its trailing block.
inline std::vector<uint8_t> GraphicRecord(BuilderRect rect, uint16_t id,
                                          const std::vector<uint8_t> &mask = {}) {
    std::vector<uint8_t> r(kGraphicHeadSize, 0);
    Put16At(r, kItemKindOffset, kItemKindGraphic);
    Put16At(r, kItemIdOffset, id);
    WriteHost16(r.data() + kItemRectOffset, uint16_t(rect.left));
    WriteHost16(r.data() + kItemRectOffset + 2, uint16_t(rect.top));
    WriteHost16(r.data() + kItemRectOffset + 4, uint16_t(rect.right));
    WriteHost16(r.data() + kItemRectOffset + 6, uint16_t(rect.bottom));
    if (!mask.empty()) {
        Put16At(r, 0x1C, 0x02);
        Put32At(r, kGraphicTrailerSizeOffset, uint32_t(mask.size()));
        r.insert(r.end(), mask.begin(), mask.end());
    }
    Put32At(r, kItemLengthOffset, uint32_t(r.size()));
    return r;
}

// A PackedMask w x h whose pixels inside(x, y) are set.
template <class F> std::vector<uint8_t> PackedMaskOf(int w, int h, F inside) {
    uint32_t row = uint32_t((w + 31) / 32) * 4;
    std::vector<uint8_t> m(24 + row * uint32_t(h) + 1, 0);
    WriteHost16(m.data(), uint16_t(w));
    WriteHost16(m.data() + 2, uint16_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, y)) m[24 + uint32_t(y) * row + uint32_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return m;
}
