// Stack open and save speed: stacks of 10, 100, 1,000 and 5,000 cards, each card with a 640 x 480 8-bit
// background, a button showing an icon resource, a button playing a sound resource and a text, opened with
// ReadStack and saved with SaveStack (unused resources purged, as a save does; every one is in use here),
// beside reading and writing the same number of bytes with plain file calls in 64 KB pieces in the same
// run, a round of each in turn. Each figure is the best of several rounds. Prints rows of the bench table;
// --tiny builds one small stack and runs each once.
#include "bench/bench_table.h"
#include "core/files.h"
#include "core/memref.h"
#include "platform/files/files.h"
#include "stack/action_records.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "tests/support/stack_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {
int kWidth = 640, kHeight = 480, kRounds = 5;

// A card picture: bands, panels and a dithered strip, so it compresses as card art does.
BuilderPicture CardPicture() {
    BuilderPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.colors = 256;
    p.pixels.resize(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint8_t c = uint8_t(y / 12 * 5);
            if (x > 40 && x < 300 && y > 60 && y < 400) c = 0xFF;
            if (x >= 300 && x < 310) c = ((x + y) & 1) ? 0 : 0xF5;
            if ((x * 7 + y * 13) % 97 == 0) c = uint8_t(x ^ y);
            p.pixels[size_t(y) * kWidth + x] = c;
        }
    return p;
}

// The best seconds of several rounds of each of two runs, taken in turn, so both meet the same state of the
// machine (a save leaves the disk busy for a while after it returns): false when a round failed.
bool BestSecondsInTurn(const std::function<bool()> &first, const std::function<bool()> &second,
                       double *best) {
    best[0] = best[1] = 1e9;
    for (int i = 0; i < kRounds; i++)
        for (int which = 0; which < 2; which++) {
            auto start = std::chrono::steady_clock::now();
            if (!(which == 0 ? first : second)()) return false;
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[which] = std::min(best[which], took.count());
        }
    return true;
}

bool RawWrite(const std::string &path, const std::vector<uint8_t> &bytes) {
    HFILE file = _lcreat(path.c_str(), 0);
    if (file == HFILE_ERROR) return false;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok; at += 65536) {
        int32_t n = int32_t(std::min<size_t>(65536, bytes.size() - at));
        ok = FileWrite(file, &n, bytes.data() + at) == kFileOk;
    }
    FileClose(file);
    return ok;
}

bool RawRead(const std::string &path, std::vector<uint8_t> &bytes) {
    HFILE file = _lopen(path.c_str(), OF_READ);
    if (file == HFILE_ERROR) return false;
    bool ok = true;
    for (size_t at = 0; at < bytes.size() && ok; at += 65536) {
        int32_t n = int32_t(std::min<size_t>(65536, bytes.size() - at));
        ok = FileRead(file, &n, bytes.data() + at) == kFileOk;
    }
    FileClose(file);
    return ok;
}

// The largest stack's save is held to a ratio of plain writes; the smaller ones, where the two flushes of a
// save take most of the time, are shown beside them, and the save's time per card at 5,000 cards is held to
// its time per card at 1,000, so the save stays linear in the stack's size.
constexpr int kTargetCards = 5000, kLinearFrom = 1000;

// Builds, opens and saves a stack of that many cards and prints its rows; false when a step failed. *save
// gets the save's best time.
bool MeasureStack(int cards, const std::string &stackPath, const std::string &rawPath, double *saveSeconds) {
    std::vector<uint8_t> block = StackBuilder::BackgroundBlock(CardPicture());
    std::vector<uint8_t> icon(32 * 32 + 16, 0x3C), sound(4096, 0x80);
    StackBuilder builder(int16_t(kWidth), int16_t(kHeight), 8);
    uint16_t nextId = 1000;
    for (int i = 0; i < cards; i++) {
        uint16_t card = builder.AddCard();
        builder.SetBackgroundBlock(card, block);
        BuilderButton shown; // shows its icon
        shown.name = "Go";
        shown.buttonFlags = 0x10;
        shown.icon = builder.AddResource("Icon", nextId++, "icon", icon);
        builder.AddButton(card, shown);
        BuilderButton heard; // plays its sound
        heard.rect = BuilderRect{130, 10, 230, 40};
        heard.name = "Hear";
        heard.actionFlags = 0x04;
        BuilderEntry play;
        play.kind = kEntrySoundResource;
        play.field10 = builder.AddResource("Snd ", nextId++, "sound", sound);
        heard.entries.push_back(play);
        builder.AddButton(card, heard);
        builder.AddText(card, BuilderRect{10, 60, 300, 200}, "Notes",
                        "A line of text on card " + std::to_string(i));
    }
    if (builder.Save(stackPath) != 0) {
        std::fprintf(stderr, "the stack could not be saved\n");
        return false;
    }
    if (GetResFileCount(GetStackResFile()) != uint32_t(2 * cards)) { // the purge found them all in use
        std::fprintf(stderr, "the save dropped resources the cards use\n");
        return false;
    }
    std::vector<uint8_t> bytes = ReadFileBytes(HostPathFromDos(stackPath.c_str()));
    SetSlotPath(kStackSlot, stackPath.c_str());

    double opens[2], saves[2];
    bool ok = BestSecondsInTurn([cards] { return ReadStack() == 0 && CountCards() == cards; },
                                [&] { return RawRead(stackPath, bytes); }, opens) &&
              BestSecondsInTurn(
                  [] {
                      SetStackChanged(true);
                      return SaveStack(kStackSlot) == 0;
                  },
                  [&] { return RawWrite(rawPath, bytes); }, saves);
    if (!ok) {
        std::fprintf(stderr, "a round failed at %d cards\n", cards);
        return false;
    }
    double open = opens[0], rawRead = opens[1], save = saves[0], rawWrite = saves[1];
    char name[80];
    std::snprintf(name, sizeof name, "open, %d cards (%.1f MB)", cards, double(bytes.size()) / 1e6);
    PrintTableRow(name, open * 1e3, "plain file reads", rawRead * 1e3, 3);
    std::snprintf(name, sizeof name, "save, %d cards", cards);
    PrintTableRow(name, save * 1e3, "plain file writes", rawWrite * 1e3, cards == kTargetCards ? 3 : 0);
    *saveSeconds = save;
    ResetStackModel();
    DeleteFile(stackPath.c_str());
    DeleteFile(rawPath.c_str());
    return true;
}
} // namespace

int main(int argc, char **argv) {
    bool tiny = IsTinyBenchRun(argc, argv);
    if (tiny) kWidth = 64, kHeight = 48, kRounds = 1;
    if (InitMemRefs() != 1 || InitFileSlots() != 1) return 1;
    char folderPattern[] = "/tmp/qlstackbenchXXXXXX";
    if (!mkdtemp(folderPattern)) return 1;
    std::string folder, stackPath, rawPath;
    DosPathFromHost(folderPattern, folder);
    stackPath = folder + "\\bench.stk";
    rawPath = folder + "\\raw.bin";
    bool ok = true;
    std::vector<int> sizes = tiny ? std::vector<int>{3} : std::vector<int>{10, 100, 1000, 5000};
    for (int i = 1; i < argc; i++)
        if (std::atoi(argv[i]) > 0) sizes = {std::atoi(argv[i])}; // one size named on the command line
    double perCard[2] = {0, 0};                                   // at kLinearFrom and kTargetCards cards
    for (int cards : sizes) {
        double save = 0;
        if (ok) ok = MeasureStack(cards, stackPath, rawPath, &save);
        if (cards == kLinearFrom) perCard[0] = save / cards;
        if (cards == kTargetCards) perCard[1] = save / cards;
    }
    if (ok && perCard[0] > 0 && perCard[1] > 0)
        PrintTableRow("save per 1,000 cards, at 5,000 cards", perCard[1] * 1e6, "per 1,000 cards, at 1,000",
                      perCard[0] * 1e6, 1.5);
    std::string host = folderPattern;
    std::remove(host.c_str());
    DisposeFileSlots();
    DisposeAllMemRefs();
    return ok ? 0 : 1;
}
