// Text links: 'Hlnk' resources turn phrases inside text objects into links. Nothing is marked in the text;
// the phrase is found again around the click each time. Clicking one in the browse tool flashes it and runs
// its actions; actions of text clicks run after the click's message is handled, so that a link or action
// that leaves the card never closes a window whose procedure is still running.
#pragma once

#include "core/memref.h"
#include "platform/types.h"

#include <cstdint>
#include <string>

constexpr uint32_t kLinkHeadSize = 24;

bool IsTextLinksOn(); // the automatic-timers-and-hyperlinks flag; on unless told otherwise
void SetTextLinksOn(bool on);

void CheckTextLinkClick(int x, int y, bool ctrlHeld);
int FollowTextLink(HGLOBAL node, POINT point);
uint16_t FindLinkAt(HGLOBAL node, bool readOnly, uint16_t itemId, HWND window, POINT point, int32_t *start,
                    int32_t *end);
// The phrase matcher over a text: the link id when the record's phrase lies under the click. selection
// start and end are the click's position (both the character under the point for a read-only object).
uint16_t MatchLinkRecord(const uint8_t *record, uint32_t size, uint16_t itemId, bool readOnly,
                         const std::string &text, int32_t selStart, int32_t selEnd, int32_t *start,
                         int32_t *end);
// The link of the text under the click, as FindLinkAt finds it once it has read the text and the click's
// position from the window.
uint16_t FindLinkInText(bool readOnly, uint16_t itemId, const std::string &text, int32_t selStart,
                        int32_t selEnd, int32_t *start, int32_t *end);
bool IsWholeWordMatch(const std::string &text, int32_t start, int32_t end);
void FlashLinkText(HWND window, bool readOnly, int32_t start, int32_t end);
int RunTextLink(uint16_t id, int32_t value);

// Runs a text object's click action (and its label) once the current message is done.
void QueueTextClickAction(uint16_t actionId, uint16_t itemId);
void QueueTextLink(uint16_t linkId);
void RunQueuedTextActions();
