// The action runner. A block is addressed by the MemRef that holds it and its position there; it is locked
// only while the runner reads it, never across a call into a plug-in, a script or the media, because those
// may change the stack. After each step that runs foreign code the running button is found again (its card
// may have moved or been resized) and a block that no longer holds the object is never read again: the list
// stops, and the card jump runs only from a block found again.
#include "actions/action_runner.h"

#include "actions/actions_hooks.h"
#include "actions/button_cycle.h"
#include "actions/navigation.h"
#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "display/display_hooks.h"
#include "display/palette.h"
#include "display/transitions.h"
#include "platform/byteorder.h"
#include "platform/time.h"
#include "platform/window/message_queue.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_dialogs.h"
#include "stack/stack_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kActn = FourCC("Actn"), kHlnk = FourCC("Hlnk");
constexpr uint32_t kLinkGapOffset = 4, kLinkPhraseLengthOffset = 6, kLinkHasActionsOffset = 8,
                   kLinkHeadSize = 24;
constexpr uint32_t kEntryFlagsField = 22, kEntryPadFlag = 0x200;
constexpr uint32_t kFrameHeaderCopySize = 34, kFrameFlagsOffset = 12;
constexpr uint16_t kFramesInOwnerEntry = 0x0100;
constexpr uint32_t kUrlBufferSize = 500;
constexpr UINT kNoMemoryAlert = 2224;
constexpr uint32_t kStackLockedOffset = 0x18;
constexpr uint32_t kLaunchFlagsOffset = 16, kLaunchDocumentSizeOffset = 18;

// Saved and restored around each run, so a list started from inside another list's step leaves the
// outer list's value in place when it returns. RunActionList reads it once, at its start, to
// decide how the block is found again later.
bool g_buttonListRunning = false;
// A PString: the length byte first, then at most 31 characters.
uint8_t g_lastButtonName[kBlockNameCapacity];

// One run of a list: where its block is, what was seen, what the steps left.
struct ListRun {
    // The struct is built after the first read of the block and handed by reference to each step.
    // Position and size are kept together with the MemRef because the three are only meaningful as
    // a set: when the block is found again, all of them are replaced.
    HWND window;
    MemRef block;
    uint32_t position;
    uint32_t blockSize; // of the MemRef when the run began
    // Handed to the hooks as the owner of whatever they start, and the key by which a running
    // button is looked up again.
    uint16_t objectId;
    uint16_t blockId;   // the id field of the block when the run began
    bool runningButton; // this list is the running button's
    bool blockGone;     // the block no longer holds the object: never read again
    // Stays 0 unless the QuillLogo step runs a script; RunActionList returns it in the high half
    // of its result.
    int16_t logoResult;
    ActionRunState state;
};

// The block head at position inside a MemRef of size bytes, with its own length there too.
bool BlockFits(const uint8_t *data, uint32_t size, uint32_t position) {
    // The test of position against size comes first so that the unsigned subtraction cannot wrap.
    // In a MemRef of 200 bytes a block at 64 leaves 136 and just fits, while one at 65 does not.
    return data && position <= size && size - position >= kBlockHeadSize;
}

// Only caps the stored length at the bytes that are there. A length below the block head is passed
// on as it is, and the walk in FindTaggedRecord, which starts at 136, then finds nothing.
uint32_t BoundedBlockLength(const uint8_t *block, uint32_t available) {
    uint32_t length = ReadHost32(block + kBlockLengthOffset);
    return std::min(length, available);
}

// The sub-record of a tag inside the run's block, copied out while the block is locked.
bool CopySubRecord(const ListRun &run, uint16_t tag, std::vector<uint8_t> *out) {
    // A copy found here holds at least 32 bytes, because FindTaggedRecord never reports a shorter
    // length. The steps rely on that when they read head fields such as the words at 16 and 24, or
    // subtract the head size, without a check of their own. On false the vector is left as it was.
    if (run.blockGone) return false;
    auto *data = static_cast<const uint8_t *>(LockMemRef(run.block));
    uint32_t size = GetMemRefSize(run.block);
    bool found = false;
    // A failed lock gives null data, which BlockFits refuses, so the unlock below is done just for
    // a lock that succeeded.
    if (BlockFits(data, size, run.position)) {
        SubRecordSpot spot;
        if (FindTaggedRecord(data + run.position, size - run.position, tag, &spot)) {
            const uint8_t *record = data + run.position + spot.offset;
            out->assign(record, record + spot.length);
            found = true;
        }
    }
    if (data) UnlockMemRef(run.block);
    return found;
}

MemRef CopyDataOf(const std::vector<uint8_t> &record) {
    return CopyActionData(record.data(), uint32_t(record.size()));
}

// Serves sub-records and the block head alike, since both are read with their rectangle at offset
// 4. The values are signed, so a rectangle may begin left of or above the card's origin.
void RectOfRecord(const uint8_t *record, ShortRect *rect) {
    rect->left = ReadHost16Signed(record + kBlockRectOffset);
    rect->top = ReadHost16Signed(record + kBlockRectOffset + 2);
    rect->right = ReadHost16Signed(record + kBlockRectOffset + 4);
    rect->bottom = ReadHost16Signed(record + kBlockRectOffset + 6);
}

// A step that plays in a rectangle of the card: its sub-record, the rectangle it holds and a copy of its data
// in a MemRef the step hands on. 0 when the record is not there, or after the out-of-memory alert.
MemRef CopyItemStepData(const ListRun &run, uint16_t tag, std::vector<uint8_t> *record, ShortRect *rect) {
    // A missing record is silent and only failed memory raises the alert, so callers can simply
    // return on 0. On success the caller owns the copy and must dispose of it or pass it to a hook
    // that takes it.
    if (!CopySubRecord(run, tag, record)) return 0;
    RectOfRecord(record->data(), rect);
    MemRef copy = CopyDataOf(*record);
    if (!copy) Alert(kNoMemoryAlert);
    return copy;
}

// After foreign code ran: find the block again. Stop when its MemRef went, its size changed, or the running
// button can no longer be found; a found button gives the block's new place.
bool RefindBlockAfterForeignCode(ListRun *run) {
    // True means that something about the block changed, not that it is lost: blockGone alone says
    // whether it may be read. A button found on another card gives true with blockGone false, and
    // the caller decides whether that ends the list.
    bool stop = false;
    // This has to come before anything that asks for the size of the MemRef, since the foreign
    // code may have disposed of it. For a running button blockGone may be cleared again below, but
    // stop stays set.
    if (!IsMemRefInUse(run->block)) {
        run->blockGone = true;
        stop = true;
    }
    if (run->runningButton) {
        MemRef card = 0;
        uint32_t offset = 0;
        if (FindItem(kItemKindButton, run->objectId, &card, &offset)) {
            // A new offset alone does not stop the list: if the card's MemRef and size are the
            // same, the run goes on from the button's new position.
            if (card != run->block || GetMemRefSize(card) != run->blockSize) stop = true;
            run->block = card;
            run->position = offset;
            run->blockSize = GetMemRefSize(card);
            run->blockGone = false;
        } else {
            run->blockGone = true;
            stop = true;
        }
        return stop;
    }
    // A list that is not a button's has no item to look up, so an unchanged size is taken as an
    // unchanged block. The test of blockGone keeps the size of a disposed MemRef from being asked
    // for.
    if (!run->blockGone && GetMemRefSize(run->block) != run->blockSize) {
        stop = true;
        // A block of another size may still hold the object where it was; it is read again only when its
        // head is all there and names the same object.
        auto *data = static_cast<const uint8_t *>(LockMemRef(run->block));
        uint32_t size = GetMemRefSize(run->block);
        bool holds = BlockFits(data, size, run->position) &&
                     ReadHost16(data + run->position + kItemIdOffset) == run->blockId;
        if (data) UnlockMemRef(run->block);
        if (!holds) run->blockGone = true;
        // The new size becomes the reference, so a second call without a further change does not
        // report this one again.
        run->blockSize = size;
    }
    return stop;
}

// ---- the steps

void RunSoundFileStep(ListRun &run) {
    std::vector<uint8_t> record;
    if (!CopySubRecord(run, kEntrySoundFile, &record)) return;
    // This step ends silently when memory or the file slot fails, and the list goes on with its
    // next step. The reference is needed only to fill the slot, since the hook is given the slot
    // number, so it is disposed of before playing.
    MemRef ref = CopyDataOf(record);
    if (!ref) return;
    int16_t status = SetSlotFromFileRef(kSoundSlot, ref);
    DisposeMemRef(ref);
    if (status != kFileOk) return;
    if (auto play = GetActionHooks().playSoundFile)
        play(kSoundSlot, ReadHost16(record.data() + 4), ReadHost16(record.data() + 24));
}

void RunStackSoundStep(ListRun &run) {
    std::vector<uint8_t> record;
    if (!CopySubRecord(run, kEntrySoundResource, &record)) return;
    if (auto play = GetActionHooks().playStackSound)
        play(ReadHost16(record.data() + 16), ReadHost16(record.data() + 24), ReadHost16(record.data() + 4));
}

void RunZepAction(ListRun &run) {
    std::vector<uint8_t> record;
    if (!CopySubRecord(run, kEntryZep, &record)) return;
    uint16_t pluginId = ReadHost16(record.data() + 16);
    MemRef copy = CopyDataOf(record);
    // For this plug-in id the button cycle is started first, and the hook below is then still
    // called with the same copy. The copy is disposed of after both.
    if (pluginId == kButtonCyclePluginId && copy) StartButtonCycle(copy);
    if (!copy) {
        Alert(kNoMemoryAlert);
        return;
    }
    // The hook works on a private copy because the plug-in may move or free the card that holds
    // the record.
    if (auto call = GetActionHooks().callZepAction) call(pluginId, run.objectId, copy, GetMemRefSize(copy));
    DisposeMemRef(copy);
    // Set even when no hook is installed. It makes a later WaitForActionsDone enter its loop and
    // poll the plug-ins instead of stopping everything at once.
    run.state.pluginCalled = true;
    // Any reported change ends the list here. As the plug-in bit 0x0008 comes before the jump bit
    // 0x0020, a list stopped at this point has not yet asked for its card jump, so none follows.
    if (RefindBlockAfterForeignCode(&run)) run.state.stop = true;
}

void RunUrlStep(ListRun &run) {
    std::vector<uint8_t> record;
    if (!CopySubRecord(run, kEntryUrl, &record)) return;
    char url[kUrlBufferSize] = {};
    // The buffer is zeroed and one byte longer than the largest copy, so the text is always
    // terminated. A record of 632 bytes has 600 bytes of data: 499 are copied and url[499] stays
    // 0.
    size_t length = std::min<size_t>(record.size() - kSubRecordHeadSize, kMaxUrlLength);
    std::memcpy(url, record.data() + kSubRecordHeadSize, length);
    if (auto open = GetActionHooks().openUrl) open(url);
}

void RunAnimationStep(ListRun &run) {
    std::vector<uint8_t> record;
    ShortRect rect;
    MemRef copy = CopyItemStepData(run, kEntryAnimation, &record, &rect);
    if (!copy) return;
    const ActionHooks &hooks = GetActionHooks();
    uint32_t size = GetMemRefSize(copy);
    auto *data = static_cast<uint8_t *>(LockMemRef(copy));
    // The first four bytes, read big-endian, choose between the two kinds of animation. Data
    // shorter than four bytes counts as a frame animation.
    bool sprites = size >= 4 && ReadBE32(data) == kSpriteMagic;
    bool started = false;
    if (sprites) {
        UnlockMemRef(copy);
        if (hooks.hideTextWindows) hooks.hideTextWindows();
        // The sprite hook takes over the copy whether or not it starts, so it is disposed of here
        // only when there is no hook.
        if (hooks.startSprites)
            started = hooks.startSprites(copy, run.objectId, rect);
        else
            DisposeMemRef(copy);
    } else {
        // For a frame animation only the head is copied. The frames are left in the block, which
        // is why the hook is also given run.block and run.position.
        MemRef header = NewMemRef(kFrameHeaderCopySize);
        if (header) {
            auto *head = static_cast<uint8_t *>(LockMemRef(header));
            std::memcpy(head, data, std::min(size, kFrameHeaderCopySize));
            // Marks the copied head as one whose frames lie in the owner's entry; the record in
            // the stack keeps its flags.
            WriteHost16(head + kFrameFlagsOffset,
                        uint16_t(ReadHost16(head + kFrameFlagsOffset) | kFramesInOwnerEntry));
            UnlockMemRef(header);
        }
        UnlockMemRef(copy);
        // The full copy has served its purpose once the head is taken, and it is released before
        // the hook runs, even if the head could not be allocated.
        DisposeMemRef(copy);
        if (header) {
            if (hooks.hideTextWindows) hooks.hideTextWindows();
            if (hooks.startFrameAnimation)
                started = hooks.startFrameAnimation(header, rect, run.objectId, run.block, run.position);
            else
                DisposeMemRef(header);
        }
        if (!header) Alert(kNoMemoryAlert);
    }
    run.state.animationStarted = started;
}

void RunMovieStep(ListRun &run) {
    std::vector<uint8_t> record;
    // Without a record the flag is cleared rather than left alone, so after this step movieStarted
    // tells only of this step's movie.
    if (!CopySubRecord(run, kEntryMovie, &record)) {
        run.state.movieStarted = false;
        return;
    }
    bool started = false;
    if (MemRef ref = CopyDataOf(record)) {
        int16_t status = SetSlotFromFileRef(kMovieSlot, ref);
        DisposeMemRef(ref);
        if (status == kFileOk)
            if (auto play = GetActionHooks().playMovie)
                started = play(record.data(), uint32_t(record.size()), run.objectId);
    }
    run.state.movieStarted = started;
}

void RunLaserdiscStep(ListRun &run) {
    std::vector<uint8_t> record;
    if (CopySubRecord(run, kEntryLaserdisc, &record))
        if (auto laser = GetActionHooks().runLaserdisc) laser(record.data(), uint32_t(record.size()));
    // Cleared whether or not a record was found. If no animation or plug-in was started either, a
    // later WaitForActionsDone stops all media at once instead of waiting.
    run.state.movieStarted = false;
}

void RunActionLogo(ListRun &run) {
    std::vector<uint8_t> record;
    ShortRect rect;
    MemRef copy = CopyItemStepData(run, kEntryLogo, &record, &rect);
    if (!copy) return;
    const ActionHooks &hooks = GetActionHooks();
    MemRef stack = GetStackHeader();
    bool locked = stack && GetStackHeaderField(kStackLockedOffset) != 0;
    // Holding Alt shows a hidden menu bar while the script runs, unless the stack's locked field
    // is set. A negative GetAsyncKeyState means the key is down now. Without both menu hooks
    // nothing is toggled, so the second toggle below always pairs with a first one.
    bool showMenu = !locked && GetAsyncKeyState(VK_MENU) < 0 && hooks.menuBarShown && !hooks.menuBarShown() &&
                    hooks.toggleMenuBar;
    if (showMenu) hooks.toggleMenuBar();
    if (hooks.runItemScript) run.logoResult = hooks.runItemScript(copy, rect, run.objectId);
    if (showMenu) hooks.toggleMenuBar();
    DisposeMemRef(copy);
    // More lenient than the plug-in step: a card that was resized or moved lets the list go on
    // from the new place, and only a running button that has disappeared ends it. The block is
    // looked for first in every case, since that call also updates run.
    if (RefindBlockAfterForeignCode(&run) && run.runningButton && run.blockGone) run.state.stop = true;
}

void RunLaunchStep(ListRun &run) {
    std::vector<uint8_t> record;
    if (!CopySubRecord(run, kEntryLaunch, &record)) return;
    // Both slots are emptied first, because each is filled below only if the record has data for
    // it. Otherwise a launch without a document would reuse the path of an earlier one.
    for (int slot : {kDocumentSlot, kProgramToRunSlot})
        if (FileSlot *s = GetFileSlot(slot)) {
            s->path[0] = '\0';
            s->name[0] = '\0';
        }
    uint16_t flags = ReadHost16(record.data() + kLaunchFlagsOffset);
    uint32_t documentSize = ReadHost32(record.data() + kLaunchDocumentSizeOffset);
    bool padded = ReadHost16(record.data() + kEntryFlagsField) & kEntryPadFlag;
    uint32_t dataSize = uint32_t(record.size()) - kSubRecordHeadSize;
    const uint8_t *data = record.data() + kSubRecordHeadSize;
    auto place = [](int slot, const uint8_t *bytes, uint32_t count) {
        MemRef ref = NewMemRef(count);
        if (!ref) return;
        std::memcpy(LockMemRef(ref), bytes, count);
        UnlockMemRef(ref);
        SetSlotFromFileRef(slot, ref);
        DisposeMemRef(ref);
    };
    // The data is the document reference followed by the program reference. With 100 bytes of data
    // and a document size of 60, slot 15 gets 60 bytes and slot 9 the other 40. A stored size of
    // 200 is cut to 100, which leaves no program.
    documentSize = std::min(documentSize, dataSize);
    if (documentSize) place(kDocumentSlot, data, documentSize);
    uint32_t rest = dataSize - documentSize;
    // With the pad flag a single remaining byte is only padding and must not be taken for a
    // program reference.
    if (rest > (padded ? 1u : 0u)) place(kProgramToRunSlot, data + documentSize, rest);
    // The launch waits for what the earlier steps started, so their media end before another
    // program comes up.
    WaitForActionsDone(run.state.animationStarted, run.state.movieStarted, run.state.pluginCalled,
                       run.objectId);
    const ActionHooks &hooks = GetActionHooks();
    if (hooks.pauseLaserdisc) hooks.pauseLaserdisc();
    if (hooks.launch) hooks.launch(flags);
}

// The card jump: the fields are read from the block as it is now.
void GoToActionCard(ListRun &run) {
    if (run.blockGone) return;
    auto *data = static_cast<const uint8_t *>(LockMemRef(run.block));
    uint32_t size = GetMemRefSize(run.block);
    if (!BlockFits(data, size, run.position)) {
        if (data) UnlockMemRef(run.block);
        return;
    }
    const uint8_t *block = data + run.position;
    // Everything the jump needs is copied to locals before the unlock. The hooks and the wait
    // below can change the stack, after which the block pointer would no longer hold.
    int16_t target = ReadHost16Signed(block + kBlockTargetOffset);
    uint16_t transition = ReadHost16(block + kBlockTransitionOffset);
    uint16_t colorIndex = ReadHost16(block + kBlockTransitionColorOffset);
    uint16_t speed = ReadHost16(block + kBlockSpeedOffset);
    uint16_t effect = ReadHost16(block + kBlockEffectOffset);
    ShortRect rect;
    RectOfRecord(block, &rect);
    std::vector<uint8_t> stackLink;
    SubRecordSpot spot;
    if (FindTaggedRecord(block, size - run.position, kEntryStackLink, &spot))
        stackLink.assign(block + spot.offset, block + spot.offset + spot.length);
    UnlockMemRef(run.block);

    const ActionHooks &hooks = GetActionHooks();
    COLORREF color = 0;
    // The index is 1-based: 1 takes entries[0] and 256 takes entries[255]. Index 0, an index above
    // 256 or a missing palette leaves the colour black.
    if (const PaletteColor *entries = AppPaletteEntries(); entries && colorIndex >= 1 && colorIndex <= 256) {
        const PaletteColor &entry = entries[colorIndex - 1];
        color = RGB(entry.peRed, entry.peGreen, entry.peBlue);
    }
    // The centre of the rectangle in whole pixels: left 10 and right 31 give 10 + 21 / 2 = 20.
    POINT origin{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
    SetTransitionColor(color);
    SetTransitionOrigin(origin);
    // This must come before the jump, while the card being left is still the current one.
    if (effect && hooks.renderTransitionSource) hooks.renderTransitionSource();

    const ActionRunState &s = run.state;
    // A stack link decides the kind of jump: the target is then looked up in the other stack
    // instead of this one. If its file reference cannot be put in the slot, no jump is made.
    if (!stackLink.empty()) {
        MemRef ref = CopyDataOf(stackLink);
        int16_t status = ref ? SetSlotFromFileRef(kOtherStackSlot, ref) : kFileFailed;
        DisposeMemRef(ref);
        if (status != kFileOk) return;
        WaitForActionsDone(s.animationStarted, s.movieStarted, s.pluginCalled, run.objectId);
        // Turned off in one case only: the target is the first card and the linked file has the
        // name of a Home stack.
        bool lookBesideFirst = true;
        if (target == kTargetFirstOfStack)
            if (FileSlot *slot = GetFileSlot(kOtherStackSlot);
                slot && IsHomeStackName(GetFileNamePart(slot->path)))
                lookBesideFirst = false;
        // The special targets are negative, so the cast passes them as their 16-bit pattern: -6
        // becomes 0xFFFA.
        GoToOtherStack(kOtherStackSlot, uint16_t(target), transition, effect, speed, true, lookBesideFirst);
        return;
    }
    WaitForActionsDone(s.animationStarted, s.movieStarted, s.pluginCalled, run.objectId);
    GoToSpecialCard(target, transition, effect, speed);
}

// Removes every queued mouse click, WM_LBUTTONDOWN to WM_MBUTTONDBLCLK.
void FlushExtraClicks() {
    // The null window takes the clicks of every window of this thread. Mouse moves lie below the
    // range and wheel messages above it, so both stay queued.
    MSG msg;
    while (PeekMessage(&msg, nullptr, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_REMOVE)) {}
}

} // namespace

bool IsButtonListRunning() { return g_buttonListRunning; }
// Points into the static buffer, so the text changes when the next button is run.
const uint8_t *GetLastButtonName() { return g_lastButtonName; }

bool FindTaggedRecord(const uint8_t *block, uint32_t available, uint16_t tag, SubRecordSpot *spot) {
    if (!block || available < kBlockHeadSize) return false;
    // The walk starts after the head and returns the first entry with the tag. In a block of
    // length 300, an entry at 136 of length 100 leads to 236. If that one stores length 0 it
    // counts as 32, leading to 268, where 32 bytes remain and a stored 500 is cut to 32. The next
    // position is 300 and the walk ends.
    uint32_t end = BoundedBlockLength(block, available);
    uint32_t at = kBlockHeadSize;
    // Requiring 32 remaining bytes makes the head readable and also keeps the lower bound of the
    // clamp from exceeding its upper bound, which std::clamp does not allow.
    while (at < end && end - at >= kSubRecordHeadSize) {
        uint32_t length =
            std::clamp(ReadHost32(block + at + kEntryLengthOffset), kSubRecordHeadSize, end - at);
        if (ReadHost16(block + at) == tag) {
            if (spot) *spot = {at, length};
            return true;
        }
        at += length;
    }
    return false;
}

bool FindTagInBlock(MemRef ref, uint32_t position, uint16_t tag, uint32_t *offset, uint32_t *length) {
    auto *data = static_cast<const uint8_t *>(LockMemRef(ref));
    if (!data) return false;
    uint32_t size = GetMemRefSize(ref);
    SubRecordSpot spot{};
    // The position is checked before it is subtracted from size or added to the pointer. On
    // failure neither output is written.
    bool found = position <= size && FindTaggedRecord(data + position, size - position, tag, &spot);
    UnlockMemRef(ref);
    if (found) {
        if (offset) *offset = spot.offset;
        if (length) *length = spot.length;
    }
    return found;
}

bool FindButtonTaggedRecord(uint16_t buttonId, uint16_t tag, MemRef *card, uint32_t *position) {
    MemRef holder = 0;
    uint32_t at = 0, inBlock = 0;
    if (!FindItem(kItemKindButton, buttonId, &holder, &at)) return false;
    if (!FindTagInBlock(holder, at, tag, &inBlock)) return false;
    if (card) *card = holder;
    // Both parts are added to give an offset from the card's start: a button at 400 with its entry
    // at 168 gives 568.
    if (position) *position = at + inBlock;
    return true;
}

bool FindActionTag(uint16_t objectId, uint16_t tag, MemRef *ref, uint32_t *position) {
    // Buttons are tried first, then 'Actn', then 'Hlnk'. A button that exists but lacks the tag
    // does not end the search, so the result may come from a resource that shares its id.
    if (FindButtonTaggedRecord(objectId, tag, ref, position)) return true;
    uint32_t inBlock = 0;
    if (MemRef actn = GetStackResource(kActn, objectId); actn && FindTagInBlock(actn, 0, tag, &inBlock)) {
        if (ref) *ref = actn;
        if (position) *position = inBlock;
        return true;
    }
    MemRef link = GetStackResource(kHlnk, objectId);
    auto *data = static_cast<const uint8_t *>(LockMemRef(link));
    if (!data) return false;
    uint32_t size = GetMemRefSize(link);
    uint32_t blockAt = 0;
    // The link head must be complete before its fields are read, and a link whose actions word is
    // 0 has no block to search.
    bool hasBlock = size >= kLinkHeadSize && ReadHost16(data + kLinkHasActionsOffset) != 0;
    if (hasBlock)
        blockAt = kLinkHeadSize + uint32_t(ReadHost16(data + kLinkGapOffset)) +
                  ReadHost16(data + kLinkPhraseLengthOffset);
    UnlockMemRef(link);
    if (!hasBlock || !FindTagInBlock(link, blockAt, tag, &inBlock)) return false;
    if (ref) *ref = link;
    if (position) *position = blockAt + inBlock;
    return true;
}

MemRef CopyActionData(const uint8_t *record, uint32_t length) {
    if (!record || length < kSubRecordHeadSize) return 0;
    uint32_t size = length - kSubRecordHeadSize;
    // A flagged record of length 72 has 40 data bytes, of which 39 are copied. The test for a size
    // above 0 keeps a flagged record without data from wrapping round.
    if ((ReadHost16(record + kEntryFlagsField) & kEntryPadFlag) && size > 0) size--;
    MemRef copy = NewMemRef(size);
    if (!copy) return 0;
    if (size) {
        std::memcpy(LockMemRef(copy), record + kSubRecordHeadSize, size);
        UnlockMemRef(copy);
    }
    return copy;
}

int32_t RunActionList(HWND window, MemRef block, uint32_t position, uint16_t objectId, int32_t,
                      bool waitAtEnd, const char *actionName) {
    if (!block) return 0;
    auto *data = static_cast<const uint8_t *>(LockMemRef(block));
    if (!data) return 0;
    uint32_t size = GetMemRefSize(block);
    if (!BlockFits(data, size, position)) {
        UnlockMemRef(block);
        return 0;
    }
    // The flags are read once, so a step that changes them in the stack does not alter which steps
    // this run performs.
    uint16_t flags = ReadHost16(data + position + kBlockFlagsOffset);
    uint16_t scoring = ReadHost16(data + position + kBlockScoringOffset);
    uint16_t blockId = ReadHost16(data + position + kItemIdOffset);
    UnlockMemRef(block);

    ListRun run{window, block, position, size, objectId, blockId, g_buttonListRunning, false, 0, {}};
    // The answer is recorded before the first step, so it is kept even if a step stops the list.
    if (scoring != 0)
        if (auto record = GetActionHooks().recordTestAnswer) record(actionName ? actionName : "", scoring);

    // The counter is wider than the flags: after 0x8000 it becomes 0x10000, which exceeds any
    // flags value and ends the loop. A 16-bit counter would wrap to 0 and never end.
    for (uint32_t bit = 1; bit <= flags && !run.state.stop; bit <<= 1) {
        if (!(flags & bit)) continue;
        switch (bit) {
        case kActionSoundFile: RunSoundFileStep(run); break;
        case kActionStackSound: RunStackSoundStep(run); break;
        case kActionPlugin: RunZepAction(run); break;
        // Only noted here, although its bit comes early. Steps with higher bits, such as the URL
        // or the launch, still need the current card and its block.
        case kActionGoToCard: run.state.jumpRequested = true; break;
        case kActionUrl: RunUrlStep(run); break;
        case kActionAnimation: RunAnimationStep(run); break;
        case kActionMovie: RunMovieStep(run); break;
        case kActionNoMovie: run.state.movieStarted = false; break;
        case kActionLogo: RunActionLogo(run); break;
        case kActionLaserdisc: RunLaserdiscStep(run); break;
        case kActionLaunch: RunLaunchStep(run); break;
        default: break; // 0x0002 and the bits without a step
        }
    }
    if (run.state.jumpRequested) GoToActionCard(run);
    // A stopped list neither waits nor removes clicks.
    if (!run.state.stop) {
        if (waitAtEnd)
            WaitForActionsDone(run.state.animationStarted, run.state.movieStarted, run.state.pluginCalled,
                               objectId);
        // The header is asked for here, after the jump, so the flag tested is that of the stack
        // now open.
        if (GetStackHeader() && (GetStackHeaderField(kStackFlagsOffset) & kStackFlagIgnoreClicks))
            FlushExtraClicks();
    }
    // A script result of 5 returns 0x00050000 and -1 returns 0xFFFF0000. Going through uint16_t
    // keeps the sign from spreading before the shift.
    return int32_t(uint32_t(uint16_t(run.logoResult)) << 16);
}

int32_t DoButtonActions(HWND window, uint16_t buttonId, int32_t value) {
    MemRef card = 0;
    uint32_t offset = 0;
    // The current card is searched first, so it wins if another card has a button with the same
    // id.
    if (!FindItemInCard(kItemKindButton, buttonId, GetCurrentCard(), &offset)) {
        if (!FindItem(kItemKindButton, buttonId, &card, &offset)) return 0;
    } else {
        card = GetCurrentCard();
    }
    auto *data = static_cast<const uint8_t *>(LockMemRef(card));
    if (!data) return 0;
    uint32_t size = GetMemRefSize(card);
    char name[kBlockNameCapacity] = {};
    // Cleared before the block is checked, so a block that does not fit leaves an empty name and
    // not that of the previous button.
    std::memset(g_lastButtonName, 0, sizeof g_lastButtonName);
    if (BlockFits(data, size, offset)) {
        const uint8_t *field = data + offset + kBlockNameOffset;
        // The length byte takes one of the 32 bytes, so a stored length of 40 is cut to 31. The
        // local copy is the same text zero-terminated, as the test answer needs it.
        uint8_t length = std::min<uint8_t>(field[0], kBlockNameCapacity - 1);
        g_lastButtonName[0] = length;
        std::memcpy(g_lastButtonName + 1, field + 1, length);
        std::memcpy(name, field + 1, length);
    }
    UnlockMemRef(card);
    bool wasRunning = g_buttonListRunning;
    g_buttonListRunning = true;
    // The list is run without a final wait, so sounds and animations may go on after this returns;
    // only a jump or a launch in the list waits for them.
    int32_t result = RunActionList(window, card, offset, buttonId, value, false, name);
    g_buttonListRunning = wasRunning;
    return result;
}

int32_t RunActionById(uint16_t actionId, int32_t value, bool wait, const char *label) {
    int tool = CurrentToolOrBrowse();
    // Returns 0 here and for a missing resource, which a caller cannot tell from a script result
    // of 0.
    if (tool != kBrowseTool || actionId == 0) return 0;
    MemRef block = GetStackResource(kActn, actionId);
    if (!block) return 0;
    HWND card = CurrentCardWindow();
    bool wasRunning = g_buttonListRunning;
    // If this stayed true, RefindBlockAfterForeignCode would look for a button with the action's
    // id and could continue in the wrong block.
    g_buttonListRunning = false; // an event's list is not a button's
    int32_t result = RunActionList(card, block, 0, actionId, value, wait, label);
    g_buttonListRunning = wasRunning;
    return result;
}

int RunEventAction(uint16_t actionId, int32_t value, bool wait, unsigned labelStringId) {
    int tool = CurrentToolOrBrowse();
    // RunActionById makes the same test; making it here first avoids loading the label for
    // nothing.
    if (actionId == 0 || tool != kBrowseTool) return 0;
    char label[257] = {};
    LoadResString(labelStringId, label, sizeof label);
    RunActionById(actionId, value, wait, label);
    return 1;
}

void WaitForActionsDone(bool animationStarted, bool movieStarted, bool pluginCalled, uint16_t objectId) {
    const ActionHooks &hooks = GetActionHooks();
    auto stopAll = [&hooks] {
        if (hooks.stopFrameAnimations) hooks.stopFrameAnimations();
        if (hooks.disposeSpriteWorld) hooks.disposeSpriteWorld();
        if (hooks.stopMovies) hooks.stopMovies();
    };
    // With nothing to wait for, whatever is still playing from earlier is stopped, so this call
    // ends media even when it returns at once.
    if (!animationStarted && !movieStarted && !pluginCalled) {
        stopAll();
        return;
    }
    HWND card = CurrentCardWindow();
    bool ended = false;
    while (!ended) {
        if (hooks.mediaTaskAll) hooks.mediaTaskAll();
        MSG msg;
        // Peeking instead of waiting for a message keeps the loop turning, so movies, animations
        // and timers get their share of time on each turn.
        bool took = PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        if (took) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam)); // the main loop must see it
                // Leaves only the loop; the media are still stopped below before the function
                // returns.
                break;
            }
            // A click or key press cuts the wait short. The message has been removed and is not
            // dispatched, so it does not also act on the card.
            if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_KEYDOWN)
                ended = true;
            else if (!card || msg.hwnd != card || msg.message == WM_PAINT) {
                // The card's own messages wait (its idle timer among them), but its paint is never lost.
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        // The services are stepped before the end is tested, so each gets at least one turn even
        // if everything is already done.
        if (hooks.stepFrameAnimations) hooks.stepFrameAnimations(card);
        if (hooks.timerTick) hooks.timerTick();
        if (hooks.stepSprites) hooks.stepSprites();
        // Plug-ins are polled only if this list called one. The movie and animation tests below
        // ask by object id whatever the flags say, and a missing hook counts as done.
        int poll = pluginCalled && hooks.pollZeps ? hooks.pollZeps() : 0;
        bool movieDone = !hooks.isMovieDone || hooks.isMovieDone(objectId);
        bool animationDone = !hooks.isAnimationRunning || !hooks.isAnimationRunning(objectId);
        if (movieDone && animationDone && poll == 0) break;
        if (!took) Sleep(1); // nothing waiting: give the machine back between turns
    }
    stopAll();
}

void InstallActionRunner() {
    // The display calls through this hook, so it needs no knowledge of the runner. The result of
    // the list is dropped here.
    GetDisplayHooks().doButtonActions = [](HWND window, uint16_t id, int flag) {
        DoButtonActions(window, id, flag);
    };
}
