// Locked views of blocks under conversion, and the one edit they need: a byte range replaced by another.
#include "stack/block_view.h"

#include "stack/stack_format.h"

// Keeps a block locked while its bytes are edited in place, tracking used size apart from
// allocated capacity. OpenBlockView locks it, ReplaceBlockBytes may move it, and CloseBlockView
// unlocks it and trims spare capacity. Pointers into data do not outlast a replacement that grows
// the block.
bool OpenBlockView(BlockView *view, MemRef ref) {
    view->ref = ref;
    view->size = view->capacity = GetMemRefSize(ref);
    view->data = static_cast<uint8_t *>(LockMemRef(ref));
    return view->data != nullptr;
}

int16_t CloseBlockView(BlockView *view) {
    if (view->data == nullptr) return kRecordNoMemory;
    UnlockMemRef(view->ref);
    view->data = nullptr;
    if (view->capacity != view->size && SetMemRefSize(view->ref, view->size) != 0) return kRecordNoMemory;
    view->capacity = view->size;
    return kRecordOk;
}

int16_t ReplaceBlockBytes(BlockView *view, uint32_t offset, uint32_t oldCount, const uint8_t *bytes,
                          uint32_t newCount) {
    if (offset > view->size || oldCount > view->size - offset) return kRecordDamaged;
    uint32_t tail = view->size - offset - oldCount;
    if (newCount > oldCount) {
        uint32_t growth = newCount - oldCount;
        if (growth > 0xFFFFFFFFu - view->size) return kRecordNoMemory;
        // Spare room is added: size 1600 growing by 100 asks for 1600 + 100 + 1024 + 100 = 2824
        // bytes.
        if (view->size + growth > view->capacity) {
            // Room for more paths that grow, so that a card of many is not moved for each.
            uint64_t wanted = uint64_t(view->size) + growth + 1024 + view->size / 16;
            uint32_t capacity = wanted > 0xFFFF0000u ? view->size + growth : uint32_t(wanted);
            UnlockMemRef(view->ref);
            int status = SetMemRefSize(view->ref, capacity);
            // Locked again before status is looked at, so the view stays usable and closable after
            // a failed resize.
            view->data = static_cast<uint8_t *>(LockMemRef(view->ref));
            if (view->data == nullptr) return kRecordNoMemory;
            if (status != 0) return kRecordNoMemory;
            view->capacity = capacity;
        }
    }
    uint8_t *at = view->data + offset;
    // The tail moves first, as a longer replacement would overwrite its start.
    BlockMove(at + oldCount, at + newCount, tail);
    BlockMove(bytes, at, newCount);
    view->size = view->size - oldCount + newCount;
    return kRecordOk;
}
