// The ZEP plug-in contract, shared by the player and every plug-in (SiteJump among them); a plug-in includes
// this header and never links against the player. A plug-in is a shared object ZEPS/<name>.so exporting
//   ZEPMain(ZepParamBlock *)       called with the one parameter block for every message;
//   ZEPResourceBundle[] and ZEPResourceBundleSize, its resource bundle (string 1 its file name, string 3 its
//                                  display name, "ABOUT_STR" of type "TEXT", "AboutFlags" and "ZEPID" of type
//                                  "QLShort", each one little-endian u16);
// and optionally ZEPBindSystem and DllMain (platform/modules/plugin_system.h), which the loader calls first.
//
// The block keeps its field order and every 16- and 32-bit value; on a 64-bit machine the fields that hold
// an address or a handle (module, host callback, the two windows, P1..P5) are pointer-sized and aligned, so
// the offsets below are those of the 64-bit block. A plug-in asks the player for a service by writing its
// parameters into P1..P5 and the request code into `message`, then calling `hostCallback` with no arguments.
#pragma once

#include <cstddef>
#include <cstdint>

// Messages the player sends (the code at `message`).
enum : int16_t {
    kZepMessageData = 1,      // only through host request 67: P1 a data MemRef, P2 its size
    kZepMessageClose = 2,     // the stack closes
    kZepMessageConfigure = 3, // only through host request 67: P1 the current data MemRef or 0
    kZepMessageRun = 4,       // the button's action: P1 a temporary copy of the data, P2 its size
    kZepMessageIdle = 5,      // every 55 ms while the player has the focus
    kZepMessageLeaveCard = 9,
    kZepMessageArriveCard = 10,
    kZepMessageFilter = 11,   // P1 window, P2 message, P3 wParam, P4 lParam; P5 nonzero swallows it
    kZepMessageWaitPoll = 14, // P1 = kZepKeepWaiting holds up the waiting action list
};

// Answers.
constexpr uintptr_t kZepConfigured = 3;           // configure: P1, with the new data MemRef in P2
constexpr uintptr_t kZepConfigureCancelled = 4;   // configure: P1
constexpr uintptr_t kZepKeepWaiting = 0x00FFFF00; // wait poll: P1

constexpr uint16_t kZepVersion = 5;
constexpr int16_t kHostRequestCount = 191; // request codes 0..190

using HostCallbackProc = intptr_t (*)(); // request 108 answers through the call's value

struct ZepParamBlock {
    uint16_t callerItemId; // the button or object whose action calls the plug-in (message 4)
    uint16_t cardId;       // the current card's id
    uint32_t card;         // MemRef of the current card record
    uint32_t reserved0;    // 0
    uint32_t alignment0;   // 0
    uintptr_t module;      // the plug-in's module handle
    HostCallbackProc hostCallback;
    uintptr_t cardWindow;     // the card window's handle
    uintptr_t ownerWindow;    // the owner of a configuration dialog; the player passes 0
    uint32_t persistentValue; // kept by the player between calls (not for message 3)
    uint8_t reserved1[12];    // 0
    uint16_t version;         // 5
    int16_t message;          // the message sent, or the request code asked for
    uint16_t reserved2;       // 0
    uint16_t alignment1;      // 0
    uintptr_t p1, p2, p3, p4, p5;
    uint16_t pluginId;   // the id under which the plug-in is called
    uint16_t reserved3;  // 0
    uint32_t resultData; // a MemRef a plug-in called through request 67 may leave as its answer
};

static_assert(sizeof(void *) == 8, "the block is laid out for 64-bit pointers");
static_assert(offsetof(ZepParamBlock, callerItemId) == 0);
static_assert(offsetof(ZepParamBlock, cardId) == 2);
static_assert(offsetof(ZepParamBlock, card) == 4);
static_assert(offsetof(ZepParamBlock, reserved0) == 8);
static_assert(offsetof(ZepParamBlock, alignment0) == 12);
static_assert(offsetof(ZepParamBlock, module) == 16);
static_assert(offsetof(ZepParamBlock, hostCallback) == 24);
static_assert(offsetof(ZepParamBlock, cardWindow) == 32);
static_assert(offsetof(ZepParamBlock, ownerWindow) == 40);
static_assert(offsetof(ZepParamBlock, persistentValue) == 48);
static_assert(offsetof(ZepParamBlock, reserved1) == 52);
static_assert(offsetof(ZepParamBlock, version) == 64);
static_assert(offsetof(ZepParamBlock, message) == 66);
static_assert(offsetof(ZepParamBlock, reserved2) == 68);
static_assert(offsetof(ZepParamBlock, alignment1) == 70);
static_assert(offsetof(ZepParamBlock, p1) == 72);
static_assert(offsetof(ZepParamBlock, p2) == 80);
static_assert(offsetof(ZepParamBlock, p3) == 88);
static_assert(offsetof(ZepParamBlock, p4) == 96);
static_assert(offsetof(ZepParamBlock, p5) == 104);
static_assert(offsetof(ZepParamBlock, pluginId) == 112);
static_assert(offsetof(ZepParamBlock, reserved3) == 114);
static_assert(offsetof(ZepParamBlock, resultData) == 116);
static_assert(sizeof(ZepParamBlock) == 120);

using ZepMainProc = int32_t (*)(ZepParamBlock *block); // the result is not read

// ZepRecord: the stack's record of one plug-in, a 'ZEPs' resource whose id is the plug-in id and whose name
// is the display name. Numbers in the machine's order.
constexpr uint32_t kZepRecordAboutFlagsOffset = 0;   // u16, the library's "AboutFlags"
constexpr uint32_t kZepRecordIdOffset = 2;           // u16, the library's "ZEPID"
constexpr uint32_t kZepRecordPersistentOffset = 4;   // u32, block offset 48 during a call
constexpr uint32_t kZepRecordDisplayNameOffset = 16; // zero-terminated, string 3
constexpr uint32_t kZepRecordDisplayNameSize = 32;
constexpr uint32_t kZepRecordFileNameOffset = 48; // zero-terminated, string 1
constexpr uint32_t kZepRecordFileNameSize = 256;
constexpr uint32_t kZepRecordAboutTextOffset = 560; // the about text up to its first '/', then a NUL
constexpr uint32_t kZepRecordMinimumSize = kZepRecordAboutTextOffset + 1;

// Names of the exports and resources.
constexpr const char *kZepMainExport = "ZEPMain";
constexpr unsigned kZepFileNameString = 1, kZepDisplayNameString = 3;
constexpr const char *kZepShortType = "QLShort";
