// Records by token: the drawing objects and the contexts are each kept in an open-addressed table of slots,
// a power of two of them, probed one after another. Tokens are handed out 16 apart and never given again, so
// a token's first slot is its number modulo the table's size: the records alive at once mostly sit in the
// slots they try first, and a lookup is a shift, a mask and a compare. A lookup compares the whole token, so
// a token deleted, never handed out or handed out by someone else finds nothing. The table is at most half
// full and remembers the farthest any record sits from its first slot, so a lookup and a removal look at no
// more slots than that; a record taken out moves the later records that had passed its slot back into the
// gap, so there are no markers of deleted slots to step over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace gfx {

// firstSize: the slots made at the first record, a power of two; the table doubles whenever it would be
// more than half full. A table of few records stays small, so walking all of them stays cheap.
template <class T, size_t firstSize> struct TokenTable {
    static_assert(firstSize >= 2 && (firstSize & (firstSize - 1)) == 0, "a power of two");
    struct Slot {
        uintptr_t token = 0; // 0: empty
        std::unique_ptr<T> record;
    };
    std::vector<Slot> slots;
    size_t count = 0;
    size_t farthest = 0; // no record sits farther than this from its first slot

    size_t Mask() const { return slots.size() - 1; }
    size_t Home(uintptr_t token) const { return size_t(token >> 4) & Mask(); }

    T *Find(uintptr_t token) const {
        if (slots.empty() || token == 0) return nullptr;
        for (size_t i = Home(token), step = 0; step <= farthest; i = (i + 1) & Mask(), step++) {
            const Slot &s = slots[i];
            if (s.token == token) return s.record.get();
            if (s.token == 0) return nullptr;
        }
        return nullptr;
    }

    // token is new to the table (tokens are never handed out twice) and not 0
    void Insert(uintptr_t token, std::unique_ptr<T> record) {
        if (2 * (count + 1) > slots.size()) Grow();
        Place(token, std::move(record));
        count++;
    }

    // The record of the token, out of the table (null when it holds none); the caller lets it go.
    std::unique_ptr<T> Remove(uintptr_t token) {
        if (slots.empty() || token == 0) return nullptr;
        size_t gap = Home(token);
        for (size_t step = 0; slots[gap].token != token; gap = (gap + 1) & Mask(), step++)
            if (slots[gap].token == 0 || step == farthest) return nullptr;
        std::unique_ptr<T> record = std::move(slots[gap].record);
        slots[gap].token = 0;
        count--;
        // A later record moves into the gap when its first slot lies at or before the gap, where a lookup
        // would no longer pass the gap to find it. Only records within 'farthest' of the gap can have passed
        // it.
        for (size_t i = (gap + 1) & Mask(), after = 1; after <= farthest && slots[i].token != 0;
             i = (i + 1) & Mask(), after++) {
            if (((i - Home(slots[i].token)) & Mask()) < after) continue; // its first slot is past the gap
            slots[gap] = std::move(slots[i]);
            slots[i].token = 0;
            gap = i, after = 0;
        }
        return record;
    }

    template <class F> void ForEach(F fn) const {
        for (const Slot &s : slots)
            if (s.token != 0) fn(s.token, s.record.get());
    }

    void Clear() {
        std::vector<Slot> gone;
        gone.swap(slots); // the records go after the table is empty
        count = 0, farthest = 0;
    }

private:
    void Place(uintptr_t token, std::unique_ptr<T> record) {
        size_t i = Home(token), step = 0;
        for (; slots[i].token != 0; i = (i + 1) & Mask()) step++;
        slots[i].token = token;
        slots[i].record = std::move(record);
        farthest = std::max(farthest, step);
    }
    void Grow() {
        std::vector<Slot> old;
        old.swap(slots);
        slots.resize(old.empty() ? firstSize : 2 * old.size());
        farthest = 0;
        for (Slot &s : old)
            if (s.token != 0) Place(s.token, std::move(s.record));
    }
};

} // namespace gfx
