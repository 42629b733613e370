// Kept drawings: the pixels a drawing of a rectangle left, kept with everything the drawing read, so that the
// same drawing over the same pixels is put back by copying rows. What it read: the caller's description of
// the drawing (its key), the colours it draws with as the context resolves them on its surface, the
// context's mix and text alignment, the surface's depth and colour table, the rectangle in logical and in
// device units, and every byte under the rectangle before it was drawn. All of it is compared in full, never
// by a hash alone, so nothing has to tell the table that something changed. Only a rectangle wholly inside
// the clip and the surface, on a surface of 8 bits or more, is kept; the caller keeps only drawings that
// reach nothing outside their rectangle. A drawing keeps a few variants over different pixels (the buttons
// of cards that share their places, over each card's picture). A variant is only noted, with a sample of
// the pixels under it, the first time; its pixels are taken when the same sample comes again, so that what
// is drawn once, or over pixels that keep changing, costs little more than its key. The sample only
// chooses when to take pixels: a drawing is put back only after every byte under it compared equal. The
// table starts again when it holds too much, and whenever a switch that chooses between drawing paths is
// turned.
#include "platform/graphics/graphics_internal.h"

#include <cstring>
#include <string>
#include <string_view>

namespace gfx {
namespace {

struct Variant {
    uint64_t sample = 0;              // of the pixels under it, to know it again
    std::vector<RGBQUAD> table;       // an indexed surface's colour table (compared, not hashed)
    std::vector<uint8_t> under, face; // the rectangle's bytes of each row, top first, before and after;
                                      // none while the variant is only noted
    uint64_t lastUse = 0;
    size_t Bytes() const { return under.size() + face.size() + sizeof(RGBQUAD) * table.size(); }
};
constexpr size_t kVariantsKept = 4; // of each drawing, the most recently used
struct KeptDrawing { // its variants in place, so that noting a drawing makes nothing more than its entry
    std::array<Variant, kVariantsKept> variants;
    size_t count = 0;
    Variant *begin() { return variants.data(); }
    Variant *end() { return variants.data() + count; }
};
// The drawings by their keys: the entries in one array, the keys' bytes in another, found through an
// open-addressed index of the keys' hashes (a key is compared in full once its hash matches). Starting
// again keeps the storage, so a table filled again (the buttons of the next card) makes nothing new.
struct KeptTable {
    struct Entry {
        uint64_t hash;
        size_t keyAt, keySize;
        KeptDrawing drawing;
    };
    std::vector<Entry> entries;
    std::string keys;
    std::vector<uint32_t> index; // an entry's number + 1, 0 for none; a power of two, at most half used

    static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
    size_t size() const { return entries.size(); }
    KeptDrawing *Find(std::string_view key, uint64_t hash) {
        if (index.empty()) return nullptr;
        const size_t mask = index.size() - 1;
        for (size_t i = hash & mask; index[i] != 0; i = (i + 1) & mask) {
            Entry &e = entries[index[i] - 1];
            if (e.hash == hash && std::string_view(keys).substr(e.keyAt, e.keySize) == key) return &e.drawing;
        }
        return nullptr;
    }
    // key is not in the table
    KeptDrawing &Add(std::string_view key, uint64_t hash) {
        if (2 * (entries.size() + 1) > index.size()) {
            index.assign(std::max<size_t>(64, 2 * index.size()), 0);
            for (size_t n = 0; n < entries.size(); n++) Place(entries[n].hash, n);
        }
        entries.push_back(Entry{hash, keys.size(), key.size(), KeptDrawing{}});
        keys.append(key);
        Place(hash, entries.size() - 1);
        return entries.back().drawing;
    }
    void clear() {
        entries.clear();
        keys.clear();
        std::fill(index.begin(), index.end(), 0u);
    }

private:
    void Place(uint64_t hash, size_t n) {
        const size_t mask = index.size() - 1;
        size_t i = hash & mask;
        while (index[i] != 0) i = (i + 1) & mask;
        index[i] = uint32_t(n + 1);
    }
};
KeptTable g_kept;
size_t g_keptBytes = 0;
uint64_t g_keptUses = 0;
constexpr size_t kKeptBytesLimit = size_t(16) << 20, kKeptLimit = 1024;

// The drawing PutKeptDrawing did not find, waiting for its pixels.
struct Pending {
    bool open = false;
    HDC dc = nullptr;
    RECT device{};
    const uint8_t *origin = nullptr; // the surface drawn on
    ptrdiff_t stride = 0;
    std::string key;
    uint64_t sample = 0;
    std::vector<RGBQUAD> table;
    std::vector<uint8_t> under;
};
Pending g_pending;

// Whether the clip (inside the surface already) holds every pixel of the rectangle.
bool ClipHolds(const RegionData &clip, const RECT &r) {
    int y = r.top;
    for (const Band &b : clip.bands) {
        if (b.bottom <= y) continue;
        if (b.top > y) return false;
        const int *spans = clip.Spans(b);
        bool inside = false;
        for (uint32_t i = 0; i + 1 < b.count && !inside; i += 2)
            inside = spans[i] <= r.left && spans[i + 1] >= r.right;
        if (!inside) return false;
        y = b.bottom;
        if (y >= r.bottom) return true;
    }
    return false;
}

template <class T> void Append(std::string &key, const T &value) {
    key.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// The bytes of each of the rectangle's rows on the surface
struct RowBytes {
    size_t offset, length;
};
RowBytes RowBytesOf(const Surface &s, const RECT &r) {
    size_t bytes = size_t(s.bpp / 8);
    return RowBytes{size_t(r.left) * bytes, size_t(r.right - r.left) * bytes};
}

void CopyRowsOut(const Surface &s, const RECT &r, std::vector<uint8_t> &out) {
    RowBytes row = RowBytesOf(s, r);
    out.clear(); // the rows appended, never zeroed first
    out.reserve(row.length * size_t(r.bottom - r.top));
    for (int y = r.top; y < r.bottom; y++) {
        const uint8_t *from = s.Row(y) + row.offset;
        out.insert(out.end(), from, from + row.length);
    }
}

// A sample of the pixels under the rectangle: up to 64 bytes of its first, middle and last rows.
uint64_t SampleUnder(const Surface &s, const RECT &r) {
    RowBytes row = RowBytesOf(s, r);
    const size_t n = std::min<size_t>(row.length, 64);
    uint64_t h = 1469598103934665603ull;
    for (int y : {r.top, (r.top + r.bottom) / 2, r.bottom - 1}) {
        const uint8_t *p = s.Row(y) + row.offset;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) { // eight bytes a step
            uint64_t eight;
            std::memcpy(&eight, p + i, 8);
            h = (h ^ eight) * 1099511628211ull;
        }
        for (; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

void Count(long bytes) { g_keptBytes = size_t(long(g_keptBytes) + bytes); }

// Room for a variant in a drawing: the least recently used one goes when it holds enough.
Variant &VariantSlot(KeptDrawing &drawing) {
    if (drawing.count < kVariantsKept) return drawing.variants[drawing.count++];
    auto oldest = std::min_element(drawing.begin(), drawing.end(),
                                   [](const Variant &a, const Variant &b) { return a.lastUse < b.lastUse; });
    Count(-long(oldest->Bytes()));
    *oldest = Variant{};
    return *oldest;
}

} // namespace
} // namespace gfx

using namespace gfx;

void ForgetKeptDrawings() {
    g_kept.clear();
    g_keptBytes = 0;
    g_pending.open = false; // what it holds is written again before it opens
    g_pending.dc = nullptr;
}

int PutKeptDrawing(HDC handle, const RECT *rect, const void *key, UINT keySize, const COLORREF *colors,
                   int colorCount) {
    g_pending.open = false;
    Dc *dc = FindDc(handle);
    Surface s;
    if (!dc || !rect || (!key && keySize) || (!colors && colorCount > 0) || !SurfaceOf(dc, &s)) return 0;
    if (s.bpp < 8 || (s.bpp % 8) != 0 || (dc->s.align & TA_UPDATECP)) return 0;
    POINT a = ToDevice(dc, rect->left, rect->top), b = ToDevice(dc, rect->right, rect->bottom);
    RECT device{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (device.left >= device.right || device.top >= device.bottom || device.left < 0 || device.top < 0 ||
        device.right > s.width || device.bottom > s.height ||
        (dc->s.clipped && !ClipHolds(dc->s.clip, device)))
        return 0; // (the rectangle is inside the surface, so the clip need not be cut to it first)
    // everything the drawing reads but the pixels under it and an indexed surface's colour table
    static std::string full;
    full.assign(static_cast<const char *>(key), keySize);
    Append(full, *rect);
    Append(full, device);
    Append(full, s.bpp);
    Append(full, s.deviceIndexed);
    Append(full, s.colorCount);
    for (int i = 0; i < colorCount; i++) Append(full, ResolveColor(dc, s, colors[i]));
    Append(full, dc->s.mix);
    Append(full, dc->s.align);
    const RGBQUAD *table = s.Indexed() && s.colors && s.colorCount > 0 ? s.colors : nullptr;
    const size_t tableSize = table ? size_t(s.colorCount) : 0;
    const RowBytes row = RowBytesOf(s, device);
    const size_t rows = size_t(device.bottom - device.top);
    // the table starts again before a drawing new to it would take it past its limits (the key hashed once
    // while there is room)
    const uint64_t hash = KeptTable::Hash(full);
    KeptDrawing *found = g_kept.Find(full, hash);
    if (!found && (g_kept.size() >= kKeptLimit || g_keptBytes + full.size() > kKeptBytesLimit))
        ForgetKeptDrawings();
    if (!found) {
        Count(long(full.size()));
        found = &g_kept.Add(full, hash);
    }
    KeptDrawing &drawing = *found;
    for (Variant &v : drawing) {
        if (v.under.size() != row.length * rows || v.table.size() != tableSize ||
            (tableSize && std::memcmp(v.table.data(), table, sizeof(RGBQUAD) * tableSize) != 0))
            continue;
        bool same = true;
        for (size_t i = 0; i < rows && same; i++)
            same = std::memcmp(s.Row(device.top + int(i)) + row.offset, v.under.data() + i * row.length,
                               row.length) == 0;
        if (!same) continue;
        for (size_t i = 0; i < rows; i++)
            std::memcpy(s.Row(device.top + int(i)) + row.offset, v.face.data() + i * row.length, row.length);
        if (s.changes) ++*s.changes; // a write into the bitmap, as the drawing was
        v.lastUse = ++g_keptUses;
        if (dc->kind == DcKind::Window) MarkWindowDrawn(dc->window, device);
        return 1;
    }
    // Noted before over what looks like the same pixels: its pixels are taken as it is drawn. Otherwise it
    // is noted.
    const uint64_t sample = SampleUnder(s, device);
    auto noted =
        std::find_if(drawing.begin(), drawing.end(), [&](const Variant &v) { return v.sample == sample; });
    if (noted == drawing.end()) {
        Variant &v = VariantSlot(drawing);
        v.sample = sample;
        v.lastUse = ++g_keptUses;
        return 0;
    }
    g_pending.open = true;
    g_pending.dc = handle;
    g_pending.device = device;
    g_pending.origin = s.origin, g_pending.stride = s.stride;
    g_pending.key = full;
    g_pending.sample = sample;
    g_pending.table.assign(table, table + tableSize);
    CopyRowsOut(s, device, g_pending.under);
    return 0;
}

void KeepDrawing(HDC handle) {
    if (!g_pending.open || g_pending.dc != handle) return;
    g_pending.open = false;
    Dc *dc = FindDc(handle);
    Surface s;
    const RECT &device = g_pending.device;
    if (!dc || !SurfaceOf(dc, &s) || s.origin != g_pending.origin || s.stride != g_pending.stride ||
        s.bpp < 8 || (s.bpp % 8) != 0 || device.right > s.width || device.bottom > s.height)
        return;
    Variant kept;
    CopyRowsOut(s, device, kept.face);
    if (kept.face.size() != g_pending.under.size()) return;
    kept.under.swap(g_pending.under);
    kept.table.swap(g_pending.table);
    kept.sample = g_pending.sample;
    kept.lastUse = ++g_keptUses;
    std::string key = std::move(g_pending.key);
    if (kept.Bytes() > kKeptBytesLimit / 4) return;
    if (g_keptBytes + kept.Bytes() > kKeptBytesLimit) ForgetKeptDrawings();
    const uint64_t hash = KeptTable::Hash(key);
    KeptDrawing *found = g_kept.Find(key, hash);
    if (!found) {
        if (g_kept.size() >= kKeptLimit) ForgetKeptDrawings();
        Count(long(key.size()));
        found = &g_kept.Add(key, hash);
    }
    KeptDrawing &variants = *found;
    // it takes the place of its note; a variant with pixels of its own is never replaced by one whose sample
    // only looks the same
    auto note = std::find_if(variants.begin(), variants.end(),
                             [&](const Variant &v) { return v.sample == kept.sample && v.under.empty(); });
    Variant &slot = note != variants.end() ? *note : VariantSlot(variants);
    Count(long(kept.Bytes()) - long(slot.Bytes()));
    slot = std::move(kept);
}
