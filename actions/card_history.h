// The Back history: a singly linked list of at most 16 CardHistoryNode records, newest first, that outlives
// stacks. A node keeps the card's id and, when the card lay in a stack file, that file's packed reference, so
// Back can cross files. Nothing empties the list but the 16-node limit (and the end of the run).
#pragma once

#include "core/memref.h"

#include <cstdint>

// CardHistoryNode, 14 bytes in a MemRef: u16 card id, u32 has-file flag, u32 MemRef of the file reference,
// u32 MemRef of the next (older) node.
constexpr uint32_t kHistoryNodeSize = 14;
constexpr uint32_t kHistoryCardIdOffset = 0, kHistoryHasFileOffset = 2, kHistoryFileOffset = 6,
                   kHistoryNextOffset = 10;
constexpr uint16_t kCardHistoryLimit = 16;

// Pushes the current card (remembering it as the marked card when it is marked); no push when the newest
// node is the same card of the same stack, nor when memory fails.
void PushCardHistory();
// The newest card: its id, and whether it lies in another stack than the open one (that stack's file is then
// in slot 7). The only node left stays, so Back from the oldest card keeps returning there. A node made
// while no stack file was open cannot lead back once one is: it is dropped, never opening whatever slot 7
// held. 0 when there is nothing to go back to.
int PopCardHistory(uint16_t *cardId, bool *otherStack);
uint16_t GetCardHistoryCount();
MemRef GetCardHistoryHead();
void FreeCardHistory(); // at exit and between tests

// Two DOS paths name one stack file as the file system sees them: canonical host paths, case kept.
bool SameStackFile(const char *dosPathA, const char *dosPathB);
