// The stack builder: makes real stack files for tests. It builds the open stack in memory (header, cards,
// background blocks, buttons with their action entries, graphic objects, text objects and resources, all
// in their in-memory form) and writes it with the stack writer, as a save does. A built stack stays open
// afterwards, so a test may also work on it in memory.
#pragma once

#include "core/memref.h"

#include <cstdint>
#include <string>
#include <vector>

struct BuilderRect {
    int16_t left, top, right, bottom;
};

// One action entry of a button or an 'Actn' resource: kind, the u16 at 0x10 and 0x18, data bytes (raw, or
// a path for kinds 60, 82 and 89, given as DOS path and file name).
struct BuilderEntry {
    uint16_t kind;
    uint16_t field10 = 0, field18 = 0;
    std::vector<uint8_t> data;
    std::string path, name;       // kinds 60, 82, 89
    BuilderRect rect{0, 0, 0, 0}; // the head's rectangle (kind 89), or its u16 at 0x04 in left (82, 83)
    uint16_t field14 = 0;         // kind 89: the volume
};

struct BuilderButton {
    BuilderRect rect{10, 10, 110, 40};
    std::string name;
    uint16_t actionFlags = 0, buttonFlags = 0, itemFlags = 0;
    uint16_t targetCard = 0, transition = 0, icon = 0, cursor = 0;
    uint16_t style = 0, textColor = 1, fillColor = 1, speed = 8,
             scoring = 0;                   // colours 1-based palette numbers
    uint16_t timerDelay = 0, timerMode = 0; // seconds (0x1000 + n: tenths); 1 once, 2 repeating
    std::vector<BuilderEntry> entries;
};

// A kind-2 background picture, compressed as the program stores a card's picture (CompressDib): width x
// height pixels, top row first, depth / 8 bytes a pixel in the stored pixel order (8 bits: colour indices;
// 16: big-endian 5-5-5; 24: B, G, R; 32: x, R, G, B), with a colour table of `colors` grey entries.
struct BuilderPicture {
    int16_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint16_t colors = 16;
    uint16_t depth = 8;
};

// A text object with its style word, colour number and the bytes of its style run list (u16 count, then
// 20-byte runs, big-endian), stored after the text.
struct BuilderText {
    BuilderRect rect{10, 10, 210, 110};
    std::string name, text;
    std::vector<uint8_t> runs;
    uint16_t styleFlags = 0, itemFlags = 0, color = 1, action = 0, cursor = 0, alignment = 0;
};

class StackBuilder {
public:
    // Disposes whatever stack is open and starts a new one of that size and depth with no cards.
    StackBuilder(int16_t width = 512, int16_t height = 384, uint16_t depth = 8);

    // A card at the end of the stack; its id. Kind 3 cards name their group master.
    uint16_t AddCard(const std::string &name = "", uint16_t masterId = 0);
    void SetCardField(uint16_t cardId, uint32_t offset, uint16_t value);
    void SetBackground(uint16_t cardId, const BuilderPicture &picture);
    // The same stored block given as its bytes (as a picture's compression made it), for many cards.
    void SetBackgroundBlock(uint16_t cardId, const std::vector<uint8_t> &block);
    static std::vector<uint8_t> BackgroundBlock(const BuilderPicture &picture);

    uint16_t AddButton(uint16_t cardId, const BuilderButton &button);
    uint16_t AddGraphic(uint16_t cardId, BuilderRect rect, const std::string &name,
                        const std::vector<uint8_t> &picture, uint16_t flags = 0, uint16_t action = 0,
                        uint16_t cursor = 0);
    uint16_t AddText(uint16_t cardId, BuilderRect rect, const std::string &name, const std::string &text,
                     uint16_t flags = 0, uint16_t action = 0, uint16_t cursor = 0);
    uint16_t AddText(uint16_t cardId, const BuilderText &text);
    // An item of any kind with a head of 24 bytes and body bytes after it.
    uint16_t AddRawItem(uint16_t cardId, uint16_t kind, const std::vector<uint8_t> &body, uint16_t flags = 0);

    // A resource in its in-memory form; id 0 takes the next unique id. Returns the id.
    uint16_t AddResource(const char (&type)[5], uint16_t id, const std::string &name,
                         const std::vector<uint8_t> &data);
    // An 'Actn' resource: an action block without an item of its own.
    uint16_t AddActionResource(uint16_t id, const BuilderButton &block);
    void SetHeaderField(uint32_t offset, uint16_t value);

    // Writes the stack to a DOS or host path through the stack writer (slot 1 names it afterwards). 0, else
    // the writer's status.
    int16_t Save(const std::string &path);

    // The in-memory bytes of an action block (button head and entries) and of a path record.
    static std::vector<uint8_t> ActionBlock(const BuilderButton &button, uint16_t id);
    static std::vector<uint8_t> PathRecord(const std::string &path, const std::string &name);
    // A 'Hlnk' record: u16 id at 0, the text object's id at 2, the phrase's length at 6 and the action flag
    // at 8 in a 24-byte head, then the phrase and its action block (the flag is set when there is one).
    static std::vector<uint8_t> LinkRecord(uint16_t id, uint16_t item, const std::string &phrase,
                                           const std::vector<uint8_t> &actions);

private:
    MemRef CardOf(uint16_t cardId);
    void AppendItem(uint16_t cardId, std::vector<uint8_t> item);
    uint16_t depth_;
};

// Whole-file helpers of the stack tests.
std::vector<uint8_t> ReadFileBytes(const std::string &path);
bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
