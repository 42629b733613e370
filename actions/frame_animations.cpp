// Frame animations. Each running animation has a record (its data, where it is drawn, the loop and frame
// counters, the tick of its next frame and a work picture at its depth in the card's colours). Every size,
// count and offset of the data is checked before it is used: a frame reaching past the data, a delta
// offset past the picture or a size the picture cannot have stops that animation's drawing, never reads or
// writes outside. The frames an action left in its block are found through the block kept in the record,
// never by an object id another object may share.
#include "actions/frame_animations.h"

#include "actions/action_runner.h"
#include "core/drawing_helpers.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/packbits.h"
#include "display/palette.h"
#include "platform/byteorder.h"
#include "platform/time.h"
#include "stack/record_fields.h"

#include <iterator>
#include <list>

namespace {
constexpr uint16_t kTagAnimation = 56;
constexpr uint32_t kCompactBaseBytes = 32768;

// The record frees its picture and, unless kAnimDataNotOwned is set, its data. The owner block is
// only referred to and is never freed here.
struct FrameAnimationRecord {
    MemRef data;
    RECT rect;
    uint16_t flags;
    uint16_t ownerId;
    // Both count from 1. A frame number one past the last means the pass is over and the next due
    // step decides between another loop and removal.
    uint16_t loop, frame;
    uint32_t nextTick;
    MemRef picture;
    MemRef owner; // the block holding the frames (flag 0x0100), and its position
    uint32_t ownerPosition;
};
// A list, so that erasing a finished record during a step leaves the iterators to the others
// valid.
std::list<FrameAnimationRecord> g_records; // in start order

struct AnimationShape {
    int32_t width, height;
    int depth;
    uint16_t frames, loops, delay, flags;
};

// False for data shorter than the head, for a width or height that is not positive, and for depths
// other than 4 and 8. Short data leaves the shape untouched, so a caller that ignores the answer
// must clear it first.
bool ReadShape(const uint8_t *data, uint32_t size, AnimationShape *shape) {
    if (!data || size < kAnimFramesOffset) return false;
    // Read as signed: 0xFFFF becomes -1 and fails the test at the end.
    shape->width = int16_t(ReadHost16(data + kAnimWidthOffset));
    shape->height = int16_t(ReadHost16(data + kAnimHeightOffset));
    shape->delay = ReadHost16(data + kAnimDelayOffset);
    shape->loops = ReadHost16(data + kAnimLoopsOffset);
    shape->frames = ReadHost16(data + kAnimFrameCountOffset);
    shape->depth = ReadHost16(data + kAnimDepthOffset);
    shape->flags = ReadHost16(data + kAnimFlagsOffset);
    return shape->width > 0 && shape->height > 0 && (shape->depth == 4 || shape->depth == 8);
}

// Where frame n (from 1) starts and how long it is, every frame before it inside the data.
bool FindFrame(const uint8_t *data, uint32_t size, uint16_t n, uint32_t *offset, uint32_t *length) {
    // Frames have no index, so frame n is reached by stepping over the n - 1 before it. The frame
    // count in the head is not consulted; the data size alone bounds the walk.
    if (n == 0 || size < kAnimFramesOffset) return false;
    uint32_t at = kAnimFramesOffset;
    for (uint16_t i = 1;; i++) {
        if (size - at < kAnimFrameHeadSize) return false;
        uint32_t frameSize = ReadHost32(data + at + kAnimFrameSizeOffset);
        // The lower bound makes each step advance, and the upper one keeps at within size, so size
        // - at never wraps.
        if (frameSize < kAnimFrameHeadSize || frameSize > size - at) return false;
        if (i == n) {
            *offset = at;
            *length = frameSize;
            return true;
        }
        at += frameSize;
    }
}

bool UnpackFirstFrame(const uint8_t *data, uint32_t size, MemRef picture) {
    uint32_t at, length;
    if (!FindFrame(data, size, 1, &at, &length)) return false;
    return UnpackBitsImage(picture, data + at + kAnimFrameHeadSize, length - kAnimFrameHeadSize) == 0;
}

// The caller owns the picture and must dispose of it; 0 means it could not be made.
MemRef NewWorkPicture(const AnimationShape &shape) {
    MemRef picture = NewDib(RECT{0, 0, shape.width, shape.height}, shape.depth);
    if (picture) SetDibColorsFromCardPalette(picture);
    return picture;
}

// The frames of a record: its own data, or the data of the tag-56 entry of the block it was started from.
bool FramesOf(const FrameAnimationRecord &r, MemRef *ref, uint32_t *start, uint32_t *size) {
    if (!(r.flags & kAnimFramesInOwner)) {
        *ref = r.data;
        *start = 0;
        *size = GetMemRefSize(r.data);
        return true;
    }
    MemRef block = r.owner;
    uint32_t position = r.ownerPosition, offset = 0, length = 0;
    // The search by object id is only for a record started without a block.
    if (!block && !FindActionTag(r.ownerId, kTagAnimation, &block, &position)) return false;
    // The offset found is relative to the entry's position in the block, so both are added to the
    // length of the sub-record head to reach the frames.
    if (!FindTagInBlock(block, position, kTagAnimation, &offset, &length) || length < kSubRecordHeadSize)
        return false;
    *ref = block;
    *start = position + offset + kSubRecordHeadSize;
    *size = length - kSubRecordHeadSize;
    // The start is tested first, because the subtraction would wrap if it lay past the end of the
    // block.
    return *start <= GetMemRefSize(block) && *size <= GetMemRefSize(block) - *start;
}

void FreeRecord(FrameAnimationRecord &r) {
    if (!(r.flags & kAnimDataNotOwned)) DisposeMemRef(r.data);
    DisposeMemRef(r.picture);
    r.data = r.picture = 0;
}

void DrawRecordFrame(FrameAnimationRecord &r, HWND window, HRGN clip) {
    MemRef ref;
    uint32_t start, size;
    // The frames are located again at each drawing, so no pointer into a block is kept between
    // steps.
    if (!FramesOf(r, &ref, &start, &size)) return;
    MemRefLock lock(ref);
    if (!lock.bytes()) return;
    // The frames' own head says how they are packed; the record keeps its own flags for the rest.
    DrawAnimationFrame(lock.bytes() + start, size, r.frame, r.rect, r.picture, window,
                       (r.flags & kAnimUnclipped) ? nullptr : clip);
}
} // namespace

// A delta changes only some bytes, so the picture must already hold the frame before it. Frame 1
// is a whole picture and is refused here. When a bad offset stops the loop, the changes before it
// have already been made.
bool ApplyAnimationFrame(const uint8_t *data, uint32_t size, uint16_t frame, MemRef picture) {
    AnimationShape shape;
    uint32_t at, length;
    if (frame < 2 || !ReadShape(data, size, &shape) || !FindFrame(data, size, frame, &at, &length))
        return false;
    MemRefLock lock(picture);
    // The offsets below are worked out from the shape in the data, so a picture of another size or
    // depth would be written in the wrong places.
    uint8_t *dib = lock.bytes();
    if (!dib || DibWidth(dib) != shape.width || DibHeight(dib) != shape.height ||
        DibBitCount(dib) != shape.depth)
        return false;
    uint8_t *rows = DibBits(dib);
    const uint32_t dibRow = DibRowBytes(shape.width, shape.depth),
                   storedRow = MacRowBytes(shape.width, shape.depth);
    // In 64 bits the product cannot overflow, nor can the offset sums compared with it.
    const uint64_t imageBytes = uint64_t(dibRow) * uint32_t(shape.height);
    const uint8_t *pairs = data + at + kAnimFrameHeadSize;
    uint32_t bytes = length - kAnimFrameHeadSize;
    if (shape.flags & kAnimCompactDeltas) {
        uint32_t base = 0;
        // Each compact entry is a 16-bit offset and two picture bytes; fewer than four bytes left
        // at the end are ignored.
        for (uint32_t p = 0; p + 4 <= bytes; p += 4) {
            uint16_t word = ReadBE16(pairs + p);
            // This word is not an offset but moves the base on, which lets 16-bit offsets reach
            // further: after two such entries, a word of 10 means stored offset 65546.
            if (word == kCompactBaseStep) {
                base += kCompactBaseBytes;
                continue;
            }
            // At width 10 and depth 8 a stored row has 10 bytes and a picture row 12. Stored
            // offset 23 is row 2, byte 3, and becomes 23 + 2 * 2 = 27, which is 2 * 12 + 3. The
            // row difference is negative here, but unsigned wrap-around still gives the right sum.
            uint64_t stored = uint64_t(word) + base;
            // Stored rows are 16-bit aligned, the picture's 32-bit aligned.
            uint64_t offset = stored - (stored / storedRow) * (uint64_t(storedRow) - dibRow);
            if (offset + 2 > imageBytes) return false;
            rows[offset] = pairs[p + 2];
            rows[offset + 1] = pairs[p + 3];
        }
    } else {
        // The plain form has a 32-bit offset and four bytes in each entry. The offset already
        // counts in the picture's own rows, so it needs no conversion.
        for (uint32_t p = 0; p + 8 <= bytes; p += 8) {
            uint64_t offset = ReadBE32(pairs + p);
            if (offset + 4 > imageBytes) return false;
            for (int i = 0; i < 4; i++) rows[offset + i] = pairs[p + 4 + i];
        }
    }
    return true;
}

bool DrawAnimationFrame(const uint8_t *data, uint32_t size, uint16_t frame, const RECT &rect, MemRef picture,
                        HWND window, HRGN clip) {
    // The picture is brought up to date before a device context is asked for, so the next delta
    // finds its base even when this frame could not be shown.
    bool ready =
        frame == 1 ? UnpackFirstFrame(data, size, picture) : ApplyAnimationFrame(data, size, frame, picture);
    if (!ready) return false;
    HDC dc = GetDC(window);
    if (!dc) return false;
    HPALETTE previous = SelectAndRealizePalette(dc, GetAppPalette(), FALSE);
    if (clip) SelectClipRgn(dc, clip);
    // Turned over only for the transfer and turned back afterwards, because the next delta
    // addresses the rows in their unflipped order.
    FlipDib(picture);
    {
        MemRefLock lock(picture);
        const uint8_t *dib = lock.bytes();
        SetDIBitsToDevice(dc, rect.left, rect.top, DWORD(DibWidth(dib)), DWORD(DibHeight(dib)), 0, 0, 0,
                          UINT(DibHeight(dib)), DibBits(dib), reinterpret_cast<const BITMAPINFO *>(dib),
                          DIB_RGB_COLORS);
    }
    FlipDib(picture);
    if (clip) SelectClipRgn(dc, nullptr);
    // The earlier palette goes back before the device context is released.
    if (previous) SelectPalette(dc, previous, FALSE);
    ReleaseDC(window, dc);
    return true;
}

int StartFrameAnimation(MemRef data, const RECT &rect, uint16_t ownerId, MemRef owner,
                        uint32_t ownerPosition) {
    AnimationShape shape;
    bool sound;
    {
        MemRefLock lock(data);
        sound = lock.bytes() && ReadShape(lock.bytes(), GetMemRefSize(data), &shape);
    }
    uint16_t flags = sound ? shape.flags : 0;
    if (!sound) {
        if (!(flags & kAnimDataNotOwned)) DisposeMemRef(data);
        return 0;
    }
    // Loop and frame start at 1 and the record is due at once, so the next step draws the first
    // frame.
    FrameAnimationRecord r{data, rect, flags, ownerId, 1, 1, TickCount(), 0, owner, ownerPosition};
    if (flags & kAnimStopOthers) {
        for (FrameAnimationRecord &other : g_records) {
            // Owner 0 stops every running animation; any other id stops only those of the same
            // owner. The new record is not in the list yet, so it cannot stop itself.
            if (ownerId != 0 && other.ownerId != ownerId) continue;
            AnimationShape theirs{};
            MemRefLock lock(other.data);
            if (!lock.bytes() || !ReadShape(lock.bytes(), GetMemRefSize(other.data), &theirs)) continue;
            // The stopped record is put on its last frame of its last loop and no longer draws.
            // StepFrameAnimations then takes it through its normal ending, including the repaint
            // if it asked for one.
            other.flags |= kAnimFinished;
            other.frame = theirs.frames;
            other.loop = theirs.loops;
        }
    }
    r.picture = NewWorkPicture(shape);
    if (!r.picture) {
        // Gives the data back as well, unless the flags say it is not owned.
        FreeRecord(r);
        return 0;
    }
    // From here the list's copy answers for the data and the picture; the local record must not
    // free them.
    g_records.push_back(r);
    return 1;
}

bool StepFrameAnimations(HWND window, HRGN clip) {
    uint32_t now = TickCount();
    for (auto it = g_records.begin(); it != g_records.end();) {
        FrameAnimationRecord &r = *it;
        // The signed difference survives the wrap of the tick counter: now = 5 and nextTick =
        // 0xFFFFFFFE give 7, which is due.
        if (int32_t(now - r.nextTick) < 0) {
            ++it;
            continue;
        }
        AnimationShape shape{};
        {
            MemRefLock lock(r.data);
            ReadShape(lock.bytes(), GetMemRefSize(r.data), &shape);
        }
        if (!(r.flags & kAnimFinished) && r.frame <= shape.frames) DrawRecordFrame(r, window, clip);
        // With 3 frames and 2 loops the frame runs 1, 2, 3, 4; at 4 in loop 1 it returns to 1, and
        // at 4 in loop 2 the record is removed. The last frame thus keeps its full delay before
        // the loop ends.
        if (r.frame <= shape.frames) {
            r.frame++;
            // Counted from this step and not from the moment the frame was due, so a late step
            // delays the rest instead of causing a burst of frames.
            r.nextTick = now + shape.delay;
            ++it;
        } else if (r.loop == shape.loops) {
            // The rectangle lives in the record, so it is used before the erase, after which r is
            // no longer valid.
            if (r.flags & kAnimRepaintAtEnd) InvalidateRect(window, &r.rect, FALSE);
            FreeRecord(r);
            it = g_records.erase(it);
        } else {
            r.frame = 1;
            // The counter has 16 bits and is compared for equality: a loop count of 0 is met only
            // after it wraps, which makes 65536 passes.
            r.loop++;
            // Due at once, but this call draws nothing for the record; frame 1 appears at the next
            // call.
            r.nextTick = now;
            ++it;
        }
    }
    return !g_records.empty();
}

// Drops everything immediately without asking for a repaint, so the last frames drawn stay on the
// window.
void StopFrameAnimations() {
    for (FrameAnimationRecord &r : g_records) FreeRecord(r);
    g_records.clear();
}

bool AreFrameAnimationsIdle() { return g_records.empty(); }

// Also true for an id that has no animation. A record marked finished counts as done although it
// stays in the list until a later step removes it.
bool IsFrameAnimationDone(uint16_t ownerId) {
    for (const FrameAnimationRecord &r : g_records)
        if (r.ownerId == ownerId && !(r.flags & kAnimFinished)) return false;
    return true;
}

// Makes a bitmap of the first frame only, which the caller owns; null when the data is unsound or
// something cannot be created.
HBITMAP MakeFrameAnimationBitmap(const uint8_t *data, uint32_t size, HWND window) {
    AnimationShape shape;
    if (!ReadShape(data, size, &shape)) return nullptr;
    MemRef picture = NewWorkPicture(shape);
    if (!picture) return nullptr;
    HBITMAP bitmap = nullptr;
    if (UnpackFirstFrame(data, size, picture)) {
        // Not turned back, as this picture is thrown away below.
        FlipDib(picture);
        HDC dc = GetDC(window);
        if (dc) {
            MemRefLock lock(picture);
            const uint8_t *dib = lock.bytes();
            // CBM_INIT copies the bits into the new bitmap, so the work picture can be disposed of
            // afterwards.
            bitmap = CreateDIBitmap(dc, reinterpret_cast<const BITMAPINFOHEADER *>(dib), CBM_INIT,
                                    DibBits(dib), reinterpret_cast<const BITMAPINFO *>(dib), DIB_RGB_COLORS);
            ReleaseDC(window, dc);
        }
    }
    DisposeMemRef(picture);
    return bitmap;
}

// Includes records marked finished that a step has not yet removed.
uint32_t CountFrameAnimations() { return uint32_t(g_records.size()); }
