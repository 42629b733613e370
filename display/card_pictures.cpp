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

struct KeptPicture {
    std::vector<uint8_t> block; // the background block the picture was decoded from
    CardPictureKey key;         // its block pointer is not used: the copy above stands for it
    // The screen bitmap's rows as GetBitmapBits lays them out: the card rows, then room for the rows below
    // the card, so that the storage can be exchanged with the screen bitmap's own. While the picture is
    // lent, these are the rows the screen bitmap gave in exchange, not the picture.
    PixelStorage rows;
    uint64_t number = 0, lastUse = 0;
    // While lent: where the show drew over the picture (the rows it gave in exchange are the picture
    // everywhere else), when that was bounded.
    std::vector<RECT> reach;
    bool reachBounded = false;
};

std::vector<KeptPicture> g_pictures;
uint64_t g_uses = 0, g_found = 0, g_numbers = 0;
bool g_keeping = true;
// The picture whose rows the screen bitmap holds (0 for none), and the screen bitmap's change count when
// it took them: while the count stands, the screen bitmap's card rows are that picture.
uint64_t g_lent = 0, g_lentChangeCount = 0;
// The storage of a picture given up while lent: the screen bitmap's former storage, for the next picture
// kept (a picture of another size lets it go).
PixelStorage g_spareRows;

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

KeptPicture *Numbered(uint64_t number) {
    for (KeptPicture &kept : g_pictures)
        if (kept.number == number) return &kept;
    return nullptr;
}

// Whether the kept picture's rows can be written into the screen bitmap (its own, not lent, and the
// screen bitmap the one it was kept for).
bool Puttable(const KeptPicture &kept, HBITMAP screen) {
    return kept.number != g_lent && screen == kept.key.screen &&
           GetBitmapBits(screen, 0, nullptr) == kept.key.screenBytes &&
           kept.rows.size() == size_t(kept.key.screenBytes);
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
    KeptPicture *kept = Numbered(number);
    if (!kept || !Puttable(*kept, screen)) return false;
    const CardPictureKey &key = kept->key;
    if (SetBitmapRows(screen, 0, key.screenHeight, kept->rows.data()) != long(CardRowBytes(key)))
        return false;
    kept->lastUse = ++g_uses;
    return true;
}

bool PutCardPictureRects(uint64_t number, const RECT *rects, int count) {
    HBITMAP screen = GetScreenBitmap();
    KeptPicture *kept = Numbered(number);
    if (!kept || !Puttable(*kept, screen) ||
        !SetBitmapRects(screen, rects, count, kept->rows.data(), long(CardRowBytes(kept->key))))
        return false;
    kept->lastUse = ++g_uses;
    return true;
}

bool LendCardPicture(uint64_t number, const uint8_t *rowsBelow, size_t rowsBelowBytes, const RECT *reach,
                     int reachCount) {
    HBITMAP screen = GetScreenBitmap();
    KeptPicture *kept = Numbered(number);
    if (!kept || !Puttable(*kept, screen)) return false;
    size_t cardBytes = CardRowBytes(kept->key);
    if (rowsBelowBytes != kept->rows.size() - cardBytes || (rowsBelowBytes && !rowsBelow)) return false;
    if (rowsBelowBytes) std::memcpy(kept->rows.data() + cardBytes, rowsBelow, rowsBelowBytes);
    if (!ExchangeBitmapPixels(screen, kept->rows)) return false;
    g_lent = number;
    g_lentChangeCount = GetBitmapChangeCount(screen);
    kept->reachBounded = reach && reachCount >= 0;
    if (kept->reachBounded)
        kept->reach.assign(reach, reach + reachCount);
    else
        kept->reach.clear();
    kept->lastUse = ++g_uses;
    return true;
}

bool TakeBackLentCardPicture(uint64_t shown) {
    if (!g_lent) return false;
    KeptPicture *kept = Numbered(g_lent);
    g_lent = 0;
    if (!kept) return false;
    const CardPictureKey &key = kept->key;
    HBITMAP screen = key.screen;
    // The rows the screen bitmap holds are the picture only while nothing has written them since.
    bool unchanged = GetBitmapChangeCount(screen) == g_lentChangeCount;
    // The same picture shown again stays where it is: the rows given in exchange become the picture where
    // the last show drew over them, from the screen bitmap's.
    if (unchanged && kept->number == shown && kept->reachBounded && screen == GetScreenBitmap() &&
        GetBitmapRects(screen, kept->reach.data(), int(kept->reach.size()), kept->rows.data(),
                       long(CardRowBytes(key)))) {
        kept->lastUse = ++g_uses;
        return true;
    }
    if (unchanged && ExchangeBitmapPixels(screen, kept->rows)) {
        // The screen bitmap has its own storage back, holding the card drawn over its picture; the rows
        // below the card stay as they were.
        size_t cardBytes = CardRowBytes(key);
        int below =
            key.screenRowBytes ? int((kept->rows.size() - cardBytes) / size_t(key.screenRowBytes)) : 0;
        if (below <= 0 || SetBitmapRows(screen, key.screenHeight, below, kept->rows.data() + cardBytes) ==
                              long(kept->rows.size() - cardBytes))
            return false;
    }
    g_spareRows.swap(kept->rows);
    g_pictures.erase(g_pictures.begin() + (kept - g_pictures.data()));
    return false;
}

namespace {
// The slot of the key, made room for, its rows sized as the screen bitmap's storage, holding the screen
// bitmap's card rows; lent: nothing is copied, the screen bitmap's rows stand for the picture's until the
// picture takes them back.
uint64_t KeepPicture(const CardPictureKey &key, bool lent) {
    HBITMAP screen = GetScreenBitmap();
    if (!key.block || screen != key.screen || GetBitmapBits(screen, 0, nullptr) != key.screenBytes) return 0;
    size_t rows = size_t(key.screenBytes);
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
    // A picture lent to the screen bitmap that makes room, or is kept anew, leaves its rows to it.
    if (g_lent && !Numbered(g_lent)) g_lent = 0;
    if (slot->number == g_lent) g_lent = 0;
    slot->block.assign(key.block, key.block + key.blockSize);
    slot->key = key;
    slot->key.block = nullptr;
    if (slot->rows.size() != rows && g_spareRows.size() == rows) slot->rows.swap(g_spareRows);
    if (g_spareRows.size() != rows) PixelStorage().swap(g_spareRows);
    slot->rows.resize(rows);
    if (!lent && GetBitmapRows(screen, 0, key.screenHeight, slot->rows.data()) != long(CardRowBytes(key))) {
        g_pictures.erase(g_pictures.begin() + (slot - g_pictures.data()));
        return 0;
    }
    slot->number = ++g_numbers;
    slot->lastUse = ++g_uses;
    if (lent) {
        // The rows it holds are not the picture anywhere: it is taken back only by the exchange.
        g_lent = slot->number;
        g_lentChangeCount = GetBitmapChangeCount(screen);
        slot->reachBounded = false;
        slot->reach.clear();
    }
    return slot->number;
}
} // namespace

uint64_t KeepCardPicture(const CardPictureKey &key) { return KeepPicture(key, false); }

uint64_t KeepCardPictureLent(const CardPictureKey &key) { return KeepPicture(key, true); }

void SetCardPicturesKept(bool kept) {
    g_keeping = kept;
    if (!kept) ForgetCardPictures();
}

void ForgetCardPictures() {
    // The screen bitmap keeps the rows it holds; while it lives, the storage it gave for them is spare.
    KeptPicture *lent = g_lent ? Numbered(g_lent) : nullptr;
    if (lent && GetScreenBitmap()) g_spareRows.swap(lent->rows);
    if (!GetScreenBitmap()) PixelStorage().swap(g_spareRows);
    g_lent = 0;
    g_pictures.clear();
    g_pictures.shrink_to_fit();
}

int CountCardPictures() { return int(g_pictures.size()); }

uint64_t CountCardPicturesFound() { return g_found; }
