// Card rendering: ShowCard in its fifteen steps, the item list built from a card's records, the redisplay
// of one item, the erase of a card's picture, the start frames of animations and movies, and the grid.
// Services of rooms above the display (timers, movies, sprites, text windows, the frame's menu bar) are
// reached through the display hooks; an empty hook is a player without that service yet.
#include "display/card_display.h"

#include "core/alert.h"
#include "core/drawing_helpers.h"
#include "display/card_background.h"
#include "display/card_pictures.h"
#include "display/depth.h"
#include "display/device_bitmaps.h"
#include "display/dib.h"
#include "display/display_hooks.h"
#include "display/item_colors.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "display/transitions.h"
#include "platform/byteorder.h"
#include "platform/display.h"
#include "platform/memory.h"
#include "platform/window/window.h"
#include "stack/action_records.h"
#include "stack/card_operations.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr uint16_t kTextFlagsOffset = 0x1A, kTextFlagWantsFocus = 0x02;
constexpr uint16_t kActionFlagMovie = 0x100, kActionFlagAnimation = 0x80;
constexpr uint32_t kMovieOptionsOffset = 16, kAnimationOptionsOffset = 44, kEntryRectField = 4;
constexpr uint8_t kMovieShowsFirstFrame = 0x04, kAnimationShowsFirstFrame = 0x02, kAnimationUnclipped = 0x40;
constexpr uint16_t kUnsetColor = 9999;
constexpr int kNoDecodeTransitionFade = 1;

GridSettings g_grid;
bool g_wholeCardPutBack = false;
uint16_t g_backgroundColor = kUnsetColor;

RECT CardRect() {
    int32_t width = 0, height = 0, depth = 0;
    GetScreenSize(&width, &height, &depth);
    return RECT{0, 0, width, height};
}

HPALETTE MakePalette(const PALETTEENTRY *entries, int count) {
    std::vector<uint8_t> block(LogPaletteSize(uint32_t(count)));
    auto *log = reinterpret_cast<LOGPALETTE *>(block.data());
    log->palVersion = kLogPaletteVersion;
    log->palNumEntries = WORD(count);
    std::memcpy(log->palPalEntry, entries, sizeof(PALETTEENTRY) * size_t(count));
    return CreatePalette(log);
}

// The 'Actn' resource a graphic or text object names (0 for none or a block too short to be one).
MemRef ItemActionResource(const uint8_t *item, uint32_t itemLength) {
    uint16_t kind = ReadHost16(item + kItemKindOffset);
    uint32_t idOffset = kind == kItemKindGraphic ? kGraphicActionOffset
                        : kind == kItemKindText  ? kTextActionOffset
                                                 : 0;
    if (!idOffset || idOffset + 2 > itemLength) return 0;
    uint16_t id = ReadHost16(item + idOffset);
    MemRef resource = id ? GetStackResource(FourCC("Actn"), id) : 0;
    return GetMemRefSize(resource) >= kActionHeadSize ? resource : 0;
}

// Calls visit(entry, length) for each entry of an action block inside its length.
template <class Visit> void ForEachEntry(const uint8_t *block, uint32_t length, Visit visit) {
    for (uint32_t at = kActionHeadSize; length - at >= kEntryHeadSize;) {
        uint32_t entryLength = ReadHost32(block + at + kEntryLengthOffset);
        if (entryLength < kEntryHeadSize || entryLength > length - at) break;
        visit(block + at, entryLength);
        at += entryLength;
    }
}

// What the start frames of a card can draw over: the rectangles of its frame animations, or the whole card
// when a movie or sprite frame is drawn (they place themselves).
struct StartFrameReach {
    bool whole = false;
    std::vector<RECT> rects;
};

// Draws the start frames of one action block into dc; with reach, draws nothing and adds where they would
// draw to it.
void DrawStartFramesOf(const uint8_t *item, const uint8_t *block, uint32_t length, HDC dc,
                       StartFrameReach *reach = nullptr) {
    DisplayHooks &hooks = GetDisplayHooks();
    uint16_t flags = ReadHost16(block + kActionFlagsOffset);
    uint16_t itemId = ReadHost16(item + kItemIdOffset);
    ForEachEntry(block, length, [&](const uint8_t *entry, uint32_t entryLength) {
        uint16_t tag = ReadHost16(entry + kEntryKindOffset);
        if (tag == kEntryMovie && (flags & kActionFlagMovie) && entryLength > kMovieOptionsOffset &&
            (entry[kMovieOptionsOffset] & kMovieShowsFirstFrame) && hooks.drawMovieStartFrame) {
            if (reach)
                reach->whole = true;
            else
                hooks.drawMovieStartFrame(entry, entryLength, itemId, dc);
        }
        if (tag != kEntryAnimation || !(flags & kActionFlagAnimation)) return;
        if (reach) {
            bool sprite =
                entryLength >= kEntryHeadSize + 4 && ReadBE32(entry + kEntryHeadSize) == kSpriteMagic;
            if (sprite && hooks.drawSpriteDataToDC) reach->whole = true;
            if (!sprite && entryLength > kAnimationOptionsOffset &&
                (entry[kAnimationOptionsOffset] & kAnimationShowsFirstFrame) &&
                hooks.makeFrameAnimationBitmap)
                reach->rects.push_back(RECT{ReadHost16Signed(entry + kEntryRectField),
                                            ReadHost16Signed(entry + kEntryRectField + 2),
                                            ReadHost16Signed(entry + kEntryRectField + 4),
                                            ReadHost16Signed(entry + kEntryRectField + 6)});
            return;
        }
        // A copy of the entry's data, given up after use.
        std::vector<uint8_t> copy(entry, entry + entryLength);
        bool sprite =
            entryLength >= kEntryHeadSize + 4 && ReadBE32(copy.data() + kEntryHeadSize) == kSpriteMagic;
        if (sprite) {
            if (hooks.drawSpriteDataToDC) hooks.drawSpriteDataToDC(copy.data(), entryLength, dc);
            return;
        }
        if (entryLength <= kAnimationOptionsOffset ||
            !(copy[kAnimationOptionsOffset] & kAnimationShowsFirstFrame) || !hooks.makeFrameAnimationBitmap)
            return;
        HBITMAP frame = hooks.makeFrameAnimationBitmap(copy.data(), entryLength);
        if (!frame) return;
        RECT r{ReadHost16Signed(copy.data() + kEntryRectField),
               ReadHost16Signed(copy.data() + kEntryRectField + 2),
               ReadHost16Signed(copy.data() + kEntryRectField + 4),
               ReadHost16Signed(copy.data() + kEntryRectField + 6)};
        int saved = SaveDC(dc);
        if (!(copy[kAnimationOptionsOffset] & kAnimationUnclipped) && GetCardClipRegion())
            SelectClipRgn(dc, GetCardClipRegion());
        BlitImageToDC(dc, frame, r.left, r.top, r.right, r.bottom);
        RestoreDC(dc, saved);
        DeleteObject(frame);
    });
}

// A decoded picture whose indices were remapped stored as the background card's picture, with the table the
// card holds now; on failure the old picture stays (the screen is stored when the card is left).
void StoreRemappedPicture(MemRef card, MemRef image) {
    MemRef background = GetBackgroundCard(card);
    uint32_t tableSize = 0;
    const uint8_t *table = BackgroundColorTable(background, &tableSize);
    MemRef colors = table ? NewMemRef(tableSize) : 0;
    if (!colors) return;
    std::memcpy(LockMemRef(colors), table, tableSize);
    UnlockMemRef(colors);
    if (MemRef data = CompressDib(image, false)) {
        StoreBackgroundBlock(background, data, colors);
        DisposeMemRef(data);
    }
    DisposeMemRef(colors);
}

// Whether step 5 of ShowCard rearranges the card's colours (below).
bool ColorsWillBeRearranged(HDC dc, HPALETTE palette) {
    return GetDisplayBitsPerPixel() == 8 && palette && !PaletteIsIdentity(dc, palette);
}

// The bytes of the stored ColorTable of the card's background card; empty without one.
std::vector<uint8_t> StoredColorTableBytes(MemRef card) {
    uint32_t size = 0;
    const uint8_t *table = BackgroundColorTable(card, &size);
    return table ? std::vector<uint8_t>(table, table + size) : std::vector<uint8_t>();
}

// Step 5 of ShowCard on 8-bit displays: the card's colours make room for the system's static colours; when
// they were moved, the picture and the stored table follow them. An indexed picture follows by its indices;
// a deeper one was matched to the card's colours when it was decoded, and when the stored table changes it
// is decoded again against the new one, which every later show of the card reads: a card looks the same on
// its first show and on every later one.
HPALETTE SettleEightBitPalette(HDC dc, MemRef card, HPALETTE palette, MemRef &image) {
    if (!ColorsWillBeRearranged(dc, palette)) return palette;
    PALETTEENTRY entries[kPaletteSize] = {};
    int moved = AvoidStaticColors(dc, palette, entries);
    CopySystemStaticColors(entries);
    for (PALETTEENTRY &e : entries) e.peFlags = PC_NOCOLLAPSE;
    HPALETTE settled = MakePalette(entries, kPaletteSize);
    if (!settled) return palette;
    DeleteObject(palette);
    if (moved == 1) {
        // The items' colour numbers follow their colours, read in the stored table before it is replaced.
        RemapCardItemColors(GetBackgroundCard(card), settled);
        bool deep = image && StoredPictureDepth() > 8;
        std::vector<uint8_t> before = deep ? StoredColorTableBytes(card) : std::vector<uint8_t>();
        SetBackgroundPalette(card, settled);
        MemRef again = 0;
        if (deep && StoredColorTableBytes(card) != before)
            again = DecodeBackgroundForScreen(card, StoredPictureDepth(), GetDisplayBitsPerPixel());
        if (again) {
            DisposeMemRef(image);
            image = again;
        } else if (image) {
            RemapDibToPalette(image, settled);
        }
        // The stored pixels follow the stored table at once, so that a later decode of the card (a redraw
        // before it is left) shows the colours shown now; deeper stacks store colours, not indices.
        if (image && StoredPictureDepth() == 8) StoreRemappedPicture(card, image);
        MarkCardBackgroundChanged(kCardBackgroundConverted);
    }
    return settled;
}

// The card's colours become the application palette's (each entry keeps the flags the application palette
// gives it); a card without colours leaves them as they were.
void AdoptCardColors(HPALETTE palette) {
    PALETTEENTRY entries[kPaletteSize] = {};
    UINT count = GetPaletteEntries(palette, 0, kPaletteSize, entries);
    if (count == 0) return;
    if (const PaletteColor *app = AppPaletteEntries())
        for (int i = 0; i < kPaletteSize; i++) entries[i].peFlags = app[i].peFlags;
    PutAppPaletteEntries(0, int(count), entries);
}

void LeaveDeletedCard() {
    FlushCardTextObjects();
    if (auto clear = GetDisplayHooks().clearActiveTextObject) clear();
    DisposeItemList();
    if (auto dispose = GetStackHooks().disposeMovies) dispose();
}

// The screen bitmap's rows as they are now, into bits (emptied without a screen bitmap), and put back.
void TakeScreenBitmapBits(std::vector<uint8_t> &bits) {
    HBITMAP screen = GetScreenBitmap();
    long size = screen ? GetBitmapBits(screen, 0, nullptr) : 0;
    bits.resize(size_t(std::max(0L, size)));
    if (!bits.empty() && GetBitmapBits(screen, size, bits.data()) != size) bits.clear();
}

bool PutScreenBitmapBits(const std::vector<uint8_t> &bits) {
    HBITMAP screen = GetScreenBitmap();
    return screen && !bits.empty() && GetBitmapBits(screen, 0, nullptr) == long(bits.size()) &&
           SetBitmapBits(screen, DWORD(bits.size()), bits.data()) == long(bits.size());
}

// The rows of the screen bitmap below the card (its spare rows), into bits, and put back.
bool RowsBelowCard(int *first, int *count) {
    BITMAP described{};
    HBITMAP screen = GetScreenBitmap();
    if (!screen || !GetObject(screen, sizeof described, &described)) return false;
    *first = int(CardRect().bottom);
    *count = int(described.bmHeight) - *first;
    return *first > 0 && *count >= 0;
}

bool TakeRowsBelowCard(std::vector<uint8_t> &bits) {
    int first = 0, count = 0;
    if (!RowsBelowCard(&first, &count)) return false;
    long bytes = GetBitmapBits(GetScreenBitmap(), 0, nullptr) / (first + count) * count;
    bits.resize(size_t(bytes));
    return count == 0 || GetBitmapRows(GetScreenBitmap(), first, count, bits.data()) == bytes;
}

bool PutRowsBelowCard(const std::vector<uint8_t> &bits) {
    int first = 0, count = 0;
    if (!RowsBelowCard(&first, &count)) return false;
    long bytes = GetBitmapBits(GetScreenBitmap(), 0, nullptr) / (first + count) * count;
    return long(bits.size()) == bytes &&
           (count == 0 || SetBitmapRows(GetScreenBitmap(), first, count, bits.data()) == bytes);
}

bool CardDrawingReach(MemRef card, std::vector<RECT> &rects); // below

void RestoreScreenBitmap(MemRef dib) {
    WritePictureToScreen(dib);
    DisposeMemRef(dib);
    DisposeItemList();
    if (MemRef card = GetCurrentCard()) BuildCardItems(card);
    if (HWND window = CurrentCardWindow()) InvalidateRect(window, nullptr, FALSE);
}
} // namespace

void SetWholeCardPutBack(bool whole) { g_wholeCardPutBack = whole; }
GridSettings &GetGridSettings() { return g_grid; }
uint16_t GetBackgroundColorIndex() { return g_backgroundColor; }
void SetBackgroundColorIndex(uint16_t index) { g_backgroundColor = index; }

void WritePictureBytesToScreen(const uint8_t *picture, uint32_t size) {
    HBITMAP screen = GetScreenBitmap();
    HWND window = CurrentCardWindow();
    if (!screen) return;
    HDC windowDc = GetDC(window);
    HDC dc = GetScreenDC(windowDc);
    if (dc) {
        RECT card = CardRect();
        const uint8_t *p = picture;
        // A picture with its rows top first (a negative height) is checked through its header turned
        // bottom-up: the checks read the header alone.
        bool topFirst = p && size >= kDibHeaderBytes && DibHeight(p) < 0 && DibHeight(p) >= -kMaxDibSide;
        uint8_t twin[kDibHeaderBytes];
        if (topFirst) {
            std::memcpy(twin, p, kDibHeaderBytes);
            WriteLE32(twin + kDibHeightOffset, uint32_t(-DibHeight(p)));
        }
        const uint8_t *header = topFirst ? twin : p;
        if (p && IsPackedDibSound(header, size) && !DibHasMacRows(header)) {
            int32_t height = DibHeight(header);
            SetDIBitsToDevice(dc, 0, 0, DWORD(DibWidth(p)), DWORD(height), 0, 0, 0, UINT(height), DibBits(p),
                              reinterpret_cast<const BITMAPINFO *>(p), DIB_RGB_COLORS);
        } else {
            // No picture: the card is white.
            HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
            HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, -1, -1, card.right + 1, card.bottom + 1);
            SelectObject(dc, pen);
            SelectObject(dc, brush);
        }
        ReleaseScreenDC(dc);
    }
    if (windowDc) ReleaseDC(window, windowDc);
}

// Step 7 for an 8-bit picture in an 8- or 32-bit screen bitmap: decoded straight into the bitmap's rows
// through the values its 256 colours take there, with no picture of indices in between. 1 written, 0 for a
// picture that does not decode (the card is white, as WritePictureToScreen leaves it), -1 when the screen
// bitmap or the picture is not one this takes and the caller decodes and writes it.
int DecodePictureStraightToScreen(MemRef card, int storedDepth) {
    uint8_t info[kDibHeaderBytes + 4 * kPaletteSize];
    HWND window = CurrentCardWindow();
    if (!GetScreenBitmap() || !MakeStraightPictureHeader(card, storedDepth, info, sizeof info)) return -1;
    HDC windowDc = GetDC(window);
    HDC dc = windowDc ? GetScreenDC(windowDc) : nullptr;
    int done = -1;
    uint32_t lookup[kPaletteSize];
    long rowBytes = 0;
    uint8_t *rows = dc ? GetDIBitsWriteLookup(dc, reinterpret_cast<const BITMAPINFO *>(info), DIB_RGB_COLORS,
                                              lookup, &rowBytes)
                       : nullptr;
    RECT rect = CardRect();
    int32_t width = GetStackCardWidth(), height = GetStackCardHeight();
    BITMAP described{};
    bool fits = rows && GetObject(GetScreenBitmap(), sizeof described, &described) &&
                described.bmWidth == width && described.bmHeight >= height && rect.right == width &&
                rect.bottom == height;
    uint32_t count = uint32_t(width) * uint32_t(height);
    if (fits && described.bmBitsPixel == 32 && rowBytes == long(width) * 4 &&
        reinterpret_cast<uintptr_t>(rows) % alignof(uint32_t) == 0)
        done = DecodeBackgroundThrough(card, lookup, reinterpret_cast<uint32_t *>(rows), count);
    else if (fits && described.bmBitsPixel == 8 && rowBytes == long(width))
        done = DecodeBackgroundThrough(card, lookup, rows, count);
    if (dc) ReleaseScreenDC(dc);
    if (windowDc) ReleaseDC(window, windowDc);
    if (done == 0) WritePictureBytesToScreen(nullptr, 0);
    return done;
}

void WritePictureToScreen(MemRef image) {
    const uint8_t *p = image ? static_cast<const uint8_t *>(LockMemRef(image)) : nullptr;
    WritePictureBytesToScreen(p, p ? GetMemRefSize(image) : 0);
    if (p) UnlockMemRef(image);
}

HGLOBAL BuildCardItems(MemRef card) {
    HGLOBAL focus = nullptr;
    BeginItemListBuild();
    ItemWalk walk;
    BeginItemWalk(&walk, card, true);
    MemRef holder;
    uint32_t offset;
    while (NextWalkItem(&walk, &holder, &offset, true)) {
        const uint8_t *item = GetCardPtr(holder) + offset;
        uint16_t flags = ReadHost16(item + kItemFlagsOffset);
        if (flags & kItemFlagHidden) continue;
        uint32_t length = ReadHost32(item + kItemLengthOffset); // inside the card: the walker checked it
        switch (ReadHost16(item + kItemKindOffset)) {
        case kItemKindGraphic: AddGraphicItem(item, length, kAppendPosition); break;
        case kItemKindButton: AddButtonItem(item, length, kAppendPosition); break;
        case kItemKindText: {
            HGLOBAL node = AddTextItem(item, length, kAppendPosition, 0);
            if (node && length > kTextFlagsOffset + 1 &&
                (ReadHost16(item + kTextFlagsOffset) & kTextFlagWantsFocus))
                focus = node;
            break;
        }
        default: break;
        }
    }
    EndItemWalk(&walk);
    EndItemListBuild();
    return focus;
}

namespace {
// The card a show draws over the window while the cut brings its picture in.
MemRef g_drawnOverCard = 0;

// The grid, the items and the start frames of the card shown, over one piece of the window, in the palette
// the screen bitmap's context takes.
void DrawCardOverPiece(HDC dc, const RECT &piece) {
    HPALETTE palette = CurrentPalette();
    HPALETTE replaced = palette ? SelectAndRealizePalette(dc, palette, FALSE) : nullptr;
    DrawGrid(dc, &piece);
    RedrawItemsInRect(dc, &piece, nullptr, 1);
    if (g_drawnOverCard) DrawActionStartFrames(g_drawnOverCard, dc);
    if (replaced && replaced != palette) SelectPalette(dc, replaced, FALSE);
}
} // namespace

void ShowCard(MemRef card, int16_t effect, int32_t qtEffect, uint16_t speed, int arriving) {
    StackHooks &stack = GetStackHooks();
    DisplayHooks &hooks = GetDisplayHooks();
    HWND window = CurrentCardWindow();
    if (!card || !GetScreenBitmap()) return;
    // 1
    if (stack.releaseUndo) stack.releaseUndo();
    if (arriving && stack.pauseLaserdisc) stack.pauseLaserdisc();
    // The screen is about to hold this card's own picture: edits of the card left were stored on leaving.
    if (arriving) ClearCardBackgroundChanges();
    PrepareFadeSnapshot(effect);
    // 2: the frame follows the card's menu bar, a locked stack too.
    if (hooks.followCardMenuBar && GetMemRefSize(card) >= kCardHeaderSize) {
        MemRef header = GetStackHeader();
        uint16_t locked = GetStackHeaderField(kStackLockedOffset);
        if (header) WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackLockedOffset, 0);
        if (header) UnlockMemRef(header);
        hooks.followCardMenuBar(ReadHost16(GetCardPtr(card) + kCardMenuBarOffset) != 0);
        if (header) WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackLockedOffset, locked);
        if (header) UnlockMemRef(header);
    }
    // 3: a card shown before with the same stored picture, sizes, depths and palettes is not decoded
    // again; its picture is put back as the screen bitmap held it. A show that rearranges the card's
    // colours (step 5) changes them, so it decodes.
    int display = GetDisplayBitsPerPixel(), stored = StoredPictureDepth();
    HDC windowDc = GetDC(window);
    HPALETTE palette = GetBackgroundPalette(card);
    bool rearranged = windowDc && ColorsWillBeRearranged(windowDc, palette);
    CardPictureKey key;
    bool keep = !rearranged && MakeCardPictureKey(windowDc, card, stored, display, &key);
    uint64_t picture = keep ? FindCardPicture(key) : 0;
    // A picture the screen bitmap takes as decoded is decoded into work memory that the cards shown pass on
    // to one another; one that needs converting, or whose colours step 5 rearranges, into a picture of its
    // own.
    static std::vector<uint8_t> keptWork;
    std::vector<uint8_t> work;
    work.swap(keptWork);
    MemRef image = 0;
    bool decoded = false, inWork = false;
    // An 8-bit picture on an 8- or 32-bit display is decoded when it is written, straight into the screen
    // bitmap; when that cannot be, it is decoded as any other.
    bool straight = !rearranged && stored == 8 && (display == 32 || display == 8), wroteStraight = false;
    auto decode = [&] {
        if (decoded || straight) return;
        decoded = true;
        int taken = rearranged ? -1 : DecodeBackgroundForScreenInto(card, stored, display, work);
        inWork = taken == 1;
        if (taken < 0) image = DecodeBackgroundForScreen(card, stored, display);
    };
    auto write = [&] {
        if (straight) {
            int done = DecodePictureStraightToScreen(card, stored);
            wroteStraight = done == 1;
            if (done >= 0) return;
            straight = false;
            decode();
        }
        if (inWork)
            WritePictureBytesToScreen(work.data(), uint32_t(work.size()));
        else
            WritePictureToScreen(image);
    };
    if (!picture) decode();
    // 4: the DC and the card palette were taken above.
    // 5
    if (windowDc) palette = SettleEightBitPalette(windowDc, card, palette, image);
    // 6: the fade's new target; a card without colours keeps the application palette's.
    PALETTEENTRY entries[kPaletteSize] = {};
    if (palette)
        GetPaletteEntries(palette, 0, kPaletteSize, entries);
    else if (AppPaletteEntries())
        std::memcpy(entries, AppPaletteEntries(), sizeof entries);
    SetFadeTarget(entries);
    SetCardPalette(palette);
    // On 8-bit displays the screen bitmap holds system indices of the card's colours, and every copy to the
    // window realises the application palette: it takes the card's colours before anything is shown.
    if (palette && display <= 8) AdoptCardColors(palette);
    // At 32 bits the cut draws the grid, the items and the start frames over the picture in the window
    // alone, piece by piece as it brings the picture in, as a repaint does: the screen bitmap is never drawn
    // over, so its picture is kept without a copy beside it and nothing is put back.
    bool over = display == 32 && window && windowDc && CurrentZoomFactor() == 1 &&
                NormalizeTransitionEffect(effect, qtEffect) == kEffectFastest;
    // The picture alone, for step 12: the kept picture and the rows below the card, else the screen
    // bitmap's bytes, in storage that the cards shown pass on to one another. Without a kept picture only
    // what the items, grid and start frames can draw over is saved and put back; the whole card when that
    // is not bounded.
    static std::vector<uint8_t> kept;
    static std::vector<RECT> keptReach;
    std::vector<uint8_t> pictureAlone;
    std::vector<RECT> reach;
    pictureAlone.swap(kept);
    reach.swap(keptReach);
    // 7: the picture the last show lent the screen bitmap goes back to its keeping first; when it is this
    // card's, the screen bitmap may already hold it. A show that draws over the window alone lends the kept
    // picture to the screen bitmap at once instead of copying it.
    // (What the kept picture gets in exchange is not this picture anywhere, so it is lent without a reach.)
    bool inPlace = TakeBackLentCardPicture(picture);
    bool lentNow = !inPlace && over && picture && TakeRowsBelowCard(pictureAlone) &&
                   LendCardPicture(picture, pictureAlone.data(), pictureAlone.size(), nullptr, 0);
    if (!inPlace && !lentNow && (!picture || !PutCardPicture(picture))) {
        decode();
        write();
        bool made = keep && (inWork || image || wroteStraight);
        picture = !made ? 0 : over ? KeepCardPictureLent(key) : KeepCardPicture(key);
    }
    // 8-10
    HDC screen = GetScreenDC(windowDc);
    HGLOBAL focus = nullptr;
    if (screen) focus = BuildCardItems(card);
    bool bounded = !over && !g_wholeCardPutBack && CardDrawingReach(card, reach);
    // (A show drawing over the window alone saves nothing: the screen bitmap keeps the picture alone.)
    if (!over && (!picture || !TakeRowsBelowCard(pictureAlone))) {
        picture = 0;
        if (bounded) {
            long size = GetBitmapBits(GetScreenBitmap(), 0, nullptr);
            pictureAlone.resize(size_t(std::max(0L, size)));
            bounded = size > 0 && GetBitmapRects(GetScreenBitmap(), reach.data(), int(reach.size()),
                                                 pictureAlone.data(), size);
        }
        if (!bounded) TakeScreenBitmapBits(pictureAlone);
    }
    if (screen) {
        if (!over && CurrentZoomFactor() == 1) {
            DrawGrid(screen, nullptr);
            RECT all{0, 0, 10000, 10000};
            RedrawItemsInRect(screen, &all, nullptr, 1);
        }
        if (!over) DrawActionStartFrames(card, screen);
        ReleaseScreenDC(screen);
    }
    // 11
    RECT rect = CardRect();
    if (over) {
        g_drawnOverCard = card;
        DoTransitionDrawingOver(effect, qtEffect, speed, window, &rect, GetScreenBitmap(),
                                kNoDecodeTransitionFade, DrawCardOverPiece);
        g_drawnOverCard = 0;
    } else {
        DoTransition(effect, qtEffect, speed, window, &rect, GetScreenBitmap(), kNoDecodeTransitionFade);
    }
    // 12: the screen bitmap holds the picture alone: the kept picture is lent to it (the two exchange their
    // storage), else the bits step 7 wrote are put back, which is writing the picture again without
    // converting its pixels again.
    bool restored;
    if (over) {
        restored = true; // never drawn over
    } else if (picture) {
        restored = LendCardPicture(picture, pictureAlone.data(), pictureAlone.size(),
                                   bounded ? reach.data() : nullptr, int(reach.size()));
        if (!restored) {
            restored = (bounded ? PutCardPictureRects(picture, reach.data(), int(reach.size()))
                                : PutCardPicture(picture)) &&
                       PutRowsBelowCard(pictureAlone);
        }
    } else if (bounded)
        restored = SetBitmapRects(GetScreenBitmap(), reach.data(), int(reach.size()), pictureAlone.data(),
                                  long(pictureAlone.size()));
    else
        restored = PutScreenBitmapBits(pictureAlone);
    if (!restored) {
        decode();
        write();
        if (picture) PutRowsBelowCard(pictureAlone);
    }
    kept.swap(pictureAlone);
    keptReach.swap(reach);
    keptWork.swap(work);
    DisposeMemRef(image);
    if (windowDc) ReleaseDC(window, windowDc);
    // 13
    SetCardPalette(nullptr);
    if (palette) {
        if (display > 8) AdoptCardColors(palette);
        DeleteObject(palette);
    }
    // 14
    // The transition has painted the card. On 8-bit displays its steps were drawn while the palette moved to
    // the new colours, and the window keeps what each step showed: it is painted once more in the colours
    // the palette ended with.
    if (window && display <= 8)
        InvalidateRect(window, &rect, FALSE);
    else if (window)
        ValidateRect(window, &rect);
    if (focus && hooks.setActiveTextObject) hooks.setActiveTextObject(focus);
    // 15
    if (arriving && hooks.startCardTimers) hooks.startCardTimers(card);
    if (CurrentToolOrBrowse() == kBrowseTool) {
        if (hooks.showMovies) hooks.showMovies();
        if (hooks.showTextObjectWindows) hooks.showTextObjectWindows(1);
    }
}

void RedisplayItem(uint16_t kind, uint16_t id, int16_t effect, int32_t qtEffect, uint16_t speed, int mode) {
    MemRef current = GetCurrentCard();
    if (CurrentZoomFactor() != 1 || !current) return;
    MemRef holder = 0;
    uint32_t offset = 0;
    if (FindItemInCard(kind, id, current, &offset))
        holder = current;
    else if (MemRef background = GetBackgroundCard(current);
             background != current && FindItemInCard(kind, id, background, &offset))
        holder = background;
    if (!holder) return;
    FlushCardTextObjects();
    DisplayHooks &hooks = GetDisplayHooks();
    if (hooks.clearActiveTextObject) hooks.clearActiveTextObject();
    // The texts may have moved the record: find it again.
    if (!FindItemInCard(kind, id, holder, &offset)) return;
    const uint8_t *record = GetCardPtr(holder) + offset;
    RECT newRect{ReadHost16Signed(record + kItemRectOffset), ReadHost16Signed(record + kItemRectOffset + 2),
                 ReadHost16Signed(record + kItemRectOffset + 4),
                 ReadHost16Signed(record + kItemRectOffset + 6)};
    RECT update = newRect;
    if (HGLOBAL node = FindItemNode(kind, id)) {
        RECT old;
        GetItemNodeRect(node, &old);
        if (!UnionRect(&update, &old, &newRect)) return;
        RemoveItemNode(node);
    }
    InflateRect(&update, 2, 2);
    uint16_t flags = ReadHost16(record + kItemFlagsOffset);
    if (!(flags & (kItemFlagDeleted | kItemFlagHidden))) {
        // Its place among the visible items in walk order.
        uint16_t position = 0;
        ItemWalk walk;
        BeginItemWalk(&walk, current, true);
        MemRef at;
        uint32_t atOffset;
        while (NextWalkItem(&walk, &at, &atOffset, true)) {
            const uint8_t *item = GetCardPtr(at) + atOffset;
            if (ReadHost16(item + kItemFlagsOffset) & kItemFlagHidden) continue;
            position++;
            if (at == holder && atOffset == offset) break;
        }
        EndItemWalk(&walk);
        uint32_t length = ReadHost32(record + kItemLengthOffset);
        switch (kind) {
        case kItemKindGraphic: AddGraphicItem(record, length, position); break;
        case kItemKindButton: AddButtonItem(record, length, position); break;
        case kItemKindText: AddTextItem(record, length, position, 0); break;
        default: break;
        }
    }
    CreateClipRegion();
    HWND window = CurrentCardWindow();
    HDC windowDc = GetDC(window);
    HDC screen = windowDc ? GetScreenDC(windowDc) : nullptr;
    HDC memory = windowDc ? CreateCompatibleDC(windowDc) : nullptr;
    HBITMAP composed = memory ? CreateCompatibleBitmap(windowDc, update.right, update.bottom) : nullptr;
    if (!screen || !memory || !composed) {
        if (composed) DeleteObject(composed);
        if (memory) DeleteDC(memory);
        if (screen) ReleaseScreenDC(screen);
        if (windowDc) ReleaseDC(window, windowDc);
        if (auto redraw = GetStackHooks().redrawCurrentCard) redraw();
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, composed);
    HPALETTE oldPalette = GetAppPalette() ? SelectPalette(memory, GetAppPalette(), FALSE) : nullptr;
    if (oldPalette) RealizePalette(memory);
    BitBlt(memory, update.left, update.top, update.right - update.left, update.bottom - update.top, screen,
           update.left, update.top, SRCCOPY);
    if (hooks.reclipTextObjectWindows) hooks.reclipTextObjectWindows(&update);
    if (effect >= kEffectQuickTime && hooks.captureWindowForTransition) hooks.captureWindowForTransition();
    RedrawItemsInRect(memory, &update, nullptr, 1);
    if (hooks.redrawMovies) hooks.redrawMovies(memory);
    SelectObject(memory, oldBitmap);
    if (mode == 1) {
        HDC copy = CreateCompatibleDC(windowDc);
        HGDIOBJ held = SelectObject(copy, composed);
        BitBlt(windowDc, update.left, update.top, update.right - update.left, update.bottom - update.top,
               copy, update.left, update.top, SRCCOPY);
        SelectObject(copy, held);
        DeleteDC(copy);
        GdiFlush();
    } else if (!IsRectEmpty(&newRect)) {
        DoTransition(effect, qtEffect, speed, window, &newRect, composed, 0);
    }
    if (oldPalette) SelectPalette(memory, oldPalette, FALSE);
    DeleteDC(memory);
    DeleteObject(composed);
    ReleaseScreenDC(screen);
    ReleaseDC(window, windowDc);
}

namespace {
// Each action block of a card's items, for its start frames.
template <class Visit> void ForEachStartFrameBlock(MemRef card, Visit visit) {
    ItemWalk walk;
    BeginItemWalk(&walk, card, true);
    MemRef holder;
    uint32_t offset;
    while (NextWalkItem(&walk, &holder, &offset, true)) {
        const uint8_t *item = GetCardPtr(holder) + offset;
        uint32_t itemLength = ReadHost32(item + kItemLengthOffset);
        if (ReadHost16(item + kItemKindOffset) == kItemKindButton) {
            if (itemLength >= kActionHeadSize) visit(item, item, itemLength);
            continue;
        }
        MemRef resource = ItemActionResource(item, itemLength);
        if (!resource) continue;
        auto *block = static_cast<const uint8_t *>(LockMemRef(resource));
        if (block) visit(item, block, GetMemRefSize(resource));
        if (block) UnlockMemRef(resource);
    }
    EndItemWalk(&walk);
}

// Where drawing the card's items, grid and start frames over its picture can change the screen bitmap
// (card coordinates, each item widened by the 2 pixels an item's redraw allows it); false when that is
// not bounded.
bool CardDrawingReach(MemRef card, std::vector<RECT> &rects) {
    rects.clear();
    if (g_grid.show) return false;
    if (CurrentZoomFactor() == 1)
        for (HGLOBAL at = GetItemList(); at;) {
            ItemNode *n = LockItemNode(at);
            if (!n) break;
            rects.push_back(RECT{n->left, n->top, n->right, n->bottom});
            HGLOBAL next = n->next;
            UnlockItemNode(at);
            at = next;
        }
    if (CurrentToolOrBrowse() == kBrowseTool) {
        StartFrameReach reach;
        reach.rects.swap(rects);
        ForEachStartFrameBlock(card, [&](const uint8_t *item, const uint8_t *block, uint32_t length) {
            DrawStartFramesOf(item, block, length, nullptr, &reach);
        });
        reach.rects.swap(rects);
        if (reach.whole) return false;
    }
    for (RECT &r : rects) InflateRect(&r, 2, 2);
    return true;
}
} // namespace

void DrawActionStartFrames(MemRef card, HDC dc) {
    if (CurrentToolOrBrowse() != kBrowseTool || !card || !dc) return;
    HPALETTE palette = CurrentPalette();
    HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette) RealizePalette(dc);
    ForEachStartFrameBlock(card, [dc](const uint8_t *item, const uint8_t *block, uint32_t length) {
        DrawStartFramesOf(item, block, length, dc);
    });
    if (old) SelectPalette(dc, old, FALSE);
}

void EraseBackground(int ask) {
    MemRef card = GetCurrentCard();
    if (ask && card && IsGroupedCard(card)) {
        int answer = Alert(2282); // Ungroup and Erase, Erase All, Cancel
        if (answer != 1 && answer != 2) return;
        if (answer == 1) UngroupCard(card);
    }
    if (g_backgroundColor == kUnsetColor && AppPaletteEntries())
        g_backgroundColor = uint16_t(NearestEntryIndex(AppPaletteEntries(), kPaletteSize, 255, 255, 255));
    HWND window = CurrentCardWindow();
    HDC windowDc = GetDC(window);
    HDC screen = windowDc ? GetScreenDC(windowDc) : nullptr;
    if (screen) {
        COLORREF color = PaletteIndexColor(g_backgroundColor);
        HBRUSH brush = CreateSolidBrush(color);
        HPEN pen = CreatePen(PS_SOLID, 1, color);
        HGDIOBJ oldBrush = SelectObject(screen, brush);
        HGDIOBJ oldPen = SelectObject(screen, pen);
        RECT r = CardRect();
        Rectangle(screen, 0, 0, r.right, r.bottom);
        SelectObject(screen, oldBrush);
        SelectObject(screen, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
        ReleaseScreenDC(screen);
    }
    if (windowDc) ReleaseDC(window, windowDc);
    if (window) InvalidateRect(window, nullptr, TRUE);
    if (CurrentZoomFactor() != 1 && GetDisplayHooks().invalidateZoomView)
        GetDisplayHooks().invalidateZoomView();
    SetModified();
}

void DrawGrid(HDC dc, const RECT *rect) {
    if (!g_grid.show || !dc) return;
    RECT r = rect ? *rect : CardRect();
    int zoom = CurrentZoomFactor();
    if (g_grid.color == kUnsetColor) g_grid.color = InitialLineIndex();
    HPEN pen = CreatePen(PS_SOLID, 1, PaletteIndexColor(g_grid.color));
    HGDIOBJ old = SelectObject(dc, pen);
    auto map = [zoom](int v) { return v * zoom + zoom / 2; };
    int sx = g_grid.stepX, sy = g_grid.stepY;
    if (g_grid.style == 1008) {
        if (sx > 1)
            for (int x = (r.left / sx) * sx; x < (r.right / sx + 1) * sx; x += sx) {
                MoveToEx(dc, map(x), map(r.top), nullptr);
                LineTo(dc, map(x), map(r.bottom));
            }
        if (sy > 1)
            for (int y = (r.top / sy) * sy; y < (r.bottom / sy + 1) * sy; y += sy) {
                MoveToEx(dc, map(r.left), map(y), nullptr);
                LineTo(dc, map(r.right), map(y));
            }
    } else if (sx >= 2 && sy >= 2) {
        COLORREF color = PaletteIndexColor(g_grid.color);
        for (int x = (r.left / sx) * sx; x < (r.right / sx + 1) * sx; x += sx)
            for (int y = (r.top / sy) * sy; y < (r.bottom / sy + 1) * sy; y += sy) {
                int px = map(x), py = map(y);
                if (g_grid.style == 1006) {
                    const int d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                    for (const auto &o : d) {
                        if (zoom == 1) {
                            SetPixel(dc, px + o[0], py + o[1], color);
                        } else {
                            int e = zoom / 2 + 1, cx = px + o[0] * zoom + 1, cy = py + o[1] * zoom + 1;
                            Ellipse(dc, cx, cy, cx + e, cy + e);
                        }
                    }
                } else {
                    MoveToEx(dc, px - 3, py, nullptr);
                    LineTo(dc, px + 3, py);
                    MoveToEx(dc, px, py - 3, nullptr);
                    LineTo(dc, px, py + 3);
                }
            }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

int GridNudge(UINT key, int *dx, int *dy) {
    *dx = *dy = 0;
    if (!g_grid.snap) return 0;
    switch (key) {
    case VK_LEFT: *dx = -g_grid.stepX; return 1;
    case VK_UP: *dy = -g_grid.stepY; return 1;
    case VK_RIGHT: *dx = g_grid.stepX; return 1;
    case VK_DOWN: *dy = g_grid.stepY; return 1;
    }
    return 0;
}

void ResetStackPalette(HWND window, int convert) {
    HGLOBAL block = LoadDefaultPalette();
    if (!block) return;
    StackHooks &stack = GetStackHooks();
    if (stack.showWaitCursor) stack.showWaitCursor();
    PALETTEENTRY entries[kPaletteSize] = {};
    ReadLogPalette(block, entries, kPaletteSize);
    CopySystemStaticColors(entries);
    MemRef screen = ScreenToDib();
    for (PALETTEENTRY &e : entries) e.peFlags = PC_RESERVED;
    PutAppPaletteEntries(0, kPaletteSize, entries);
    MemRef card = GetCurrentCard();
    if (card) SetBackgroundPalette(card, GetAppPalette());
    MemRef shown = screen;
    bool converting = convert && StoredPictureDepth() == 8 && GetDisplayBitsPerPixel() > 8;
    if (converting && screen) {
        // The picture is matched to the default colours, as an 8-bit stack keeps it.
        uint8_t *p = static_cast<uint8_t *>(LockMemRef(screen));
        int bits = p && IsPackedDibSound(p, GetMemRefSize(screen)) ? DibBitCount(p) : 0;
        UnlockMemRef(screen);
        MemRef wide = 0;
        if (bits == 32) wide = Dib32To24(screen);
        if (bits == 16) {
            MemRef swapped = screen;
            if (CopyMemRef(&swapped) == 0) {
                SwapDib16Pixels(swapped);
                wide = Dib16To24(swapped);
                DisposeMemRef(swapped);
            }
        }
        MemRef matched = wide ? MatchDibToPalette(wide, GetAppPalette()) : 0;
        DisposeMemRef(wide);
        if (matched) shown = matched;
    }
    if (shown) WritePictureToScreen(shown);
    if (shown != screen) DisposeMemRef(shown);
    DisposeMemRef(screen);
    if (window) InvalidateRect(window, nullptr, FALSE);
    SetModified();
    ReloadFillPatterns();
    if (stack.restoreCursor) stack.restoreCursor();
    GlobalFree(block);
    if (converting && stack.redrawCurrentCard) stack.redrawCurrentCard();
}

void InstallCardDisplayHooks() {
    InstallCardBackgroundHooks();
    StackHooks &stack = GetStackHooks();
    stack.eraseCard = [](MemRef) { EraseBackground(0); };
    stack.leaveDeletedCard = LeaveDeletedCard;
    stack.restoreScreenBitmap = RestoreScreenBitmap;
    stack.useDefaultPalette = [] { ResetStackPalette(CurrentCardWindow(), 0); };
    GetDisplayHooks().graphicBitmapFromRecord = GraphicBitmapFromRecord;
}
