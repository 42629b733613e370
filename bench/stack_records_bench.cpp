// Stack record figures: a card as a stack open meets it (a large background and a hundred buttons with
// linked files) turned into its in-memory form, and written back as a save writes it.
#include "core/memref.h"
#include "stack/card_records.h"
#include "stack/stack_format.h"
#include "tests/stack/stack_fixture.h"

#include <benchmark/benchmark.h>

namespace {
StoredBytes BusyCard() {
    StoredBytes c = CardHead(9, 1);
    uint32_t image = 1 << 20;
    // The fields before the image take 2+2+6+2+4+4+4 = 24 bytes, so 24 + image is the length of
    // the whole block, head included. A field added here has to change the 24 too.
    c.u16(8).u16(3).zeros(6).u16(0).u32(24 + image).u32(0).zeros(4).zeros(image);
    for (uint16_t i = 0; i < 100; i++) {
        StoredBytes entries;
        // The entries are built before the button, because its head is written first and is given
        // 0x88 plus their total size.
        entries.bytes(ActionEntryBytes(60, StoredBytes(), StoredPath("Disk:Stacks:next.stk", "next.stk")));
        entries.bytes(ActionEntryBytes(82, StoredBytes(), StoredPath("C::Snd:ding.wav", "ding.wav")));
        c.bytes(ButtonHead(uint16_t(100 + i), 0x88 + entries.size(), "Next", 12)).bytes(entries);
    }
    FinishCard(&c);
    return c;
}

void BM_ReadCard(benchmark::State &state) {
    InitMemRefs();
    StoredBytes stored = BusyCard();
    for (auto _ : state) {
        MemRef card = NewMemRef(stored.size());
        BlockMove(stored.v.data(), LockMemRef(card), stored.size());
        UnlockMemRef(card);
        // The swap changes the card in place, so each round needs a fresh copy of the stored
        // bytes. The allocation, copy and disposal are therefore part of the time.
        benchmark::DoNotOptimize(SwapCardIn(card));
        DisposeMemRef(card);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stored.size());
}
BENCHMARK(BM_ReadCard);

void BM_WriteCard(benchmark::State &state) {
    InitMemRefs();
    StoredBytes stored = BusyCard();
    MemRef card = NewMemRef(stored.size());
    BlockMove(stored.v.data(), LockMemRef(card), stored.size());
    UnlockMemRef(card);
    SwapCardIn(card);
    // The card stays locked through all rounds, since data points into its block.
    auto *data = static_cast<const uint8_t *>(LockMemRef(card));
    uint32_t size = GetMemRefSize(card);
    for (auto _ : state) {
        CollectingSink out;
        // Reserving up front keeps repeated growth of the buffer out of the figure.
        out.bytes.reserve(stored.size());
        benchmark::DoNotOptimize(WriteCard(data, size, &out.sink));
    }
    UnlockMemRef(card);
    DisposeMemRef(card);
    state.SetBytesProcessed(int64_t(state.iterations()) * stored.size());
}
BENCHMARK(BM_WriteCard);
} // namespace

BENCHMARK_MAIN();
