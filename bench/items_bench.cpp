// Building a card's item display list: n buttons added as a card is built (the clip region and item mask
// made once at the end) beside the same buttons each rebuilding them, and a hit test over the list. The
// first should grow with n, the second with n squared. Runs under Qt's offscreen platform.
#include "core/memref.h"
#include "display/item_list.h"
#include "display/palette.h"
#include "display/screen_bitmap.h"
#include "platform/graphics/graphics.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"
#include "stack/action_records.h"
#include "stack/record_fields.h"
#include "stack/stack_format.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Builds button records in memory, feeds them to the item list and times the building and the hit
// testing. A record is a zeroed action head with its kind, id, rectangle, length, style and
// colours written at fixed offsets. Positions wrap so that buttons overlap yet stay inside the 512
// x 384 area set up in main: x + 50 is at most 509 and y + 30 at most 379. Button 20, for example,
// has its left edge at 740 % 460 = 280 and its top at 460 % 350 = 110. The list is shared state,
// so each benchmark empties it before the next one starts.
std::vector<std::vector<uint8_t>> MakeButtons(int count) {
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> r(kActionHeadSize, 0);
        int16_t x = int16_t((i * 37) % 460), y = int16_t((i * 23) % 350);
        WriteHost16(r.data() + kItemKindOffset, kItemKindButton);
        WriteHost16(r.data() + kItemIdOffset, uint16_t(i + 1));
        WriteHost16(r.data() + kItemRectOffset, uint16_t(x));
        WriteHost16(r.data() + kItemRectOffset + 2, uint16_t(y));
        WriteHost16(r.data() + kItemRectOffset + 4, uint16_t(x + 50));
        WriteHost16(r.data() + kItemRectOffset + 6, uint16_t(y + 30));
        WriteHost32(r.data() + kItemLengthOffset, uint32_t(r.size()));
        WriteHost16(r.data() + kButtonStyleOffset, uint16_t(i % 4));
        WriteHost16(r.data() + kButtonTextColorOffset, 1);
        WriteHost16(r.data() + kButtonFillColorOffset, 1);
        records.push_back(r);
    }
    return records;
}

void BuildCard(benchmark::State &state, bool batch) {
    auto records = MakeButtons(int(state.range(0)));
    for (auto _ : state) {
        if (batch) BeginItemListBuild();
        for (auto &r : records) AddButtonItem(r.data(), uint32_t(r.size()), kAppendPosition);
        if (batch) EndItemListBuild();
        // The list must be emptied before the next pass, or that pass would append to the buttons
        // already there; the clock is stopped so only the building is measured.
        state.PauseTiming();
        DisposeItemList();
        state.ResumeTiming();
    }
    // Gives Complexity() the n against which it fits the growth of the times.
    state.SetComplexityN(state.range(0));
}

void BM_BuildCardOnce(benchmark::State &state) { BuildCard(state, true); }
void BM_BuildCardRebuildingEachTime(benchmark::State &state) { BuildCard(state, false); }
BENCHMARK(BM_BuildCardOnce)->Arg(25)->Arg(100)->Arg(400)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCardRebuildingEachTime)->Arg(25)->Arg(100)->Complexity()->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State &state) {
    auto records = MakeButtons(int(state.range(0)));
    BeginItemListBuild();
    for (auto &r : records) AddButtonItem(r.data(), uint32_t(r.size()), kAppendPosition);
    EndItemListBuild();
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The point moves on each pass, so hits and misses at different depths of the list are
        // averaged; the sequence repeats after 512 points.
        benchmark::DoNotOptimize(HitTestItems((i * 7) % 512, (i * 3) % 384, 0, nullptr));
    }
    DisposeItemList();
}
BENCHMARK(BM_HitTest)->Arg(100)->Arg(400);

} // namespace

int main(int argc, char **argv) {
    // Qt picks its platform while QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterProgramBundle(kProgramBundle, kProgramBundleSize);
    InitMemRefs();
    GraphicsInit();
    CreateAppPalette(nullptr);
    InitDataBase(nullptr, 512, 384, 32, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DisposeItemList();
    FreeScreenObjects();
    FreePaletteObjects();
    DisposeAllMemRefs();
    return 0;
}
