// Card pictures kept as the screen bitmap held them, by the whole input of their decode and write. A kept
// picture is used only when every byte of its key matches: the block is compared in full, never by a hash.
#include "display/card_pictures.h"

#include "display/palette.h"
#include "display/palette_objects.h"
#include "display/screen_bitmap.h"
#include "stack/card_operations.h"
#include "stack/card_table.h"
#include "stack/model.h"
#include "stack/stack_format.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Bytes that are always written before they are read: making room for them does not clear them first
// (a picture's rows are a megabyte and more, and the screen bitmap fills them at once).
template <class T> struct UnclearedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UnclearedAllocator<U>; };
    UnclearedAllocator() = default;
    template <class U> UnclearedAllocator(const UnclearedAllocator<U> &) {}
    template <class U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

struct KeptPicture {
    std::vector<uint8_t> block; // the background block the picture was decoded from
    CardPictureKey key;         // its block pointer is not used: the copy above stands for it
    std::vector<uint8_t, UnclearedAllocator<uint8_t>> rows; // the screen bitmap's card rows, as
                                                            // GetBitmapBits lays them out
    uint64_t number = 0, lastUse = 0;
};

std::vector<KeptPicture> g_pictures;
uint64_t g_uses = 0, g_found = 0, g_numbers = 0;
bool g_keeping = true;

bool SameEntries(const PALETTEENTRY *a, UINT aCount, const PALETTEENTRY *b, UINT bCount) {
    return aCount == bCount && std::memcmp(a, b, sizeof(PALETTEENTRY) * aCount) == 0;
}

bool Matches(const KeptPicture &kept, const CardPictureKey &key) {
    const CardPictureKey &k = kept.key;
    return k.blockSize == key.blockSize && k.cardKind == key.cardKind &&
           k.backgroundKind == key.backgroundKind && k.storedDepth == key.storedDepth &&
           k.displayDepth == key.displayDepth && k.cardWidth == key.cardWidth &&
           k.cardHeight == key.cardHeight && k.screen == key.screen && k.screenWidth == key.screenWidth &&
           k.screenHeight == key.screenHeight && k.screenBytes == key.screenBytes &&
           SameEntries(k.appEntries, k.appCount, key.appEntries, key.appCount) &&
           SameEntries(k.appPaletteEntries, k.appPaletteCount, key.appPaletteEntries, key.appPaletteCount) &&
           SameEntries(k.systemEntries, k.systemCount, key.systemEntries, key.systemCount) &&
           std::memcmp(kept.block.data(), key.block, key.blockSize) == 0;
}

KeptPicture *Find(const CardPictureKey &key) {
    for (KeptPicture &kept : g_pictures)
        if (Matches(kept, key)) return &kept;
    return nullptr;
}

// Bytes of the screen bitmap's card rows: every row but the two spare ones.
size_t CardRowBytes(const CardPictureKey &key) {
    return size_t(key.screenRowBytes) * size_t(key.screenHeight);
}

size_t KeptBytes() {
    size_t total = 0;
    for (const KeptPicture &kept : g_pictures) total += kept.rows.size() + kept.block.size();
    return total;
}

} // namespace

bool MakeCardPictureKey(HDC dc, MemRef card, int storedDepth, int displayDepth, CardPictureKey *key) {
    *key = CardPictureKey{};
    HBITMAP screen = GetScreenBitmap();
    if (!g_keeping || !card || !screen || GetScreenDCReferences() != 0) return false;
    key->cardKind = GetCardBackgroundKind(card);
    if (key->cardKind == kBackgroundNone) return false;
    MemRef background = GetBackgroundCard(card);
    uint32_t blockSize = 0;
    if (!FindBackgroundBlock(background, &blockSize)) return false;
    key->backgroundKind = GetCardBackgroundKind(background);
    key->block = GetCardPtr(background) + kCardHeaderSize;
    key->blockSize = blockSize;
    key->storedDepth = storedDepth;
    key->displayDepth = displayDepth;
    key->cardWidth = GetStackCardWidth();
    key->cardHeight = GetStackCardHeight();
    int32_t depth = 0;
    GetScreenSize(&key->screenWidth, &key->screenHeight, &depth);
    if (key->cardWidth != key->screenWidth || key->cardHeight != key->screenHeight || key->screenHeight <= 0)
        return false;
    key->screen = screen;
    BITMAP described{};
    if (!GetObject(screen, sizeof described, &described) || described.bmWidth != key->screenWidth ||
        described.bmHeight < key->screenHeight)
        return false;
    key->screenBytes = GetBitmapBits(screen, 0, nullptr);
    if (key->screenBytes <= 0 || key->screenBytes % described.bmHeight != 0) return false;
    key->screenRowBytes = key->screenBytes / described.bmHeight;
    // Above 8 bits a picture's pixels are its own colours: no palette takes part in the write.
    if (displayDepth > 8) return true;
    if (const PaletteColor *app = AppPaletteEntries()) {
        std::memcpy(key->appEntries, app, sizeof key->appEntries);
        key->appCount = 256;
    }
    if (HPALETTE app = GetAppPalette())
        key->appPaletteCount = GetPaletteEntries(app, 0, 256, key->appPaletteEntries);
    if (dc) key->systemCount = GetSystemPaletteEntries(dc, 0, 256, key->systemEntries);
    return true;
}

uint64_t FindCardPicture(const CardPictureKey &key) {
    KeptPicture *kept = key.block ? Find(key) : nullptr;
    if (!kept) return 0;
    ++g_found;
    return kept->number;
}

bool PutCardPicture(uint64_t number) {
    HBITMAP screen = GetScreenBitmap();
    for (KeptPicture &kept : g_pictures) {
        if (kept.number != number) continue;
        const CardPictureKey &key = kept.key;
        if (screen != key.screen || GetBitmapBits(screen, 0, nullptr) != key.screenBytes ||
            SetBitmapRows(screen, 0, key.screenHeight, kept.rows.data()) != long(kept.rows.size()))
            return false;
        kept.lastUse = ++g_uses;
        return true;
    }
    return false;
}

bool PutCardPictureRects(uint64_t number, const RECT *rects, int count) {
    HBITMAP screen = GetScreenBitmap();
    for (KeptPicture &kept : g_pictures) {
        if (kept.number != number) continue;
        const CardPictureKey &key = kept.key;
        if (screen != key.screen || GetBitmapBits(screen, 0, nullptr) != key.screenBytes ||
            !SetBitmapRects(screen, rects, count, kept.rows.data(), long(kept.rows.size())))
            return false;
        kept.lastUse = ++g_uses;
        return true;
    }
    return false;
}

uint64_t KeepCardPicture(const CardPictureKey &key) {
    HBITMAP screen = GetScreenBitmap();
    if (!key.block || screen != key.screen || GetBitmapBits(screen, 0, nullptr) != key.screenBytes) return 0;
    size_t rows = CardRowBytes(key);
    if (rows + key.blockSize > kCardPictureBudgetBytes) return 0;
    KeptPicture *slot = Find(key);
    if (!slot) {
        // The least recently shown make room; the last of them lends its memory to the new picture.
        KeptPicture spare;
        while (!g_pictures.empty() && (int(g_pictures.size()) >= kCardPictureMaxCount ||
                                       KeptBytes() + rows + key.blockSize > kCardPictureBudgetBytes)) {
            size_t oldest = 0;
            for (size_t i = 1; i < g_pictures.size(); i++)
                if (g_pictures[i].lastUse < g_pictures[oldest].lastUse) oldest = i;
            spare = std::move(g_pictures[oldest]);
            g_pictures.erase(g_pictures.begin() + ptrdiff_t(oldest));
        }
        g_pictures.push_back(std::move(spare));
        slot = &g_pictures.back();
    }
    slot->block.assign(key.block, key.block + key.blockSize);
    slot->key = key;
    slot->key.block = nullptr;
    slot->rows.resize(rows);
    if (GetBitmapRows(screen, 0, key.screenHeight, slot->rows.data()) != long(rows)) {
        g_pictures.erase(g_pictures.begin() + (slot - g_pictures.data()));
        return 0;
    }
    slot->number = ++g_numbers;
    slot->lastUse = ++g_uses;
    return slot->number;
}

void SetCardPicturesKept(bool kept) {
    g_keeping = kept;
    if (!kept) ForgetCardPictures();
}

void ForgetCardPictures() {
    g_pictures.clear();
    g_pictures.shrink_to_fit();
}

int CountCardPictures() { return int(g_pictures.size()); }

uint64_t CountCardPicturesFound() { return g_found; }
