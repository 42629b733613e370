// Locked views of blocks under conversion, and the one edit they need: a byte range replaced by another.
#include "stack/block_view.h"

#include "stack/stack_format.h"

bool OpenBlockView(BlockView *view, MemRef ref) {
    view->ref = ref;
    view->size = GetMemRefSize(ref);
    view->data = static_cast<uint8_t *>(LockMemRef(ref));
    return view->data != nullptr;
}

void CloseBlockView(BlockView *view) {
    if (view->data) UnlockMemRef(view->ref);
    view->data = nullptr;
}

int16_t ReplaceBlockBytes(BlockView *view, uint32_t offset, uint32_t oldCount, const uint8_t *bytes,
                          uint32_t newCount) {
    if (offset > view->size || oldCount > view->size - offset) return kRecordDamaged;
    int status = 0;
    if (newCount > oldCount) {
        BlockMove(bytes, view->data + offset, oldCount);
        UnlockMemRef(view->ref);
        status = InsertMemRefBytes(view->ref, bytes + oldCount, offset + oldCount, newCount - oldCount);
    } else {
        BlockMove(bytes, view->data + offset, newCount);
        UnlockMemRef(view->ref);
        status = DeleteMemRefBytes(view->ref, offset + newCount, oldCount - newCount);
    }
    if (!OpenBlockView(view, view->ref)) return kRecordNoMemory;
    return status == 0 ? kRecordOk : kRecordNoMemory;
}
