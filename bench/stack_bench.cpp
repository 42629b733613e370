// Stack open and save speed: a 1,000-card stack with a 640 x 480 8-bit background on every card, opened
// with ReadStack and saved with SaveStack, beside reading and writing the same number of bytes with plain
// file calls in 64 KB pieces in the same run. Each figure is the best of several rounds. The goal is open
// and save each within 3x of the plain file calls.
#include "core/files.h"
#include "core/memref.h"
#include "platform/files/files.h"
#include "stack/model.h"
#include "stack/read_stack.h"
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
constexpr int kCards = 1000, kWidth = 640, kHeight = 480, kRounds = 5;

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

double BestSeconds(const std::function<bool()> &run) {
    double best = 1e9;
    for (int i = 0; i < kRounds; i++) {
        auto start = std::chrono::steady_clock::now();
        if (!run()) return -1;
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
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
} // namespace

int main() {
    if (InitMemRefs() != 1 || InitFileSlots() != 1) return 1;
    char folderPattern[] = "/tmp/qlstackbenchXXXXXX";
    if (!mkdtemp(folderPattern)) return 1;
    std::string folder, stackPath, rawPath;
    DosPathFromHost(folderPattern, folder);
    stackPath = folder + "\\bench.stk";
    rawPath = folder + "\\raw.bin";

    std::vector<uint8_t> block = StackBuilder::BackgroundBlock(CardPicture());
    StackBuilder builder(kWidth, kHeight, 8);
    builder.SetHeaderField(0x0E, 0x01); // nothing to purge
    for (int i = 0; i < kCards; i++) builder.SetBackgroundBlock(builder.AddCard(), block);
    if (builder.Save(stackPath) != 0) {
        std::fprintf(stderr, "the stack could not be saved\n");
        return 1;
    }
    std::vector<uint8_t> bytes = ReadFileBytes(HostPathFromDos(stackPath.c_str()));
    SetSlotPath(kStackSlot, stackPath.c_str());

    double open = BestSeconds([] { return ReadStack() == 0 && CountCards() == kCards; });
    double save = BestSeconds([] {
        SetStackChanged(true);
        return SaveStack(kStackSlot) == 0;
    });
    double rawRead = BestSeconds([&] { return RawRead(stackPath, bytes); });
    double rawWrite = BestSeconds([&] { return RawWrite(rawPath, bytes); });
    if (open < 0 || save < 0 || rawRead < 0 || rawWrite < 0) {
        std::fprintf(stderr, "a round failed\n");
        return 1;
    }
    std::printf("stack of %d cards, %d x %d x 8 backgrounds: %.1f MB\n", kCards, kWidth, kHeight,
                double(bytes.size()) / 1e6);
    std::printf("%-10s %10s %10s %8s %8s\n", "", "stack ms", "plain ms", "ratio", "goal");
    std::printf("%-10s %10.2f %10.2f %7.2fx %7s\n", "open", open * 1e3, rawRead * 1e3, open / rawRead, "3x");
    std::printf("%-10s %10.2f %10.2f %7.2fx %7s\n", "save", save * 1e3, rawWrite * 1e3, save / rawWrite,
                "3x");

    ResetStackModel();
    DeleteFile(stackPath.c_str());
    DeleteFile(rawPath.c_str());
    std::string host = folderPattern;
    std::remove(host.c_str());
    DisposeFileSlots();
    DisposeAllMemRefs();
    return 0;
}
