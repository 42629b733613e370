// A small hand-built stack in its stored form: an empty card; a card with a kind-1 background of odd size
// (pad byte) whose colour table starts with white, a linked graphic object with a trailing block of width
// 0, a linked text object with two card blocks, a button with every entry kind, and an item of an unknown
// kind; a card with a kind-2 background. Offsets of the parts the tests look at are kept.
#pragma once

#include "tests/stack/stored_bytes.h"

struct EntrySpot {
    uint16_t kind;
    uint32_t offset; // from the button's start
};

struct CardFixture {
    StoredBytes card;
    uint32_t graphic = 0, text = 0, button = 0, unknown = 0;
    std::vector<EntrySpot> entries;
    uint32_t EntryAt(uint16_t kind, int nth = 0) const {
        for (const EntrySpot &e : entries)
            if (e.kind == kind && nth-- == 0) return button + e.offset;
        return 0;
    }
};

// An entry: kind, id, rectangle, length, fields 0x10..0x15, flags, 8 bytes of kind fields, data, pad.
inline StoredBytes ActionEntryBytes(uint16_t kind, const StoredBytes &fields10, const StoredBytes &data,
                                    bool forcePadFlag = false) {
    bool pad = (data.size() & 1) != 0;
    StoredBytes e;
    e.u16(kind).u16(uint16_t(kind * 10)).rect(1, 2, 3, 4).u32(32 + data.size() + (pad ? 1 : 0));
    StoredBytes f = fields10;
    f.zeros(6 - f.size());
    e.bytes(f).u16(pad || forcePadFlag ? 0x200 : 0);
    for (int i = 0; i < 8; i++) e.u8(uint8_t(0x11 + i));
    e.bytes(data);
    if (pad) e.u8(0);
    return e;
}

inline StoredBytes ButtonHead(uint16_t id, uint32_t length, const std::string &name, int16_t fontSize) {
    StoredBytes b;
    b.u16(48).u16(id).rect(50, 60, 80, 160).u32(length);
    b.u16(2).u16(5).u16(0x0001).u16(0).u16(0).u16(0);
    b.pstring(name, 32);
    b.u16(1).u16(0).u16(0).u16(1).u16(2).u16(0).u8(0xAB).u8(0xCD).u16(0).u16(16).u16(0).u16(0).u16(0);
    b.u16(3).u16(uint16_t(fontSize)).u16(0);
    for (int i = 0; i < 46; i++) b.u8(uint8_t(0x5A + i));
    return b;
}

// The button's entries, one of each kind (two frame animations and two launches).
inline StoredBytes ButtonEntries(std::vector<EntrySpot> *spots, uint32_t first) {
    StoredBytes all;
    auto add = [&](uint16_t kind, const StoredBytes &e) {
        spots->push_back({kind, first + all.size()});
        all.bytes(e);
    };
    add(51, ActionEntryBytes(51, StoredBytes().u16(0x0510), StoredBytes().text("zepdat")));
    StoredBytes frames;
    frames.u16(1).u16(2).u16(3).u16(4).u16(2).u16(6).u16(7).u32(0xA1A2A3A4);
    frames.u16(0x0F01).zeros(6).u32(14).u16(0xBEEF);
    frames.u16(0x0F02).zeros(6).u32(12);
    add(56, ActionEntryBytes(56, StoredBytes(), frames));
    add(56, ActionEntryBytes(56, StoredBytes(), StoredBytes().text("Sprt").u32(1).u32(2)));
    StoredBytes one = StoredPath("C::Apps:tool.exe", "tool.exe");
    add(59, ActionEntryBytes(59, StoredBytes().u16(0x0590).u32(one.size()), one));
    StoredBytes two = StoredPath("C::Apps:ed.exe", "ed.exe");
    uint32_t firstSize = two.size();
    two.bytes(StoredPath("C::Docs:a.txt", "a.txt"));
    add(59, ActionEntryBytes(59, StoredBytes().u16(0x0591).u32(firstSize), two));
    add(60, ActionEntryBytes(60, StoredBytes(), StoredPath("C::Stacks:intro.stk", "intro.stk")));
    add(61, ActionEntryBytes(61, StoredBytes(), StoredBytes().text("http://x.org").u8(0)));
    add(64, ActionEntryBytes(64, StoredBytes(), StoredBytes().text("fd 10 rt 9")));
    add(82, ActionEntryBytes(82, StoredBytes().u16(0x0820), StoredPath("C::Snd:ding.wav", "ding.wav")));
    add(83, ActionEntryBytes(83, StoredBytes().u16(0x0830), StoredBytes()));
    add(89, ActionEntryBytes(89, StoredBytes().u32(0x08900001).u16(0x0891),
                             StoredPath("C::Mov:clip.mov", "clip.mov")));
    StoredBytes laser;
    for (int i = 0; i < 68; i++) laser.u8(uint8_t(i));
    add(119, ActionEntryBytes(119, StoredBytes().u16(0).u16(0x1190).u16(0x1191), laser));
    add(129, ActionEntryBytes(129, StoredBytes(), StoredBytes().u32(0x01290129)));
    // The shape entry carries the button's left and top (60, 50) in the file.
    add(130,
        ActionEntryBytes(130, StoredBytes(), StoredBytes().u16(0x1300).u16(0x1301).u16(60).u16(50).u32(7)));
    add(77, ActionEntryBytes(77, StoredBytes(), StoredBytes().u16(0x7777)));
    return all;
}

inline StoredBytes CardHead(uint16_t id, uint16_t backgroundKind) {
    StoredBytes c;
    c.u16(id).u32(0).u16(backgroundKind).u16(0).u16(0x80).u32(0xC0C1C2C3);
    c.u16(1).u16(8).u16(512).u16(342).u32(0).u32(0xD0D1D2D3).pstring("Intro", 16);
    c.u16(11).u16(12).u16(13).u16(14).u16(15);
    for (int i = 0; i < 38; i++) c.u8(uint8_t(0xE0 + i % 16));
    return c;
}

inline void FinishCard(StoredBytes *card) {
    card->u16(0).u16(0xFACE);
    card->put32(2, card->size());
}

inline StoredBytes EmptyCard(uint16_t id) {
    StoredBytes c = CardHead(id, 0);
    FinishCard(&c);
    return c;
}

inline CardFixture FullCard() {
    CardFixture f;
    StoredBytes &c = f.card;
    c = CardHead(2, 1);
    // Background: header, colour table of one white entry, kind-2 image (prefix and 5 bytes), pad byte.
    StoredBytes image;
    image.u32(0x11223344).u32(3).u32(0x55667788).u32(5).text("LZRW1");
    uint32_t blockSize = 24 + 16 + image.size() + 1;
    c.u16(8).u16(2).zeros(6).u16(0x200).u32(blockSize).u32(16).zeros(4);
    c.u32(0x00000001).u16(0).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF);
    c.bytes(image).u8(0);

    // Graphic object linked to a picture, with a trailing block of width 0.
    f.graphic = c.size();
    StoredBytes path = StoredPath("C::Pics:logo.bmp", "logo.bmp");
    uint32_t graphicLength = 80 + path.size() + 8;
    bool graphicPad = graphicLength & 1;
    graphicLength += graphicPad ? 1 : 0;
    c.u16(16).u16(21).rect(10, 20, 110, 220).u32(graphicLength).u16(0x1601).u16(0x1602).u16(0x1603);
    c.u16(uint16_t(0x40 | (graphicPad ? 0x200 : 0))).u16(0x1618).u8(0x99).u8(0x98).u16(0x161C);
    c.rect(1, 2, 3, 4).pstring("Logo", 16).u16(0x1636).u16(7).u16(8).u32(8);
    for (int i = 0; i < 10; i++) c.u8(uint8_t(0x40 + i));
    c.u16(0x164A).u8(0x4C).u8(0x4D).u8(0x4E).u8(0x4F);
    c.bytes(path).u16(0).u16(25).u16(0).u16(0);
    if (graphicPad) c.u8(0);

    // Text object linked to a text file: its first block holds the path and the style bytes, the second
    // block the text of card 7.
    f.text = c.size();
    StoredBytes textPath = StoredPath("C::Docs:read.txt", "read.txt");
    StoredBytes first;
    uint32_t firstData = textPath.size() + 12;
    first.u16(99).u16(2).u16(firstData & 1 ? 0x200 : 0).u16(0).u32(textPath.size());
    first.u32(16 + firstData + (firstData & 1));
    first.bytes(textPath);
    for (int i = 0; i < 12; i++) first.u8(uint8_t(0x70 + i));
    if (firstData & 1) first.u8(0);
    StoredBytes second;
    second.u16(99).u16(7).u16(0x200).u16(0).u32(5).u32(16 + 5 + 22 + 1).text("Hello").u16(1);
    second.u32(0).u16(16).u16(13).u16(0).u8(1).u8(0).u16(16).u16(0xFF00).u16(0).u16(0).u8(0);
    uint32_t textLength = 128 + first.size() + second.size();
    c.u16(96).u16(22).rect(200, 10, 260, 300).u32(textLength).u32(0x96100001).u16(0x9614).u16(0x40);
    for (uint16_t i = 0; i < 8; i++) c.u16(uint16_t(0x9618 + 2 * i));
    c.u32(0x96280000).u16(0x962C).u32(0x962E0000).u16(0x9632).u32(0x96340000);
    for (uint16_t i = 0; i < 8; i++) c.u16(uint16_t(0x9638 + 2 * i));
    c.pstring("Notes", 16).u16(0x9658);
    for (int i = 0; i < 12; i++) c.u8(uint8_t(0xA0 + i));
    c.u16(9).u16(10);
    for (int i = 0; i < 22; i++) c.u8(uint8_t(0xB0 + i));
    c.bytes(first).bytes(second);

    // Button with its entries; the name holds Mac Roman 0x8E (e acute).
    f.button = c.size();
    StoredBytes entries = ButtonEntries(&f.entries, 0x88);
    c.bytes(ButtonHead(30, 0x88 + entries.size(), "Go \x8E", 10)).bytes(entries);

    // An item of a kind this program does not know.
    f.unknown = c.size();
    c.u16(200).u16(40).rect(5, 6, 7, 8).u32(30).u16(0x2001).u16(0x2002).u16(0x2003).u16(0x2016);
    c.text("raw!").u16(0xC0DE);
    FinishCard(&c);
    return f;
}

// A card of background kind 2: its block sits at 0x60 like kind 1, an unknown item follows it.
inline StoredBytes AlternateBackgroundCard() {
    StoredBytes c = CardHead(3, 2);
    c.u16(8).u16(3).zeros(6).u16(0).u32(24 + 6).u32(0).zeros(4).text("JPEG..");
    c.u16(201).u16(41).rect(1, 1, 2, 2).u32(26).zeros(6).u16(0).u16(0xAAAA);
    FinishCard(&c);
    return c;
}
