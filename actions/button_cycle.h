// Button cycling, the built-in behaviour of the plug-in with id 3145: keyboard access to a list of buttons of
// the card. Tab moves a highlight through the listed buttons that are not hidden, Enter clicks the
// highlighted one. It lives from the plug-in action that starts it until the card is left.
#pragma once

#include "core/memref.h"
#include "platform/window/window.h"

#include <cstdint>

constexpr uint16_t kNoCycleIndex = 0xFFFF;
constexpr int kCycleNameMax = 62;

// list: button names separated by carriage returns; the caller keeps its block (a copy is taken).
void StartButtonCycle(MemRef list);
void ButtonCycleNext();
void ButtonCycleKey(UINT message, WPARAM key); // offered key messages before the plug-ins
void EndButtonCycle(uint16_t pluginMessage);   // message 9 (leaving the card) ends it

bool IsButtonCycleActive();
uint16_t GetButtonCycleIndex();
const uint8_t *GetButtonCycleHighlighted(); // PString, empty when nothing is highlighted
void ResetButtonCycle();
