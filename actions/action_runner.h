// The action runner: an ActionBlock (a button's item record, an 'Actn' resource, the action part of a text
// link) runs its flagged steps in the order of their bits, lowest first (sounds, plug-in, URL, animation,
// movie, QuillLogo, laserdisc, launch), after recording a test answer, and then the card jump. Also the
// nested wait for actions to finish, the lookups of tagged sub-records wherever a block lies, and the runs of
// a button's, a card's and a stack's actions.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

#include <cstdint>

// ---- ActionBlock fields the runner reads (in memory: machine order, rectangle left, top, right, bottom)
constexpr uint32_t kBlockRectOffset = 4;
constexpr uint32_t kBlockLengthOffset = 12;
constexpr uint32_t kBlockTargetOffset = 16;
constexpr uint32_t kBlockTransitionOffset = 18;
constexpr uint32_t kBlockFlagsOffset = 20;
constexpr uint32_t kBlockItemFlagsOffset = 22;
constexpr uint32_t kBlockNameOffset = 28; // PString in a 32-byte field
constexpr uint32_t kBlockNameCapacity = 32;
constexpr uint32_t kBlockScoringOffset = 62;
constexpr uint32_t kBlockTransitionColorOffset = 68; // 1-based application palette index
constexpr uint32_t kBlockSpeedOffset = 76;
constexpr uint32_t kBlockEffectOffset = 82;
constexpr uint32_t kBlockHeadSize = 136;
constexpr uint32_t kSubRecordHeadSize = 32;
constexpr uint32_t kMaxUrlLength = 499;

// ActionFlags bits
enum : uint16_t {
    kActionSoundFile = 0x0001,
    kActionNoSound = 0x0002,
    kActionStackSound = 0x0004,
    kActionPlugin = 0x0008,
    kActionGoToCard = 0x0020,
    kActionUrl = 0x0040,
    kActionAnimation = 0x0080,
    kActionMovie = 0x0100,
    kActionNoMovie = 0x0200,
    kActionLogo = 0x1000,
    kActionLaserdisc = 0x4000,
    kActionLaunch = 0x8000,
};

// Special target card ids (the u16 read as signed)
constexpr int16_t kTargetFirstOfStack = -6, kTargetMarked = -5, kTargetBack = -4, kTargetReturnPoint = -3,
                  kTargetPrevious = -2, kTargetNext = -1;

constexpr uint16_t kButtonCyclePluginId = 3145;

struct ActionRunState {
    bool animationStarted, movieStarted, pluginCalled, stop, jumpRequested;
};

// Runs one block; the QuillLogo step's result in the high 16 bits. actionName is the answer text of a
// scoring block (zero-terminated; null for none).
int32_t RunActionList(HWND window, MemRef block, uint32_t position, uint16_t objectId, int32_t value,
                      bool waitAtEnd, const char *actionName);
// The button of that id on the current card, else on any card; 0 when there is none.
int32_t DoButtonActions(HWND window, uint16_t buttonId, int32_t value);
// An 'Actn' resource run in the browse tool for a nonzero id; label is the string id of its action name.
// 1 when it ran.
int RunEventAction(uint16_t actionId, int32_t value, bool wait, unsigned labelStringId);
int32_t RunActionById(uint16_t actionId, int32_t value, bool wait, const char *label);

// The program-wide indication that a button's list is running, and the name of the last button run (host
// request 71 answers it).
bool IsButtonListRunning();
const uint8_t *GetLastButtonName(); // PString, 32 bytes

// Gives the display the runner's button actions (a released button runs them).
void InstallActionRunner();

void WaitForActionsDone(bool animationStarted, bool movieStarted, bool pluginCalled, uint16_t objectId);

// ---- sub-records. Every walk bounds each entry's length to 32 <= length <= what remains of the block, so
// a damaged length never stalls the walk or leaves the block.
struct SubRecordSpot {
    uint32_t offset; // from the block's start
    uint32_t length; // bounded as above
};
// available: the bytes from block onward that are really there.
bool FindTaggedRecord(const uint8_t *block, uint32_t available, uint16_t tag, SubRecordSpot *spot);
// The same on a MemRef, the block at position; *offset is relative to the block.
bool FindTagInBlock(MemRef ref, uint32_t position, uint16_t tag, uint32_t *offset,
                    uint32_t *length = nullptr);
// The tagged sub-record of an object wherever its block lies: the button with that id (position from the
// card's start), the 'Actn' resource, or the 'Hlnk' resource's action block.
bool FindActionTag(uint16_t objectId, uint16_t tag, MemRef *ref, uint32_t *position);
// The tagged sub-record of a button on any card: *card and *position (from the card's start) out.
bool FindButtonTaggedRecord(uint16_t buttonId, uint16_t tag, MemRef *card, uint32_t *position);
// A new MemRef holding the data of a sub-record of that bounded length: length - 32, one less with the pad
// flag. 0 when memory fails.
MemRef CopyActionData(const uint8_t *record, uint32_t length);
